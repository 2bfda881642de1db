// The syntax-element record both programs pass to their partition readers and
// writers, the element types and the map from element type to data partition.
#pragma once

#include <cstddef>
#include <cstdint>

namespace h26l {

// Element types; the numbering is shared by both programs. Type 19 exists in
// the encoder only (the per-slice scan signal).
enum SyntaxElementType : int {
  SE_HEADER = 0,
  SE_PTYPE = 1,
  SE_MBTYPE = 2,
  SE_REFFRAME = 3,
  SE_INTRAPREDMODE = 4,
  SE_MVD = 5,
  SE_CBP_INTRA = 6,
  SE_LUM_DC_INTRA = 7,
  SE_CHR_DC_INTRA = 8,
  SE_LUM_AC_INTRA = 9,
  SE_CHR_AC_INTRA = 10,
  SE_CBP_INTER = 11,
  SE_LUM_DC_INTER = 12,
  SE_CHR_DC_INTER = 13,
  SE_LUM_AC_INTER = 14,
  SE_CHR_AC_INTER = 15,
  SE_DELTA_QUANT = 16,
  SE_BFRAME = 17,
  SE_EOS = 18,
  SE_DELTA_THRESHOLD = 19,
};

inline constexpr int kDecoderElementTypes = 19;  // types 0..18
inline constexpr int kEncoderElementTypes = 20;  // types 0..19

// Partition of each element type, [PartitionMode][type]. Row 0 (one
// partition) is all 0; row 1 (three partitions) sends header, mode and motion
// data to partition 0, intra residual to 1 and inter residual to 2.
inline constexpr int SEPartitionMap[2][kEncoderElementTypes] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 0, 0, 0, 0},
};

inline constexpr std::size_t kTraceTextSize = 100;

// The data fields of a syntax element, in the order both programs share. Each
// program's own record adds its mapping and arithmetic-coder function
// pointers after these fields.
struct SyntaxElementFields {
  int se_type = 0;
  int value_a = 0;
  int value_b = 0;
  int bit_len = 0;
  int info = 0;
  std::int64_t code = 0;  // encoder only: the whole codeword, first bit as bit bit_len-1 (up to 33 bits)
  int ctx = 0;
  char trace[kTraceTextSize] = {};
};

}  // namespace h26l
