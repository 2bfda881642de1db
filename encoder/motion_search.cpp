#include "encoder/motion_search.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "common/interpolation.h"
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
  data_.assign(static_cast<std::size_t>(indices) * 7 * 16 * static_cast<std::size_t>(positions), 0);
  window_.assign(static_cast<std::size_t>(2 * range + 16) * static_cast<std::size_t>(2 * range + 16), 0);
  indices_ = indices;
  positions_ = positions;
}

void BlockSadTable::release() {
  data_.clear();
  data_.shrink_to_fit();
  window_.clear();
  window_.shrink_to_fit();
  indices_ = positions_ = 0;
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
}

void FreeFastFullIntegerSearch() {
  BlockSAD.release();
  search_setup_done.clear();
  search_center_x.clear();
  search_center_y.clear();
  pos_00.clear();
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

void Sad4x4Blocks16x16(const h26l::byte* source, const h26l::byte* ref, std::ptrdiff_t stride, int sad[16]) {
  // Per band of four rows: column sums of the absolute differences (whole
  // rows at a time, which compilers vectorise), then four columns per block.
  for (int band = 0; band < 4; ++band) {
    std::uint16_t column[16] = {};
    for (int row = 4 * band; row < 4 * band + 4; ++row) {
      const h26l::byte* s = source + row * 16;
      const h26l::byte* r = ref + row * stride;
      for (int col = 0; col < 16; ++col)
        column[col] = static_cast<std::uint16_t>(column[col] + (s[col] > r[col] ? s[col] - r[col] : r[col] - s[col]));
    }
    for (int b = 0; b < 4; ++b)
      sad[4 * band + b] = column[4 * b] + column[4 * b + 1] + column[4 * b + 2] + column[4 * b + 3];
  }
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
  const int positions = WindowPositions(range);
  int sad[16];
  for (int i = 0; i < positions; ++i) {
    const h26l::byte* block = base + (SearchOrderY[i] + range) * stride + SearchOrderX[i] + range;
    Sad4x4Blocks16x16(source, block, stride, sad);
    for (int b = 0; b < 16; ++b) out[b][i] = sad[b];
  }

  AccumulateBlockSAD(index, positions);
  search_setup_done[static_cast<std::size_t>(index)] = 1;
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
  const int positions = WindowPositions(range);
  const std::size_t slot = static_cast<std::size_t>(index);
  const int ox = search_center_x[slot] - img->pel_col;
  const int oy = search_center_y[slot] - img->pel_row;
  const int u = 4 * resolution;

  int best_x = ox;
  int best_y = oy;
  int best;
  if (lambda == 0) {
    best_x = best_y = 0;
    best = MotionVectorCost(1, u, type, img->qp, pred_x, pred_y, 0, 0) + sad[pos_00[slot]];
    for (int i = 0; i < positions; ++i) {
      if (sad[i] >= best) continue;
      const int vx = ox + SearchOrderX[i];
      const int vy = oy + SearchOrderY[i];
      const int cost = sad[i] + MotionVectorCost(1, u, type, img->qp, pred_x, pred_y, vx, vy);
      if (cost < best) {
        best = cost;
        best_x = vx;
        best_y = vy;
      }
    }
  } else {
    best = 999999;
    const int shift = resolution == 2 ? 3 : 2;
    for (int i = 0; i < positions; ++i) {
      if (sad[i] >= best) continue;
      const int vx = ox + SearchOrderX[i];
      const int vy = oy + SearchOrderY[i];
      const int cost = sad[i] + MotionVectorCostLambda(shift, lambda, pred_x, pred_y, vx, vy);
      if (cost < best) {
        best = cost;
        best_x = vx;
        best_y = vy;
      }
    }
  }
  *mv_x = best_x;
  *mv_y = best_y;
  return best;
}

}  // namespace enc
