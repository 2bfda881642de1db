// The encoder's state: a few records, each one static object reached through
// a constant pointer, defined and reset by the one owner file named beside it.
// Nothing else of the encoder keeps state between calls.
//
//   record                   pointer   owner               lives
//   ImageState               img       image.cpp           the run; its working fields change per picture,
//                                                          slice and macroblock
//   InputSettings            inp       config.cpp          the run (staging_inp beside it while configuring)
//   Statistics               stat      statistics.cpp      the run
//   SnrStats                 snr       picture.cpp         the run (the running averages)
//   SequenceState            seq       global.cpp          the run
//   RunFiles                 files     global.cpp          the run
//   PictureBuffers           pic       buffers.cpp         the run; contents per picture (buffers.h)
//   ReferenceBuffers         refpic    buffers.cpp         the run; contents change between pictures
//   SimulatedDecoderBuffers  simdec    buffers.cpp         the run (RDOptimization 2)
//   MotionSearchState        search    motion_search.cpp   the run; the SAD planes and caches per
//                                                          macroblock (motion_search.h)
//   Slice                    img->currSlice  slice.cpp     the run (alloc_slice to free_slice)
//   IntraModeMemory          (hidden)  cabac.cpp           the run (the CABAC intra-mode writer's, cabac.h)
//   RtpWriterState           rtp_writer  rtp.cpp           the run (packet numbers and time, rtp.h)
//   ScanChoiceTable          (array)   hooks_main.cpp      the run (main encoder only, scan_hooks.h)
//
// reset_encoder_state() (sequence.h) puts every record back to its start-up
// state: the program runs it once at start, the unit tests before each test.
// No record is reset per picture or per slice; what changes per picture,
// slice or macroblock is set by the coding steps themselves (init_picture,
// init_slice, BeginMacroblock).
//
// What the coding of one candidate mode of a macroblock changes, and so what
// a rate-distortion trial must undo or set again:
// - the slice's coding state: the write positions of every partition's
//   Bitstream, every partition's arithmetic coder and the slice's context
//   sets (img->currSlice, slice.h); the snapshot copies these;
// - the current macroblock's record img->mb_data[current_mb_nr]: se_count,
//   bit_total, bit_counters and mvd (the snapshot copies these), and the
//   fields the caller sets (mb_type, cbp, coded_blocks, intra_modes, ...);
// - the macroblock working fields of img (imod, mb_type, pred_block,
//   diff_block, level_run, chroma_dc_level_run, intra_mode_map entries,
//   mv_pred, searched_mv, ...) and the elements in mb_elements from se_count
//   on;
// - the macroblock's area of pic: the reconstruction, the vectors and the
//   reference maps of its 4x4 blocks;
// - the search caches of search (a trial's motion search fills them; they
//   hold only what the source and the references determine);
// - with RDOptimization 2, the simulated decoders' residual and pictures
//   under test (simdec dec_residual, dec_block, dec_mb_luma), which every
//   candidate overwrites; their current pictures (dec_luma) end with the
//   winner's macroblock.
// Nothing of inp, stat, snr, seq, files, refpic or the scan choice table
// changes during a trial. The CABAC intra-mode memory is written by trials
// too and is kept apart from any snapshot (cabac.h says why that holds).
#pragma once

#include <cstdio>
#include <memory>
#include <vector>

#include "common/file.h"
#include "encoder/config.h"
#include "encoder/image.h"
#include "encoder/slice.h"
#include "encoder/statistics.h"

namespace enc {

// Puts a record back to its value-initialised state (zeros, empty
// containers, closed files) in place: the records are large, and a
// temporary copy of one would cost as much stack again.
template <class Record>
void reset_record(Record* record) {
  std::destroy_at(record);
  std::construct_at(record);
}

extern ImageState* const img;    // owner: image.cpp
extern InputSettings* const inp; // owner: config.cpp
extern Statistics* const stat;   // owner: statistics.cpp
extern SnrStats* const snr;      // owner: picture.cpp

// The counters of the sequence loop and of the picture loop around it.
struct SequenceState {
  int source_frame = 0;         // source frame number of the current picture
  int b_picture_count = 0;      // B pictures coded so far
  int initial_b_frames = 0;     // NumberBFrames as configured
  int prev_p_tr = 0;            // tr of the latest I/P picture when B pictures are used
  int slice_counter = 0;        // slices coded so far in the sequence
  long long total_time_ms = 0;  // sum of the per-picture coding times
  std::vector<int> frame_bits;  // bits of every coded picture, coding order
  int intra_mb_count = 0;       // intra macroblocks of the picture (RD mode decision)
};
extern SequenceState* const seq;  // owner: global.cpp

inline int frame_bits_count() { return static_cast<int>(seq->frame_bits.size()); }

// The files of the run; each handle is null when its file is not open.
struct RunFiles {
  h26l::FilePtr source_fp;          // InputFile (Configure)
  h26l::FilePtr recon_fp;           // ReconFile (Configure)
  h26l::FilePtr trace_fp;           // TraceFile (Configure)
  h26l::FilePtr bitstream_fp;       // OutputFile, open from begin_sequence to end_sequence
  h26l::FilePtr stat_fp;            // "stat.dat", open from report_statistics to the end of the run
  long long trace_bit_counter = 0;  // bits of the traced codewords so far (the "@" column of the trace)
};
extern RunFiles* const files;  // owner: global.cpp

// The resets of the two records above; those of the other
// records are declared beside them (reset_img in image.h, reset_inp in
// config.h, reset_stat in statistics.h, reset_snr in picture.h,
// reset_picture_buffers in buffers.h, reset_motion_search in
// motion_search.h, reset_cabac_writers in cabac.h, rtp_writer.reset() in
// rtp.h, free_slice in slice.h, reset_scan_state in scan_hooks.h).
void reset_sequence_state();
void reset_files();

}  // namespace enc
