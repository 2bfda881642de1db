// Whole encoder runs (no inter block type enabled, so every macroblock is
// intra) whose bitstream is read back by a small intra-only
// reader built on the shared kernels: every macroblock element is parsed in
// the order, type and mapping the writer uses, the pictures are rebuilt from
// the parsed values alone (prediction, dequantisation, inverse transform,
// deblocking) and must equal the encoder's reconstruction file byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "common/deblock.h"
#include "common/intra_mode_rank.h"
#include "common/intra_pred.h"
#include "common/quant_tables.h"
#include "common/transform.h"
#include "common/uvlc_decode.h"
#include "encoder/scan_hooks.h"
#include "encoder/sequence.h"
#include "encoder_test_support.h"

namespace enc {
// The first index is the picture number, the second the slice index. The table is global, so
// entries set for one case have to be cleared before the next.
extern int ScanChoiceTable[kScanTablePictures][kScanTableSlices];
}

namespace {

using Bytes = std::vector<std::uint8_t>;

// The copy turns chars into unsigned bytes, so shifts and comparisons work on 0 to 255 even where
// char is signed.
Bytes ReadFile(const std::string& name) {
  const std::string text = enc_test::FileText(name);
  return Bytes(text.begin(), text.end());
}

// Every configuration key; the test's assignments are added after these.
std::string ConfigText(const std::string& extra, const char* input) {
  // The cases rely on a later assignment replacing an earlier one: "QPFirstFrame = 0" in extra
  // comes after the 28 given here.
  return std::string("IntraPeriod = 0\nFramesToBeEncoded = 2\nQPFirstFrame = 28\nQPRemainingFrame = 28\n"
                     "FrameSkip = 0\nMVResolution = 0\nUseHadamard = 1\nSearchRange = 16\n"
                     "NumberRefereceFrames = 1\nSourceWidth = 176\nSourceHeight = 144\nMbLineIntraUpdate = 0\n"
                     "SliceMode = 0\nSliceArgument = 11\nUseConstrainedIntraPred = 0\nInputFile = \"") +
         input +
         "\"\nInputHeaderLength = 0\nOutputFile = \"test.26l\"\nReconFile = \"test_rec.yuv\"\n"
         "TraceFile = \"\"\nNumberBFrames = 0\nQPBPicture = 30\nSPPicturePeriodicity = 0\nQPSPPicture = 28\n"
         "QPSP2Picture = 27\nSymbolMode = 0\nOutFileMode = 0\nPartitionMode = 0\nSequenceHeaderType = 0\n"
         "TRModulus = 256\nPicIdModulus = 256\nPictureTypeSequence = \"\"\nInterSearch16x16 = 0\n"
         "InterSearch16x8 = 0\nInterSearch8x16 = 0\nInterSearch8x8 = 0\nInterSearch8x4 = 0\n"
         "InterSearch4x8 = 0\nInterSearch4x4 = 0\nRestrictSearchRange = 2\nLastFrameNumber = 0\nChangeQPP = 28\n"
         "ChangeQPB = 30\nChangeQPStart = 0\nRDOptimization = 0\nAdditionalReferenceFrame = 0\n"
         "NumberofLeakyBuckets = 2\nLeakyBucketRateFile = \"\"\nLeakyBucketParamFile = \"leaky.cfg\"\n"
         "LossRate = 0\nNumberOfDecoders = 1\n" +
         extra + "\n";
}

// Runs the whole encoder in a scratch directory.
class ScratchRun {
 public:
  explicit ScratchRun(const std::string& name) : dir_("mb_stream_" + name) {}
  // The configuration reaches the encoder through encoder.cfg in the current directory, since argv
  // holds just the program name. The reset comes first because the encoder keeps its state in
  // globals that an earlier case has filled.
  void Encode(const std::string& config) {
    if (std::FILE* f = std::fopen("encoder.cfg", "w")) {
      std::fputs(config.c_str(), f);
      std::fclose(f);
    }
    enc_test::ResetEncoder();
    char program[] = "encoder";
    char* argv[] = {program, nullptr};
    // Captured output stays out of the test log; the test shows it when the picture count does not
    // match the reconstruction file.
    testing::internal::CaptureStdout();
    enc::encoder_main(1, argv);
    console_ = testing::internal::GetCapturedStdout();
  }
  const std::string& console() const { return console_; }

