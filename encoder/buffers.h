// The picture-sized buffers of the run in three records (owner: buffers.cpp),
// the lookup tables of img and the file summary printed at start-up.
//
// All buffers are allocated at once by get_mem4global_buffers and live to
// free_global_buffers; nothing is reallocated while the sequence is coded.
#pragma once

#include <cstdint>
#include <vector>

#include "common/memory.h"

namespace enc {

using h26l::Array2D;
using h26l::Array3D;
using h26l::byte;

// Dimensions [planes][rows][columns]; W width, H height, S ref_slot_count,
// K NumberOfDecoders. Vector arrays hold [component][row][column + 4] per
// 4x4 block, reference maps one reference number per 4x4 block (-1 intra or
// none).

// The picture being coded: its source, its reconstruction and the motion of
// its 4x4 blocks. The coding of a macroblock writes the macroblock's area of
// these (and, through the deblocking of its left and upper edges, the 4
// columns left of it and the 4 rows above it); nothing else changes them
// within a picture.
struct PictureBuffers {
  Array2D<byte> recon_luma;        // [H][W] picture being reconstructed
  Array3D<byte> recon_chroma;      // [2][H/2][W/2]
  Array2D<byte> orig_luma;         // [H][W] source of the current picture
  Array3D<byte> orig_chroma;       // [2][H/2][W/2]
  Array2D<byte> held_luma;         // [H][W] I/P picture held back for display order
  Array3D<byte> held_chroma;       // [2][H/2][W/2]
  Array3D<int> block_mv;           // [2][H/4][W/4+4] vectors of the current picture
  Array2D<int> ref_index_map;      // [H/4][W/4] reference per 4x4 block
  Array3D<int> fwd_mv;             // [2][H/4][W/4+4]  (NumberBFrames != 0)
  Array3D<int> bwd_mv;             // [2][H/4][W/4+4]  (NumberBFrames != 0)
  Array3D<int> direct_fwd_mv;      // [2][H/4][W/4+4]  (NumberBFrames != 0)
  Array3D<int> direct_bwd_mv;      // [2][H/4][W/4+4]  (NumberBFrames != 0)
  Array2D<int> fwd_ref_index_map;  // [H/4][W/4]       (NumberBFrames != 0)
  Array2D<int> bwd_ref_index_map;  // [H/4][W/4]       (NumberBFrames != 0)
  Array2D<byte> backup_luma;       // [H][W] reconstruction backup for a recode
  Array3D<byte> backup_chroma;     // [2][H/2][W/2]
};
extern PictureBuffers* const pic;

// The reference pictures: written only between pictures, when a coded
// picture is stored as a reference; the coding of a macroblock only reads
// them.
struct ReferenceBuffers {
  std::vector<int> last_P_no;               // [S] tr of the references, newest first
  Array3D<byte> ref_luma_up;                // [S+1][4H+32][4W+32] upsampled luma references
  std::vector<Array3D<byte>> mcef;          // [S+1], each [2][H/2][W/2] chroma references
  std::vector<std::vector<byte>> Refbuf11;  // [S] full-pel luma references, W*H each
  std::vector<byte> Refbuf11_P;             // W*H full-pel luma of the next P picture
  Array2D<byte> ref_luma_up_P;              // [4H+32][4W+32] upsampled luma of the next P picture
  Array3D<byte> mcef_P;                     // [2][H/2][W/2]
  Array2D<int> interp_buffer;               // [H+8][4W+32] interpolation intermediate
};
extern ReferenceBuffers* const refpic;

// The pictures of the simulated lossy decoders (RDOptimization 2 only) and
// the state of the generator their losses are drawn from.
struct SimulatedDecoderBuffers {
  Array2D<int> dec_residual;          // [16][16] [row][column] residual of the P inter candidate
  std::vector<Array3D<byte>> decref;  // [K], each [S+1][H][W] reference pictures (slot S unused)
  std::vector<Array3D<byte>> decref_up;  // [K], each [S][4H+32][4W+32] the same, upsampled once
                                         // per picture with the encoder's filters
  Array2D<byte> dec_block;            // [4][4] [row][column] the last prediction block
  Array3D<byte> dec_mb_luma;          // [K][H][W] pictures under test in the mode decision
  Array3D<byte> dec_luma;             // [K][H][W] current pictures: the winners so far
  Array3D<byte> backup_luma;          // [K][H][W] dec_luma backup for a recode
  Array2D<byte> loss_map;             // [H/16][W/16] 1 received, 0 lost
  std::uint32_t random_state = 1;     // the loss generator's state, never reseeded
};
extern SimulatedDecoderBuffers* const simdec;

// Fills square_table, mv_code_length and block_type_bits of img.
void init_img_tables();
// Allocates every buffer above; returns the bytes the array routines allocated.
std::int64_t get_mem4global_buffers();
// Frees them and the per-macroblock arrays of img.
void free_global_buffers();
// The three records above back to their start-up state, memory released.
void reset_picture_buffers();
// The list of files and the column header of the per-picture lines.
void print_file_summary();

}  // namespace enc
