// Picture concealment: once a picture with lost segments is complete, its
// lost macroblocks are filled in place, column by column, each with the
// conditions as they stand, so that concealed macroblocks serve the later
// ones as neighbours. I pictures interpolate from the neighbouring samples;
// other pictures keep the co-located samples of the previous picture when
// the received vectors are small, else borrow the neighbour vector (or the
// zero vector) whose prediction fits the surrounding samples best.
#include "decoder/erc_picture.h"

#include <cstring>

#include "common/motion_comp.h"
#include "decoder/image.h"

namespace dec {

namespace {

bool active(const ConcealmentState* state) { return state != nullptr && state->enabled != 0; }

bool to_conceal(int condition) { return condition == ConditionEmpty || condition == ConditionLost; }
bool usable(int condition) { return condition == ConditionConcealed || condition == ConditionReceived; }

// Walks one column of `rows` regions `step` apart from the top: each run of
// regions to conceal is concealed one region at a time, from both ends
// alternately between two usable regions, from the bottom up at the top
// edge and from the top down at the bottom edge.
template <class ToConceal, class Conceal>
void walk_column(int rows, int step, ToConceal&& needs_concealment, Conceal&& conceal) {
  int r = 0;
  while (r < rows) {
    if (!needs_concealment(r)) {
      r += step;
      continue;
    }
    int below = r + step;
    while (below < rows && needs_concealment(below)) below += step;
    const int last = below - step;
    if (below >= rows) {
      for (int k = r; k < rows; k += step) conceal(k);
      return;
    }
    if (r > 0) {
      for (int top = r, bottom = last; top <= bottom;) {
        conceal(top);
        top += step;
        if (top > bottom) break;
        conceal(bottom);
        bottom -= step;
      }
    } else {
      for (int k = last; k >= 0; k -= step) conceal(k);
    }
    r = below + step;
  }
}

// Where a neighbour's samples lie next to a region: the offset of the first
// from the region's first sample, and the distance between consecutive
// samples along the region's edge.
struct EdgeSamples {
  std::ptrdiff_t first;
  std::ptrdiff_t step;
};

}  // namespace

void ercSetImageState(ImageState* img) { concealment.img = img; }

int ercCollectNeighbours(NeighbourConditions& neighbours, int row, int column, const int* condition, int rows,
                         int columns, int step, bool edge_only) {
  neighbours.fill(0);
  int found = 0;
  auto enter = [&](int entry, int r, int c) {
    const int value = condition[static_cast<std::ptrdiff_t>(r) * columns + c];
    if (!usable(value)) return;
    neighbours[static_cast<std::size_t>(entry)] = value;
    ++found;
  };
  const bool up = row >= 1;
  const bool down = row < rows - step;
  const bool left = column > 0;
  const bool right = column < columns - step;
  if (!edge_only) {
    if (up && right) enter(0, row - 1, column + step);
    if (up && left) enter(1, row - 1, column - 1);
    if (down && left) enter(2, row + step, column - 1);
    if (down && right) enter(3, row + step, column + step);
  }
  if (up) enter(kUpper, row - 1, column);
  if (left) enter(kLeft, row, column - 1);
  if (down) enter(kLower, row + step, column);
  if (right) enter(kRight, row, column + step);
  return found;
}

void ercInterpolateBlock(byte* plane, int row, int column, const NeighbourConditions& neighbours, int plane_width,
                         int region_blocks) {
  const int n = 8 * region_blocks;
  const std::ptrdiff_t stride = plane_width;
  byte* region = plane + static_cast<std::ptrdiff_t>(8 * row) * stride + 8 * column;
  // The samples of each usable neighbour along the region's edge: the last
  // row above, the last column to the left, the first row below, the first
  // column to the right.
  const EdgeSamples upper{-stride, 1};
  const EdgeSamples left{-1, stride};
  const EdgeSamples lower{n * stride, 1};
  const EdgeSamples right{n, stride};
  const bool has_upper = neighbours[kUpper] != 0, has_left = neighbours[kLeft] != 0;
  const bool has_lower = neighbours[kLower] != 0, has_right = neighbours[kRight] != 0;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      int sum = 0;
      int weights = 0;
      auto add = [&](const EdgeSamples& e, int index, int weight) {
        sum += weight * region[e.first + index * e.step];
        weights += weight;
      };
      if (has_upper) add(upper, j, n - i);
      if (has_left) add(left, i, n - j);
      if (has_lower) add(lower, j, i + 1);
      if (has_right) add(right, i, j + 1);
      region[i * stride + j] = static_cast<byte>(weights == 0 ? 127 : sum / weights);
    }
  }
}

