// An I picture of the QCIF fixture coded here with the shared prediction,
// transform and deblocking kernels (intra 4x4 and intra 16x16 macroblocks in
// turn, each block in its best admitted mode) and written as macroblock
// syntax: the decoder must rebuild the coder's reconstruction sample for
// sample, with either luma scan.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/deblock.h"
#include "common/intra_mode_rank.h"
#include "common/intra_pred.h"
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
// Written to the header as 31 - 28 = 3, and used directly by the coding kernels; both must
// describe the same quantiser.
constexpr int kQp = 28;

struct Picture {
  std::vector<byte> y = std::vector<byte>(kW * kH), u = std::vector<byte>(kCW * kCH), v = std::vector<byte>(kCW * kCH);
};

// The file holds the Y, U and V planes one after another, so these reads must keep that order. If
// it cannot be opened, the failure is recorded and a zero picture is returned, because a function
// with a return value cannot use the fatal ASSERT macros.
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

// Predictions are indexed [x][y], while picture planes are stored row by row, hence the swapped
// order in the two terms.
int sad(const Picture& src, int x0, int y0, const int (&pred)[4][4]) {
  int s = 0;
  for (int x = 0; x < 4; ++x)
    for (int y = 0; y < 4; ++y) s += std::abs(src.y[(y0 + y) * kW + x0 + x] - pred[x][y]);
  return s;
}

// Writes one level/run list. entries[e][0] holds levels and entries[e][1] runs, with slot choosing
// among the lists stored side by side. max_entries includes the terminator, so 17 stands for 16
// coefficients plus the closing zero level.
void write_list(BitWriter& w, const h26l::LevelRunTable& table, const int (*entries)[2][2], int slot, int first,
                int max_entries) {
  for (int e = first; e < first + max_entries; ++e) {
    const int level = entries[e][0][slot];
    w.ue(static_cast<unsigned>(h26l::LevelRunCodeNumber(table, level, entries[e][1][slot])));
    // The zero level is written before returning, since the decoder needs that codeword to find
    // the end of the list.
    if (level == 0) return;
  }
}