 private:
  // Lives as long as the run object. The output files are read by relative name, so they must be
  // read before that object is destroyed.
  enc_test::ScratchDir dir_;
  std::string console_;
};

// Reads bits of one slice, first bit first.
class BitReader {
 public:
  BitReader(const std::uint8_t* data, std::size_t bytes) : data_(data), bits_(8 * bytes) {}
  // The highest bit of a byte comes first: position 10 is byte 1, shifted right by 5. Past the end
  // the result is 1, not 0, because a 1 ends the loop in Codeword, and overrun_ keeps the fact for
  // the caller to test.
  int Bit() {
    if (pos_ >= bits_) {
      overrun_ = true;
      return 1;
    }
    const int b = (data_[pos_ / 8] >> (7 - pos_ % 8)) & 1;
    ++pos_;
    return b;
  }
  // One codeword: its length and info field.
  void Codeword(int* len, int* info) {
    *len = 1;
    *info = 0;
    // Zeros and info bits alternate until a 1 stands where a zero would continue the codeword.
    // 01011 gives the info bits 1 and 1, so length 5 and info 3, which is code number 6. The limit
    // of 33 bits keeps info within 16 bits.
    while (Bit() == 0 && *len < 33) {
      *info = (*info << 1) | Bit();
      *len += 2;
    }
  }
  int Unsigned() {
    int len, info, a, b;
    Codeword(&len, &info);
    h26l::UnmapUnsignedValue(len, info, &a, &b);
    return a;
  }
  int Signed() {
    int len, info, a, b;
    Codeword(&len, &info);
    h26l::UnmapSignedValue(len, info, &a, &b);
    return a;
  }
  // Only the zero bits that close the slice are left.
  bool AtSliceEnd() const {
    // Each complete codeword ends in a 1 bit, so a remainder of zeros cannot hold another element.
    // This is how the macroblock loop finds its end without a macroblock count in the slice
    // header.
    for (std::size_t p = pos_; p < bits_; ++p)
      if ((data_[p / 8] >> (7 - p % 8)) & 1) return false;
    return true;
  }
  bool overrun() const { return overrun_; }

 private:
  const std::uint8_t* data_;
  std::size_t bits_;
  std::size_t pos_ = 0;
  bool overrun_ = false;
};

using Unmap = void (*)(int, int, int*, int*);

// One rebuilt picture with its temporal reference, by which the pictures are sorted at the end.
// The chroma planes have half the luma width and height.
struct Picture {
  int tr = 0;
  Bytes y, u, v;
};

// Rebuilds intra pictures from the stream.
class IntraReader {
 public:
  // Width and height must be multiples of 16. QCIF gives 11 macroblocks per row and 99 in all, CIF
  // 22 and 396.
  IntraReader(int width, int height) : w_(width), h_(height), mbs_(width / 16), mb_count_(width * height / 256) {}

  std::vector<Picture> Read(const Bytes& stream) {
    std::vector<std::size_t> starts;
    // The search goes by whole bytes, so slices must start on a byte boundary. Writing the bound
    // as i + 3 avoids an unsigned underflow for a stream shorter than four bytes.
    for (std::size_t i = 0; i + 3 < stream.size(); ++i)
      if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 0 && stream[i + 3] == 3) starts.push_back(i);
    for (std::size_t s = 0; s < starts.size(); ++s) {
      const std::size_t end = s + 1 < starts.size() ? starts[s + 1] : stream.size();
      ReadSlice(stream.data() + starts[s], end - starts[s]);
    }
    return pictures_;
  }

 private:
  // What later macroblocks and the deblocking need to know of a macroblock already read. Slice
  // numbers start at 1, so the default of -1 matches no slice and marks a macroblock not yet read
  // in this picture. The default modes of 0 remain for intra 16x16, which neighbours therefore see
  // as mode 0 and not as unavailable.
  struct MbRecord {
    int slice = -1;
    int intra_kind = 0;
    int qp = 0;
    int modes[16] = {};  // intra 4x4 mode per block 4y + x; 0 for intra 16x16
  };