void ercConcealBlocks(int blocks_per_row, int block_rows, int component, ConcealmentFrame* frame, int width,
                      int* condition) {
  const bool luma = component == 0;
  const int step = luma ? 2 : 1;
  byte* plane = luma ? frame->y_plane : component == 1 ? frame->u_plane : frame->v_plane;
  const int plane_width = luma ? width : width / 2;
  for (int column = 0; column < blocks_per_row; column += step) {
    auto at = [&](int row) -> int& { return condition[static_cast<std::ptrdiff_t>(row) * blocks_per_row + column]; };
    walk_column(
        block_rows, step, [&](int row) { return to_conceal(at(row)); },
        [&](int row) {
          NeighbourConditions neighbours;
          ercCollectNeighbours(neighbours, row, column, condition, block_rows, blocks_per_row, step, true);
          ercInterpolateBlock(plane, row, column, neighbours, plane_width, step);
          at(row) = ConditionConcealed;
          if (luma) {
            condition[static_cast<std::ptrdiff_t>(row) * blocks_per_row + column + 1] = ConditionConcealed;
            condition[static_cast<std::ptrdiff_t>(row + 1) * blocks_per_row + column] = ConditionConcealed;
            condition[static_cast<std::ptrdiff_t>(row + 1) * blocks_per_row + column + 1] = ConditionConcealed;
          }
        });
  }
}

int ercConcealIntraFrame(ConcealmentFrame* frame, int width, int height, ConcealmentState* state) {
  if (!active(state)) return 0;
  if (state->lost_segments == 0 || state->mb_total != (width / 16) * (height / 16)) return 1;
  ercConcealBlocks(width / 8, height / 8, 0, frame, width, state->yCondition.data());
  ercConcealBlocks(width / 16, height / 16, 1, frame, width, state->uCondition.data());
  ercConcealBlocks(width / 16, height / 16, 2, frame, width, state->vCondition.data());
  return 1;
}

// ---- inter pictures ---------------------------------------------------------------

void ercConcealByCopyColocated(ConcealmentFrame* frame, int mb, ConcealmentObject* objects, int width) {
  const int per_row = width / 16;
  ConcealmentObject& first = objects[4 * static_cast<std::ptrdiff_t>(mb)];
  first.region_kind = RegionCopy;
  first.x = 16 * (mb % per_row);
  first.y = 16 * (mb / per_row);
  // The picture is decoded into recon_luma and recon_chroma, and no sample
  // of a lost macroblock is written: they still hold the previous picture
  // there. The frame normally lies on them, and the copy changes nothing.
  const int cw = width / 2;
  for (int y = 0; y < 16; ++y)
    std::memmove(frame->y_plane + static_cast<std::ptrdiff_t>(first.y + y) * width + first.x,
                 &buffers.recon_luma[first.y + y][first.x], 16);
  byte* planes[2] = {frame->u_plane, frame->v_plane};
  for (int uv = 0; uv < 2; ++uv)
    for (int y = 0; y < 8; ++y)
      std::memmove(planes[uv] + static_cast<std::ptrdiff_t>(first.y / 2 + y) * cw + first.x / 2,
                   &buffers.recon_chroma[uv][first.y / 2 + y][first.x / 2], 8);
}

