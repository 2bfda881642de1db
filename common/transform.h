// The 4x4 integer transform, quantisation and reconstruction that the
// encoder and the decoder compute bit for bit.
//
// Blocks are small fixed arrays addressed [x][y] (x the column, y the row).
// Picture planes are passed as a pointer to the block's top-left sample and
// the plane's stride (samples per row). Nothing here allocates or keeps state.
//
// The inverse transform and every dequantising step work in 64 bits and
// saturate what they hand back to 32 bits: the decoder feeds them levels read
// from a file, and whatever those hold the arithmetic stays defined. For the
// levels a valid stream carries the results are those of exact 32-bit
// arithmetic.
#pragma once

#include <cstdint>

#include "common/quant_tables.h"

namespace h26l {

using Block4x4 = int[4][4];           // [x][y]
using MacroblockBlock = int[16][16];  // [x][y]: the prediction / residual work arrays

// The decoder's dequantised coefficients of one macroblock:
// [block column][block row][x][y]; block rows 0-3 luma, 4-5 chroma (block
// columns 0-1 U, 2-3 V).
using MacroblockCoefficients = int[4][6][4][4];

// Level/run lists in the layout the syntax writer reads. One block's lists:
// [entry][0 level, 1 run][slot]; slot 0 holds the single-scan list, slot 1
// the double-scan lists (pass 0 from entry 0, pass 1 from entry 9). Every
// list ends with a level of 0.
using BlockLevelRuns = int[18][2][2];
using LevelRunArray = BlockLevelRuns[4][6];  // [block column][block row]
using ChromaDCLevelRuns = int[5][2][2];      // [entry][0 level, 1 run][uv]

// The scan of a luma 4x4 block; its value is the list slot it fills.
enum class LumaScan : int { Single = 0, Double = 1 };

// First entry of the second double-scan pass.
inline constexpr int kDoubleScanPass1Entry = 9;

// ---------------------------------------------------------------------------
// Transform and quantiser primitives

// Forward 4x4 transform in place (rows, then columns).
void forward_transform4x4(Block4x4& block);

// Level of a coefficient at quantiser qp (0..31) with rounding offset:
// floor((|c| x QuantTable[qp] + offset) / 2^20) with the sign of c.
int quantise(int coefficient, int qp, int offset);

// level x DequantTable[qp], saturated to 32 bits.
int dequantise(int level, int qp);

// Inverse transform of coef plus the prediction pred(ioff + x, joff + y):
// out(x, y) = clip to 0..255 of (pred x 2^20 + inverse + 2^19) / 2^20.
void inverse_transform4x4(const Block4x4& coef, const MacroblockBlock& pred, int ioff, int joff,
                          Block4x4& out);

// Writes a 4x4 block of samples (0..255) to a plane at dst.
void store4x4(const Block4x4& samples, std::uint8_t* dst, int stride);

// The 2x2 transform of the chroma DC coefficients; it is its own inverse.
// in and out are ordered top-left, top-right, bottom-left, bottom-right (or
// m0..m3): out0 = (a+b+c+d)/2, out1 = (a-b+c-d)/2, out2 = (a+b-c-d)/2,
// out3 = (a-b-c+d)/2, each halving truncating toward zero.
void transform_chroma_dc(const int in[4], int out[4]);

// Turns the 16 intra 16x16 DC levels dc[bx][by] into the dequantised DC
// coefficients of the 16 blocks, in place: inverse transform, then
// trunc(trunc(v / 8) x DequantTable[qp] x 3 / 256) for every value.
void dequantise_luma_dc(Block4x4& dc, int qp);

// The same for the decoder's coefficient layout, whose DC levels stand in
// coef[bx][by][0][0] of the 16 luma blocks.
void inverse_transform_luma_dc(MacroblockCoefficients& coef, int qp);

// |a| with the sign of b; the two forms differ only for b = 0, which takes
// the plus sign in the first and the minus sign in the second.
inline int ApplySignZeroPositive(int a, int b) {
  const int m = a < 0 ? -a : a;
  return b >= 0 ? m : -m;
}
inline int ApplySignZeroNegative(int a, int b) {
  const int m = a < 0 ? -a : a;
  return b > 0 ? m : -m;
}

// ---------------------------------------------------------------------------
// SP pictures: requantisation at the second quantiser
//
// The inter macroblocks of SP pictures are reconstructed in the transform
// domain: the transformed prediction and the residual's levels (at the
// picture's quantiser q) are summed and the sum is rounded to a level at the
// second quantiser qs (`qp_sp`), so that the result does not depend on
// exactly which prediction was used. p is a coefficient of the forward
// transform of the prediction, unscaled. Both programs reconstruct with these.

// A level at q plus the prediction p, requantised and dequantised at qs:
// requant(QuantTable[qs] x p + level x S) x DequantTable[qs], where S =
// (QuantTable[qs] x 2^20 + QuantTable[q] / 2) / QuantTable[q] carries a
// level at q over to qs and requant(v) = (|v| + 2^19) / 2^20 with the sign
// of v. Saturated to 32 bits.
int sp_requantise(int level, int p, int q, int qs);

// The level of the prediction p alone at qs: (|p| x QuantTable[qs] + 2^19)
// / 2^20 with the sign of p.
int sp_prediction_level(int p, int qs);

// The forward transform of the 4x4 prediction pred(ioff + x, joff + y).
void forward_transform_prediction4x4(const MacroblockBlock& pred, int ioff, int joff, Block4x4& out);

// Inverse transform of coef without a prediction: out(x, y) = clip to
// 0..255 of (t + 2^19) / 2^20.
void inverse_transform4x4_alone(const Block4x4& coef, Block4x4& out);

// An SP luma block with levels: coef holds them dequantised at q (the
// decoder's layout) and becomes the requantised coefficients; the samples,
// prediction pred(ioff.., joff..) included, go to out.
void sp_reconstruct_luma4x4(Block4x4& coef, const MacroblockBlock& pred, int ioff, int joff, int q, int qs,
                            Block4x4& out);

// An SP luma block without levels: its prediction pred(ioff.., joff..)
// requantised at qs alone, as samples in out.
void sp_copy_luma4x4(const MacroblockBlock& pred, int ioff, int joff, int qs, Block4x4& out);

// SP requantisation of one chroma component in the decoder's coefficient
// layout, c0 its first block column (0 U, 2 V); q and qs are the luma
// quantisers (the chroma ones are looked up). The AC coefficients stand
// dequantised at the chroma q, the four DC levels undequantised; pred(0..7,
// 0..7) holds the component's prediction, which is cleared: the blocks then
// hold the requantised picture and inverse-transform against a zero
// prediction.
void sp_requantise_chroma(MacroblockCoefficients& coef, int c0, MacroblockBlock& pred, int q, int qs);

// The encoder's side: the level at q sent for the source coefficient o
// against the prediction p. The prediction is first rounded to its level at
// qs and carried back to transform units (one qs level is M1 = (Q[qs] / 2 +
// 2^20) / Q[qs] of them); the difference d = o - that level x M1 is
// quantised at q with the inter offset and takes the sign of d. The
// reconstruction of the sent level is sp_requantise(level, p, q, qs).
int sp_level(int o, int p, int q, int qs);

// Codes one luma 4x4 block of an SP inter macroblock: on entry diff(0..3,
// 0..3) holds source minus prediction and pred(ioff.., joff..) the
// prediction. Source and prediction are transformed apart, the levels
// (single scan) go to slot 0 of lists and their coefficient cost to cost
// (kCostLargeLevel for any level above 1); the block requantised at qs is
// reconstructed into diff(0..3, 0..3) and the plane at recon. Returns 1 when
// a level was sent, else 0.
int sp_code_luma4x4(MacroblockBlock& diff, const MacroblockBlock& pred, int ioff, int joff, int q, int qs,
                    BlockLevelRuns& lists, int& cost, std::uint8_t* recon, int recon_stride);

// Codes one chroma component (uv 0 U, 1 V) of an SP inter macroblock: on
// entry diff(0..7, 0..7) holds source minus prediction and pred(0..7, 0..7)
// the prediction; q and qs are the luma quantisers (the chroma ones are
// looked up). Fills the component's DC list of dc_lists and the AC lists in
// slot 0 of level_run[2 uv + cx][4 + cy], sets the component's bits of
// coded_blocks for what it sends (all four for any DC level, one per block
// with AC levels), writes the requantised reconstruction to recon and
// returns the chroma class raised from cls: at least 1 with a DC level, 2
// with an AC level. Nothing is dropped by cost.
int sp_code_chroma(const MacroblockBlock& diff, const MacroblockBlock& pred, int q, int qs, int uv, int cls,
                   LevelRunArray& level_run, ChromaDCLevelRuns& dc_lists, int& coded_blocks, std::uint8_t* recon,
                   int recon_stride);

// ---------------------------------------------------------------------------
// Encoder block coding

// Quantises the forward-transformed coefficients of a luma 4x4 block in the
// given scan, writes the block's list into its slot of lists, replaces every
// coefficient with its dequantised value and adds the block's coefficient
// cost. Returns 1 when any level is nonzero, else 0.
int quantise_luma4x4(Block4x4& coef, int qp, int offset, LumaScan scan, BlockLevelRuns& lists, int& cost);

// Codes one luma 4x4 block: on entry diff(0..3, 0..3) holds the residual and
// pred(ioff.., joff..) the prediction; on return diff(0..3, 0..3) and the
// plane at recon hold the reconstructed samples. Returns 1 when any level is
// nonzero, else 0.
int code_luma4x4(MacroblockBlock& diff, const MacroblockBlock& pred, int ioff, int joff, int qp, int offset,
                 LumaScan scan, BlockLevelRuns& lists, int& cost, std::uint8_t* recon, int recon_stride);

// Codes the luma of an intra 16x16 macroblock against its prediction: the DC
// list goes to slot 1 of level_run[0][0], the AC list of block (bx, by) to
// slot 0 of level_run[bx][by]; the reconstruction to recon. orig and recon
// point at the macroblock's top-left sample. Returns the AC flag (1 when any
// AC level is nonzero).
int code_intra16x16_luma(const std::uint8_t* orig, int orig_stride, const MacroblockBlock& pred, int qp,
                         LevelRunArray& level_run, std::uint8_t* recon, int recon_stride);

// Codes one chroma component (uv 0 U, 1 V) of a macroblock: on entry
// diff(0..7, 0..7) holds its residual and pred(0..7, 0..7) its prediction.
// qp is the luma quantiser (the chroma one is looked up), offset the
// picture type's rounding offset, cbp the chroma pattern so far (0 none,
// 1 DC, 2 DC and AC). Fills the component's DC list of dc_lists and the AC
// lists in slot 0 of level_run[2 uv + cx][4 + cy], sets or clears the
// component's bits (16 + 4 uv ..) of coded_blocks, writes the reconstruction
// to recon (the component's 8x8 block) and returns the updated pattern.
int code_chroma(const MacroblockBlock& diff, const MacroblockBlock& pred, int qp, int offset, int uv, int cbp,
                LevelRunArray& level_run, ChromaDCLevelRuns& dc_lists, int& coded_blocks, std::uint8_t* recon,
                int recon_stride);

}  // namespace h26l