  void StartPicture(int tr) {
    pictures_.push_back(Picture{tr, Bytes(static_cast<std::size_t>(w_ * h_), 0),
                                Bytes(static_cast<std::size_t>(w_ * h_ / 4), 0),
                                Bytes(static_cast<std::size_t>(w_ * h_ / 4), 0)});
    // Fresh records keep macroblocks of the previous picture from passing as neighbours.
    mbs_info_.assign(static_cast<std::size_t>(mb_count_), MbRecord{});
  }

  // Parses the header in stream order, then macroblocks up to the closing zeros. Elements that are
  // not needed are still read, since each codeword can be found only by reading the one before it.
  // A failed ASSERT leaves just this function; Read goes on with the next slice.
  void ReadSlice(const std::uint8_t* data, std::size_t bytes) {
    BitReader r(data, bytes);
    // The start code is 30 zeros and a 1. The last bit of its fourth byte, 3, already belongs to
    // the next element: a single 1, the codeword for 0.
    for (int i = 0; i < 31; ++i) r.Bit();
    ASSERT_EQ(r.Unsigned(), 0);  // temporal reference type
    const int tr = r.Unsigned();
    const int size_info = r.Unsigned();
    if (size_info == 1) {
      EXPECT_EQ(r.Unsigned(), w_ / 16);
      EXPECT_EQ(r.Unsigned(), h_ / 16);
    }
    type_code_ = r.Unsigned();
    r.Unsigned();  // reference picture id
    const int first_mb = r.Unsigned();
    // The header carries the distance from 31, so QP 28 is written as 3 and QP 0 as 31.
    qp_ = 31 - r.Unsigned();
    sp_ = type_code_ == 5 || type_code_ == 6;
    if (sp_) r.Unsigned();
    EXPECT_EQ(r.Unsigned(), 0);  // vector resolution
    // The signalled value moves the threshold of 24. At QP 12 a value of 0 gives the double scan,
    // while -12 lowers the threshold to 12 and gives the single scan.
    double_scan_ = qp_ < r.Signed() + 24;
    // Later slices of a picture add to the one begun here, so the slice starting at macroblock 0
    // must come first.
    if (first_mb == 0) StartPicture(tr);
    ++slice_;

    int mb = first_mb;
    // The bound on mb keeps a misread slice from indexing beyond the records of the picture.
    while (!r.AtSliceEnd() && mb < mb_count_) {
      ASSERT_FALSE(r.overrun());
      int type = 0;
      // Intra and SP pictures carry no skip run and store the type as it is.
      if (type_code_ == 2 || sp_) {
        type = r.Unsigned();
      } else {
        ASSERT_EQ(r.Unsigned(), 0) << "skip run: with no inter block type enabled every macroblock is intra";
        // P pictures store the type less 1, B pictures store it unchanged: intra 4x4 is type 8 in
        // a P picture and arrives as 7.
        type = r.Unsigned() + (b_picture() ? 0 : 1);
      }
      ReadMacroblock(r, mb, type);
      ++mb;
    }
    EXPECT_FALSE(r.overrun());
  }

  bool b_picture() const { return type_code_ == 3 || type_code_ == 4; }

  // Intra 4x4 type of the picture type; intra 16x16 types follow it.
  int Intra4x4Type() const { return type_code_ == 2 ? 0 : b_picture() ? 16 : 8; }

  // Slice membership is the whole test. Constrained intra prediction adds nothing here, as there
  // are no inter macroblocks to shut out.
  bool NeighbourUsable(int mb, int other) const {
    return mbs_info_[static_cast<std::size_t>(other)].slice == mbs_info_[static_cast<std::size_t>(mb)].slice;
  }

  // The mode of the intra 4x4 block (bx, by) of the picture as its neighbour
  // sees it, or -1.
  int NeighbourMode(int mb, int bx, int by) const {
    // Coordinates count 4x4 blocks across the picture, and just the left and top picture edges are
    // checked, which is enough for upper and left neighbours. In QCIF, block (5, 3) is in
    // macroblock 1 and has entry 13 of its modes.
    if (bx < 0 || by < 0) return -1;
    const int other = (by / 4) * mbs_ + bx / 4;
    if (other != mb && !NeighbourUsable(mb, other)) return -1;
    return mbs_info_[static_cast<std::size_t>(other)].modes[4 * (by % 4) + bx % 4];
  }

