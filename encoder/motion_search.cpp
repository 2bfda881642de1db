#include "encoder/motion_search.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "common/interpolation.h"
#include "common/kernels.h"
#include "common/mv_predict.h"
#include "encoder/buffers.h"
#include "encoder/distortion.h"
#include "encoder/global.h"

namespace enc {

int SearchOrderX[kSpiralSize];
int SearchOrderY[kSpiralSize];

BlockSadTable BlockSAD;
std::vector<int> search_setup_done;
std::vector<int> search_center_x;
std::vector<int> search_center_y;
std::vector<int> pos_00;
std::vector<unsigned> fill_id;

namespace {

constexpr int kSpiralSide = 2 * kSpiralRadius + 1;
// Spiral index of each offset, [dy + 40][dx + 40].
int spiral_index[kSpiralSide][kSpiralSide];

int WindowPositions(int range) { return (2 * range + 1) * (2 * range + 1); }

int VectorUnitsPerSample() { return inp->MVResolution == 1 ? 8 : 4; }

}  // namespace

void InitSpiralSearch() {
  int n = 0;
  auto add = [&n](int x, int y) {
    SearchOrderX[n] = x;
    SearchOrderY[n] = y;
    spiral_index[y + kSpiralRadius][x + kSpiralRadius] = n;
    ++n;
  };
  add(0, 0);
  for (int k = 1; k <= kSpiralRadius; ++k) {
    for (int x = -k + 1; x < k; ++x) {
      add(x, -k);
      add(x, k);
    }
    for (int y = -k; y <= k; ++y) {
      add(-k, y);
      add(k, y);
    }
  }
}

int SpiralIndexOf(int dx, int dy) { return spiral_index[dy + kSpiralRadius][dx + kSpiralRadius]; }

int MotionVectorCost(int a, int b, int type, int qp, int px, int py, int vx, int vy) {
  const int scale = b / a;
  const int lambda = QpLambdaTable[qp];
  int cost = lambda * (MvCodeLength(Magnitude(vx * scale - px)) + MvCodeLength(Magnitude(vy * scale - py)));
  if (img->pic_type != 2 && type == 1 && vx == 0 && vy == 0) cost -= 16 * lambda;
  return cost;
}

int MotionVectorCostLambda(int shift, double lambda, int px, int py, int vx, int vy) {
  const int scale = 1 << shift;
  const int bits = MvCodeLength(Magnitude(vx * scale - px)) + MvCodeLength(Magnitude(vy * scale - py));
  return static_cast<int>(lambda * bits);
}

void BlockSadTable::allocate(int indices, int range) {
  const int positions = WindowPositions(range);
  const int side = 2 * range + 1;
  data_.assign(static_cast<std::size_t>(indices) * 7 * 16 * static_cast<std::size_t>(positions), 0);
  // The window kernels may read past the window's last row.
  window_.assign(static_cast<std::size_t>(side + 15) * static_cast<std::size_t>(side + 15) + kWindowSlack, 0);
  raster_.assign(static_cast<std::size_t>(16 * side) * static_cast<std::size_t>(RasterPitch(side)), 0);
  indices_ = indices;
  positions_ = positions;
}

void BlockSadTable::release() {
  data_.clear();
  data_.shrink_to_fit();
  window_.clear();
  window_.shrink_to_fit();
  raster_.clear();
  raster_.shrink_to_fit();
  spiral_to_raster_.clear();
  indices_ = positions_ = 0;
  mapped_range_ = -1;
}

const std::vector<int>& BlockSadTable::spiral_to_raster(int range) {
  if (range != mapped_range_) {
    const int positions = WindowPositions(range);
    const int pitch = RasterPitch(2 * range + 1);
    spiral_to_raster_.resize(static_cast<std::size_t>(positions));
    for (int i = 0; i < positions; ++i)
      spiral_to_raster_[static_cast<std::size_t>(i)] = (SearchOrderY[i] + range) * pitch + SearchOrderX[i] + range;
    mapped_range_ = range;
  }
  return spiral_to_raster_;
}

void InitializeFastFullIntegerSearch(int search_range) {
  const int indices = img->ref_slot_count + 1;
  const std::size_t n = static_cast<std::size_t>(indices);
  h26l::allocate_or_exit("InitializeFastFullIntegerSearch: BlockSAD",
                         [&] { BlockSAD.allocate(indices, search_range); });
  h26l::allocate_or_exit("InitializeFastFullIntegerSearch: search_setup_done", [&] { search_setup_done.assign(n, 0); });
  h26l::allocate_or_exit("InitializeFastFullIntegerSearch: search_center_x", [&] { search_center_x.assign(n, 0); });
  h26l::allocate_or_exit("InitializeFastFullIntegerSearch: search_center_y", [&] { search_center_y.assign(n, 0); });
  h26l::allocate_or_exit("InitializeFastFullIntegerSearch: pos_00", [&] { pos_00.assign(n, 0); });
  fill_id.assign(n, 0);
}

void FreeFastFullIntegerSearch() {
  BlockSAD.release();
  search_setup_done.clear();
  search_center_x.clear();
  search_center_y.clear();
  pos_00.clear();
  fill_id.clear();
}

void ResetSearchSetupDone() { std::fill(search_setup_done.begin(), search_setup_done.end(), 0); }

SearchRanges SearchRangesOf(int ref, int type) {
  const int r = inp->SearchRange;
  const int f_ref = ref == 0 ? 1 : 2;
  const int f_type = type == 1 ? 1 : 2;
  switch (inp->RestrictSearchRange) {
    case 2:
      return {r, r};
    case 1:
      return {r / f_ref, r / f_ref};
    default:
      return {r / (f_ref * f_type), r / f_ref};
  }
}

void PredictMotionVector(int pred[2], const h26l::Array2D<int>& ref_map, const h26l::Array3D<int>& mv, int ref, int x,
                         int y, int w, int h) {
  const h26l::MbAvailability available =
      h26l::MvPredictionAvailability(img->slice_numbers.data(), img->mb_col, img->mb_row, img->width / 16);
  h26l::PredictMotionVector(pred, ref_map, h26l::MvFieldRef::ComponentMajor(mv), ref, img->blk_col, img->blk_row, x, y,
                            w, h, available);
}

void FillBlockSAD(int ref, const h26l::Array2D<int>& ref_map, const h26l::Array3D<int>& mv, h26l::MvArray& pred,
                  const h26l::byte* full_ref, int range, bool backward, bool rd) {
  const int index = backward ? img->ref_slot_count : ref;
  const int width = img->width;
  const int height = img->height;

  int* p16 = pred(0, 0, ref, 1);
  PredictMotionVector(p16, ref_map, mv, ref, 0, 0, 16, 16);
  const int u = VectorUnitsPerSample();
  int cx = p16[0] / u;  // truncating toward zero
  int cy = p16[1] / u;
  if (!rd) {
    cx = std::clamp(cx, -range, range);
    cy = std::clamp(cy, -range, range);
  }
  cx += img->pel_col;
  cy += img->pel_row;
  search_center_x[static_cast<std::size_t>(index)] = cx;
  search_center_y[static_cast<std::size_t>(index)] = cy;

  h26l::byte source[16 * 16];
  for (int row = 0; row < 16; ++row) std::copy_n(&orig_luma[img->pel_row + row][img->pel_col], 16, source + row * 16);

  if (!rd) pos_00[static_cast<std::size_t>(index)] = SpiralIndexOf(img->pel_col - cx, img->pel_row - cy);

  int* out[16];
  for (int b = 0; b < 16; ++b) out[b] = BlockSAD.at(index, 7, b);
  // Every position reads its 16x16 block from `base`: the reference itself
  // when the whole window lies inside the picture, else a copy of the
  // window's border-extended samples.
  const bool window_inside = range <= cx && cx <= width - 17 - range && range <= cy && cy <= height - 17 - range;
  const int side = 2 * range + 16;
  const h26l::byte* base;
  std::ptrdiff_t stride;
  if (window_inside) {
    base = h26l::GetFullPelLine(full_ref, width, cy - range, cx - range);
    stride = width;
  } else {
    h26l::byte* window = BlockSAD.window();
    h26l::FullPelLine line;
    for (int row = 0; row < side; ++row)
      for (int col = 0; col < side; col += 16) {
        const h26l::byte* samples =
            h26l::GetFullPelLineClamped(full_ref, width, height, cy - range + row, cx - range + col, line);
        std::copy_n(samples, std::min(16, side - col), window + row * side + col);
      }
    base = window;
    stride = side;
  }
  // The 4x4 SADs of all positions in raster order, then in spiral order.
  const int positions = WindowPositions(range);
  const int side_positions = 2 * range + 1;
  const std::ptrdiff_t pitch = RasterPitch(side_positions);
  std::uint16_t* raster = BlockSAD.raster();
  h26l::sad_kernels().window_sads(source, base, stride, side_positions, raster, pitch);
  const int* order = BlockSAD.spiral_to_raster(range).data();
  for (int b = 0; b < 16; ++b) {
    const std::uint16_t* from = raster + static_cast<std::ptrdiff_t>(b) * side_positions * pitch;
    int* to = out[b];
    for (int i = 0; i < positions; ++i) to[i] = from[order[i]];
  }

  AccumulateBlockSAD(index, positions);
  search_setup_done[static_cast<std::size_t>(index)] = 1;
  static unsigned fills = 0;
  fill_id[static_cast<std::size_t>(index)] = ++fills;
}

void AccumulateBlockSAD(int index, int positions) {
  // out[block n] = from[n + a] + from[n + b] for the listed blocks n.
  auto sum_into = [&](int type, int from_type, std::initializer_list<int> blocks, int second) {
    for (int n : blocks) {
      int* out = BlockSAD.at(index, type, n);
      const int* a = BlockSAD.at(index, from_type, n);
      const int* b = BlockSAD.at(index, from_type, n + second);
      for (int i = 0; i < positions; ++i) out[i] = a[i] + b[i];
    }
  };
  sum_into(6, 7, {0, 1, 2, 3, 8, 9, 10, 11}, 4);   // 4x8
  sum_into(5, 7, {0, 2, 4, 6, 8, 10, 12, 14}, 1);  // 8x4
  sum_into(4, 6, {0, 2, 8, 10}, 1);                // 8x8
  sum_into(3, 4, {0, 2}, 8);                       // 8x16
  sum_into(2, 4, {0, 8}, 2);                       // 16x8
  sum_into(1, 3, {0}, 2);                          // 16x16
}

int FastFullIntegerBlockSearch(int resolution, int pred_x, int pred_y, int range, int index, int type, int bx, int by,
                               int* mv_x, int* mv_y, double lambda) {
  const int* sad = BlockSAD.at(index, type, by + bx / 4);
  const std::size_t slot = static_cast<std::size_t>(index);
  const int ox = search_center_x[slot] - img->pel_col;
  const int oy = search_center_y[slot] - img->pel_row;
  const int u = 4 * resolution;
  const auto first_below = h26l::sad_kernels().first_below;

  // The rate of a candidate is a function of the bits of its two difference
  // components, each a function of the candidate's offset in its direction:
  // bits_x[dx + range] + bits_y[dy + range]. (The zero 16x16 vector's
  // reduction is left out: the zero vector is the start and never replaces
  // the best.)
  int bits_x[2 * kSpiralRadius + 1];
  int bits_y[2 * kSpiralRadius + 1];
  for (int d = -range; d <= range; ++d) {
    bits_x[d + range] = MvCodeLength(Magnitude((ox + d) * u - pred_x));
    bits_y[d + range] = MvCodeLength(Magnitude((oy + d) * u - pred_y));
  }
  const int lambda_qp = QpLambdaTable[img->qp];
  auto rate_of_bits = [&](int bits) { return lambda == 0 ? lambda_qp * bits : static_cast<int>(lambda * bits); };

  int best_x = ox;
  int best_y = oy;
  int best = 999999;
  if (lambda == 0) {
    best_x = best_y = 0;
    best = MotionVectorCost(1, u, type, img->qp, pred_x, pred_y, 0, 0) + sad[pos_00[slot]];
  }
  // Ring by ring of the spiral: a candidate can only replace the best when its
  // SAD is below the best less the smallest rate of its ring; only those are
  // costed, in spiral order, and the first strictly cheaper one wins, as when
  // every candidate is costed in turn.
  int min_x = bits_x[range];  // smallest bits over |offset| below the ring
  int min_y = bits_y[range];
  for (int k = 0; k <= range; ++k) {
    const int first = k == 0 ? 0 : (2 * k - 1) * (2 * k - 1);
    const int end = (2 * k + 1) * (2 * k + 1);
    int ring_bits = bits_x[range] + bits_y[range];
    if (k > 0) {
      const int edge_x = std::min(bits_x[range - k], bits_x[range + k]);
      const int edge_y = std::min(bits_y[range - k], bits_y[range + k]);
      // (x, +-k) for |x| < k, then (+-k, y) for |y| <= k.
      ring_bits = std::min(edge_y + min_x, edge_x + std::min(min_y, edge_y));
      min_x = std::min(min_x, edge_x);
      min_y = std::min(min_y, edge_y);
    }
    const int ring_rate = rate_of_bits(ring_bits);
    for (int i = first_below(sad, first, end, best - ring_rate); i < end;
         i = first_below(sad, i + 1, end, best - ring_rate)) {
      const int dx = SearchOrderX[i];
      const int dy = SearchOrderY[i];
      const int cost = sad[i] + rate_of_bits(bits_x[dx + range] + bits_y[dy + range]);
      if (cost < best) {
        best = cost;
        best_x = ox + dx;
        best_y = oy + dy;
      }
    }
  }
  *mv_x = best_x;
  *mv_y = best_y;
  return best;
}

}  // namespace enc
