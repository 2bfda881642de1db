/*
 * Turns residual samples into quantised level/run lists and back into picture samples, so that an
 * encoder rebuilds the picture a decoder will. The block coders share one path: forward transform,
 * quantisation that writes a list while replacing the coefficients with their dequantised values,
 * then inverse transform onto the prediction. Intra 16x16 luma and chroma take their DC
 * coefficients out for a second transform and must put them back before the inverse. The SP
 * functions transform the prediction as well, merge it with the levels among the coefficients, and
 * then invert against a zero prediction. The block coders reach the 4x4 transforms through
 * transform_kernels(), and results travel in the callers' arrays, with no changing state kept
 * between calls.
 */
#include "common/transform.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

#include "common/kernels.h"

namespace h26l {
namespace {

using Wide = std::int64_t;
using WideBlock = Wide[4][4];  // [x][y]

// Limits instead of wrapping: 3000000000 becomes 2147483647. The 64-bit steps hand their results
// back through this, so an extreme level still gives a defined int.
int saturate32(Wide v) {
  constexpr Wide lo = std::numeric_limits<int>::min();
  constexpr Wide hi = std::numeric_limits<int>::max();
  return static_cast<int>(std::clamp(v, lo, hi));
}

int clip_sample(Wide v) { return static_cast<int>(std::clamp<Wide>(v, 0, 255)); }

// One 4-point forward butterfly.
void forward4(int& e0, int& e1, int& e2, int& e3) {
  // The four sums are taken before any output is written because the inputs are overwritten in
  // place. The rows of factors have equal energy, 4 x 13² = 2 x 17² + 2 x 7² = 676, so one
  // quantiser step suits every coefficient. Input 1, 1, 1, 1 gives 52, 0, 0, 0.
  const int s0 = e0 + e3, s1 = e1 + e2, t0 = e0 - e3, t1 = e1 - e2;
  e0 = 13 * (s0 + s1);
  e1 = 17 * t0 + 7 * t1;
  e2 = 13 * (s0 - s1);
  e3 = 7 * t0 - 17 * t1;
}

// One 4-point inverse butterfly.
void inverse4(Wide& c0, Wide& c1, Wide& c2, Wide& c3) {
  // The transpose of forward4, not its exact inverse: the two together multiply by 676.
  // Coefficients 52, 0, 0, 0 come back as 676 four times. The quantiser tables and the final
  // division by 2^20 have to absorb that gain.
  const Wide z0 = 13 * (c0 + c2), z1 = 13 * (c0 - c2), z2 = 7 * c1 - 17 * c3, z3 = 17 * c1 + 7 * c3;
  c0 = z0 + z3;
  c1 = z1 + z2;
  c2 = z1 - z2;
  c3 = z0 - z3;
}

// The unscaled inverse transform of a block, rows then columns.
void inverse_butterflies(const Block4x4& in, WideBlock& t) {
  // Widening comes before the first butterfly, since two passes can multiply a 32-bit input by up
  // to several thousand.
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 4; ++y) t[x][y] = in[x][y];
  for (int y = 0; y < 4; ++y) inverse4(t[0][y], t[1][y], t[2][y], t[3][y]);
  for (int x = 0; x < 4; ++x) inverse4(t[x][0], t[x][1], t[x][2], t[x][3]);
}

// ORs the coefficients together, so a single set bit in one of them, negative values included,
// makes the result nonzero.
bool all_zero(const Block4x4& b) {
  int any = 0;
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 4; ++y) any |= b[x][y];
  return any == 0;
}

// Appends levels in scan order to one list of the [entry][level, run][slot]
// layout, counting the runs of zeros and the coefficient cost.
class LevelRunWriter {
 public:
  // The array belongs to the caller and needs one entry more than there are nonzero levels: up to
  // 17 of the 18 in a single scan, 9 for a double-scan pass, 5 for chroma DC. Writes touch the
  // given slot alone, so two lists can share one array.
  LevelRunWriter(int (*entries)[2][2], int slot) : entries_(entries), slot_(slot) {}