  // Reads one level/run list into levels at consecutive scan indices from
  // 0; returns whether any level was nonzero.
  static bool ReadList(BitReader& r, Unmap unmap, int max_entries, int* levels, int positions) {
    bool any = false;
    int index = 0;
    // The callers pass one entry more than there are positions, because a full list is still
    // followed by its one-bit end codeword.
    for (int k = 0; k < max_entries; ++k) {
      int len, info, level, run;
      r.Codeword(&len, &info);
      if (len == 1) return any;
      unmap(len, info, &level, &run);
      // The run counts the zeros before a level: the pairs (-8, 0) and (3, 2) put -8 at index 0
      // and 3 at index 3.
      index += run;
      EXPECT_LT(index, positions);
      // EXPECT_LT lets the function continue, so this return is what prevents a write beyond the
      // caller's array.
      if (index >= positions) return any;
      levels[index++] = level;
      any = true;
    }
    return any;
  }

  void ReadMacroblock(BitReader& r, int mb, int type) {
    MbRecord& rec = mbs_info_[static_cast<std::size_t>(mb)];
    // Must be set before the neighbour tests below, which compare the slice of this record with
    // that of the neighbour.
    rec.slice = slice_;
    rec.qp = qp_;
    const int base = Intra4x4Type();
    ASSERT_GE(type, base);
    // The 24 types after intra 4x4 are the combinations of 4 prediction modes, 3 chroma cases and
    // 2 AC cases.
    ASSERT_LE(type, base + 24);
    const int mb_x = mb % mbs_, mb_y = mb / mbs_;
    const bool up = mb_y > 0 && NeighbourUsable(mb, mb - mbs_);
    const bool left = mb_x > 0 && NeighbourUsable(mb, mb - 1);
    Picture& pic = pictures_.back();
    std::uint8_t* luma = pic.y.data();
    std::uint8_t* mb_luma = luma + 16 * mb_y * w_ + 16 * mb_x;
    const int dq = h26l::DequantTable[qp_];
    int cbp = 0;

    if (type == base) {  // intra 4x4
      rec.intra_kind = 1;
      int ranks[16];
      // Each codeword holds the ranks of two horizontally adjacent blocks. Pair 5 belongs to row
      // 2, columns 2 and 3, and so fills ranks 10 and 11.
      for (int p = 0; p < 8; ++p) {
        int len, info;
        r.Codeword(&len, &info);
        const int code = h26l::CodeNumber(len, info);
        ASSERT_LT(code, 36);
        const int bx = 2 * (p % 2), by = p / 2;
        ranks[4 * by + bx] = h26l::IntraPairByCodeTable[code][0];
        ranks[4 * by + bx + 1] = h26l::IntraPairByCodeTable[code][1];
      }
      // A rank becomes a mode only through the modes above and to the left, so raster order is
      // needed to have both resolved in time. The table index is shifted by 1 to give the
      // unavailable mode, -1, row or column 0.
      for (int b = 0; b < 16; ++b) {
        const int gx = 4 * mb_x + b % 4, gy = 4 * mb_y + b / 4;
        const int up_mode = NeighbourMode(mb, gx, gy - 1), left_mode = NeighbourMode(mb, gx - 1, gy);
        rec.modes[b] = h26l::IntraModeByRankTable[up_mode + 1][left_mode + 1][ranks[b]];
        ASSERT_TRUE(h26l::intra4x4_mode_admitted(rec.modes[b], up_mode >= 0, left_mode >= 0)) << "mb " << mb;
      }
      int len, info, value, unused;
      r.Codeword(&len, &info);
      h26l::UnmapIntraCBP(len, info, &value, &unused);
      cbp = value;
      // A delta QP follows only a nonzero CBP. It has to be 0, since the reader uses the slice QP
      // for the whole macroblock.
      if (cbp != 0) {
        EXPECT_EQ(r.Signed(), 0);
      }
      // Coefficients of the 8x8 blocks that cbp marks, in their block order.
      int levels[16][16] = {};
      for (int b8 = 0; b8 < 4; ++b8) {
        if (!(cbp & (1 << b8))) continue;
        for (int b4 = 0; b4 < 4; ++b4) {
          const int bx = 2 * (b8 % 2) + b4 % 2, by = 2 * (b8 / 2) + b4 / 2;
          int* block = levels[4 * by + bx];
          // The double scan sends two separately ended lists of up to 8 levels. They go to indices
          // 0 to 7 and 8 to 15, from which DoubleScan[i / 8][i % 8] finds the position below.
          if (double_scan_) {
            ReadList(r, h26l::UnmapLevelRunDoubleScan, 9, block, 8);
            ReadList(r, h26l::UnmapLevelRunDoubleScan, 9, block + 8, 8);
          } else {
            ReadList(r, h26l::UnmapLevelRunSingleScan, 17, block, 16);
          }
        }
      }
      // Blocks in raster order: each predicts from the ones before it.
      for (int b = 0; b < 16; ++b) {
        // Rebuilding waits until all levels are parsed, because the stream goes by 8x8 blocks and
        // prediction by raster rows.
        const int x = 4 * (b % 4), y = 4 * (b / 4);
        const int gx = 4 * mb_x + b % 4, gy = 4 * mb_y + b / 4;
        h26l::MacroblockBlock pred{};
        h26l::predict_intra4x4(luma, w_, 16 * mb_x + x, 16 * mb_y + y, NeighbourMode(mb, gx, gy - 1) >= 0,
                               NeighbourMode(mb, gx - 1, gy) >= 0, rec.modes[b], pred, x, y);
        h26l::Block4x4 coef{};
        for (int i = 0; i < 16; ++i) {
          const h26l::ScanPos p = double_scan_ ? h26l::DoubleScan[i / 8][i % 8] : h26l::SingleScan[i];
          coef[p.x][p.y] = levels[b][i] * dq;
        }
        h26l::Block4x4 out;
        h26l::inverse_transform4x4(coef, pred, x, y, out);
        h26l::store4x4(out, mb_luma + y * w_ + x, w_);
      }
    } else {  // intra 16x16
      rec.intra_kind = 2;
      // The type packs three values. With t = 23 the mode is 3, the chroma case 2 and the AC flag
      // 1, so cbp becomes 32 + 15 = 47.
      const int t = type - base - 1;
      const int mode = t % 4, cbpc = (t / 4) % 3, ac = t / 12;
      cbp = 16 * cbpc + 15 * ac;
      // Unlike intra 4x4, this element is present even when cbp is 0.
      EXPECT_EQ(r.Signed(), 0);
      int dc_levels[16] = {};
      ReadList(r, h26l::UnmapLevelRunSingleScan, 17, dc_levels, 16);
      // AC lists have 15 positions because the DC level travels in its own list; index i therefore
      // belongs to scan position i + 1. Both kinds of list use the single scan even in a
      // double-scan slice.
      int ac_levels[16][15] = {};
      if (ac)
        for (int b8 = 0; b8 < 4; ++b8)
          for (int b4 = 0; b4 < 4; ++b4) {
            const int bx = 2 * (b8 % 2) + b4 % 2, by = 2 * (b8 / 2) + b4 / 2;
            ReadList(r, h26l::UnmapLevelRunSingleScan, 16, ac_levels[4 * by + bx], 15);
          }
      ASSERT_TRUE(h26l::intra16x16_mode_admitted(mode, up, left)) << "mb " << mb;
      h26l::MacroblockBlock pred{};
      h26l::predict_intra16x16(luma, w_, 16 * mb_x, 16 * mb_y, up, left, mode, pred);
      h26l::Block4x4 dc{};
      for (int i = 0; i < 16; ++i) dc[h26l::SingleScan[i].x][h26l::SingleScan[i].y] = dc_levels[i];
      h26l::dequantise_luma_dc(dc, qp_);
      for (int b = 0; b < 16; ++b) {
        const int bx = b % 4, by = b / 4;
        h26l::Block4x4 coef{};
        // The 4x4 array of DC values is laid out like the blocks, and each block takes its own.
        // They are already dequantised, so dq applies to the AC levels alone.
        coef[0][0] = dc[bx][by];
        for (int i = 0; i < 15; ++i) coef[h26l::SingleScan[i + 1].x][h26l::SingleScan[i + 1].y] = ac_levels[b][i] * dq;
        h26l::Block4x4 out;
        h26l::inverse_transform4x4(coef, pred, 4 * bx, 4 * by, out);
        h26l::store4x4(out, mb_luma + 4 * by * w_ + 4 * bx, w_);
      }
    }

    // Chroma: DC lists of U and V, then the AC lists of the eight blocks.
    int chroma_dc[2][4] = {};
    int chroma_ac[2][4][15] = {};
    if (cbp > 15)
      for (int uv = 0; uv < 2; ++uv) ReadList(r, h26l::UnmapLevelRunChromaDC, 5, chroma_dc[uv], 4);
    // With cbp 31 the chroma part is 16 and only the DC lists exist; with 47 it is 32 and the AC
    // lists follow.
    if ((cbp & ~15) == 32)
      for (int uv = 0; uv < 2; ++uv)
        for (int b = 0; b < 4; ++b) ReadList(r, h26l::UnmapLevelRunSingleScan, 16, chroma_ac[uv][b], 15);
    const int cq = h26l::ChromaQPTable[qp_];
    const int cw = w_ / 2;
    for (int uv = 0; uv < 2; ++uv) {
      std::uint8_t* plane = uv == 0 ? pic.u.data() : pic.v.data();
      h26l::MacroblockBlock pred{};
      h26l::predict_chroma_dc(plane, cw, 8 * mb_x, 8 * mb_y, up, left, pred);
      int m[4], dc_coef[4];
      // Chroma DC is scaled before its 2x2 transform, with the step of the chroma QP rather than
      // the luma QP.
      for (int i = 0; i < 4; ++i) m[i] = chroma_dc[uv][i] * h26l::DequantTable[cq];
      h26l::transform_chroma_dc(m, dc_coef);
      for (int b = 0; b < 4; ++b) {
        const int cx = b % 2, cy = b / 2;
        h26l::Block4x4 coef{};
        coef[0][0] = dc_coef[b];
        for (int i = 0; i < 15; ++i)
          coef[h26l::SingleScan[i + 1].x][h26l::SingleScan[i + 1].y] = chroma_ac[uv][b][i] * h26l::DequantTable[cq];
        h26l::Block4x4 out;
        h26l::inverse_transform4x4(coef, pred, 4 * cx, 4 * cy, out);
        h26l::store4x4(out, plane + (8 * mb_y + 4 * cy) * cw + 8 * mb_x + 4 * cx, cw);
      }
    }
    // Filtering follows each macroblock at once, so the next ones predict from filtered samples.
    // Moving it to the end of the picture would change those predictions.
    Deblock(mb);
  }

