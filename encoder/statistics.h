// Bit and mode counters per picture type (stat).
#pragma once

#include <vector>

namespace enc {

struct Statistics {
  int quant_count;          // macroblocks coded in P and SP pictures
  int quant_sum;            // sum of their qp
  float bitrate;
  int bit_count;            // bits written after picture 0
  int bit_count_first;      // bits up to and including picture 0
  int bit_count_pic_start;  // bit_count at the start of the current picture
  int slice_bits;           // bits of the current slice
  int mode_bits_P[33];
  int mode_count_I[25];
  int mode_count_P[33];
  std::vector<int> mode_use_Bframe;      // 41 entries
  std::vector<int> bit_use_mode_Bframe;  // 41 entries
  int bit_count_P;
  int bit_count_B;
  float bitrate_non_b;
  float bitrate_b;
  int mb_type_bits[3];
  int header_bits_by_type[3];
  int bit_use_cbp[3];
  int bit_use_coeff_luma[3];
  int bit_use_coeff_chroma[3];
  int bit_use_delta_qp[3];
};

inline constexpr int kBModeCount = 41;

// Gives stat its two B-mode arrays, zeroed.
void init_stat();
// stat back to all zeros, without the two B-mode arrays.
void reset_stat();

}  // namespace enc