void ercBuildPrediction(const ImageState* img, const int vector[3], int x, int y, MacroblockPrediction& predMB) {
  // A slot outside the buffers (none is ever recorded) reads the newest reference.
  int slot = vector[2];
  if (slot < 0 || slot >= buffers.ref_luma.planes() || slot >= static_cast<int>(buffers.mcef.size()))
    slot = img->ref_slot;
  // Far vectors are handled as in every prediction: the samples beyond the
  // border are the border samples.
  h26l::predict_luma_partition(buffers.ref_luma[slot], img->mv_resolution, x, y, vector[0], vector[1], 16, 16,
                               predMB.data(), 16);
  const Array3D<byte>& chroma = buffers.mcef[static_cast<std::size_t>(slot)];
  for (int uv = 0; uv < 2; ++uv) {
    const h26l::ConstPlane plane(chroma[uv].data(), chroma[uv].cols(), img->chroma_width, img->chroma_height);
    h26l::predict_chroma_block(plane, img->mv_resolution, x / 2, y / 2, vector[0], vector[1],
                               predMB.data() + 256 + 64 * uv, 8);
  }
}

void ercWritePrediction(int block8, const MacroblockPrediction& predMB, ConcealmentFrame* frame, int width) {
  const int x = 8 * (block8 % (width / 8));
  const int y = 8 * (block8 / (width / 8));
  for (int r = 0; r < 16; ++r)
    std::memcpy(frame->y_plane + static_cast<std::ptrdiff_t>(y + r) * width + x, predMB.data() + 16 * r, 16);
  const int cw = width / 2;
  byte* planes[2] = {frame->u_plane, frame->v_plane};
  for (int uv = 0; uv < 2; ++uv)
    for (int r = 0; r < 8; ++r)
      std::memcpy(planes[uv] + static_cast<std::ptrdiff_t>(y / 2 + r) * cw + x / 2,
                  predMB.data() + 256 + 64 * uv + 8 * r, 8);
}

int ercBoundaryDistortion(const NeighbourConditions& neighbours, int block8, const MacroblockPrediction& predMB,
                          const byte* luma, int width) {
  const int x = 8 * (block8 % (width / 8));
  const int y = 8 * (block8 / (width / 8));
  const std::ptrdiff_t mb = static_cast<std::ptrdiff_t>(y) * width + x;
  // Each side: where the prediction's edge samples and the picture samples
  // just outside it start, and their steps along the edge.
  struct Side {
    int entry;
    int prediction;
    int prediction_step;
    std::ptrdiff_t picture;
    std::ptrdiff_t picture_step;
  };
  const Side sides[4] = {
      {kUpper, 0, 1, mb - width, 1},
      {kLeft, 0, 16, mb - 1, width},
      {kLower, 15 * 16, 1, mb + 16 * static_cast<std::ptrdiff_t>(width), 1},
      {kRight, 15, 16, mb + 16, width},
  };
  for (const int threshold : {ConditionReceived, ConditionConcealed}) {
    int total = 0;
    int used = 0;
    for (const Side& s : sides) {
      if (neighbours[static_cast<std::size_t>(s.entry)] < threshold) continue;
      for (int k = 0; k < 16; ++k) {
        const int d = predMB[static_cast<std::size_t>(s.prediction + k * s.prediction_step)] -
                      luma[s.picture + k * s.picture_step];
        total += d < 0 ? -d : d;
      }
      ++used;
    }
    if (used > 0) return total / used;
  }
  return 0;
}