  void Deblock(int mb) {
    const int mb_x = mb % mbs_, mb_y = mb / mbs_;
    h26l::DeblockInput in;
    in.sp_picture = sp_;
    in.b_picture = b_picture();
    in.blk_row = 4 * mb_y;
    in.blk_col = 4 * mb_x;
    const auto facts = [this](int n) {
      h26l::DeblockMacroblock f;
      f.intra_kind = mbs_info_[static_cast<std::size_t>(n)].intra_kind;
      f.qp = mbs_info_[static_cast<std::size_t>(n)].qp;
      return f;
    };
    in.current = facts(mb);
    // Only the picture edge matters here: unlike prediction, the filter gets its left and upper
    // neighbours across slice boundaries too.
    if (mb_x > 0) in.left = facts(mb - 1);
    if (mb_y > 0) in.upper = facts(mb - mbs_);
    // A reference of -1 marks blocks without motion, which holds for all blocks of these intra
    // macroblocks.
    for (auto& row : in.motion)
      for (auto& block : row) block.ref = -1;
    Picture& pic = pictures_.back();
    h26l::DeblockPlanes planes;
    planes.luma = pic.y.data();
    planes.luma_stride = w_;
    planes.u = pic.u.data();
    planes.v = pic.v.data();
    planes.chroma_stride = w_ / 2;
    h26l::deblock_mb(in, planes);
  }

