// Pictures of the QCIF fixture coded here with the shared prediction,
// transform and deblocking kernels and written as macroblock syntax: an I
// picture of intra 4x4 and intra 16x16 macroblocks (each block in its best
// admitted mode), and a P picture of copies, 16x16 and 8x8 vectors and intra
// macroblocks. The decoder must rebuild the coder's reconstruction exactly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/deblock.h"
#include "common/intra_mode_rank.h"
#include "common/intra_pred.h"
#include "common/motion_comp.h"
#include "common/mv_predict.h"
#include "common/transform.h"
#include "common/uvlc.h"
#include "common/uvlc_tables.h"
#include "decoder/bitstream.h"
#include "decoder/erc.h"
#include "decoder/scan_hooks.h"
#include "decoder_test_stream.h"

using namespace dec;
using namespace dec_test;

namespace {

constexpr int kW = 176, kH = 144, kCW = 88, kCH = 72;
constexpr int kQp = 28;

// Planes are stored row by row without padding and start out as zeros.
struct Picture {
  std::vector<byte> y = std::vector<byte>(kW * kH), u = std::vector<byte>(kCW * kCH), v = std::vector<byte>(kCW * kCH);
};

// Reads one 4:2:0 frame, the Y, U and V planes in file order. A file that cannot be opened records
// a failure and yields the all-zero picture, so the caller still runs on.
Picture first_fixture_picture() {
  Picture p;
  std::FILE* f = std::fopen(H26L_TEST_DATA_DIR "/city_qcif_10.yuv", "rb");
  EXPECT_NE(f, nullptr);
  if (!f) return p;
  EXPECT_EQ(std::fread(p.y.data(), 1, p.y.size(), f), p.y.size());
  EXPECT_EQ(std::fread(p.u.data(), 1, p.u.size(), f), p.u.size());
  EXPECT_EQ(std::fread(p.v.data(), 1, p.v.size(), f), p.v.size());
  std::fclose(f);
  return p;
}

// The prediction is indexed [x][y], column first, while the source plane is addressed by row; the
// kernels' blocks in this code follow the same [x][y] order.
int sad(const Picture& src, int x0, int y0, const int (&pred)[4][4]) {
  int s = 0;
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 4; ++y) s += std::abs(src.y[(y0 + y) * kW + x0 + x] - pred[x][y]);
  return s;
}

// Writes level/run pairs up to and including the level 0 that closes a list. max_entries counts
// that closing entry too: 17 for 16 coefficients, 16 for 15 AC coefficients, 9 for one double scan
// pass of 8. slot picks the list when one block holds several.
void write_list(BitWriter& w, const h26l::LevelRunTable& table, const int (*entries)[2][2], int slot, int first,
                int max_entries) {
  for (int e = first; e < first + max_entries; ++e) {
    const int level = entries[e][0][slot];
    w.ue(static_cast<unsigned>(h26l::LevelRunCodeNumber(table, level, entries[e][1][slot])));
    if (level == 0) return;
  }
}

enum class MbKind { Intra4x4, Intra16x16, Skip, Inter16x16, Inter8x8 };

MbKind kind_of(bool p_picture, int mb) {
  if (!p_picture) return mb % 2 == 0 ? MbKind::Intra4x4 : MbKind::Intra16x16;
  static const MbKind cycle[4] = {MbKind::Skip, MbKind::Inter16x16, MbKind::Inter8x8, MbKind::Intra16x16};
  return cycle[mb % 4];
}

// A small vector in quarter samples, different per block.
int test_vector(int mb, int part, int c) { return c == 0 ? (3 * mb + 5 * part) % 9 - 4 : (5 * mb + 3 * part) % 7 - 3; }