// Codes the picture; returns the slice (header included) and leaves the
// deblocked reconstruction in recon.
std::vector<byte> code_picture(const Picture& src, bool double_scan, Picture& recon) {
  SliceSpec spec;
  spec.pic_type = kPicI;
  spec.first_mb = 0;
  spec.size_x = kW / 16;
  spec.size_y = kH / 16;
  spec.slice_quant = 31 - kQp;
  // The sign selects the scan at this quantiser: 10 makes the decoder derive the double scan and
  // -10 the single one. It must agree with the scan used for coding below.
  spec.delta_threshold = double_scan ? 10 : -10;
  BitWriter w;
  write_slice_header(w, spec);

  const h26l::LumaScan scan = double_scan ? h26l::LumaScan::Double : h26l::LumaScan::Single;
  // Chosen intra mode of each 4x4 block in the picture, 44 by 36 entries, kept because a block's
  // mode is coded relative to its upper and left neighbours.
  std::vector<int> mode_map((kW / 4) * (kH / 4), 0);
  std::vector<h26l::DeblockMacroblock> facts((kW / 16) * (kH / 16));
  for (int mb = 0; mb < (kW / 16) * (kH / 16); ++mb) {
    const int px = 16 * (mb % (kW / 16)), py = 16 * (mb / (kW / 16));
    h26l::MacroblockBlock pred = {}, diff = {};
    h26l::LevelRunArray lists = {};
    h26l::ChromaDCLevelRuns dc_lists = {};
    int coded_blocks = 0, cbp = 0;
    // With 11 macroblocks per row, alternating by number also alternates down the columns, so each
    // kind meets the other across horizontal and vertical edges.
    const bool intra16x16 = mb % 2 == 1;
    int pairs[8][2] = {};
    int type = 0, ac = 0;

    if (!intra16x16) {
      for (int by = 0; by < 4; ++by) {
        for (int bx = 0; bx < 4; ++bx) {
          const int x0 = px + 4 * bx, y0 = py + 4 * by;
          const bool up = y0 > 0, left = x0 > 0;
          h26l::Block4x4 modes[h26l::kIntra4x4ModeCount];
          // Prediction reads recon and not the source, so each block must be reconstructed before
          // the next one is predicted, just as in the decoder.
          h26l::predict_intra4x4_modes(recon.y.data(), kW, x0, y0, up, left, modes);
          // Mode 0 is the starting choice without an admission check, and the strict comparison
          // below keeps the lower mode on a tie.
          int best = 0;
          for (int m = 1; m < h26l::kIntra4x4ModeCount; ++m)
            if (h26l::intra4x4_mode_admitted(m, up, left) && sad(src, x0, y0, modes[m]) < sad(src, x0, y0, modes[best]))
              best = m;
          // A neighbour outside the picture is -1; the + 1 in the table lookup moves it to index
          // 0.
          const int um = up ? mode_map[(y0 / 4 - 1) * (kW / 4) + x0 / 4] : -1;
          const int lm = left ? mode_map[(y0 / 4) * (kW / 4) + x0 / 4 - 1] : -1;
          // Two horizontally adjacent blocks share one codeword: bx 3, by 1 goes to pairs[3][1].
          pairs[2 * by + bx / 2][bx % 2] = h26l::IntraModeRankTable[um + 1][lm + 1][best];
          mode_map[(y0 / 4) * (kW / 4) + x0 / 4] = best;
          for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 4; ++y) {
              pred[4 * bx + x][4 * by + y] = modes[best][x][y];
              diff[x][y] = src.y[(y0 + y) * kW + x0 + x] - modes[best][x][y];
            }
          int cost = 0;
          if (h26l::code_luma4x4(diff, pred, 4 * bx, 4 * by, kQp, h26l::kQuantOffsetIntra, scan, lists[bx][by], cost,
                                 &recon.y[y0 * kW + x0], kW)) {
            // Coded blocks have one bit per 4x4 block and the pattern one per 8x8 block: bx 3, by
            // 2 sets bit 11 here and bit 3 in cbp.
            coded_blocks |= 1 << (bx + 4 * by);
            cbp |= 1 << (bx / 2 + 2 * (by / 2));
          }
        }
      }
    } else {
      const bool up = py > 0, left = px > 0;
      h26l::MacroblockBlock modes[h26l::kIntra16x16ModeCount];
      h26l::predict_intra16x16_modes(recon.y.data(), kW, px, py, up, left, modes);
      int best = 2, best_sad = 1 << 30;
      for (int m = 0; m < h26l::kIntra16x16ModeCount; ++m) {
        if (!h26l::intra16x16_mode_admitted(m, up, left)) continue;
        int s = 0;
        for (int x = 0; x < 16; ++x)
          for (int y = 0; y < 16; ++y) s += std::abs(src.y[(py + y) * kW + px + x] - modes[m][x][y]);
        if (s < best_sad) best = m, best_sad = s;
      }
      ac = h26l::code_intra16x16_luma(&src.y[py * kW + px], kW, modes[best], kQp, lists, &recon.y[py * kW + px], kW);
      // Later 4x4 blocks that look up a neighbour in this macroblock must find mode 0, whichever
      // 16x16 mode was chosen.
      for (int i = 0; i < 16; ++i) mode_map[(py / 4 + i / 4) * (kW / 4) + px / 4 + i % 4] = 0;
      type = 1 + best;
      cbp = ac ? 15 : 0;
    }

    int cbpc = 0;
    for (int uv = 0; uv < 2; ++uv) {
      std::vector<byte>& plane = uv == 0 ? recon.u : recon.v;
      const std::vector<byte>& orig = uv == 0 ? src.u : src.v;
      h26l::predict_chroma_dc(plane.data(), kCW, px / 2, py / 2, py > 0, px > 0, pred);
      for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y) diff[x][y] = orig[(py / 2 + y) * kCW + px / 2 + x] - pred[x][y];
      // cbpc is passed in and returned, so the V call continues from U's result and the final
      // value covers both planes.
      cbpc = h26l::code_chroma(diff, pred, kQp, h26l::kQuantOffsetIntra, uv, cbpc, lists, dc_lists, coded_blocks,
                               &plane[(py / 2) * kCW + px / 2], kCW);
    }
    cbp += 16 * cbpc;
    // The type number carries mode, chroma pattern and AC flag together: mode 2 with cbpc 1 and AC
    // present gives 1 + 2 + 4 + 12 = 19.
    if (intra16x16) type += 4 * cbpc + 12 * ac;

    // The macroblock's syntax.
    w.ue(static_cast<unsigned>(type));
    if (!intra16x16) {
      for (const auto& pair : pairs) w.ue(static_cast<unsigned>(h26l::IntraPairCodeTable[pair[0]][pair[1]]));
      w.ue(static_cast<unsigned>(h26l::CBPCodeTable[cbp][0]));
      // An intra 4x4 macroblock has a quantiser delta only if something is coded; writing it for
      // an empty pattern would shift the codewords that follow.
      if (cbp != 0) w.se(0);
    } else {
      w.se(0);
      // The DC list is sent even when there is no AC, and sits in slot 1 of the first block,
      // beside that block's AC list in slot 0.
      write_list(w, h26l::kLevelRunSingleScan, lists[0][0], 1, 0, 17);
    }
    for (int b8 = 0; b8 < 4; ++b8) {
      if (!(cbp & (1 << b8))) continue;
      for (int b4 = 0; b4 < 4; ++b4) {
        // Blocks are sent by 8x8 quarter, not in the raster order used for coding: b8 3, b4 1 is
        // bx 3, by 2.
        const int bx = 2 * (b8 % 2) + b4 % 2, by = 2 * (b8 / 2) + b4 / 2;
        if (intra16x16) {
          write_list(w, h26l::kLevelRunSingleScan, lists[bx][by], 0, 0, 16);
        } else if (double_scan) {
          // The double scan splits the 16 coefficients into two passes of 8, each closed by its
          // own terminator, which makes 9 entries per pass.
          write_list(w, h26l::kLevelRunDoubleScan, lists[bx][by], 1, 0, 9);
          write_list(w, h26l::kLevelRunDoubleScan, lists[bx][by], 1, h26l::kDoubleScanPass1Entry, 9);
        } else {
          write_list(w, h26l::kLevelRunSingleScan, lists[bx][by], 0, 0, 17);
        }
      }
    }
    if (cbp > 15)
      for (int uv = 0; uv < 2; ++uv)
        for (int e = 0; e < 5; ++e) {
          w.ue(static_cast<unsigned>(h26l::LevelRunCodeNumber(h26l::kLevelRunChromaDC, dc_lists[e][0][uv], dc_lists[e][1][uv])));
          if (dc_lists[e][0][uv] == 0) break;
        }
    // The chroma part of cbp is 16 times cbpc, so DC lists are sent from 16 upwards and AC lists
    // only from 32. In lists, U takes columns 0 and 1 and V columns 2 and 3, in rows 4 and 5.
    if (cbp > 31)
      for (int uv = 0; uv < 2; ++uv)
        for (int b = 0; b < 4; ++b) write_list(w, h26l::kLevelRunSingleScan, lists[2 * uv + b % 2][4 + b / 2], 0, 0, 16);

    // In-loop filter of the macroblock.
    facts[static_cast<std::size_t>(mb)] = {intra16x16 ? 2 : 1, kQp, coded_blocks};
    h26l::DeblockInput in;
    in.blk_col = px / 4;
    in.blk_row = py / 4;
    in.current = facts[static_cast<std::size_t>(mb)];
    if (px > 0) in.left = facts[static_cast<std::size_t>(mb - 1)];
    if (py > 0) in.upper = facts[static_cast<std::size_t>(mb - kW / 16)];
    for (auto& row : in.motion)
      for (auto& m : row) m.ref = -1;
    h26l::DeblockPlanes planes{recon.y.data(), kW, recon.u.data(), recon.v.data(), kCW};
    // The filter changes recon in place before the next macroblock is predicted, so later
    // predictions use filtered neighbours. Filtering the whole picture at the end would give a
    // different stream and reconstruction.
    h26l::deblock_mb(in, planes);
  }
  std::vector<byte> bytes = w.bytes();
  // A following start code marks where the slice's data ends.
  bytes.insert(bytes.end(), {0, 0, 0, 2});
  return bytes;
}

}  // namespace