  // A zero only lengthens the run; a nonzero level is stored with the run before it, and the run
  // restarts. Pushing 3, 0, 0, -1 and then finishing gives (3, 0), (-1, 2), (0, 0). Zeros after
  // the last nonzero level leave no entry.
  void push(int level) {
    if (level == 0) {
      ++run_;
      return;
    }
    // run_ must still hold the zeros before this level here, so the cost comes before the reset. A
    // level of 1 or -1 is priced by that run; a larger one has a fixed price whatever its run.
    cost_ += std::abs(level) > 1 ? kCostLargeLevel : CoeffCostTable[run_];
    entries_[count_][0][slot_] = level;
    entries_[count_][1][slot_] = run_;
    ++count_;
    run_ = 0;
  }
  // Ends the list with a level of 0.
  void finish() {
    // The terminator is not counted, so count() stays the number of nonzero levels. An empty list
    // is just this entry.
    entries_[count_][0][slot_] = 0;
    entries_[count_][1][slot_] = 0;
  }
  int count() const { return count_; }
  int cost() const { return cost_; }

 private:
  int (*entries_)[2][2];
  int slot_;
  int count_ = 0;
  int run_ = 0;
  int cost_ = 0;
};

// Quantises the coefficients at count scan positions into one list and
// replaces each of them with its dequantised value.
struct ScanResult {
  // Number of nonzero levels, which callers test for "anything to send"; the terminator is left
  // out.
  int levels;
  int cost;
};

// The levels and dequantised values of a block's coefficients
// (quantise4x4).
struct QuantisedBlock {
  // Both arrays are indexed 4 * x + y, the memory order of Block4x4, not scan order.
  int levels[16];
  int values[16];
};

// Only the listed positions are written back. A call with SingleScan + 1 and 15 therefore leaves
// the DC coefficient as it was, for the caller to replace.
ScanResult scan_levels(Block4x4& coef, const QuantisedBlock& q, const ScanPos* positions, int count,
                       int (*entries)[2][2], int slot) {
  LevelRunWriter list(entries, slot);
  for (int i = 0; i < count; ++i) {
    const int at = 4 * positions[i].x + positions[i].y;
    list.push(q.levels[at]);
    coef[positions[i].x][positions[i].y] = q.values[at];
  }
  list.finish();
  return {list.count(), list.cost()};
}

QuantisedBlock quantised(const Block4x4& coef, int qp, int offset) {
  QuantisedBlock q;
  transform_kernels().quantise4x4(coef, qp, offset, q.levels, q.values);
  return q;
}

ScanResult quantise_scan(Block4x4& coef, const ScanPos* positions, int count, int qp, int offset,
                         int (*entries)[2][2], int slot) {
  return scan_levels(coef, quantised(coef, qp, offset), positions, count, entries, slot);
}

// The factor S that carries a level at quantiser q over to quantiser qs,
// scaled by 2^20.
Wide sp_level_scale(int q, int qs) {
  // Adding half the divisor rounds the quotient to nearest. With q equal to qs the factor is
  // exactly 2^20, so levels carry over unchanged.
  return (Wide{QuantTable[qs]} * (Wide{1} << kQuantShift) + QuantTable[q] / 2) / QuantTable[q];
}

// A value in units of 2^20 rounded to a level, keeping its sign.
Wide sp_round(Wide v) {
  // Rounding the magnitude keeps the result symmetric about zero, where shifting a negative value
  // would round toward minus infinity. 1.5 x 2^20 gives 2 and -1.5 x 2^20 gives -2.
  const Wide magnitude = (std::llabs(v) + kQuantHalfScale) >> kQuantShift;
  return v > 0 ? magnitude : -magnitude;
}

// The SP form of quantise_scan: the levels at q of the source coefficients
// against the prediction p at count scan positions go to the single-scan
// list; each coefficient becomes its reconstruction requantised at qs.
ScanResult sp_quantise_scan(Block4x4& coef, const Block4x4& p, const ScanPos* positions, int count, int q, int qs,
                            int (*entries)[2][2]) {
  LevelRunWriter list(entries, static_cast<int>(LumaScan::Single));
  for (int i = 0; i < count; ++i) {
    const ScanPos& pos = positions[i];
    int& c = coef[pos.x][pos.y];
    // The level has to be derived while c still holds the source coefficient, as the next steps
    // overwrite it with the reconstruction.
    const int level = sp_level(c, p[pos.x][pos.y], q, qs);
    list.push(level);
    c = sp_requantise(level, p[pos.x][pos.y], q, qs);
  }
  list.finish();
  return {list.count(), list.cost()};
}

