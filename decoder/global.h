// The decoder's records: run settings, image state, slice with its data
// partitions and bitstreams, the per-macroblock record, and the program-wide
// picture buffers and files. `inp`, `snr` and `img` are allocated by main and
// passed as arguments; the buffers below live for the whole run.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "common/file.h"
#include "common/memory.h"
#include "common/syntax_element.h"

namespace h26l {
struct MotionContextSet;
struct TextureContextSet;
}  // namespace h26l

namespace dec {

using h26l::Array2D;
using h26l::Array3D;
using h26l::byte;

inline constexpr int kStringSize = 100;  // configuration strings hold at most 99 characters
inline constexpr int kSliceBufferSize = 200000;
// A slice buffer grows for larger slices up to this size; a slice beyond it is refused.
inline constexpr int kMaxSliceBufferSize = 64 * 1024 * 1024;
// Bytes kept behind the bytes of the following start code, so that readers
// that look past the slice data (the arithmetic decoder) find the fill value.
inline constexpr int kSliceBufferSlack = 4096;
inline constexpr int kMaxFrameBufferSize = 16;
// Largest picture side in macroblocks (4096 samples).
inline constexpr int kMaxPictureSideMbs = 256;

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
  unsigned value = 0;
  unsigned pending_byte = 0;
  int bits_left = 0;
  byte* code_buffer = nullptr;
  int* byte_offset_ptr = nullptr;
};

struct SyntaxElement : h26l::SyntaxElementFields {
  // UVLC mapping: (bit_len, info) -> (value_a, value_b).
  void (*uvlc_map)(int bit_len, int info, int* value_a, int* value_b) = nullptr;
  void (*cabac_read)(SyntaxElement* se, InputSettings* inp, ImageState* img, CabacDecoderState* state) = nullptr;
};

// The bytes of one partition of the loaded slice: bytes 0 .. byte_length-1
// are slice data, the four bytes of the following start code (if any) lie
// behind them and the rest of the buffer holds 0xFF.
struct Bitstream {
  int byte_offset = 0;  // read position of the arithmetic decoder
  std::vector<byte> buffer;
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

// What follows a slice, and what the slice readers return.
enum SliceStart : int {
  kNextUnknown = 0,
  kEndOfStream = 1,
  kNewPicture = 2,
  kSamePicture = 3,
};

using ReadSliceFn = int (*)(ImageState* img, InputSettings* inp);

struct Slice {
  int ei_flag = 0;  // the slice is lost and is concealed instead of decoded
  int pic_id = 0;
  int slice_index = 0;
  int qp = 0;
  int pic_type = 0;
  int first_mb = 0;
  int partition_count = 0;
  int partitioned = 0;
  int next_start = 0;
  int next_lost = 0;
  int last_mb_nr = 0;
  std::vector<DataPartition> partitions;
  h26l::MotionContextSet* motion_contexts = nullptr;
  h26l::TextureContextSet* texture_contexts = nullptr;
  ReadSliceFn read_slice = nullptr;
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
  int mb_class = 0;
  int ref_slot = 0;
  int ref_no = 0;
  int mvd[2][4][4][2] = {};
  int intra_modes[16] = {};
  int cbp = 0;
  int coded_blocks = 0;
};

// Picture types as the decoder numbers them.
inline constexpr int kPicP = 0;
inline constexpr int kPicPMulti = 1;
inline constexpr int kPicI = 2;
inline constexpr int kPicB = 3;
inline constexpr int kPicBMulti = 4;
inline constexpr int kPicSP = 5;
inline constexpr int kPicSPMulti = 6;
inline constexpr int kMaxPicType = 6;

inline bool is_b_picture(int pic_type) { return pic_type == kPicB || pic_type == kPicBMulti; }
inline bool is_sp_picture(int pic_type) { return pic_type == kPicSP || pic_type == kPicSPMulti; }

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
  int ref_slot = 0;
  int qp = 0;
  int qp_sp = 0;
  int pic_type = 0;
  int width = 0, height = 0;
  int chroma_width = 0, chroma_height = 0;
  int mb_row = 0, mb_col = 0, blk_row = 0, pel_row = 0, pel_col = 0, chroma_row = 0, blk_col = 0, chroma_col = 0;
  int mb_type = 0;
  int imod = 0;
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
};

// Program-wide picture buffers (allocated by get_mem4global_buffers when the
// first picture starts).
extern std::vector<int> last_P_no;  // 8-bit temporal references of recent I/P/SP pictures, newest first
extern Array2D<byte> recon_luma;    // [height][width]
extern Array3D<byte> recon_chroma;  // [2][chroma_height][chroma_width]
extern Array3D<byte> ref_luma;      // [ref_slot_count + 1][height][width]
extern std::vector<Array3D<byte>> mcef;  // per slot [2][chroma height][chroma width]
extern Array2D<byte> held_luma;
extern Array3D<byte> held_chroma;
extern Array2D<int> ref_index_map;  // [height/4][width/4]
extern Array2D<byte> snr_ref_luma;
extern Array3D<byte> snr_ref_chroma;

// Program-wide files and counters.
extern h26l::FilePtr bitstream_fp;
extern h26l::FilePtr output_fp;
extern h26l::FilePtr reference_fp;  // null when the reference file does not exist
extern h26l::FilePtr trace_fp;      // "trace_dec.txt"
extern int b_picture_count;
extern std::int64_t total_time_ms;
extern int prev_p_tr;
extern int ref_frame_number;
// Sum of |x| + |y| of the vectors recorded for concealment in the picture,
// then its mean per macroblock that the picture's slices covered.
extern std::int64_t mv_sum_per_mb;
// Installed per slice: 1 when the current slice has no more macroblock data.
extern int (*slice_data_ended)(ImageState* img, InputSettings* inp);

// Run bookkeeping.
extern bool picture_buffers_allocated;
extern int completed_pictures;       // pictures finished by decode_picture, B pictures included
extern bool picture_held;            // held_luma/held_chroma hold a picture not yet written
extern bool ref_pic_id_changed;      // the latest picture header carried a new "PHRefPicID"

}  // namespace dec
