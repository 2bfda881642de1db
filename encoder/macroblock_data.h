// The record of one macroblock of the picture being coded.
#pragma once

namespace enc {

struct MacroblockData {
  int se_count;             // syntax elements stored in mb_elements for this macroblock
  int slice_index;          // slice of the picture holding the macroblock
  int delta_qp;             // always 0
  int qp;                   // quantiser the macroblock was coded with
  int intra_kind;           // 0 inter, 1 intra 4x4, 2 intra 16x16
  int bit_total;            // sum of bit_counters
  int bit_counters[6];      // mode, motion, CBP, luma, chroma, delta-QP bits
  MacroblockData* neighbours[3][3];  // [0][0] upper-left, [0][1] upper, [0][2] upper-right, [1][0] left, [1][1] self
  int mb_type;              // macroblock type code as written
  int mb_class;             // imod when the macroblock was written
  int ref_no;               // reference number as coded
  int mvd[2][4][4][2];      // [direction][row][column][component] vector differences as written
  int intra_modes[16];      // eight pairs of intra 4x4 mode ranks
  int cbp;                  // coded block pattern
  int coded_blocks;         // bits 0-15 luma 4x4 blocks, 16-19 U, 20-23 V with nonzero levels
};

}  // namespace enc