  int w_, h_, mbs_, mb_count_;
  std::vector<Picture> pictures_;
  std::vector<MbRecord> mbs_info_;
  // Counts through the whole stream and is raised before use, so two slices never share a number.
  int slice_ = 0;
  int type_code_ = 0;
  int qp_ = 0;
  bool sp_ = false;
  bool double_scan_ = false;
};

// The pictures read back, in display order (by temporal reference).
std::vector<Bytes> DisplayOrder(std::vector<Picture> pictures) {
  // The stable sort keeps coding order between pictures of equal temporal reference.
  std::stable_sort(pictures.begin(), pictures.end(), [](const Picture& a, const Picture& b) { return a.tr < b.tr; });
  std::vector<Bytes> frames;
  for (const Picture& p : pictures) {
    Bytes frame = p.y;
    frame.insert(frame.end(), p.u.begin(), p.u.end());
    frame.insert(frame.end(), p.v.begin(), p.v.end());
    frames.push_back(frame);
  }
  return frames;
}

// The cif flag selects the input file and the reader's dimensions, but the settings must name the
// same size for the encoder.
struct StreamCase {
  const char* name;
  const char* settings;
  bool double_scan;  // ScanChoiceTable marks every slice of the first pictures double
  bool cif;
};

}  // namespace