// The coefficients must be dequantised already, with the DC in place.
void store_and_reconstruct(const Block4x4& coef, const MacroblockBlock& pred, int ioff, int joff,
                           std::uint8_t* recon, int recon_stride) {
  Block4x4 out;
  transform_kernels().inverse4x4(coef, pred, ioff, joff, out);
  store4x4(out, recon, recon_stride);
}

}  // namespace

void forward_transform4x4(Block4x4& b) {
  for (int y = 0; y < 4; ++y) forward4(b[0][y], b[1][y], b[2][y], b[3][y]);
  for (int x = 0; x < 4; ++x) forward4(b[x][0], b[x][1], b[x][2], b[x][3]);
}

int quantise(int coefficient, int qp, int offset) {
  // Widening before taking the magnitude keeps the most negative int defined. The shift then
  // floors the magnitude, so positive and negative coefficients quantise alike: a scaled sum of
  // 2.9 x 2^20 gives level 2, or -2 for a negative coefficient.
  const Wide magnitude = std::abs(static_cast<Wide>(coefficient));
  const int level = static_cast<int>((magnitude * QuantTable[qp] + offset) >> kQuantShift);
  return coefficient < 0 ? -level : level;
}

int dequantise(int level, int qp) { return saturate32(static_cast<Wide>(level) * DequantTable[qp]); }

void inverse_transform4x4(const Block4x4& coef, const MacroblockBlock& pred, int ioff, int joff,
                          Block4x4& out) {
  // A shortcut with the same result as the full path, for blocks in which no level survived.
  if (all_zero(coef)) {
    // (pred x 2^20 + 2^19) / 2^20 is pred itself.
    for (int x = 0; x < 4; ++x)
      for (int y = 0; y < 4; ++y) out[x][y] = clip_sample(pred[ioff + x][joff + y]);
    return;
  }
  WideBlock t;
  inverse_butterflies(coef, t);
  // Floor and truncation of the division by 2^20 differ only below zero, where
  // both clip to 0, so an arithmetic shift serves.
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 4; ++y)
      out[x][y] = clip_sample((static_cast<Wide>(pred[ioff + x][joff + y]) * (Wide{1} << kQuantShift) +
                               t[x][y] + kQuantHalfScale) >>
                              kQuantShift);
}

void store4x4(const Block4x4& samples, std::uint8_t* dst, int stride) {
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) dst[y * stride + x] = static_cast<std::uint8_t>(samples[x][y]);
}

// The inputs are read before any output is written. The transform undoes itself as long as no
// halving drops a remainder: 10, 2, 4, 0 gives 8, 6, 4, 2, which gives 10, 2, 4, 0 again. By
// contrast 1, 0, 0, 0 gives four zeros, so odd sums lose half a unit.
void transform_chroma_dc(const int in[4], int out[4]) {
  const Wide a = in[0], b = in[1], c = in[2], d = in[3];
  out[0] = saturate32((a + b + c + d) / 2);
  out[1] = saturate32((a - b + c - d) / 2);
  out[2] = saturate32((a + b - c - d) / 2);
  out[3] = saturate32((a - b - c + d) / 2);
}

// The two divisions must stay separate and in this order, because both truncate and encoder and
// decoder have to agree on every bit. A lone level of 1 at (0, 0) gives 169 at every position, 169
// / 8 = 21, and then 21 x DequantTable[qp] x 3 / 256 for each block.
void dequantise_luma_dc(Block4x4& dc, int qp) {
  WideBlock t;
  inverse_butterflies(dc, t);
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 4; ++y) dc[x][y] = saturate32(t[x][y] / 8 * DequantTable[qp] * 3 / 256);
}

// Gathers the 16 scattered DC levels into one block so that the encoder's own routine can be used,
// then puts the results back. The AC coefficients are not touched.
void inverse_transform_luma_dc(MacroblockCoefficients& coef, int qp) {
  Block4x4 dc;
  for (int bx = 0; bx < 4; ++bx)
    for (int by = 0; by < 4; ++by) dc[bx][by] = coef[bx][by][0][0];
  dequantise_luma_dc(dc, qp);
  for (int bx = 0; bx < 4; ++bx)
    for (int by = 0; by < 4; ++by) coef[bx][by][0][0] = dc[bx][by];
}

