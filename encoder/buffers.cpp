// Lookup tables of img, the file summary and the picture buffers of the run.
#include "encoder/buffers.h"

#include <cstdio>
#include <new>

#include "common/error.h"
#include "encoder/global.h"
#include "encoder/motion_search.h"
#include "encoder/reference.h"

namespace enc {

namespace {
// The records are private to this file; other code reaches them through the constant pointers
// below, so a reset has to restore them in place and can never swap in another object.
PictureBuffers picture_buffers_record;
ReferenceBuffers reference_buffers_record;
SimulatedDecoderBuffers simulated_decoder_buffers_record;
}  // namespace

PictureBuffers* const pic = &picture_buffers_record;
ReferenceBuffers* const refpic = &reference_buffers_record;
SimulatedDecoderBuffers* const simdec = &simulated_decoder_buffers_record;

void reset_picture_buffers() {
  reset_record(pic);
  reset_record(refpic);
  reset_record(simdec);
}

// Works without picture dimensions or settings of its own, since all three tables have fixed
// sizes.
void init_img_tables() {
  InitSpiralSearch();
  img->mv_code_length[0] = 1;
  // i runs on across the groups: group k fills the 2^k entries from index 2^k with 2k + 3 bits.
  // Index 1 gets 3 bits, 2 and 3 get 5, 4 to 7 get 7, and the last group ends at index 511 with 19
  // bits.
  int i = 1;
  for (int k = 0; k <= 8; ++k)
    for (int n = 0; n < (1 << k); ++n) img->mv_code_length[i++] = 2 * k + 3;
  // The index must be a magnitude from 0 to 255, so a negative sample difference needs its sign
  // dropped first.
  for (int v = 0; v < 256; ++v) img->square_table[v] = v * v;
  // Indexed by block-size code, not block type: BidirPredictionCost looks up code 0 (16x16) for 1
  // bit and code 3 (8x8) for 5.
  static constexpr int kBlockTypeBits[7] = {1, 3, 3, 5, 5, 5, 5};
  for (int t = 0; t < 7; ++t) img->block_type_bits[t] = kBlockTypeBits[t];
}

// The dimensions and ref_slot_count in img, and the B-picture, RDOptimization and decoder-count
// settings, must be final before this call, because they fix every size and decide which arrays
// exist.
std::int64_t get_mem4global_buffers() {
  using h26l::get_mem2D;
  using h26l::get_mem2Dint;
  using h26l::get_mem3D;
  using h26l::get_mem3Dint;
  const int w = img->width;
  const int h = img->height;
  const int s = img->ref_slot_count;
  std::int64_t bytes = 0;

  h26l::allocate_or_exit("get_mem4global_buffers: last_P_no",
                         [&] { refpic->last_P_no.assign(static_cast<std::size_t>(s), 0); });
  bytes += get_mem2D(pic->recon_luma, h, w);
  bytes += get_mem3D(pic->recon_chroma, 2, h / 2, w / 2);
  bytes += get_mem2D(pic->orig_luma, h, w);
  bytes += get_mem3D(pic->orig_chroma, 2, h / 2, w / 2);
  bytes += get_mem2D(pic->held_luma, h, w);
  bytes += get_mem3D(pic->held_chroma, 2, h / 2, w / 2);
  // Each plane is four times the picture size plus 32 in both directions: a 176x144 picture takes
  // 608 rows of 736 bytes per slot.
  bytes += get_mem3D(refpic->ref_luma_up, s + 1, 4 * h + 32, 4 * w + 32);
  // The outer vector must have its s + 1 entries before the loop can size each one; its own
  // storage is not in the returned total.
  h26l::allocate_or_exit("get_mem4global_buffers: mcef",
                         [&] { refpic->mcef = std::vector<Array3D<byte>>(static_cast<std::size_t>(s + 1)); });
  for (auto& planes : refpic->mcef) bytes += get_mem3D(planes, 2, h / 2, w / 2);
  InitRefbuf();
  bytes += get_mem2D(refpic->ref_luma_up_P, 4 * h + 32, 4 * w + 32);
  bytes += get_mem3D(refpic->mcef_P, 2, h / 2, w / 2);
  // With NumberBFrames 0 these arrays stay empty, so the B-picture functions that index them must
  // not run.
  if (inp->NumberBFrames != 0) {
    bytes += get_mem3Dint(pic->fwd_mv, 2, h / 4, w / 4 + 4);
    bytes += get_mem3Dint(pic->bwd_mv, 2, h / 4, w / 4 + 4);
    bytes += get_mem3Dint(pic->direct_fwd_mv, 2, h / 4, w / 4 + 4);
    bytes += get_mem3Dint(pic->direct_bwd_mv, 2, h / 4, w / 4 + 4);
    bytes += get_mem2Dint(pic->fwd_ref_index_map, h / 4, w / 4);
    bytes += get_mem2Dint(pic->bwd_ref_index_map, h / 4, w / 4);
  }
  // Needed without B pictures too. Vector columns are shifted by 4, so block column 0 is stored at
  // column 4, while ref_index_map has no such shift.
  bytes += get_mem3Dint(pic->block_mv, 2, h / 4, w / 4 + 4);
  bytes += get_mem2Dint(refpic->interp_buffer, h + 8, 4 * w + 32);
  bytes += get_mem2D(pic->backup_luma, h, w);
  bytes += get_mem3D(pic->backup_chroma, 2, h / 2, w / 2);
  bytes += get_mem2Dint(pic->ref_index_map, h / 4, w / 4);
  if (inp->RDOptimization == 2) {
    const int k = inp->NumberOfDecoders;
    bytes += get_mem2Dint(simdec->dec_residual, 16, 16);
    h26l::allocate_or_exit("get_mem4global_buffers: decref",
                           [&] { simdec->decref = std::vector<Array3D<byte>>(static_cast<std::size_t>(k)); });
    for (auto& planes : simdec->decref) bytes += get_mem3D(planes, s + 1, h, w);
    h26l::allocate_or_exit("get_mem4global_buffers: decref_up",
                           [&] { simdec->decref_up = std::vector<Array3D<byte>>(static_cast<std::size_t>(k)); });
    // This dominates the memory of the mode: s upsampled planes for each of the k decoders.
    for (auto& planes : simdec->decref_up) bytes += get_mem3D(planes, s, 4 * h + 32, 4 * w + 32);
    bytes += get_mem2D(simdec->dec_block, 4, 4);
    bytes += get_mem3D(simdec->dec_mb_luma, k, h, w);
    bytes += get_mem3D(simdec->dec_luma, k, h, w);
    bytes += get_mem3D(simdec->backup_luma, k, h, w);
    bytes += get_mem2D(simdec->loss_map, h / 16, w / 16);
  }
  return bytes;
}

// pic, refpic and simdec still point at their records afterwards, but the arrays in them must be
// allocated again before use.
void free_global_buffers() {
  reset_picture_buffers();

  img->mb_data.clear();
  img->slice_numbers.clear();
  img->intra_mode_map.release();
  img->intra_mb.clear();
}

void print_file_summary() {
  std::printf("--------------------------------------------------------------------------\n");
  std::printf(" Input YUV file                    : %s \n", inp->InputFile);
  std::printf(" Output H.26L bitstream            : %s \n", inp->OutputFile);
  // Depends on the reconstruction file having been opened already; otherwise its line is left out.
  if (files->recon_fp) std::printf(" Output YUV file(debug)            : %s \n", inp->ReconFile);
  std::printf(" Output log file                   : log.dat \n");
  std::printf(" Output statistics file            : stat.dat \n");
  std::printf("--------------------------------------------------------------------------\n");
  std::printf(" Frame   Bit/pic   QP   SnrY    SnrU    SnrV    Time(ms) IntraMBs\n");
}

}  // namespace enc