// Chroma prediction of an inter macroblock as the coder forms it: floor
// positions with the next sample clamped to the plane.
void predict_chroma_inter(const std::vector<byte>& ref, int cx0, int cy0, const Array3D<int>& mv,
                          h26l::MacroblockBlock& pred) {
  // Both samples of an interpolation pair go through this clamp, so a vector pointing outside the
  // plane reads the border sample.
  auto at = [&](int x, int y) {
    x = std::clamp(x, 0, kCW - 1);
    y = std::clamp(y, 0, kCH - 1);
    return ref[y * kCW + x];
  };
  for (int x = 0; x < 8; ++x)
    for (int y = 0; y < 8; ++y) {
      const int cx = cx0 + x, cy = cy0 + y;
      // A luma vector in quarter samples counts eighths of a chroma sample. For cx 10 and
      // component -3, X is 77: position 9, fraction 5. The shift rounds down for negative
      // positions too, which keeps the fraction in 0 to 7. Each 4x4 luma block covers 2x2 chroma
      // samples, hence cx / 2; the 4 skips the margin columns of mv.
      const int X = 8 * cx + mv[cx / 2 + 4][cy / 2][0], Y = 8 * cy + mv[cx / 2 + 4][cy / 2][1];
      const int x0 = X >> 3, y0 = Y >> 3, dx = X & 7, dy = Y & 7;
      // The four weights add up to 64, so adding 32 rounds to nearest.
      pred[x][y] = ((8 - dx) * (8 - dy) * at(x0, y0) + dx * (8 - dy) * at(x0 + 1, y0) + (8 - dx) * dy * at(x0, y0 + 1) +
                    dx * dy * at(x0 + 1, y0 + 1) + 32) / 64;
    }
}

