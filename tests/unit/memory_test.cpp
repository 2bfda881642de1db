/*
 * Checks that the allocation helpers report byte counts and hand back contiguous, zeroed arrays,
 * and that the fatal-error helpers write to stderr and end the process, which EXPECT_EXIT observes
 * from a child process.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/error.h"
#include "common/memory.h"

using namespace h26l;

TEST(Memory, ArraysAreContiguousZeroedAndReportTheirBytes) {
  Array2D<byte> b;
  EXPECT_EQ(get_mem2D(b, 2, 3), 6);
  EXPECT_EQ(b[1] - b[0], 3);
  EXPECT_EQ(b[1][2], 0);

  Array2D<int> i;
  EXPECT_EQ(get_mem2Dint(i, 2, 3), 24);
  EXPECT_EQ(i[1] - i[0], 3);

  Array3D<byte> p;
  EXPECT_EQ(get_mem3D(p, 2, 4, 4), 32);
  EXPECT_EQ(p.planes(), 2);
  EXPECT_EQ(p[1][3][3], 0);

  Array3D<int> pi;
  EXPECT_EQ(get_mem3Dint(pi, 2, 4, 4), 128);

  MvArray mv;
  // 4 * 4 * 5 * 9 vectors of two 4-byte ints give 5760 bytes, and (3, 3, 4, 8) is the last of
  // them.
  EXPECT_EQ(get_mem_mv(mv, 5), 5760);
  mv(3, 3, 4, 8)[1] = 7;
  EXPECT_EQ(mv(3, 3, 4, 8)[1], 7);
  EXPECT_EQ(mv(0, 0, 0, 0)[0], 0);
}

TEST(Memory, ZeroSizedRequestStillAllocates) {
  Array2D<byte> b;
  EXPECT_EQ(get_mem2D(b, 0, 5), 0);
  EXPECT_FALSE(b.empty());
  EXPECT_NE(b.data(), nullptr);
}

TEST(ErrorExit, MessageGoesToStderrWithCode) {
  // The parent sees only the low eight bits of the exit status: 300 - 256 = 44.
  EXPECT_EXIT(error_exit("boom", 300), testing::ExitedWithCode(44), "^boom\n$");
  EXPECT_EXIT(out_of_memory_exit("init_img: img->mb_data"), testing::ExitedWithCode(100),
              "Could not allocate memory: init_img: img->mb_data");
}

TEST(ErrorExit, LongMessageIsCutAt299Characters) {
  const std::string long_text(500, 'x');
  EXPECT_EXIT(error_exitf(400, "%s", long_text.c_str()), testing::ExitedWithCode(144),
              "^" + std::string(299, 'x') + "\n$");
}