TEST(EncoderMbStream, IntraStreamsRebuildTheReconstructionExactly) {
  // The settings reach both ends of the QP range, 0 and 31. Slices of 5 or 7 macroblocks begin in
  // the middle of the 11-macroblock rows and so cut off left and upper neighbours, while 33 makes
  // slices of three whole rows.
  const StreamCase cases[] = {
      {"two_pictures", "", false, false},
      {"qp_range_low", "QPFirstFrame = 0\nQPRemainingFrame = 5", false, false},
      {"qp_high", "QPFirstFrame = 31\nQPRemainingFrame = 24", false, false},
      {"no_hadamard", "UseHadamard = 0\nQPFirstFrame = 16", false, false},
      {"double_scan", "QPFirstFrame = 12\nQPRemainingFrame = 20\nSliceMode = 1\nSliceArgument = 33", true, false},
      {"slices_mid_row", "SliceMode = 1\nSliceArgument = 5\nFramesToBeEncoded = 1", false, false},
      {"byte_budget", "SliceMode = 2\nSliceArgument = 150\nFramesToBeEncoded = 1\nQPFirstFrame = 20", false, false},
      {"budget_and_mode3", "SliceMode = 3\nQPFirstFrame = 24", false, false},
      {"constrained_intra", "UseConstrainedIntraPred = 1\nSliceMode = 1\nSliceArgument = 7", false, false},
      {"refresh_row", "MbLineIntraUpdate = 1\nFramesToBeEncoded = 3", false, false},
      {"sp_pictures", "SPPicturePeriodicity = 1\nFramesToBeEncoded = 3\nQPSPPicture = 22", false, false},
      {"cif", "FramesToBeEncoded = 1\nSourceWidth = 352\nSourceHeight = 288", false, true},
  };
  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchRun run(c.name);
    for (auto& row : enc::ScanChoiceTable)
      for (int& v : row) v = c.double_scan ? 1 : 0;
    const std::string input = c.cif ? H26L_TEST_DATA_DIR "/city_cif_10.yuv" : enc_test::qcif_fixture();
    run.Encode(ConfigText(c.settings, input.c_str()));
    // Cleared before the first ASSERT, so a failing case cannot leave its marks for later tests.
    for (auto& row : enc::ScanChoiceTable)
      for (int& v : row) v = 0;

    const int w = c.cif ? 352 : 176, h = c.cif ? 288 : 144;
    const Bytes recon = ReadFile("test_rec.yuv");
    const std::size_t frame_bytes = static_cast<std::size_t>(w * h * 3 / 2);
    const std::vector<Bytes> frames = DisplayOrder(IntraReader(w, h).Read(ReadFile("test.26l")));
    // Checked first because the loop takes each picture from the reconstruction at f *
    // frame_bytes, 38016 bytes apart for QCIF, and must not run past its end.
    ASSERT_EQ(frames.size() * frame_bytes, recon.size()) << run.console();
    for (std::size_t f = 0; f < frames.size(); ++f)
      EXPECT_TRUE(std::equal(frames[f].begin(), frames[f].end(), recon.begin() + static_cast<long>(f * frame_bytes)))
          << "picture " << f;
  }
}
