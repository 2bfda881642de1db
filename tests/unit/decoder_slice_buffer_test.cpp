// The slice buffer between slices: each load refills only what the last one
// wrote, so the buffer must read as 0xFF behind every slice as if it had been
// filled whole.
#include <gtest/gtest.h>

#include <algorithm>

#include "decoder/bitstream.h"
#include "decoder_test_stream.h"

using namespace dec;
using namespace dec_test;

TEST(DecoderSliceBuffer, ALongSliceLeavesNothingBehindTheShortOneAfterIt) {
  // A slice padded with 50000 bytes of 0x55, then a header-only slice.
  std::vector<byte> stream = slice_bytes(intra_qcif(0, 0));
  stream.insert(stream.end(), 50000, 0x55);
  const std::vector<byte> next = slice_bytes(picture(kPicP, 3, 1));
  stream.insert(stream.end(), next.begin(), next.end());
  DecoderRun run(stream);
  select_slice_readers(&run.img, &run.inp);
  const Bitstream* bitstream = run.img.currSlice->partitions[0].bitstream.get();
  ASSERT_EQ(readSliceUVLC(&run.img, &run.inp), kNewPicture);
  ASSERT_GT(bitstream->byte_length, 50000);
  ASSERT_EQ(readSliceUVLC(&run.img, &run.inp), kNewPicture);
  ASSERT_EQ(static_cast<std::size_t>(bitstream->byte_length), next.size());
  const auto& buffer = bitstream->buffer;
  EXPECT_TRUE(std::equal(next.begin(), next.end(), buffer.begin()));
  EXPECT_TRUE(std::all_of(buffer.begin() + bitstream->byte_length, buffer.end(), [](byte b) { return b == 0xFF; }));
}
