// The decoder's records: run settings, image state, slice with its data
// partitions and bitstreams, and the per-macroblock record. `inp`, `snr` and
// `img` are allocated by main and passed as arguments; the program-wide
// records live with the files that own them (see reset_decoder_state).
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "common/bitstream.h"
#include "common/cabac_context.h"
#include "common/coding_modes.h"
#include "common/deblock.h"
#include "common/file.h"
#include "common/limits.h"
#include "common/memory.h"
#include "common/syntax_element.h"

namespace dec {

using h26l::Array2D;
using h26l::Array3D;
using h26l::byte;
using h26l::is_intra_class;
using h26l::MacroblockClass;
using enum h26l::MacroblockClass;

inline constexpr int kStringSize = 100;  // configuration strings hold at most 99 characters
inline constexpr int kSliceBufferSize = 200000;
// A slice buffer grows for larger slices up to this size; a slice beyond it is refused.
inline constexpr int kMaxSliceBufferSize = 64 * 1024 * 1024;
// Bytes kept behind the bytes of the following start code, so that readers
// that look past the slice data (the arithmetic decoder) find the fill value.
inline constexpr int kSliceBufferSlack = 4096;
inline constexpr int kMaxFrameBufferSize = h26l::kMaxReferenceFrames;
inline constexpr int kMaxPictureSideMbs = h26l::kMaxPictureSideMbs;

// The decoder's settings: the eleven lines of its configuration file, partly
// overridden by the RTP parameter set.
struct InputSettings {
  char bitstream_file[kStringSize] = {};
  char output_file[kStringSize] = {};
  char reference_file[kStringSize] = {};
  int SymbolMode = 0;  // 0 UVLC, 1 CABAC
  int UseConstrainedIntraPred = 0;
  int file_format = 0;    // 0 plain bitstream file, 1 RTP packet file (the "NAL mode")
  int PartitionMode = 0;  // 0 one data partition, 1 three
  int frame_buffer_size = 0;
  std::uint32_t Rate_decoder = 0;
  std::uint32_t B_decoder = 0;
  std::uint32_t F_decoder = 0;
  char LeakyBucketParamFile[kStringSize] = {};
};

// PSNR of the current picture, of the first picture and running averages.
struct SnrStats {
  float cur_y = 0, cur_u = 0, cur_v = 0;
  float first_y = 0, first_u = 0, first_v = 0;
  float avg_y = 0, avg_u = 0, avg_v = 0;
};

struct ImageState;

// The arithmetic decoder state of one partition.
struct CabacDecoderState {
  unsigned low = 0;
  unsigned high = 0;
  unsigned value = 0;         // the 16 code bits currently inside the interval
  unsigned pending_byte = 0;  // the byte being consumed, shifted right as its bits are used
  int bits_left = 0;          // bits of pending_byte not yet used
  const byte* code_buffer = nullptr;
  int* byte_offset_ptr = nullptr;  // the partition's byte_offset, the next byte to load
  // Bytes of slice data in code_buffer: the decoder reads none beyond, and
  // takes the fill value 0xFF there instead.
  int code_end = 0;
  // Set when the code reads further past code_end than any terminated code
  // does, or a bin string holds what no element can carry; from then on
  // every bin reads as 0 and the macroblock is reported as malformed.
  bool damaged = false;
};

struct SyntaxElement : h26l::SyntaxElementFields {
  // UVLC mapping: (bit_len, info) -> (value_a, value_b).
  void (*uvlc_map)(int bit_len, int info, int* value_a, int* value_b) = nullptr;
  void (*cabac_read)(SyntaxElement* se, InputSettings* inp, ImageState* img, CabacDecoderState* state) = nullptr;
};

// The bytes of one partition of the loaded slice (the shared part:
// byte_offset, the arithmetic decoder's read position, and buffer): bytes 0
// .. byte_length-1 are slice data, the four bytes of the following start
// code (if any) lie behind them and the rest of the buffer holds 0xFF.
struct Bitstream : h26l::BitstreamBytes {
  int bit_offset = 0;   // bits consumed by UVLC reading
  int byte_length = 0;  // bytes of slice data
  // Bytes from the start of the buffer that the last slice load may have
  // written; the rest holds 0xFF. The next load refills only those.
  std::size_t loaded_bytes = 0;
};

struct DataPartition;
using ReadElementFn = int (*)(SyntaxElement* se, ImageState* img, InputSettings* inp, DataPartition* partition);

struct DataPartition {
  std::unique_ptr<Bitstream> bitstream;
  CabacDecoderState arith_state;
  ReadElementFn read_element = nullptr;
};

// Picture types as the decoder numbers them: the code of the picture header
// ("PHPictureType"), stored as read in `pic_type` of the image state and the
// slice (see h26l::PictureTypeCode).
using PictureType = h26l::PictureTypeCode;
using enum h26l::PictureTypeCode;
inline constexpr int kMaxPicType = kPicSPMulti;

inline constexpr bool is_p_picture(PictureType t) { return t == kPicP || t == kPicPMulti; }
inline constexpr bool is_b_picture(PictureType t) { return t == kPicB || t == kPicBMulti; }
inline constexpr bool is_sp_picture(PictureType t) { return t == kPicSP || t == kPicSPMulti; }
// The macroblocks of the picture carry a reference number.
inline constexpr bool has_multiple_references(PictureType t) {
  return t == kPicPMulti || t == kPicBMulti || t == kPicSPMulti;
}

// What follows a slice, and what the slice readers return.
enum SliceStart : int {
  kNextUnknown = 0,
  kEndOfStream = 1,
  kNewPicture = 2,
  kSamePicture = 3,
};

using ReadSliceFn = int (*)(ImageState* img, InputSettings* inp);
// 1 when the current slice has no more macroblock data.
using SliceDataEndedFn = int (*)(ImageState* img, InputSettings* inp);

struct Slice {
  int ei_flag = 0;  // the slice is lost and is concealed instead of decoded
  int pic_id = 0;
  int slice_index = 0;
  int qp = 0;
  PictureType pic_type = kPicP;
  int first_mb = 0;
  int partition_count = 0;
  int partitioned = 0;
  int next_start = 0;
  int next_lost = 0;
  int last_mb_nr = 0;
  std::vector<DataPartition> partitions;
  // CABAC only; owned here, so that a run that ends in an error exit releases them too.
  std::unique_ptr<h26l::MotionContextSet> motion_contexts;
  std::unique_ptr<h26l::TextureContextSet> texture_contexts;
  ReadSliceFn read_slice = nullptr;
  SliceDataEndedFn slice_data_ended = nullptr;  // installed with read_slice
  int double_scan = 0;  // the slice's luma 4x4 blocks use the double scan (see scan_hooks.h)
};

// One macroblock of the picture being decoded.
struct MacroblockData {
  int slice_index = -1;
  int qp = 0;
  int delta_qp = 0;
  int intra_kind = 0;  // 0 inter, 1 intra 4x4, 2 intra 16x16
  MacroblockData* neighbours[3][3] = {};
  int mb_type = 0;
  MacroblockClass mb_class = kIntra4x4;  // the prediction class (`imod`) the macroblock was decoded with
  int ref_slot = 0;
  int ref_no = 0;
  int mvd[2][4][4][2] = {};
  int intra_modes[16] = {};
  int cbp = 0;
  int coded_blocks = 0;
};

struct ImageState {
  int pic_number = 0;  // I, P and SP pictures decoded so far (missing ones of a plain file included)
  int current_mb_nr = 0;
  int mb_count = 0;
  int slice_index = 0;
  std::vector<int> slice_numbers;
  std::vector<int> intra_mb;
  int tr = 0;
  int prev_slice_tr = 0;
  int ref_pic_id = 0;
  int prev_ref_pic_id = 0;
  bool ref_pic_id_changed = false;  // the latest picture header carried a new "PHRefPicID"
  int ref_slot = 0;
  int qp = 0;
  int qp_sp = 0;
  PictureType pic_type = kPicP;
  int width = 0, height = 0;
  int chroma_width = 0, chroma_height = 0;
  int mb_row = 0, mb_col = 0, blk_row = 0, pel_row = 0, pel_col = 0, chroma_row = 0, blk_col = 0, chroma_col = 0;
  int mb_type = 0;
  MacroblockClass imod = kIntra4x4;
  Array3D<int> block_mv;  // [width/4 + 4][height/4][3], column offset by 4
  int pred_block[16][16] = {};
  int recon4x4[4][4] = {};
  int coef[4][6][4][4] = {};
  int chroma_dc_coef[4] = {};
  Array2D<int> intra_mode_map;  // [width/4 + 2][height/4 + 2], -1 = unavailable
  int square_table[256] = {};
  int constrained_intra = 0;
  int skip_run = 0;
  Array3D<int> direct_fwd_mv, direct_bwd_mv;
  Array2D<int> fwd_ref_index_map, bwd_ref_index_map;  // [height/4][width/4]
  int fwd_ref_slot = 0;
  Array3D<int> fwd_mv, bwd_mv;
  int fwd_blk_w = 0, fwd_blk_h = 0, bwd_blk_w = 0, bwd_blk_h = 0;
  std::unique_ptr<Slice> currSlice;
  std::vector<MacroblockData> mb_data;
  int mvd_blk_col = 0, mvd_blk_row = 0;
  int mv_resolution = 0;
  int ref_slot_count = 0;
  // Work records set afresh for each use: the record every macroblock
  // element is read through (each read sets every field it uses, so its
  // trace text is not cleared per element) and the deblocking filter's input
  // (each macroblock sets every field the filter reads of it).
  SyntaxElement element;
  h26l::DeblockInput deblock_input;
};

// Puts every program-wide record of the decoder into its state at the start
// of a run: the picture buffers (decoder/image.h), the sequence bookkeeping
// (decoder/picture.h), the files (decoder/config.h), the concealment records
// (decoder/erc.h) and the RTP and CABAC readers' run state (decoder/rtp.h,
// decoder/cabac.h). main calls it at start-up and the unit tests before each
// test; nothing calls it per picture or slice, as some of this state lives
// for the whole run.
void reset_decoder_state();

}  // namespace dec