// Codes one picture (an I picture, or a P picture predicted from ref);
// returns its slice (header included) and leaves the deblocked
// reconstruction in recon.
std::vector<byte> code_picture(const Picture& src, bool double_scan, Picture& recon, const Picture* ref = nullptr) {
  // The presence of a reference picture alone decides the picture type, and with it the header
  // fields, macroblock kinds and type numbering.
  const bool p_picture = ref != nullptr;
  SliceSpec spec;
  spec.pic_type = p_picture ? kPicP : kPicI;
  spec.tr = p_picture ? 1 : 0;
  spec.ref_id = p_picture ? 1 : 0;
  spec.first_mb = 0;
  if (!p_picture) {
    spec.size_x = kW / 16;
    spec.size_y = kH / 16;
  }
  spec.slice_quant = 31 - kQp;
  spec.delta_threshold = double_scan ? 10 : -10;
  BitWriter w;
  write_slice_header(w, spec);

  const int offset = p_picture ? h26l::kQuantOffsetInter : h26l::kQuantOffsetIntra;
  // Holds the intra mode of each 4x4 block, which ranks the modes of the blocks to its right and
  // below. Blocks not coded as intra 4x4 count as mode 0.
  std::vector<int> mode_map((kW / 4) * (kH / 4), 0);
  std::vector<h26l::DeblockMacroblock> facts((kW / 16) * (kH / 16));
  Array2D<int> refs;
  Array3D<int> mv;
  // The two maps are indexed differently: refs is [row][column], mv is [column +
  // 4][row][component].
  h26l::get_mem2Dint(refs, kH / 4, kW / 4);
  h26l::get_mem3Dint(mv, kW / 4 + 4, kH / 4, 3);
  // Copies are not written where they occur; they are counted here until the next coded macroblock
  // or the end of the picture.
  int skip_run = 0;
  for (int mb = 0; mb < (kW / 16) * (kH / 16); ++mb) {
    const int px = 16 * (mb % (kW / 16)), py = 16 * (mb / (kW / 16));
    const MbKind kind = kind_of(p_picture, mb);
    const bool inter = kind == MbKind::Skip || kind == MbKind::Inter16x16 || kind == MbKind::Inter8x8;
    h26l::MacroblockBlock pred = {}, diff = {};
    h26l::LevelRunArray lists = {};
    h26l::ChromaDCLevelRuns dc_lists = {};
    int coded_blocks = 0, cbp = 0;
    int pairs[8][2] = {};
    int type = 0, ac = 0;
    std::vector<int> mvds;
    // Must precede vector prediction, which reads these maps. Reference -1 marks intra blocks, and
    // copies keep the zero vector set here.
    for (int i = 0; i < 16; ++i) {
      refs[py / 4 + i / 4][px / 4 + i % 4] = inter ? 0 : -1;
      mv[px / 4 + i % 4 + 4][py / 4 + i / 4][0] = mv[px / 4 + i % 4 + 4][py / 4 + i / 4][1] = 0;
    }

    if (kind == MbKind::Intra4x4) {
      // Raster order matters: each block is predicted from reconstructed samples that the blocks
      // before it have just written to recon.
      for (int by = 0; by < 4; ++by) {
        for (int bx = 0; bx < 4; ++bx) {
          const int x0 = px + 4 * bx, y0 = py + 4 * by;
          const bool up = y0 > 0, left = x0 > 0;
          h26l::Block4x4 modes[h26l::kIntra4x4ModeCount];
          h26l::predict_intra4x4_modes(recon.y.data(), kW, x0, y0, up, left, modes);
          // Mode 0 is the starting choice without an admission check, and the strict comparison
          // keeps the lower mode number on a tie.
          int best = 0;
          for (int m = 1; m < h26l::kIntra4x4ModeCount; ++m)
            if (h26l::intra4x4_mode_admitted(m, up, left) && sad(src, x0, y0, modes[m]) < sad(src, x0, y0, modes[best]))
              best = m;
          // A neighbour outside the picture counts as -1, and the + 1 in the table lookup turns
          // that into index 0.
          const int um = up ? mode_map[(y0 / 4 - 1) * (kW / 4) + x0 / 4] : -1;
          const int lm = left ? mode_map[(y0 / 4) * (kW / 4) + x0 / 4 - 1] : -1;
          // The syntax carries the mode's rank given its neighbours, not the mode, and joins two
          // horizontally adjacent blocks in one code. Block bx 3, by 1 goes to pairs[3][1].
          pairs[2 * by + bx / 2][bx % 2] = h26l::IntraModeRankTable[um + 1][lm + 1][best];
          mode_map[(y0 / 4) * (kW / 4) + x0 / 4] = best;
          for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 4; ++y) pred[4 * bx + x][4 * by + y] = modes[best][x][y];
          int cost = 0;
          for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 4; ++y) diff[x][y] = src.y[(y0 + y) * kW + x0 + x] - pred[4 * bx + x][4 * by + y];
          // Quantises the difference, fills the block's list and writes its reconstruction to
          // recon. When levels remain, the block is flagged in coded_blocks and its 8x8 quadrant
          // in cbp: bx 3, by 1 sets bit 7 and bit 1.
          if (h26l::code_luma4x4(diff, pred, 4 * bx, 4 * by, kQp, offset, double_scan ? h26l::LumaScan::Double : h26l::LumaScan::Single,
                                 lists[bx][by], cost, &recon.y[y0 * kW + x0], kW)) {
            coded_blocks |= 1 << (bx + 4 * by);
            cbp |= 1 << (bx / 2 + 2 * (by / 2));
          }
        }
      }
      type = p_picture ? 8 : 0;
    } else if (kind == MbKind::Intra16x16) {
      const bool up = py > 0, left = px > 0;
      h26l::MacroblockBlock modes[h26l::kIntra16x16ModeCount];
      h26l::predict_intra16x16_modes(recon.y.data(), kW, px, py, up, left, modes);
      // The starting bound lies above the largest possible sum, 256 x 255 = 65280, so the first
      // admitted mode always replaces it.
      int best = 2, best_sad = 1 << 30;
      for (int m = 0; m < h26l::kIntra16x16ModeCount; ++m) {
        if (!h26l::intra16x16_mode_admitted(m, up, left)) continue;
        int s = 0;
        for (int x = 0; x < 16; ++x)
          for (int y = 0; y < 16; ++y) s += std::abs(src.y[(py + y) * kW + px + x] - modes[m][x][y]);
        if (s < best_sad) best = m, best_sad = s;
      }
      ac = h26l::code_intra16x16_luma(&src.y[py * kW + px], kW, modes[best], kQp, lists, &recon.y[py * kW + px], kW);
      // Later intra 4x4 neighbours rank their modes against mode 0 here.
      for (int i = 0; i < 16; ++i) mode_map[(py / 4 + i / 4) * (kW / 4) + px / 4 + i % 4] = 0;
      type = (p_picture ? 9 : 1) + best;
      cbp = ac ? 15 : 0;
    } else if (kind == MbKind::Skip) {
      for (int y = 0; y < 16; ++y) std::memcpy(&recon.y[(py + y) * kW + px], &ref->y[(py + y) * kW + px], 16);
      for (int y = 0; y < 8; ++y) {
        std::memcpy(&recon.u[(py / 2 + y) * kCW + px / 2], &ref->u[(py / 2 + y) * kCW + px / 2], 8);
        std::memcpy(&recon.v[(py / 2 + y) * kCW + px / 2], &ref->v[(py / 2 + y) * kCW + px / 2], 8);
      }
    } else {
      // Partitions in raster order, each predicted from the ones before.
      const int size = kind == MbKind::Inter16x16 ? 4 : 2;
      type = kind == MbKind::Inter16x16 ? 1 : 4;
      // Availability of the left, upper, upper-left and upper-right macroblocks; the last column
      // has no upper-right one.
      const h26l::MbAvailability nb{px > 0, py > 0, px > 0 && py > 0, py > 0 && px < kW - 16};
      for (int part = 0; part < 16 / (size * size); ++part) {
        const int x = size * (part % (4 / size)), y = size * (part / (4 / size));
        int pmv[2];
        h26l::PredictMotionVector(pmv, refs, h26l::MvFieldRef::ColumnMajor(mv), 0, px / 4, py / 4, 4 * x, 4 * y,
                                  4 * size, 4 * size, nb);
        for (int c = 0; c < 2; ++c) {
          const int v = test_vector(mb, part, c);
          mvds.push_back(v - pmv[c]);
          // The vector is stored over the whole partition before the next one is predicted, since
          // that prediction reads it from mv.
          for (int j = y; j < y + size; ++j)
            for (int i = x; i < x + size; ++i) mv[px / 4 + i + 4][py / 4 + j][c] = v;
        }
      }
      // Sample prediction starts once every partition has its vector, and then works per 4x4 block
      // whatever the partition size.
      const h26l::ConstPlane ref_plane(ref->y.data(), kW, kW, kH);
      for (int by = 0; by < 4; ++by)
        for (int bx = 0; bx < 4; ++bx) {
          h26l::LumaBlock block;
          h26l::predict_luma_block(ref_plane, 0, px + 4 * bx, py + 4 * by, mv[px / 4 + bx + 4][py / 4 + by][0],
                                   mv[px / 4 + bx + 4][py / 4 + by][1], block);
          for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 4; ++y) pred[4 * bx + x][4 * by + y] = block[x][y];
        }
      for (int by = 0; by < 4; ++by)
        for (int bx = 0; bx < 4; ++bx) {
          for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 4; ++y)
              diff[x][y] = src.y[(py + 4 * by + y) * kW + px + 4 * bx + x] - pred[4 * bx + x][4 * by + y];
          int cost = 0;
          // Inter blocks use the single scan even in a double scan slice; the writing code below
          // makes the same choice.
          if (h26l::code_luma4x4(diff, pred, 4 * bx, 4 * by, kQp, offset, h26l::LumaScan::Single, lists[bx][by], cost,
                                 &recon.y[(py + 4 * by) * kW + px + 4 * bx], kW)) {
            coded_blocks |= 1 << (bx + 4 * by);
            cbp |= 1 << (bx / 2 + 2 * (by / 2));
          }
        }
    }

    // Shared by both chroma components: the value after U is passed in when V is coded, so one
    // pattern covers the pair.
    int cbpc = 0;
    for (int uv = 0; uv < 2 && kind != MbKind::Skip; ++uv) {
      std::vector<byte>& plane = uv == 0 ? recon.u : recon.v;
      const std::vector<byte>& orig = uv == 0 ? src.u : src.v;
      if (inter)
        predict_chroma_inter(uv == 0 ? ref->u : ref->v, px / 2, py / 2, mv, pred);
      else
        h26l::predict_chroma_dc(plane.data(), kCW, px / 2, py / 2, py > 0, px > 0, pred);
      for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y) diff[x][y] = orig[(py / 2 + y) * kCW + px / 2 + x] - pred[x][y];
      cbpc = h26l::code_chroma(diff, pred, kQp, offset, uv, cbpc, lists, dc_lists, coded_blocks,
                               &plane[(py / 2) * kCW + px / 2], kCW);
    }
    // The low four bits are the luma quadrants and the chroma pattern sits above them: 15 with
    // chroma pattern 2 gives 47.
    cbp += 16 * cbpc;
    if (kind == MbKind::Intra16x16) type += 4 * cbpc + 12 * ac;

    // The macroblock's syntax.
    const bool last = mb + 1 == (kW / 16) * (kH / 16);
    // Every coded macroblock of a P picture is preceded by a run, even an empty one. With the
    // cycle above, macroblock 1 is preceded by run 1, macroblocks 2 and 3 by run 0.
    if (kind == MbKind::Skip) {
      ++skip_run;
      if (last) w.ue(static_cast<unsigned>(skip_run));
    } else {
      if (p_picture) {
        w.ue(static_cast<unsigned>(skip_run));
        skip_run = 0;
      }
      // Type 0 in a P picture is the copy, which the run already expresses, so coded types start
      // at 1 and are written one lower.
      w.ue(static_cast<unsigned>(p_picture ? type - 1 : type));
      if (kind == MbKind::Intra4x4)
        for (const auto& pair : pairs) w.ue(static_cast<unsigned>(h26l::IntraPairCodeTable[pair[0]][pair[1]]));
      for (const int d : mvds) w.se(d);
      // Intra 16x16 carries its pattern inside the type, so no pattern is written, but its
      // quantiser delta always is. The other kinds send the delta only when the pattern is not 0.
      if (kind != MbKind::Intra16x16) {
        w.ue(static_cast<unsigned>(h26l::CBPCodeTable[cbp][kind == MbKind::Intra4x4 ? 0 : 1]));
        if (cbp != 0) w.se(0);
      } else {
        w.se(0);
        // The DC levels of all 16 blocks form one list, kept in slot 1 of the first block.
        write_list(w, h26l::kLevelRunSingleScan, lists[0][0], 1, 0, 17);
      }
      for (int b8 = 0; b8 < 4; ++b8) {
        if (!(cbp & (1 << b8))) continue;
        for (int b4 = 0; b4 < 4; ++b4) {
          // Lists go out quadrant by quadrant, not in raster order: quadrant 1, block 2 is bx 2,
          // by 1.
          const int bx = 2 * (b8 % 2) + b4 % 2, by = 2 * (b8 / 2) + b4 / 2;
          if (kind == MbKind::Intra16x16) {
            write_list(w, h26l::kLevelRunSingleScan, lists[bx][by], 0, 0, 16);
          } else if (double_scan && kind == MbKind::Intra4x4) {
            write_list(w, h26l::kLevelRunDoubleScan, lists[bx][by], 1, 0, 9);
            // Both double scan passes share slot 1; the second begins at its own fixed entry, and
            // each is closed by its own level 0.
            write_list(w, h26l::kLevelRunDoubleScan, lists[bx][by], 1, h26l::kDoubleScanPass1Entry, 9);
          } else {
            write_list(w, h26l::kLevelRunSingleScan, lists[bx][by], 0, 0, 17);
          }
        }
      }
      // Above 15 means some chroma is coded, so both DC lists follow, each with up to 4 levels and
      // a closing 0. Above 31 the AC lists follow as well.
      if (cbp > 15)
        for (int uv = 0; uv < 2; ++uv)
          for (int e = 0; e < 5; ++e) {
            w.ue(static_cast<unsigned>(
                h26l::LevelRunCodeNumber(h26l::kLevelRunChromaDC, dc_lists[e][0][uv], dc_lists[e][1][uv])));
            if (dc_lists[e][0][uv] == 0) break;
          }
      if (cbp > 31)
        for (int uv = 0; uv < 2; ++uv)
          for (int b = 0; b < 4; ++b) write_list(w, h26l::kLevelRunSingleScan, lists[2 * uv + b % 2][4 + b / 2], 0, 0, 16);
    }

    // In-loop filter of the macroblock.
    const int intra_kind = kind == MbKind::Intra4x4 ? 1 : (kind == MbKind::Intra16x16 ? 2 : 0);
    // Kept for the whole picture because the macroblocks to the right and below need these facts
    // as their left and upper neighbours.
    facts[static_cast<std::size_t>(mb)] = {intra_kind, kQp, coded_blocks};
    h26l::DeblockInput in;
    in.blk_col = px / 4;
    in.blk_row = py / 4;
    in.current = facts[static_cast<std::size_t>(mb)];
    if (px > 0) in.left = facts[static_cast<std::size_t>(mb - 1)];
    if (py > 0) in.upper = facts[static_cast<std::size_t>(mb - kW / 16)];
    // The grid takes in one block row above and one block column to the left, so entry [1][1] is
    // the macroblock's own first block. Entries outside the picture keep their defaults.
    for (int j = 0; j < 5; ++j)
      for (int i = 0; i < 5; ++i) {
        const int col = px / 4 + i - 1, row = py / 4 + j - 1;
        if (col < 0 || row < 0) continue;
        in.motion[j][i].ref = refs[row][col];
        in.motion[j][i].mv[0] = mv[col + 4][row][0];
        in.motion[j][i].mv[1] = mv[col + 4][row][1];
      }
    h26l::DeblockPlanes planes{recon.y.data(), kW, recon.u.data(), recon.v.data(), kCW};
    // Filtering inside the macroblock loop means later macroblocks are predicted from already
    // filtered samples. The decoder has to use the same order, or intra prediction would drift
    // apart.
    h26l::deblock_mb(in, planes);
  }
  return w.bytes();
}

