// The picture-sized buffers of the run, the lookup tables of img and the file
// summary printed at start-up.
#pragma once

#include <vector>

#include "common/memory.h"

namespace enc {

using h26l::Array2D;
using h26l::Array3D;
using h26l::byte;

// Dimensions [planes][rows][columns]; W width, H height, S ref_slot_count,
// K NumberOfDecoders.
extern std::vector<int> last_P_no;              // [S] tr of the references, newest first
extern Array2D<byte> recon_luma;                // [H][W] picture being reconstructed
extern Array3D<byte> recon_chroma;              // [2][H/2][W/2]
extern Array2D<byte> orig_luma;                 // [H][W] source of the current picture
extern Array3D<byte> orig_chroma;               // [2][H/2][W/2]
extern Array2D<byte> held_luma;                 // [H][W] I/P picture held back for display order
extern Array3D<byte> held_chroma;               // [2][H/2][W/2]
extern Array3D<byte> ref_luma_up;               // [S+1][4H+32][4W+32] upsampled luma references
extern std::vector<Array3D<byte>> mcef;         // [S+1], each [2][H/2][W/2] chroma references
extern std::vector<std::vector<byte>> Refbuf11; // [S] full-pel luma references, W*H each
extern std::vector<byte> Refbuf11_P;            // W*H full-pel luma of the next P picture
extern Array2D<byte> ref_luma_up_P;             // [4H+32][4W+32] upsampled luma of the next P picture
extern Array3D<byte> mcef_P;                    // [2][H/2][W/2]
extern Array3D<int> fwd_mv;                     // [2][H/4][W/4+4]  (NumberBFrames != 0)
extern Array3D<int> bwd_mv;                     // [2][H/4][W/4+4]  (NumberBFrames != 0)
extern Array3D<int> direct_fwd_mv;              // [2][H/4][W/4+4]  (NumberBFrames != 0)
extern Array3D<int> direct_bwd_mv;              // [2][H/4][W/4+4]  (NumberBFrames != 0)
extern Array2D<int> fwd_ref_index_map;          // [H/4][W/4]       (NumberBFrames != 0)
extern Array2D<int> bwd_ref_index_map;          // [H/4][W/4]       (NumberBFrames != 0)
extern Array3D<int> block_mv;                   // [2][H/4][W/4+4] vectors of the current picture
extern Array2D<int> interp_buffer;              // [H+8][4W+32] interpolation intermediate
extern Array2D<byte> backup_luma;               // [H][W] reconstruction backup for a recode
extern Array3D<byte> backup_chroma;             // [2][H/2][W/2]
extern Array2D<int> ref_index_map;              // [H/4][W/4] reference per 4x4 block, -1 intra
extern Array2D<int> dec_residual;               // [16][16]          (RDOptimization 2)
extern std::vector<Array3D<byte>> decref;       // [K], each [S+1][H][W] (RDOptimization 2)
extern Array2D<byte> dec_block;                 // [4][4]            (RDOptimization 2)
extern Array3D<byte> dec_mb_luma;               // [K][H][W]         (RDOptimization 2)
extern Array3D<byte> dec_luma;                  // [K][H][W]         (RDOptimization 2)
extern Array2D<byte> loss_map;                  // [H/16][W/16]      (RDOptimization 2)

// Fills square_table, mv_code_length and block_type_bits of img.
void init_img_tables();
// Allocates every buffer above; returns the bytes the array routines allocated.
std::int64_t get_mem4global_buffers();
// Frees them and the per-macroblock arrays of img.
void free_global_buffers();
// The list of files and the column header of the per-picture lines.
void print_file_summary();

}  // namespace enc