// Levels are counted over both passes of a double scan, so one nonzero level in either returns 1.
// cost is added to, not set, which lets a caller total several blocks; it must be initialised
// beforehand.
int quantise_luma4x4(Block4x4& coef, int qp, int offset, LumaScan scan, BlockLevelRuns& lists, int& cost) {
  int levels = 0;
  if (scan == LumaScan::Single) {
    const ScanResult r = quantise_scan(coef, SingleScan, 16, qp, offset, lists, 0);
    levels = r.levels;
    cost += r.cost;
  } else {
    // One quantisation serves both passes. Each pass reads its 8 positions from q, and its list of
    // at most 8 levels and a terminator fits the 9 entries before the next pass begins.
    const QuantisedBlock q = quantised(coef, qp, offset);
    for (int pass = 0; pass < 2; ++pass) {
      const ScanResult r = scan_levels(coef, q, DoubleScan[pass], 8, lists + pass * kDoubleScanPass1Entry, 1);
      levels += r.levels;
      cost += r.cost;
    }
  }
  return levels > 0 ? 1 : 0;
}

// diff is input and output: its top-left 4x4 corner holds the residual on entry and clipped
// samples on return, so the residual is gone afterwards. pred is read at (ioff, joff), while diff
// is always read from (0, 0).
int code_luma4x4(MacroblockBlock& diff, const MacroblockBlock& pred, int ioff, int joff, int qp, int offset,
                 LumaScan scan, BlockLevelRuns& lists, int& cost, std::uint8_t* recon, int recon_stride) {
  Block4x4 coef;
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 4; ++y) coef[x][y] = diff[x][y];
  const TransformKernels& transforms = transform_kernels();
  transforms.forward4x4(coef);
  const int nonzero = quantise_luma4x4(coef, qp, offset, scan, lists, cost);
  Block4x4 out;
  transforms.inverse4x4(coef, pred, ioff, joff, out);
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 4; ++y) diff[x][y] = out[x][y];
  store4x4(out, recon, recon_stride);
  return nonzero;
}

int code_intra16x16_luma(const std::uint8_t* orig, int orig_stride, const MacroblockBlock& pred, int qp,
                         LevelRunArray& level_run, std::uint8_t* recon, int recon_stride) {
  const TransformKernels& transforms = transform_kernels();
  Block4x4 coef[4][4];  // [bx][by]
  Block4x4 dc;          // [bx][by]
  for (int bx = 0; bx < 4; ++bx)
    for (int by = 0; by < 4; ++by) {
      Block4x4& b = coef[bx][by];
      for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y)
          b[x][y] = orig[(4 * by + y) * orig_stride + 4 * bx + x] - pred[4 * bx + x][4 * by + y];
      transforms.forward4x4(b);
      // b[0][0] is 169 times the sum of the 16 residuals, so the factor brings it to roughly a
      // quarter of that sum. A constant residual of 16 gives 43264, and 49 x 43264 / 32768 = 64.
      // This also keeps the second transform well within int.
      dc[bx][by] = 49 * b[0][0] / 32768;  // truncating toward zero
    }

  // The DC levels are coded in the single scan and inverse-transformed as
  // levels; the dequantised results become the blocks' DC coefficients.
  transforms.forward4x4(dc);
  // Slot 1 keeps this list apart from the AC list of block (0, 0), which goes to slot 0 of the
  // same array further down.
  LevelRunWriter dc_list(level_run[0][0], 1);
  for (const ScanPos& p : SingleScan) {
    dc[p.x][p.y] = quantise(dc[p.x][p.y], qp, kQuantOffsetIntra);
    dc_list.push(dc[p.x][p.y]);
  }
  dc_list.finish();
  // From here dc holds dequantised coefficients in block order [bx][by], no longer levels.
  dequantise_luma_dc(dc, qp);

  int ac_flag = 0;
  for (int bx = 0; bx < 4; ++bx)
    for (int by = 0; by < 4; ++by) {
      Block4x4& b = coef[bx][by];
      if (quantise_scan(b, SingleScan + 1, 15, qp, kQuantOffsetIntra, level_run[bx][by], 0).levels > 0)
        ac_flag = 1;
      // The AC scan skipped this position, which still holds the raw transform output. It must be
      // replaced before the inverse, or the block would be rebuilt from an unquantised DC.
      b[0][0] = dc[bx][by];
      store_and_reconstruct(b, pred, 4 * bx, 4 * by, recon + 4 * by * recon_stride + 4 * bx, recon_stride);
    }
  return ac_flag;
}

