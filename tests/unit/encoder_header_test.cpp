/*
 * Checks the bits the encoder puts ahead of the coded data. The tests fill the global records img,
 * inp and files, call the header or slice functions, and compare either the bytes in a temporary
 * file or field values parsed back from the trace. Slices run in the order alloc_slice,
 * init_slice, begin_slice, end_slice, and the finished bytes are read from the file after
 * end_slice. Calls that end the process run inside EXPECT_EXIT, so their exit code and message can
 * be checked while the test program goes on.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "common/uvlc.h"
#include "encoder/cabac.h"
#include "encoder/header.h"
#include "encoder/picture.h"
#include "encoder_test_support.h"

using namespace enc;
using namespace enc_test;
using testing::ExitedWithCode;
using testing::HasSubstr;

namespace {

// A plain UVLC slice set-up for a QCIF I picture at tr 0, QP 28.
void SetUpQcifSlice() {
  // The reset comes first, as it would undo the settings. The picture size must be in place before
  // alloc_slice, which sizes the partition buffers from it.
  ResetEncoder();
  SetQcifSettings();
  img->width = 176;
  img->height = 144;
  img->mb_count = 99;
  img->pic_type = 0;
  img->pic_subtype = 1;
  img->qp = 28;
  img->ref_pic_counter = 0;
  alloc_slice();
  init_slice();
}

// Looked up afresh at each call, because a test may free and allocate the slice again and a kept
// reference would then dangle.
Bitstream& Stream0() { return *img->currSlice->partitions[0].bitstream; }

// Values of the traced header fields by label, decoded from their codewords.
std::map<std::string, int> TracedFields(const std::string& trace) {
  std::map<std::string, int> fields;
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) {
    // The length check comes first: substr throws when its start lies past the end of a line, and
    // a label field needs its full 43 columns, 7 to 49.
    if (line.size() < 50 || line[0] != '@') continue;
    std::string label = line.substr(7, 43);
    label.erase(label.find_last_not_of(' ') + 1);
    const std::string bits = line.substr(line.find_last_of(' ') + 1);
    int info = 0;
    // Information bits sit at the odd positions, and the closing 1 is left out. For "0100001" they
    // are 1, 0, 0, so info is 4, and a length of 7 gives the number 8 + 4 - 1 = 11. The codeword
    // "1" skips the loop and gives 0.
    for (std::size_t i = 1; i + 1 < bits.size(); i += 2) info = 2 * info + (bits[i] - '0');
    fields[label] = h26l::CodeNumberFromCodeword(static_cast<int>(bits.size()), info);
  }
  return fields;
}

}  // namespace

TEST(EncoderHeader, QcifIntraPictureBeginsWithItsKnownBytes) {
  SetUpQcifSlice();
  EXPECT_EQ(WritePictureHeader() + WriteSliceHeader(0), 61);

  // Set up again because the direct calls above have already put 61 bits into the stream, while
  // begin_slice writes the same headers itself.
  SetUpQcifSlice();
  files->bitstream_fp.reset(std::tmpfile());
  EXPECT_EQ(begin_slice(), 62);  // with the one-bit "DELTA THRESHOLD" of value 0
  end_slice();
  EXPECT_EQ(Hex(Contents(files->bitstream_fp.get()).substr(0, 7)), "00 00 00 03 94 22 5E");
  // The 62 header bits are padded to 8 whole bytes, and the bit count of 64 below includes that
  // padding.
  EXPECT_EQ(Contents(files->bitstream_fp.get()).size(), 8u);
  EXPECT_EQ(enc::stat->bit_count, 64);
  EXPECT_EQ(Stream0().saved_byte_offset, 0);
  EXPECT_EQ(Stream0().saved_free_bits, 8);
}

// A CABAC slice reserves room for its macroblock count behind the headers
// (H = 61 bits: the code starts at byte ceil(92 / 8) = 12); in the file the
// count follows bit 61 and the code (here empty, the byte 0x02) follows the
// count's last byte. At tr 3 the headers take H = 65 bits and leave exactly
// 31 bits; the count 65535 of a slice in a picture of 65536 macroblocks has
// a codeword of 33 bits and still leaves the code whole behind it.
TEST(EncoderHeader, CabacSlicesPatchTheirCountBetweenHeadersAndCode) {
  struct Case {
    int tr, mb_count, mb_end;
    std::size_t bytes;  // headers and count, then the code byte
  };
  // Sizes follow from headers plus count, rounded up to bytes: 61 + 1 = 62 bits take 8, 61 + 7 =
  // 68 take 9, and 65 + 33 = 98 take 13. The last byte is the code.
  for (const Case& c : {Case{0, 99, 99, 8 + 1}, Case{0, 99, 11, 9 + 1}, Case{3, 65536, 65535, 13 + 1}}) {
    SetUpQcifSlice();
    inp->SymbolMode = 1;
    img->tr = c.tr;
    img->mb_count = c.mb_count;
    // The slice was allocated before SymbolMode and the macroblock count changed, so it is freed
    // and built again under the new settings.
    free_slice();
    alloc_slice();
    init_slice();
    files->bitstream_fp.reset(std::tmpfile());
    // The codeword of tr 0 is 1 bit long and that of tr 3 is 5 bits, which accounts for the 4
    // extra bits.
    const int header_bits = c.tr == 0 ? 61 : 65;
    EXPECT_EQ(begin_slice(), header_bits);
    EXPECT_EQ(Stream0().byte_offset, 12);
    EXPECT_EQ(cabac_bits_written(&img->currSlice->partitions[0].arith_state), 8 * 12 + 2);
    img->current_mb_nr = c.mb_end;  // 0 for the whole picture, else the count
    end_slice();
    const std::string file = Contents(files->bitstream_fp.get());
    ASSERT_EQ(file.size(), c.bytes) << c.mb_end;
    if (c.tr == 0) {
      EXPECT_EQ(Hex(file.substr(0, 7)), "00 00 00 03 94 22 5E");
    }
    // "SH Numbers of MB in Slice": 1 (count 0), 0100001 (11) or 32 zeros
    // and a one (65535) from bit H.
    const std::string count = c.mb_end == c.mb_count ? "1" : c.mb_end == 11 ? "0100001" : std::string(32, '0') + "1";
    std::string bits;
    // Starts at byte 7, which is bit 56 of the file; hence the "header_bits - 56" below. The last
    // byte is left out because it belongs to the code, not to the count.
    for (std::size_t i = 7; i + 1 < file.size(); ++i)
      for (int b = 7; b >= 0; --b) bits += (static_cast<unsigned char>(file[i]) >> b) & 1 ? '1' : '0';
    EXPECT_EQ(bits.substr(header_bits - 56, count.size()), count) << c.mb_end;
    EXPECT_EQ(bits.find('1', header_bits - 56 + count.size()), std::string::npos) << "zero bits up to the byte boundary";
    EXPECT_EQ(static_cast<unsigned char>(file.back()), 0x02) << c.mb_end;
    EXPECT_EQ(enc::stat->bit_count, static_cast<long long>(8 * c.bytes));
  }
}

TEST(EncoderHeader, EverySliceStartsAtTheBufferStartAndAGrownBufferChangesNothing) {
  SetUpQcifSlice();
  files->bitstream_fp.reset(std::tmpfile());
  begin_slice();
  end_slice();
  const std::string one_slice = Contents(files->bitstream_fp.get());

  SetUpQcifSlice();
  Stream0().buffer.assign(2, 0);  // far too small: the writer grows it
  files->bitstream_fp.reset(std::tmpfile());
  // Both slices share one set-up, so the second matches only if init_slice clears what the first
  // left in the stream. The comparison also shows that growing the buffer loses no bytes.
  for (int slice = 0; slice < 2; ++slice) {
    init_slice();
    begin_slice();
    end_slice();
  }
  EXPECT_EQ(Contents(files->bitstream_fp.get()), one_slice + one_slice);
}

TEST(EncoderHeader, HeaderFieldsOfPictureAndSliceTypes) {
  struct Case {
    const char* name;
    int pic_type, pic_subtype, tr, ref_pic_counter, refs, additional, qp, qp_sp, mb;
    std::map<std::string, int> fields;
    std::vector<std::string> absent;
  };
  // The expected numbers are code numbers, not raw settings. Tr 300 wraps to 300 - 256 = 44 and
  // counter 17 to 17 - 16 = 1. Quantisers count down from 31, so QP 28 gives 3 and QP 20 gives 11.
  // A signed value of -4 maps to 2 x 4 = 8.
  const Case cases[] = {
      {"QCIF I picture",
       0, 1, 0, 0, 1, 0, 28, 0, 0,
       {{"PH TemporalReferenceType", 0}, {"PH TemporalReference", 0}, {"PH FullSizeInformation", 1},
        {"PH FullSize-X", 11}, {"PH FullSize-Y", 9}, {"Hacked Picture Type Symbol", 2}, {"PHRefPicID", 0},
        {"SH FirstMBInSlice", 0}, {"SH SliceQuant", 3}, {"SH MVResolution", 0}, {"DELTA THRESHOLD (  0)", 0}},
       {"PHSizeUnchanged"}},
      {"P picture at tr 300, counter 17",
       1, 1, 300, 17, 1, 0, 20, 0, 33,
       {{"PH TemporalReference", 44}, {"PHSizeUnchanged", 0}, {"Hacked Picture Type Symbol", 0}, {"PHRefPicID", 1},
        {"SH FirstMBInSlice", 33}, {"SH SliceQuant", 11}, {"DELTA THRESHOLD ( -4)", 8}},
       {"PH FullSize-X", "SH SP SliceQuant"}},
      {"SP picture, several references",
       1, 3, 5, 3, 2, 0, 28, 27, 0,
       {{"Hacked Picture Type Symbol", 6}, {"SH SliceQuant", 3}, {"SH SP SliceQuant", 4}},
       {}},
  };
  for (const Case& c : cases) {
    SetUpQcifSlice();
    inp->NumberRefereceFrames = c.refs;
    inp->AdditionalReferenceFrame = c.additional;
    img->pic_type = c.pic_type;
    img->pic_subtype = c.pic_subtype;
    img->tr = c.tr;
    img->ref_pic_counter = c.ref_pic_counter;
    img->qp = c.qp;
    img->qp_sp = c.qp_sp;
    img->current_mb_nr = c.mb;
    files->trace_fp.reset(std::tmpfile());
    begin_slice();
    const std::map<std::string, int> traced = TracedFields(Contents(files->trace_fp.get()));
    for (const auto& [label, value] : c.fields) {
      // Must be fatal: the at() below would throw on a missing label.
      ASSERT_TRUE(traced.count(label)) << c.name << ": " << label;
      EXPECT_EQ(traced.at(label), value) << c.name << ": " << label;
    }
    for (const std::string& label : c.absent) EXPECT_FALSE(traced.count(label)) << c.name << ": " << label;
  }
  files->trace_fp.reset();
}

TEST(EncoderHeader, PictureTypeCodes) {
  struct Case {
    int pic_type, pic_subtype, refs, additional, code;
  };
  const Case cases[] = {{0, 1, 1, 0, 2}, {0, 1, 5, 0, 2}, {1, 1, 1, 0, 0}, {1, 1, 2, 0, 1}, {1, 1, 1, 1, 1},
                        {2, 1, 1, 0, 3}, {2, 1, 1, 1, 4}, {1, 3, 1, 0, 5}, {1, 3, 3, 0, 6}};
  for (const Case& c : cases) {
    ResetEncoder();
    inp->NumberRefereceFrames = c.refs;
    inp->AdditionalReferenceFrame = c.additional;
    img->pic_type = c.pic_type;
    img->pic_subtype = c.pic_subtype;
    SyntaxElement se;
    SetPictureTypeSymbol(&se);
    EXPECT_EQ(se.value_a, c.code) << c.pic_type << "/" << c.pic_subtype << "/" << c.refs << "/" << c.additional;
    EXPECT_EQ(se.se_type, h26l::SE_PTYPE);
  }
  // The subtype is still 3 from the last case, so this also shows that an SP subtype does not
  // rescue an unknown picture type.
  img->pic_type = 3;
  SyntaxElement se;
  EXPECT_EXIT(SetPictureTypeSymbol(&se), ExitedWithCode(1), HasSubstr("Picture Type not supported!"));
}

TEST(EncoderHeader, SequenceHeaderTypes) {
  ResetEncoder();
  inp->SequenceHeaderType = 1;
  inp->TRModulus = 256;
  inp->PicIdModulus = 16;
  inp->SymbolMode = 1;
  files->trace_fp.reset(std::tmpfile());
  h26l::FilePtr file(std::tmpfile());
  EXPECT_EQ(SequenceHeaqder(file.get()), 32);
  // The word traced as 0x80010100 reaches the file with its lowest byte first.
  EXPECT_EQ(Hex(Contents(file.get())), "00 01 01 80");
  EXPECT_EQ(Contents(files->trace_fp.get()), "Binary Mini Sequence Header 0x80010100\n\n");

  // Indexed by header type. Only type 1 writes anything, 4 bytes reported as 32 bits; type 0
  // reports 0 bits, and types 2 and 3 return -1 and leave the file empty.
  const int results[] = {0, 32, -1, -1};
  for (int type = 0; type <= 3; ++type) {
    inp->SequenceHeaderType = type;
    h26l::FilePtr f(std::tmpfile());
    EXPECT_EQ(SequenceHeaqder(f.get()), results[type]);
    EXPECT_EQ(Contents(f.get()).size(), type == 1 ? 4u : 0u);
  }
  inp->SequenceHeaderType = 4;
  EXPECT_EXIT(SequenceHeaqder(file.get()), ExitedWithCode(88), HasSubstr("Unspported Sequence Header Type"));
  files->trace_fp.reset();
}

TEST(EncoderHeader, OutputFileFailures) {
  SetUpQcifSlice();
  std::snprintf(inp->OutputFile, sizeof inp->OutputFile, "/nonexistent/dir/out.26l");
  EXPECT_EXIT(begin_sequence(), ExitedWithCode(1), HasSubstr("Error open file /nonexistent/dir/out.26l  \n"));

  // A stream that cannot take the bytes ends with 500, not 0.
  std::snprintf(inp->OutputFile, sizeof inp->OutputFile, "/dev/full");
  // /dev/full opens normally and fails only when buffered bytes are flushed, so the whole sequence
  // must run to its end. An exit status keeps the low 8 bits, and 500 - 256 = 244. The closing
  // exit(0) is reached only if the write error went unnoticed, and then fails the expectation.
  EXPECT_EXIT(
      {
        begin_sequence();
        begin_slice();
        end_slice();
        end_sequence();
        std::exit(0);
      },
      ExitedWithCode(244), HasSubstr("Error writing file /dev/full"));
}

TEST(EncoderSlice, UnsupportedModesAndThePartitions) {
  struct Case {
    int out_file_mode, partition_mode, status;
    const char* message;
  };
  const Case cases[] = {
      {2, 0, 88, "Output File Mode 2 not supported"},
      {0, 1, 88, "Data Partitioning not supported with bit stream file format"},
      {0, 2, 88, "Data Partitioning Mode not supported!"},
      {1, 2, 88, "Data Partitioning Mode not supported!"},
  };
  // Each alloc_slice here runs in the child process of EXPECT_EXIT, so the parent keeps no
  // half-built slice.
  for (const Case& c : cases) {
    ResetEncoder();
    img->width = 176;
    img->height = 144;
    inp->OutFileMode = c.out_file_mode;
    inp->PartitionMode = c.partition_mode;
    EXPECT_EXIT(alloc_slice(), ExitedWithCode(c.status), HasSubstr(c.message)) << c.message;
  }
  for (int mode = 0; mode <= 1; ++mode) {
    ResetEncoder();
    img->width = 176;
    img->height = 144;
    inp->OutFileMode = 1;
    inp->PartitionMode = mode;
    alloc_slice();
    ASSERT_EQ(img->currSlice->partition_count, mode == 0 ? 1 : 3);
    for (int i = 0; i < img->currSlice->partition_count; ++i) {
      EXPECT_EQ(img->currSlice->partitions[i].bitstream->buffer.size(), 176u * 144u * 3u / 2u);
      EXPECT_EQ(img->currSlice->partitions[i].bitstream->saved_free_bits, 8);
    }
  }
  // Without partitioning, every element type goes to partition 0. With it, the intra and inter
  // coded block patterns go to partitions 1 and 2, while the quantiser and threshold deltas stay
  // in 0.
  for (int type = 0; type < h26l::kEncoderElementTypes; ++type) EXPECT_EQ(SEPartitionMap[0][type], 0);
  EXPECT_EQ(SEPartitionMap[1][h26l::SE_CBP_INTRA], 1);
  EXPECT_EQ(SEPartitionMap[1][h26l::SE_CBP_INTER], 2);
  EXPECT_EQ(SEPartitionMap[1][h26l::SE_DELTA_QUANT], 0);
  EXPECT_EQ(SEPartitionMap[1][h26l::SE_DELTA_THRESHOLD], 0);
}
