#include "common/mv_predict.h"

#include <algorithm>

namespace h26l {

namespace {

// A neighbouring 4x4 block as the predictor sees it: reference -1 and the
// zero vector when it is unavailable.
struct Neighbour {
  int ref = -1;
  int mv[2] = {0, 0};
};

// (Inlined: the encoder's searches predict a vector for every block of every
// type and reference.)
[[gnu::always_inline]] inline Neighbour ReadNeighbour(const Array2D<int>& ref_map, const MvFieldRef& mv, int col,
                                                      int row) {
  Neighbour n;
  n.ref = ref_map[row][col];
  n.mv[0] = mv.at(col, row, 0);
  n.mv[1] = mv.at(col, row, 1);
  return n;
}

// The middle one of three; vectors the decoder read may be anywhere in the
// int range, so no sum is formed.
int Median(int a, int b, int c) { return std::max(std::min(a, b), std::min(std::max(a, b), c)); }

}  // namespace

void PredictMotionVector(int pred[2], const Array2D<int>& ref_map, const MvFieldRef& mv, int ref, int blk_col,
                         int blk_row, int x, int y, int w, int h, const MbAvailability& available) {
  const bool left = x > 0 || available.left;
  const bool up = y > 0 || available.up;
  const bool up_right = y > 0 ? x + w != 16 : (x + w == 16 ? available.up_right : available.up);
  const bool up_left = x > 0 ? (y > 0 || available.up) : (y > 0 ? available.left : available.up_left);

  const int bx = blk_col + x / 4;
  const int by = blk_row + y / 4;
  Neighbour a, b, c;
  if (left) a = ReadNeighbour(ref_map, mv, bx - 1, by);
  if (up) b = ReadNeighbour(ref_map, mv, bx, by - 1);
  // The upper-left block stands in for an unavailable upper-right one.
  if (up_right)
    c = ReadNeighbour(ref_map, mv, bx + w / 4, by - 1);
  else if (up_left)
    c = ReadNeighbour(ref_map, mv, bx - 1, by - 1);

  auto take = [pred](const Neighbour& n) {
    pred[0] = n.mv[0];
    pred[1] = n.mv[1];
  };

  const int matches = (a.ref == ref) + (b.ref == ref) + (c.ref == ref);
  if (matches == 1) return take(a.ref == ref ? a : (b.ref == ref ? b : c));

  if (w == 8 && h == 16) {
    if (x == 0 && a.ref == ref) return take(a);
    if (x == 8 && c.ref == ref) return take(c);
  } else if (w == 16 && h == 8) {
    if (y == 0 && b.ref == ref) return take(b);
    if (y == 8 && a.ref == ref) return take(a);
  } else if (w == 8 && h == 4) {
    if (x == 8) return take(a);
  } else if (w == 4 && h == 8) {
    if (y == 8) return take(b);
  }

  if (!up_left && !up && !up_right) return take(a);
  for (int k = 0; k < 2; ++k) pred[k] = Median(a.mv[k], b.mv[k], c.mv[k]);
}

}  // namespace h26l
