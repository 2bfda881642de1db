// The prediction paths of the motion compensation that take whole blocks at
// once against the sample-by-sample definitions: chroma blocks whose vectors
// agree, inside the plane, across its borders and far outside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>

#include "common/motion_comp.h"
#include "plane_test_support.h"

using namespace h26l;
using plane_test::random_plane;

namespace {

// Chroma sample (cx, cy) moved by (vx, vy): the four samples around the
// position, each coordinate clamped into the plane, weighted by the phase.
int chroma_sample(const Array2D<byte>& plane, int res, int cx, int cy, int vx, int vy) {
  const long long d = res == 1 ? 16 : 8;
  const long long px = cx * d + vx, py = cy * d + vy;
  auto floor_div = [d](long long v) { return v >= 0 ? v / d : -((-v + d - 1) / d); };
  auto clip = [](long long v, int hi) { return static_cast<int>(std::clamp<long long>(v, 0, hi)); };
  const int x0 = clip(floor_div(px), plane.cols() - 1), x1 = clip(floor_div(px) + 1, plane.cols() - 1);
  const int y0 = clip(floor_div(py), plane.rows() - 1), y1 = clip(floor_div(py) + 1, plane.rows() - 1);
  const long long fx = px - floor_div(px) * d, fy = py - floor_div(py) * d;
  const long long sum = (d - fx) * (d - fy) * plane[y0][x0] + fx * (d - fy) * plane[y0][x1] +
                        (d - fx) * fy * plane[y1][x0] + fx * fy * plane[y1][x1];
  return static_cast<int>((sum + d * d / 2) / (d * d));
}

}  // namespace

TEST(MotionCompChroma, BlocksSharingAVectorEqualTheSampleBySampleForm) {
  // Macroblocks whose 4x4 chroma blocks have one vector each (as 8x8 and
  // larger partitions give), one per macroblock, or a mix with blocks of four
  // vectors; vectors small, large, and at the ends of int.
  const Array2D<byte> u = random_plane(24, 16, 21);  // a 48x32 picture's chroma
  Array3D<int> mv;                                    // [column + 4][row][component]
  get_mem3Dint(mv, 12 + 4, 8, 2);
  std::mt19937 rng(22);
  const int special[] = {INT_MIN, -1000001, -200, -9, -1, 0, 1, 7, 8, 15, 17, 190, 1000003, INT_MAX};
  std::uniform_int_distribution<int> near(-60, 60), pick(0, 3), index(0, 13);
  for (int res : {0, 1}) {
    for (int n = 0; n < 300; ++n) {
      const int layout = n % 3;  // 0: one vector, 1: one per 4x4 chroma block, 2: mixed
      auto draw = [&] { return pick(rng) == 0 ? special[index(rng)] : near(rng); };
      const int whole[2] = {draw(), draw()};
      for (int c = 0; c < 12; c += 2)
        for (int r = 0; r < 8; r += 2) {
          const int block[2] = {draw(), draw()};
          const bool split = layout == 2 && pick(rng) == 0;
          for (int k = 0; k < 4; ++k)
            for (int comp = 0; comp < 2; ++comp)
              mv[c + (k & 1) + 4][r + (k >> 1)][comp] =
                  layout == 0 ? whole[comp] : (split ? draw() : block[comp]);
        }
      const int chroma_col = 8 * (n % 3), chroma_row = 8 * ((n / 3) % 2);
      MacroblockBlock out;
      predict_chroma_block(ConstPlane(u), res, chroma_col, chroma_row, MvFieldRef::ColumnMajor(mv), out);
      byte rows[8 * 11];
      predict_chroma_block(ConstPlane(u), res, chroma_col, chroma_row, MvFieldRef::ColumnMajor(mv), rows, 11);
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) ASSERT_EQ(rows[y * 11 + x], out[x][y]) << "rows form, case " << n;
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
          const int cx = chroma_col + x, cy = chroma_row + y;
          ASSERT_EQ(out[x][y], chroma_sample(u, res, cx, cy, mv[cx / 2 + 4][cy / 2][0], mv[cx / 2 + 4][cy / 2][1]))
              << "res " << res << " case " << n << " sample (" << cx << "," << cy << ")";
        }
    }
  }
}

TEST(MotionCompLuma, PartitionsEqualTheirFourByFourBlocks) {
  // Every block size, every quarter and eighth phase, blocks inside the
  // picture, across each border and far outside it (vectors at the ends of
  // int included): the block formed at once equals predict_luma_block of
  // each of its 4x4 blocks.
  const Array2D<byte> ref = random_plane(48, 32, 31);
  std::mt19937 rng(32);
  const int special[] = {INT_MIN, INT_MIN + 3, -1000001, -300, -77, -1, 0, 1, 5, 250, 1000003, INT_MAX - 2, INT_MAX};
  std::uniform_int_distribution<int> near(-120, 120), pick(0, 4), index(0, 12);
  const int sizes[] = {4, 8, 16};
  for (int res : {0, 1}) {
    for (int n = 0; n < 3000; ++n) {
      const int w = sizes[n % 3], h = sizes[(n / 3) % 3];
      auto draw = [&] { return pick(rng) == 0 ? special[index(rng)] : near(rng); };
      const int mv_x = draw(), mv_y = draw();
      const int pel_x = 4 * std::uniform_int_distribution<int>(0, (48 - w) / 4)(rng);
      const int pel_y = 4 * std::uniform_int_distribution<int>(0, (32 - h) / 4)(rng);
      MacroblockBlock out;
      const int ox = 16 - w, oy = 16 - h;
      predict_luma_partition(ConstPlane(ref), res, pel_x, pel_y, mv_x, mv_y, w, h, out, ox, oy);
      // The form that writes rows of samples gives the same values.
      byte rows[16 * 20];
      predict_luma_partition(ConstPlane(ref), res, pel_x, pel_y, mv_x, mv_y, w, h, rows, 20);
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ASSERT_EQ(rows[y * 20 + x], out[ox + x][oy + y]) << "rows form, case " << n;
      for (int j = 0; j < h; j += 4)
        for (int i = 0; i < w; i += 4) {
          LumaBlock block;
          predict_luma_block(ConstPlane(ref), res, pel_x + i, pel_y + j, mv_x, mv_y, block);
          for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
              ASSERT_EQ(out[ox + i + x][oy + j + y], block[x][y])
                  << "res " << res << " size " << w << "x" << h << " at (" << pel_x << "," << pel_y << ") vector ("
                  << mv_x << "," << mv_y << ") sample (" << i + x << "," << j + y << ")";
        }
    }
  }
}
