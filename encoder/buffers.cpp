// Lookup tables of img, the file summary and the picture buffers of the run.
#include "encoder/buffers.h"

#include <cstdio>
#include <new>

#include "common/error.h"
#include "encoder/global.h"
#include "encoder/motion_search.h"
#include "encoder/reference.h"

namespace enc {

std::vector<int> last_P_no;
Array2D<byte> recon_luma;
Array3D<byte> recon_chroma;
Array2D<byte> orig_luma;
Array3D<byte> orig_chroma;
Array2D<byte> held_luma;
Array3D<byte> held_chroma;
Array3D<byte> ref_luma_up;
std::vector<Array3D<byte>> mcef;
std::vector<std::vector<byte>> Refbuf11;
std::vector<byte> Refbuf11_P;
Array2D<byte> ref_luma_up_P;
Array3D<byte> mcef_P;
Array3D<int> fwd_mv;
Array3D<int> bwd_mv;
Array3D<int> direct_fwd_mv;
Array3D<int> direct_bwd_mv;
Array2D<int> fwd_ref_index_map;
Array2D<int> bwd_ref_index_map;
Array3D<int> block_mv;
Array2D<int> interp_buffer;
Array2D<byte> backup_luma;
Array3D<byte> backup_chroma;
Array2D<int> ref_index_map;
Array2D<int> dec_residual;
std::vector<Array3D<byte>> decref;
Array2D<byte> dec_block;
Array3D<byte> dec_mb_luma;
Array3D<byte> dec_luma;
Array2D<byte> loss_map;

void init_img_tables() {
  InitSpiralSearch();
  img->mv_code_length[0] = 1;
  int i = 1;
  for (int k = 0; k <= 8; ++k)
    for (int n = 0; n < (1 << k); ++n) img->mv_code_length[i++] = 2 * k + 3;
  for (int v = 0; v < 256; ++v) img->square_table[v] = v * v;
  static constexpr int kBlockTypeBits[7] = {1, 3, 3, 5, 5, 5, 5};
  for (int t = 0; t < 7; ++t) img->block_type_bits[t] = kBlockTypeBits[t];
}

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
                         [&] { last_P_no.assign(static_cast<std::size_t>(s), 0); });
  bytes += get_mem2D(recon_luma, h, w);
  bytes += get_mem3D(recon_chroma, 2, h / 2, w / 2);
  bytes += get_mem2D(orig_luma, h, w);
  bytes += get_mem3D(orig_chroma, 2, h / 2, w / 2);
  bytes += get_mem2D(held_luma, h, w);
  bytes += get_mem3D(held_chroma, 2, h / 2, w / 2);
  bytes += get_mem3D(ref_luma_up, s + 1, 4 * h + 32, 4 * w + 32);
  h26l::allocate_or_exit("get_mem4global_buffers: mcef",
                         [&] { mcef = std::vector<Array3D<byte>>(static_cast<std::size_t>(s + 1)); });
  for (auto& planes : mcef) bytes += get_mem3D(planes, 2, h / 2, w / 2);
  InitRefbuf();
  bytes += get_mem2D(ref_luma_up_P, 4 * h + 32, 4 * w + 32);
  bytes += get_mem3D(mcef_P, 2, h / 2, w / 2);
  if (inp->NumberBFrames != 0) {
    bytes += get_mem3Dint(fwd_mv, 2, h / 4, w / 4 + 4);
    bytes += get_mem3Dint(bwd_mv, 2, h / 4, w / 4 + 4);
    bytes += get_mem3Dint(direct_fwd_mv, 2, h / 4, w / 4 + 4);
    bytes += get_mem3Dint(direct_bwd_mv, 2, h / 4, w / 4 + 4);
    bytes += get_mem2Dint(fwd_ref_index_map, h / 4, w / 4);
    bytes += get_mem2Dint(bwd_ref_index_map, h / 4, w / 4);
  }
  bytes += get_mem3Dint(block_mv, 2, h / 4, w / 4 + 4);
  bytes += get_mem2Dint(interp_buffer, h + 8, 4 * w + 32);
  bytes += get_mem2D(backup_luma, h, w);
  bytes += get_mem3D(backup_chroma, 2, h / 2, w / 2);
  bytes += get_mem2Dint(ref_index_map, h / 4, w / 4);
  if (inp->RDOptimization == 2) {
    const int k = inp->NumberOfDecoders;
    bytes += get_mem2Dint(dec_residual, 16, 16);
    h26l::allocate_or_exit("get_mem4global_buffers: decref",
                           [&] { decref = std::vector<Array3D<byte>>(static_cast<std::size_t>(k)); });
    for (auto& planes : decref) bytes += get_mem3D(planes, s + 1, h, w);
    bytes += get_mem2D(dec_block, 4, 4);
    bytes += get_mem3D(dec_mb_luma, k, h, w);
    bytes += get_mem3D(dec_luma, k, h, w);
    bytes += get_mem2D(loss_map, h / 16, w / 16);
  }
  return bytes;
}

void free_global_buffers() {
  last_P_no.clear();
  recon_luma.release();
  recon_chroma.release();
  orig_luma.release();
  orig_chroma.release();
  held_luma.release();
  held_chroma.release();
  ref_luma_up.release();
  mcef.clear();
  Refbuf11.clear();
  Refbuf11_P.clear();
  ref_luma_up_P.release();
  mcef_P.release();
  fwd_mv.release();
  bwd_mv.release();
  direct_fwd_mv.release();
  direct_bwd_mv.release();
  fwd_ref_index_map.release();
  bwd_ref_index_map.release();
  block_mv.release();
  interp_buffer.release();
  backup_luma.release();
  backup_chroma.release();
  ref_index_map.release();
  dec_residual.release();
  decref.clear();
  dec_block.release();
  dec_mb_luma.release();
  dec_luma.release();
  loss_map.release();

  img->mb_data.clear();
  img->slice_numbers.clear();
  img->intra_mode_map.release();
  img->intra_mb.clear();
}

void print_file_summary() {
  std::printf("--------------------------------------------------------------------------\n");
  std::printf(" Input YUV file                    : %s \n", inp->InputFile);
  std::printf(" Output H.26L bitstream            : %s \n", inp->OutputFile);
  if (recon_fp) std::printf(" Output YUV file(debug)            : %s \n", inp->ReconFile);
  std::printf(" Output log file                   : log.dat \n");
  std::printf(" Output statistics file            : stat.dat \n");
  std::printf("--------------------------------------------------------------------------\n");
  std::printf(" Frame   Bit/pic   QP   SnrY    SnrU    SnrV    Time(ms) IntraMBs\n");
}

}  // namespace enc
