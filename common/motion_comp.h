// Luma motion compensation from a full-resolution reference, one 4x4 block at
// a time: the same sample values as the encoder's upsampled references
// (interpolation.h), formed with the same taps, rounding and averaging rules,
// for any vector however far outside the picture.
#pragma once

#include "common/interpolation.h"
#include "common/mv_predict.h"
#include "common/transform.h"

namespace h26l {

// A predicted 4x4 luma block, indexed [x][y], x the column.
using LumaBlock = int[4][4];

// A block coordinate split into its full-sample origin and its phase.
struct SamplePosition {
  int origin;  // floor((pel * m + mv) / m)
  int phase;   // (pel * m + mv) mod m, 0..m-1
};

// Splits pel * m + mv, m = 1 << log2_m, without forming the product, so that
// no vector can overflow it. An origin further than 16 samples outside
// 0..size-1 is moved to 16 samples outside: every sample a block reads from
// there is the border sample either way.
SamplePosition split_sample_position(int pel, int mv, int log2_m, int size);

// The 4x4 block of reference `ref` whose top-left sample lies at the vector
// (mv_x, mv_y) from the picture position (pel_x, pel_y); the vector is in
// quarter samples with mv_resolution 0 and in eighth samples with 1. Any other
// resolution ends the program with "wrong mv-resolution: %d" (code 600).
void predict_luma_block(ConstPlane ref, int mv_resolution, int pel_x, int pel_y, int mv_x, int mv_y, LumaBlock& out);

// The w x h block (w, h = 4, 8 or 16) of reference `ref` whose top-left sample
// lies at the vector (mv_x, mv_y) from the picture position (pel_x, pel_y),
// into out[ox + x][oy + y]: the same values as predict_luma_block gives for
// each of its 4x4 blocks, formed for the whole block at once. mv_resolution
// 0 or 1.
void predict_luma_partition(ConstPlane ref, int mv_resolution, int pel_x, int pel_y, int mv_x, int mv_y, int w, int h,
                            MacroblockBlock& out, int ox, int oy);
// The same block as rows of samples: sample (x, y) to dst[y * dst_stride + x].
void predict_luma_partition(ConstPlane ref, int mv_resolution, int pel_x, int pel_y, int mv_x, int mv_y, int w, int h,
                            byte* dst, std::ptrdiff_t dst_stride);

// The two paths, from a full-sample origin (x, y), any value, and the phase
// (dx, dy): 0..3 in quarter samples, 0..7 in eighth samples.
void predict_block_quarter_pel(ConstPlane ref, int x, int y, int dx, int dy, LumaBlock& out);
void predict_block_eighth_pel(ConstPlane ref, int x, int y, int dx, int dy, LumaBlock& out);

// Bilinear chroma prediction of one chroma component of an inter macroblock
// whose first chroma sample is (chroma_col, chroma_row) of `ref`: sample (x, y),
// x, y = 0..7, moves by the vector of the luma 4x4 block that covers it, read
// as 1/8 chroma samples with mv_resolution 0 and 1/16 with 1. The four
// samples around the position are weighted by its phase; those outside the
// plane are the nearest border samples. Writes out[x][y].
void predict_chroma_block(ConstPlane ref, int mv_resolution, int chroma_col, int chroma_row, const MvFieldRef& mv,
                          MacroblockBlock& out);
// The same 8x8 block as rows of samples: sample (x, y) to dst[y * dst_stride + x].
void predict_chroma_block(ConstPlane ref, int mv_resolution, int chroma_col, int chroma_row, const MvFieldRef& mv,
                          byte* dst, std::ptrdiff_t dst_stride);

// The 8x8 block of one chroma component at (chroma_col, chroma_row) of `ref`
// moved as a whole by the vector (mv_x, mv_y), read as predict_chroma_block
// reads it, as rows of samples: sample (x, y) to dst[y * dst_stride + x].
void predict_chroma_block(ConstPlane ref, int mv_resolution, int chroma_col, int chroma_row, int mv_x, int mv_y,
                          byte* dst, std::ptrdiff_t dst_stride);

// The same with a reference for each luma 4x4 block of the macroblock
// (raster order, 4 row + column): each 2x2 group of samples from the
// reference of the block that covers it.
void predict_chroma_block(const ConstPlane (&refs)[16], int mv_resolution, int chroma_col, int chroma_row,
                          const MvFieldRef& mv, MacroblockBlock& out);

// Whether the w x h luma 4x4 blocks from block (col, row) share one vector.
bool vectors_agree(const MvFieldRef& mv, int col, int row, int w, int h);

}  // namespace h26l
