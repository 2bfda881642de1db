// The state of the picture being coded (img): positions, picture and
// macroblock working fields, per-macroblock records and small tables.
#pragma once

#include <vector>

#include "common/coding_modes.h"
#include "common/memory.h"
#include "common/transform.h"
#include "encoder/bitstream.h"
#include "encoder/macroblock_data.h"

namespace enc {

struct Slice;

// The codes of pic_type, pic_subtype and imod (common/coding_modes.h).
using h26l::kBackward;
using h26l::kBidirect;
using h26l::kBPicture;
using h26l::kDirect;
using h26l::kForward;
using h26l::kInterP;
using h26l::kIntra16x16;
using h26l::kIntra4x4;
using h26l::kIPicture;
using h26l::kPPicture;
using h26l::kSubtypeOrdinary;
using h26l::kSubtypeSP;
using h26l::is_intra_class;

inline constexpr int kMaxElementsPerMacroblock = 600;

struct ImageState {
  int pic_number;      // current I, P or SP picture in coding order; B pictures keep that of the P picture
  int usable_refs;     // reference pictures the motion search may use
  int current_mb_nr;   // current macroblock in raster order
  int mb_count;        // macroblocks per picture
  int slice_index;     // slice of the current macroblock within the picture
  int pic_type;        // EncoderPictureType: kIPicture, kPPicture (also SP), kBPicture
  int pic_subtype;     // EncoderPictureSubtype: kSubtypeSP for an SP picture, else kSubtypeOrdinary
  int num_ref_frames;  // NumberRefereceFrames
  int mb_ref_slot;     // reference slot of the current macroblock's prediction
  int qp;              // quantiser of the current picture or macroblock
  int qp_sp;           // second quantiser of SP pictures
  int ref_slot;        // slot of the current picture among the references
  int frame_rate;      // 30
  int width;
  int chroma_width;
  int height;
  int chroma_height;
  int mv_limit_y;      // lowest luma row motion may reach
  int mb_row, mb_col;
  int blk_row, blk_col;          // position in 4x4 blocks
  int mvd_blk_row, mvd_blk_col;  // 4x4 position of the block whose vector difference is written
  int pel_row, pel_col;          // luma pixel position
  int intra_line;                // macroblock row intra-refreshed in this picture
  int intra_line_prev;           // intra_line of the previous I/P picture
  int mb_type;
  int imod;                      // MacroblockClass: kIntra4x4 .. kDirect
  int chroma_row;
  int chroma_blk_col;
  int chroma_col;
  int blk_w, blk_h;              // block size of the chosen P block type
  int ac_flag;                   // intra 16x16 macroblock has AC coefficients
  h26l::Array2D<int> intra_mode_map;  // [x+1][y+1] intra 4x4 mode per block, -1 unavailable
  int skip_run;                  // skipped macroblocks not yet written
  int skip_run_pending;          // 1 from a trial skip-run write of SliceMode 2 until the run is settled
  int pending_run_length;        // length of the run whose trial write set skip_run_pending
  // Blocks below are indexed [x][y], x the column, y the row.
  h26l::Block4x4 intra4x4_pred[6];          // the six intra 4x4 predictions of the current block
  h26l::MacroblockBlock intra16x16_pred[4]; // the four intra 16x16 predictions
  h26l::MvArray mv_pred;
  h26l::MacroblockBlock pred_block;         // prediction of the current macroblock or block
  h26l::MacroblockBlock diff_block;         // residual of the current block
  h26l::LevelRunArray level_run;            // [column][row][entry][0 level, 1 run][0 single, 1 double scan]
  h26l::ChromaDCLevelRuns chroma_dc_level_run;  // [entry][0 level, 1 run][uv]
  Slice* currSlice;
  std::vector<MacroblockData> mb_data;
  SyntaxElement mb_elements[kMaxElementsPerMacroblock];
  int square_table[256];
  int mv_code_length[512];
  std::vector<int> slice_numbers;
  std::vector<int> intra_mb;     // only with UseConstrainedIntraPred
  int mv_clip_x, mv_clip_y;
  int tr;                        // temporal reference of the current picture
  int ref_pic_counter;           // I/P picture counter, -1 before the first
  int b_tr_distance;
  int p_tr_distance;
  int b_position;                // 1..NumberBFrames within the B run
  int fwd_mode, fwd_ref_slot, fwd_blk_w, fwd_blk_h;
  int bwd_mode, bwd_ref_slot, bwd_blk_w, bwd_blk_h;
  h26l::MvArray fwd_mv_pred, bwd_mv_pred;
  int block_type_bits[7];
  h26l::MvArray searched_mv, bwd_searched_mv;
  int ref_slot_count;            // max(NumberRefereceFrames, AdditionalReferenceFrame + 1)
};

// Fills the fixed fields and allocates the per-picture arrays.
void init_img();
// Frees the five vector arrays.
void free_img();
// The whole record back to its start-up state (zero), memory released.
void reset_img();

}  // namespace enc