// cbp comes in by value with what the other component already needed and is only raised here, so
// calling for U and then V with the returned value yields the pattern of both.
int code_chroma(const MacroblockBlock& diff, const MacroblockBlock& pred, int qp, int offset, int uv, int cbp,
                LevelRunArray& level_run, ChromaDCLevelRuns& dc_lists, int& coded_blocks, std::uint8_t* recon,
                int recon_stride) {
  const int cq = ChromaQPTable[qp];
  Block4x4 coef[2][2];  // [cx][cy]
  for (int cx = 0; cx < 2; ++cx)
    for (int cy = 0; cy < 2; ++cy) {
      for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y) coef[cx][cy][x][y] = diff[4 * cx + x][4 * cy + y];
      transform_kernels().forward4x4(coef[cx][cy]);
    }

  // DC: the 2x2 transform of the four blocks' DC coefficients.
  const int dc_in[4] = {coef[0][0][0][0], coef[1][0][0][0], coef[0][1][0][0], coef[1][1][0][0]};
  int m[4];
  transform_chroma_dc(dc_in, m);
  // Four bits per component: 16 to 19 for uv 0, 20 to 23 for uv 1.
  const int component_bits = 0xF << (16 + 4 * uv);
  LevelRunWriter dc_list(dc_lists, uv);
  // m changes from coefficients to dequantised values in this loop, ready for the second 2x2
  // transform, which serves as the inverse.
  for (int& v : m) {
    const int level = quantise(v, cq, offset);
    dc_list.push(level);
    v = dequantise(level, cq);
  }
  dc_list.finish();
  const bool dc_coded = dc_list.count() > 0;
  if (dc_coded) {
    // A DC level belongs to all four blocks at once, so the whole component is marked even where a
    // block has no AC level.
    coded_blocks |= component_bits;
    cbp = std::max(cbp, 1);
  }
  int dc_out[4];
  transform_chroma_dc(m, dc_out);

  // AC, blocks top-left, top-right, bottom-left, bottom-right.
  int ac_cost = 0;
  bool ac_coded = false;
  for (int cy = 0; cy < 2; ++cy)
    for (int cx = 0; cx < 2; ++cx) {
      const ScanResult r =
          quantise_scan(coef[cx][cy], SingleScan + 1, 15, cq, offset, level_run[2 * uv + cx][4 + cy], 0);
      if (r.levels > 0) {
        // One bit per block in raster order: uv 1, cx 1, cy 0 sets bit 21.
        coded_blocks |= 1 << (16 + 4 * uv + 2 * cy + cx);
        ac_coded = true;
      }
      ac_cost += r.cost;
    }

  // A component whose AC is this cheap is not worth its bits: drop it.
  if (ac_cost < 7) {
    for (int cy = 0; cy < 2; ++cy)
      for (int cx = 0; cx < 2; ++cx) {
        BlockLevelRuns& lists = level_run[2 * uv + cx][4 + cy];
        // A terminator in the first entry makes the list empty, whatever stale entries follow.
        lists[0][0][0] = 0;
        lists[0][1][0] = 0;
        for (int x = 0; x < 4; ++x)
          for (int y = 0; y < 4; ++y) coef[cx][cy][x][y] = 0;
      }
    // With a DC level the bits must stay, since they then stand for the DC as well. cbp needs no
    // correction, because AC has not raised it yet for this component.
    if (!dc_coded) coded_blocks &= ~component_bits;
  } else if (ac_coded) {
    cbp = 2;
  }

  for (int cy = 0; cy < 2; ++cy)
    for (int cx = 0; cx < 2; ++cx) {
      // Put back after the dropping step, which zeroes this position too. 2 * cy + cx matches the
      // order in which dc_in was filled.
      coef[cx][cy][0][0] = dc_out[2 * cy + cx];
      store_and_reconstruct(coef[cx][cy], pred, 4 * cx, 4 * cy, recon + 4 * cy * recon_stride + 4 * cx,
                            recon_stride);
    }
  return cbp;
}

int sp_requantise(int level, int p, int q, int qs) {
  // Both terms are in units of 2^-20 of a qs level, so they can be added and rounded once. With q
  // equal to qs, level 2 and a prediction worth 0.4 of a level add up to 2.4, which rounds to 2
  // and is then dequantised.
  const Wide v = Wide{QuantTable[qs]} * p + Wide{level} * sp_level_scale(q, qs);
  return saturate32(sp_round(v) * DequantTable[qs]);
}