void ercConcealByTrialVectors(ConcealmentFrame* frame, MacroblockPrediction& predMB, int mb, ConcealmentObject* objects,
                              const NeighbourConditions& neighbours, int width, int, int* yCondition) {
  const ImageState* img = concealment.img;
  const int per_row = width / 16;
  ConcealmentObject& first = objects[4 * static_cast<std::ptrdiff_t>(mb)];
  first.x = 16 * (mb % per_row);
  first.y = 16 * (mb / per_row);
  const int block8 = erc_luma_block_index(mb, width);

  // Each edge neighbour with its two 8x8 blocks that touch the macroblock.
  struct Neighbour {
    int entry;
    int offset;
    int blocks[2];
  };
  const Neighbour sides[4] = {
      {kUpper, -per_row, {2, 3}}, {kLeft, -1, {1, 3}}, {kLower, per_row, {0, 1}}, {kRight, 1, {0, 2}}};

  int chosen[3] = {0, 0, img->ref_slot};
  int best = 0;
  bool evaluated = false;
  bool zero_tried = false;
  auto evaluate = [&](const int vector[3], bool zero) {
    ercBuildPrediction(img, vector, first.x, first.y, predMB);
    const int distortion = ercBoundaryDistortion(neighbours, block8, predMB, frame->y_plane, width);
    const bool taken = !evaluated || distortion < best;
    evaluated = true;
    if (!taken) return;
    best = distortion;
    std::memcpy(chosen, vector, sizeof chosen);
    first.region_kind = zero ? RegionCopy : RegionInter;
    ercWritePrediction(block8, predMB, frame, width);
  };
  const int zero_vector[3] = {0, 0, img->ref_slot};
  auto candidate = [&](const ConcealmentObject& o) {
    if (o.region_kind == RegionCopy || o.region_kind == RegionCopy8x8) {
      if (zero_tried) return;
      zero_tried = true;
      evaluate(zero_vector, true);
    } else {
      evaluate(o.region_mv, false);
    }
  };

  for (const int threshold : {ConditionReceived, ConditionConcealed}) {
    evaluated = false;
    zero_tried = false;
    for (const Neighbour& side : sides) {
      if (neighbours[static_cast<std::size_t>(side.entry)] < threshold) continue;
      const ConcealmentObject* o = &objects[4 * static_cast<std::ptrdiff_t>(mb + side.offset)];
      const int kind = o[0].region_kind;
      if (kind == RegionCopy || kind == RegionInter) {
        candidate(o[0]);
      } else if (kind == RegionCopy8x8 || kind == RegionInter8x8 || kind == RegionIntra8x8) {
        const ConcealmentObject& a = o[side.blocks[0]];
        const ConcealmentObject& b = o[side.blocks[1]];
        if (a.region_kind == RegionIntra8x8 || b.region_kind == RegionIntra8x8) continue;
        candidate(a);
        candidate(b);
      }
    }
    if (evaluated) break;
  }
  if (!zero_tried) evaluate(zero_vector, true);

  std::memcpy(first.region_mv, chosen, sizeof chosen);
  yCondition[block8] = ConditionConcealed;
}

int ercConcealInterFrame(ConcealmentFrame* frame, ConcealmentObject* objects, int width, int height,
                         ConcealmentState* state) {
  if (!active(state) || concealment.img == nullptr) return 0;
  if (state->lost_segments == 0 || state->mb_total != (width / 16) * (height / 16)) return 1;
  MacroblockPrediction predMB{};
  const int mb_columns = width / 16;
  const int rows = height / 8;
  const int columns = width / 8;
  int* condition = state->yCondition.data();
  // Small received vectors: the previous picture fits better than any trial.
  const bool copy = concealment.mv_sum_per_mb < 8 * concealment.img->mv_resolution + 8;
  // Columns from both edges inwards: 0, last, 1, last - 1, ...
  for (int i = 0; i < mb_columns; ++i) {
    const int mb_column = i % 2 == 0 ? i / 2 : mb_columns - 1 - i / 2;
    const int column = 2 * mb_column;
    walk_column(
        rows, 2, [&](int row) { return to_conceal(condition[static_cast<std::ptrdiff_t>(row) * columns + column]); },
        [&](int row) {
          const int mb = (row / 2) * mb_columns + mb_column;
          NeighbourConditions neighbours;
          ercCollectNeighbours(neighbours, row, column, condition, rows, columns, 2, false);
          if (copy)
            ercConcealByCopyColocated(frame, mb, objects, width);
          else
            ercConcealByTrialVectors(frame, predMB, mb, objects, neighbours, width, height, condition);
          ercMarkMacroblockConcealed(mb, -1, width, state);
        });
  }
  return 1;
}

}  // namespace dec
