/*
 * Checks how the decoder turns bytes into codewords and slices, from single codewords up to whole
 * streams. The lower tests pass literal bytes to GETVLCSymbol and TestStartCode. The stream tests
 * build slices in memory, hand them to a DecoderRun, call select_slice_readers and then call
 * readSliceUVLC repeatedly, looking after each call at the one Slice and Bitstream that the reads
 * refill. The last two cover a failed element read and the text of trace lines, which depends on a
 * running bit count in shared state.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/uvlc_decode.h"
#include "decoder/bitstream.h"
#include "decoder_test_stream.h"

using namespace dec;
using namespace dec_test;

namespace {

struct VlcCase {
  std::vector<byte> bytes;
  int bit_offset;
  // Index of the last byte that may be read, not a count: 0 still allows the whole first byte.
  int byte_length;
  int bit_len;  // -1: refused
  // Expected info bits; not compared when bit_len is -1.
  int info;
};

// Packs the code numbers back to back, with no gap between codewords.
std::vector<byte> codewords(std::initializer_list<unsigned> numbers) {
  BitWriter w;
  for (unsigned n : numbers) w.ue(n);
  return w.bytes();
}

}  // namespace

// Info bits sit between the prefix bits, so the stop bit is looked for at every second position.
// In 00 00 00 03 the one at bit 30 ends a codeword of 31 bits, and 011 reads as prefix 0, info 1,
// stop 1. The limit is 33 bits: 16 such pairs and the stop bit.
TEST(DecoderBitstream, ReadsCodewordsAndRefusesWhatRunsPastTheSliceOrIsTooLong) {
  std::vector<byte> zeros_then_one(6, 0);
  zeros_then_one[4] = 0x02;  // a one at bit 38: the codeword from bit 4 would be 35 bits long
  const VlcCase cases[] = {
      {{0x00, 0x00, 0x00, 0x03}, 0, 3, 31, 0},                     // picture start code
      {{0x80}, 0, 0, 1, 0},                                          // code number 0
      {{0x60}, 0, 0, 3, 1},                                          // 011: code number 2
      {{0x02}, 0, 0, 7, 0},                                          // 0000001: code number 7
      {codewords({(1u << 16) - 1}), 0, 4, 33, 0},                    // longest accepted codeword
      {codewords({(1u << 17) - 2}), 0, 4, 33, (1 << 16) - 1},
      {zeros_then_one, 4, 5, -1, 0},                                 // 35 bits: refused
      {{0x00, 0x00, 0x00, 0x03}, 0, 2, -1, 0},                       // stop bit beyond byte_length
      {{0x00, 0x80}, 0, 1, 9, 0},                                    // stop bit in the byte at byte_length
      {{0x80}, 9, 0, -1, 0},                                         // position past the slice
  };
  for (const VlcCase& c : cases) {
    // An arbitrary start value: a refused codeword must leave info as it was.
    int info = 12345;
    const int len = GETVLCSymbol(c.bytes.data(), c.bit_offset, &info, c.byte_length);
    EXPECT_EQ(len, c.bit_len) << "case at offset " << c.bit_offset;
    EXPECT_EQ(info, c.bit_len < 0 ? 12345 : c.info);
  }
}

// The codeword of 31 bits ends at the second lowest bit of the fourth byte, so the lowest bit does
// not matter: 0x02 and 0x03 give the same result. The bit above it, the last info bit, selects
// between 0 and 1.
TEST(DecoderBitstream, StartCodesOfBothKindsAndNone) {
  const struct {
    byte fourth;
    int result;
  } cases[] = {{0x02, 0}, {0x03, 0}, {0x06, 1}, {0x07, 1}, {0x01, -1}, {0x04, -1}, {0x80, -1}};
  for (const auto& c : cases) {
    const byte four[4] = {0, 0, 0, c.fourth};
    EXPECT_EQ(TestStartCode(four), c.result) << int{c.fourth};
  }
  // The fourth byte alone would pass; the nonzero second byte must rule it out.
  const byte not_zero[4] = {0, 1, 0, 3};
  EXPECT_EQ(TestStartCode(not_zero), -1);
}

TEST(DecoderBitstream, CutsSlicesAtStartCodesAndTellsNewPictures) {
  SliceSpec first = intra_qcif(0, 0);
  first.first_mb = 0;
  const SliceSpec second = intra_qcif(0, 0);  // same picture
  const SliceSpec third = picture(kPicP, 3, 1);
  const std::vector<byte> stream = stream_of({first, second, third});
  DecoderRun run(stream);
  select_slice_readers(&run.img, &run.inp);
  // Taken once and used across the reads, which must refill this Slice rather than replace it.
  Slice* slice = run.img.currSlice.get();
  const int first_length = static_cast<int>(slice_bytes(first).size());

  EXPECT_EQ(readSliceUVLC(&run.img, &run.inp), kNewPicture);
  EXPECT_EQ(slice->partitions[0].bitstream->byte_length, first_length);
  EXPECT_EQ(slice->first_mb, 0);
  // Another slice follows, so the end of the stream is not yet known here.
  EXPECT_EQ(slice->next_start, kNextUnknown);
  EXPECT_EQ(readSliceUVLC(&run.img, &run.inp), kSamePicture);
  EXPECT_EQ(slice->first_mb, kQcifLastMb);
  EXPECT_EQ(readSliceUVLC(&run.img, &run.inp), kNewPicture);
  EXPECT_EQ(run.img.tr, 3);
  EXPECT_EQ(slice->next_start, kEndOfStream);  // the last slice runs to the end of the file
  EXPECT_EQ(readSliceUVLC(&run.img, &run.inp), kEndOfStream);
}

TEST(DecoderBitstream, FilesWithoutAStartCodeOrWithFewerThanFourBytesEndAtOnce) {
  // A start code does follow at byte 4, but the reader must not search ahead for it.
  const std::vector<byte> sequence_header = {0x00, 0x01, 0x01, 0x80, 0x00, 0x00, 0x00, 0x03};
  for (const std::vector<byte>& stream : {sequence_header, std::vector<byte>{0x00, 0x00, 0x00}}) {
    DecoderRun run(stream);
    select_slice_readers(&run.img, &run.inp);
    testing::internal::CaptureStdout();
    EXPECT_EQ(readSliceUVLC(&run.img, &run.inp), kEndOfStream);
    const std::string out = testing::internal::GetCapturedStdout();
    // Only the stream of eight bytes gets the message; the one of three bytes ends silently.
    EXPECT_EQ(out.find("no Start Code") != std::string::npos, stream.size() > 4);
  }
}

// An I slice with `filler` bytes of macroblock data after its header, then
// a P slice; `lead` puts a plain I slice before them.
std::vector<byte> large_stream(std::size_t filler, int second_tr, bool lead = false) {
  std::vector<byte> stream = lead ? slice_bytes(intra_qcif(8, 0)) : std::vector<byte>{};
  const std::vector<byte> large = slice_bytes(intra_qcif(0, 0));
  stream.insert(stream.end(), large.begin(), large.end());
  // 0x55 has no zero byte, so the filler cannot form a start code and counts as part of the slice
  // before it.
  stream.insert(stream.end(), filler, 0x55);
  const std::vector<byte> next = slice_bytes(picture(kPicP, second_tr, 1));
  stream.insert(stream.end(), next.begin(), next.end());
  return stream;
}

TEST(DecoderBitstream, SlicesLargerThanTheBufferGrowItAndNeverOverrunIt) {
  const std::size_t filler = 3 * kSliceBufferSize;
  DecoderRun run(large_stream(filler, 3));
  select_slice_readers(&run.img, &run.inp);
  // The Bitstream stays in place while its buffer grows, so the buffer is reached through it
  // afresh each time.
  Bitstream* bitstream = run.img.currSlice->partitions[0].bitstream.get();
  EXPECT_EQ(readSliceUVLC(&run.img, &run.inp), kNewPicture);
  EXPECT_EQ(static_cast<std::size_t>(bitstream->byte_length), slice_bytes(intra_qcif(0, 0)).size() + filler);
  EXPECT_GE(bitstream->buffer.size(), static_cast<std::size_t>(bitstream->byte_length) + 4);
  // The last byte is still filler: the next slice's start code is not counted in byte_length.
  EXPECT_EQ(bitstream->buffer[static_cast<std::size_t>(bitstream->byte_length) - 1], 0x55);
  EXPECT_EQ(readSliceUVLC(&run.img, &run.inp), kNewPicture);
  EXPECT_EQ(run.img.tr, 3);
}

TEST(DecoderBitstream, ASliceBeyondTheLimitIsRefusedAndTheNextOneRead) {
  DecoderRun run(large_stream(2 * kSliceBufferSize, 3, true));
  // The large slice is its headers plus twice this limit, so it cannot fit.
  files.slice_buffer_limit = kSliceBufferSize;  // until the run's end resets the records
  select_slice_readers(&run.img, &run.inp);
  ASSERT_EQ(readSliceUVLC(&run.img, &run.inp), kNewPicture);
  testing::internal::CaptureStdout();
  // One call both drops the large slice and returns the P slice behind it.
  const int r = readSliceUVLC(&run.img, &run.inp);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(r, kNewPicture);
  EXPECT_EQ(run.img.tr, 3);  // the oversized I slice was skipped
  EXPECT_NE(out.find("refused"), std::string::npos);
  EXPECT_LE(run.img.currSlice->partitions[0].bitstream->buffer.size(),
            static_cast<std::size_t>(kSliceBufferSize) + 4 + kSliceBufferSlack);
}

TEST(DecoderBitstream, AFailedReadLeavesTheElementAndThePositionAlone) {
  DecoderRun run({});
  Bitstream* bitstream = run.img.currSlice->partitions[0].bitstream.get();
  // Zeros throughout, so no stop bit can be found from bit 3 on.
  bitstream->buffer.assign(16, 0x00);
  bitstream->byte_length = 2;
  bitstream->bit_offset = 3;
  SyntaxElement se;
  se.uvlc_map = h26l::UnmapUnsignedValue;
  EXPECT_EQ(ReadElementUVLC(&se, &run.img, &run.inp, &run.img.currSlice->partitions[0]), -1);
  EXPECT_EQ(se.value_a, 0);
  EXPECT_EQ(se.bit_len, 0);
  EXPECT_EQ(bitstream->bit_offset, 3);
  EXPECT_EQ(UVLCSliceDataEnded(&run.img, &run.inp), 1);
}

// The number after @ is the count of bits traced before the line: 0, then 3, then 3 + 31 = 34.
// Number and label fill 30 columns (7 + 20 + 3 for the first line), and a codeword is
// right-aligned in 15, as in 12 blanks + 3 bits. Longer labels and codewords are neither cut nor
// padded.
TEST(DecoderBitstream, TraceLinesPadTheLabelAndAlignShortCodewords) {
  const DecoderStateReset fresh;  // the trace count starts at 0
  files.trace_fp = memory_file({});
  TraceCodeword("PH TemporalReference", 3, 1, 2, 0);
  TraceCodeword("Startcode", 31, 0, 0, 0);
  TraceCodeword("A label that is longer than thirty columns", 1, 0, 0, 0);
  const std::vector<byte> content = file_content(files.trace_fp.get());
  files.trace_fp.reset();
  const std::string text(content.begin(), content.end());
  const auto blanks = [](int n) { return std::string(static_cast<std::size_t>(n), ' '); };
  EXPECT_EQ(text, "@0" + blanks(5) + "PH TemporalReference" + blanks(3) + blanks(12) + "011\n" +  //
                      "@3" + blanks(5) + "Startcode" + blanks(14) + "0000000000000000000000000000001\n" +
                      "@34" + blanks(4) + "A label that is longer than thirty columns" + blanks(14) + "1\n");
  // An exit status keeps only its low eight bits, so 600 is seen as 88.
  EXPECT_EXIT(TraceCodeword("x", 35, 0, 0, 0), testing::ExitedWithCode(600 % 256),
              "Length argument to put too long for trace to work");
}