int sp_prediction_level(int p, int qs) {
  // Rounds to nearest with the half scale, unlike quantise, whose caller chooses the offset.
  const Wide magnitude = (std::llabs(Wide{p}) * QuantTable[qs] + kQuantHalfScale) >> kQuantShift;
  return static_cast<int>(p > 0 ? magnitude : -magnitude);
}

void forward_transform_prediction4x4(const MacroblockBlock& pred, int ioff, int joff, Block4x4& out) {
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 4; ++y) out[x][y] = pred[ioff + x][joff + y];
  transform_kernels().forward4x4(out);
}

void inverse_transform4x4_alone(const Block4x4& coef, Block4x4& out) {
  // A shared all-zero prediction that is never written. SP coefficients already include the
  // prediction, so adding it again would count it twice.
  static const MacroblockBlock kNoPrediction = {};
  transform_kernels().inverse4x4(coef, kNoPrediction, 0, 0, out);
}

void sp_reconstruct_luma4x4(Block4x4& coef, const MacroblockBlock& pred, int ioff, int joff, int q, int qs,
                            Block4x4& out) {
  Block4x4 p;
  forward_transform_prediction4x4(pred, ioff, joff, p);
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 4; ++y) coef[x][y] = sp_requantise(coef[x][y] / DequantTable[q], p[x][y], q, qs);
  inverse_transform4x4_alone(coef, out);
}

void sp_copy_luma4x4(const MacroblockBlock& pred, int ioff, int joff, int qs, Block4x4& out) {
  Block4x4 p;
  forward_transform_prediction4x4(pred, ioff, joff, p);
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 4; ++y) p[x][y] = dequantise(sp_prediction_level(p[x][y], qs), qs);
  inverse_transform4x4_alone(p, out);
}

void sp_requantise_chroma(MacroblockCoefficients& coef, int c0, MacroblockBlock& pred, int q, int qs) {
  const int cq = ChromaQPTable[q];
  const int cqs = ChromaQPTable[qs];
  // The quadrants top-left, top-right, bottom-left, bottom-right.
  Block4x4 p[4];
  // Pointers in raster order let one index i pick the block, its DC and its prediction quadrant: i
  // = 2 is the block at column 0, row 1, predicted from x offset 0, y offset 4.
  Block4x4* blocks[4] = {&coef[c0][4], &coef[c0 + 1][4], &coef[c0][5], &coef[c0 + 1][5]};
  // All four quadrants must be transformed before the loop below clears pred.
  for (int i = 0; i < 4; ++i) forward_transform_prediction4x4(pred, 4 * (i % 2), 4 * (i / 2), p[i]);
  for (int x = 0; x < 8; ++x)
    for (int y = 0; y < 8; ++y) pred[x][y] = 0;

  const int dc_prediction[4] = {p[0][0][0], p[1][0][0], p[2][0][0], p[3][0][0]};
  int m[4];
  transform_chroma_dc(dc_prediction, m);
  int d[4];
  // The DC values go in undivided because they are still plain levels, unlike the AC coefficients
  // below. They are requantised in the 2x2 transform domain, then transformed back to one DC per
  // block.
  for (int k = 0; k < 4; ++k) d[k] = sp_requantise((*blocks[k])[0][0], m[k], cq, cqs);
  int dc[4];
  transform_chroma_dc(d, dc);

  for (int i = 0; i < 4; ++i) {
    Block4x4& block = *blocks[i];
    for (int x = 0; x < 4; ++x)
      for (int y = 0; y < 4; ++y)
        if (x != 0 || y != 0) block[x][y] = sp_requantise(block[x][y] / DequantTable[cq], p[i][x][y], cq, cqs);
    block[0][0] = dc[i];
  }
}

int sp_level(int o, int p, int q, int qs) {
  // The size of one qs level in transform units, rounded to nearest.
  const Wide qs_step = (QuantTable[qs] / 2 + (Wide{1} << kQuantShift)) / QuantTable[qs];
  // The difference is taken against the rounded prediction, not p itself. If the step were 100 and
  // the prediction level 3, o = 350 would leave d = 50 to quantise at q.
  const Wide d = Wide{o} - Wide{sp_prediction_level(p, qs)} * qs_step;
  const Wide level = (std::llabs(d) * QuantTable[q] + kQuantOffsetInter) >> kQuantShift;
  return saturate32(d < 0 ? -level : level);
}

