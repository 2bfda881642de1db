// Bit and mode counters per picture type (stat).
#pragma once

#include <vector>

namespace enc {

// The counters of the whole run are 64-bit: a long sequence or large
// pictures take their sums past the range of an int.
struct Statistics {
  long long quant_count;          // macroblocks coded in P and SP pictures
  long long quant_sum;            // sum of their qp
  float bitrate;
  long long bit_count;            // bits written after picture 0
  long long bit_count_first;      // bits up to and including picture 0
  long long bit_count_pic_start;  // bit_count at the start of the current picture
  int slice_bits;                 // bits of the current slice
  long long mode_bits_P[33];
  long long mode_count_I[25];
  long long mode_count_P[33];
  std::vector<long long> mode_use_Bframe;      // 41 entries
  std::vector<long long> bit_use_mode_Bframe;  // 41 entries
  long long bit_count_P;
  long long bit_count_B;
  float bitrate_non_b;
  float bitrate_b;
  long long mb_type_bits[3];
  long long header_bits_by_type[3];
  long long bit_use_cbp[3];
  long long bit_use_coeff_luma[3];
  long long bit_use_coeff_chroma[3];
  long long bit_use_delta_qp[3];
};

inline constexpr int kBModeCount = 41;

// Gives stat its two B-mode arrays, zeroed.
void init_stat();
// stat back to all zeros, without the two B-mode arrays.
void reset_stat();

}  // namespace enc