TEST(DecoderMbIntraPicture, DecodesTheCodersReconstructionWithEitherScan) {
  const Picture src = first_fixture_picture();
  for (const bool double_scan : {false, true}) {
    SCOPED_TRACE(double_scan ? "double scan" : "single scan");
    Picture recon;
    const std::vector<byte> stream = code_picture(src, double_scan, recon);
    DecoderRun run(stream);
    select_slice_readers(&run.img, &run.inp);
    ASSERT_EQ(read_next_slice(&run.img, &run.inp), kNewPicture);
    read_slice_scan_signal(&run.img, &run.inp);
    EXPECT_EQ(run.img.currSlice->double_scan, double_scan ? 1 : 0);
    init_picture(&run.img, &run.inp);
    // The dimensions come from the header read above, so error concealment can only be set up
    // after it. It is released at the end of each pass because the next scan sets it up again.
    ercInit(run.img.width, run.img.height, 1);
    testing::internal::CaptureStdout();
    decode_slice(&run.img, &run.inp);
    // Empty output shows that no macroblock was reported as malformed; a concealed slice would
    // print a message.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(run.img.current_mb_nr, 99);
    // Differences are counted over all three planes and checked once, so a failure gives one total
    // instead of thousands of messages.
    int mismatches = 0;
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) mismatches += recon_luma[y][x] != recon.y[y * kW + x];
    for (int y = 0; y < kCH; ++y)
      for (int x = 0; x < kCW; ++x)
        mismatches += (recon_chroma[0][y][x] != recon.u[y * kCW + x]) + (recon_chroma[1][y][x] != recon.v[y * kCW + x]);
    EXPECT_EQ(mismatches, 0);
    ercRelease(errorVar);
  }
}