int sp_code_luma4x4(MacroblockBlock& diff, const MacroblockBlock& pred, int ioff, int joff, int q, int qs,
                    BlockLevelRuns& lists, int& cost, std::uint8_t* recon, int recon_stride) {
  Block4x4 coef, p;
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 4; ++y) coef[x][y] = diff[x][y] + pred[ioff + x][joff + y];
  transform_kernels().forward4x4(coef);
  forward_transform_prediction4x4(pred, ioff, joff, p);

  // coef changes here from source coefficients to the requantised reconstruction, prediction
  // included.
  const ScanResult r = sp_quantise_scan(coef, p, SingleScan, 16, q, qs, lists);
  cost += r.cost;

  Block4x4 out;
  inverse_transform4x4_alone(coef, out);
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 4; ++y) diff[x][y] = out[x][y];
  store4x4(out, recon, recon_stride);
  return r.levels > 0 ? 1 : 0;
}

int sp_code_chroma(const MacroblockBlock& diff, const MacroblockBlock& pred, int q, int qs, int uv, int cls,
                   LevelRunArray& level_run, ChromaDCLevelRuns& dc_lists, int& coded_blocks, std::uint8_t* recon,
                   int recon_stride) {
  const int cq = ChromaQPTable[q];
  const int cqs = ChromaQPTable[qs];
  Block4x4 coef[2][2], p[2][2];  // [cx][cy]: source and prediction
  for (int cx = 0; cx < 2; ++cx)
    for (int cy = 0; cy < 2; ++cy) {
      for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y) coef[cx][cy][x][y] = diff[4 * cx + x][4 * cy + y] + pred[4 * cx + x][4 * cy + y];
      transform_kernels().forward4x4(coef[cx][cy]);
      forward_transform_prediction4x4(pred, 4 * cx, 4 * cy, p[cx][cy]);
    }

  // DC: the 2x2 transforms of the source and the prediction DCs.
  const int source_dc[4] = {coef[0][0][0][0], coef[1][0][0][0], coef[0][1][0][0], coef[1][1][0][0]};
  const int prediction_dc[4] = {p[0][0][0][0], p[1][0][0][0], p[0][1][0][0], p[1][1][0][0]};
  int m[4], mp[4];
  transform_chroma_dc(source_dc, m);
  transform_chroma_dc(prediction_dc, mp);
  LevelRunWriter dc_list(dc_lists, uv);
  for (int k = 0; k < 4; ++k) {
    // The level must be computed before m[k] is overwritten with its reconstruction. Source and
    // prediction DCs are compared after the 2x2 transform, the domain in which
    // sp_requantise_chroma adds them.
    const int level = sp_level(m[k], mp[k], cq, cqs);
    dc_list.push(level);
    m[k] = sp_requantise(level, mp[k], cq, cqs);
  }
  dc_list.finish();
  if (dc_list.count() > 0) {
    coded_blocks |= 0xF << (16 + 4 * uv);
    cls = std::max(cls, 1);
  }
  int dc_out[4];
  transform_chroma_dc(m, dc_out);

  // AC, blocks top-left, top-right, bottom-left, bottom-right.
  bool ac_sent = false;
  for (int cy = 0; cy < 2; ++cy)
    for (int cx = 0; cx < 2; ++cx) {
      // The scan starts after the DC position, so the DCs in coef and p play no part here; they
      // were handled through m and mp.
      if (sp_quantise_scan(coef[cx][cy], p[cx][cy], SingleScan + 1, 15, cq, cqs, level_run[2 * uv + cx][4 + cy])
              .levels > 0) {
        coded_blocks |= 1 << (16 + 4 * uv + 2 * cy + cx);
        ac_sent = true;
      }
    }
  // AC outranks DC, so the class becomes 2 whatever came in; without AC levels it keeps the value
  // raised above.
  if (ac_sent) cls = 2;

  for (int cy = 0; cy < 2; ++cy)
    for (int cx = 0; cx < 2; ++cx) {
      // Replaces the source DC, which the AC scan left in place, with the requantised one before
      // the inverse.
      coef[cx][cy][0][0] = dc_out[2 * cy + cx];
      Block4x4 out;
      inverse_transform4x4_alone(coef[cx][cy], out);
      store4x4(out, recon + 4 * cy * recon_stride + 4 * cx, recon_stride);
    }
  return cls;
}

}  // namespace h26l