// Counts differing samples over all three planes of the decoder's current reconstruction; 0 means
// an exact match.
int mismatches(const Picture& expected) {
  int n = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) n += buffers.recon_luma[y][x] != expected.y[y * kW + x];
  for (int y = 0; y < kCH; ++y)
    for (int x = 0; x < kCW; ++x)
      n += (buffers.recon_chroma[0][y][x] != expected.u[y * kCW + x]) +
           (buffers.recon_chroma[1][y][x] != expected.v[y * kCW + x]);
  return n;
}

// Appends the start code of a following slice, which marks where the last slice's data ends.
std::vector<byte> with_end(std::vector<byte> bytes) {
  bytes.insert(bytes.end(), {0, 0, 0, 2});
  return bytes;
}

}  // namespace

TEST(DecoderMbPictures, AnIPictureDecodesToTheCodersReconstructionWithEitherScan) {
  const Picture src = first_fixture_picture();
  for (const bool double_scan : {false, true}) {
    SCOPED_TRACE(double_scan ? "double scan" : "single scan");
    Picture recon;
    DecoderRun run(with_end(code_picture(src, double_scan, recon)));
    select_slice_readers(&run.img, &run.inp);
    ASSERT_EQ(read_next_slice(&run.img, &run.inp), kNewPicture);
    read_slice_scan_signal(&run.img, &run.inp);
    EXPECT_EQ(run.img.currSlice->double_scan, double_scan ? 1 : 0);
    // Picture and concealment buffers are set up from the size in the header, so this comes after
    // the slice is read and before it is decoded.
    init_picture(&run.img, &run.inp);
    ercInit(run.img.width, run.img.height, 1);
    testing::internal::CaptureStdout();
    decode_slice(&run.img, &run.inp);
    // Refused values print a message, so empty output shows that the slice was parsed without
    // concealment.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(run.img.current_mb_nr, 99);
    EXPECT_EQ(mismatches(recon), 0);
  }
}

TEST(DecoderMbPictures, APPictureOfCopiesVectorsAndIntraDecodesToTheCodersReconstruction) {
  const Picture src = first_fixture_picture();
  Picture intra, predicted;
  std::vector<byte> stream = code_picture(src, false, intra);
  // The P picture codes the same source against the I picture's reconstruction.
  const std::vector<byte> p_slice = code_picture(src, false, predicted, &intra);
  stream.insert(stream.end(), p_slice.begin(), p_slice.end());
  DecoderRun run(with_end(stream));
  testing::internal::CaptureStdout();
  ASSERT_EQ(run.decode_picture(), 2);
  ASSERT_EQ(run.decode_picture(), 2);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out.find("out of range"), std::string::npos) << out;
  // Macroblocks 4, 5 and 6 are the copy, 16x16 and 8x8 entries of the cycle, so the types must be
  // 0, 1 and 4.
  EXPECT_EQ(run.img.mb_data[4].mb_type, 0);
  EXPECT_EQ(run.img.mb_data[5].mb_type, 1);
  EXPECT_EQ(run.img.mb_data[6].mb_type, 4);
  EXPECT_EQ(mismatches(predicted), 0);
}
