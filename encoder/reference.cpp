/*
 * Fills the stores of a reference from the current reconstruction, either directly in a ring slot
 * or in separate next-P stores. The views returned by ReferenceSlot and NextPReference let one
 * interpolation call serve both. While B pictures are coded the next P waits outside the ring, and
 * CopyReferenceP then copies it in and updates ref_slot. InitRefbuf has to run before a view's
 * full_pel is used.
 */
#include "encoder/reference.h"

#include <cstring>

#include "encoder/buffers.h"
#include "encoder/global.h"

namespace enc {

namespace {

std::size_t PictureSamples() { return static_cast<std::size_t>(img->width) * static_cast<std::size_t>(img->height); }

}  // namespace

ReferenceStores ReferenceSlot(int slot) {
  const std::size_t s = static_cast<std::size_t>(slot);
  // The slot must be below ref_slot_count, the number of buffers InitRefbuf makes.
  return {ref_luma_up[slot], mcef[s][0], mcef[s][1], Refbuf11[s].data()};
}

ReferenceStores NextPReference() { return {ref_luma_up_P, mcef_P[0], mcef_P[1], Refbuf11_P.data()}; }

void InitRefbuf() {
  const std::size_t samples = PictureSamples();
  h26l::allocate_or_exit("InitRefbuf: Refbuf11_P", [&] { Refbuf11_P.assign(samples, 0); });
  h26l::allocate_or_exit("InitRefbuf: Refbuf11", [&] {
    Refbuf11.assign(static_cast<std::size_t>(img->ref_slot_count), std::vector<byte>(samples, 0));
  });
}

void interpolate_quarter_pel(const ReferenceStores& out) {
  h26l::interpolate_quarter_pel(recon_luma, recon_chroma[0], recon_chroma[1], out.luma_up, out.u, out.v, out.full_pel,
                                interp_buffer);
}

void interpolate_eighth_pel(int flag) {
  ReferenceStores out;
  if (flag == 0) {
    img->ref_slot = img->pic_number % img->ref_slot_count;
    out = ReferenceSlot(img->ref_slot);
  } else {
    out = NextPReference();
  }
  h26l::interpolate_eighth_pel(recon_luma, recon_chroma[0], recon_chroma[1], out.luma_up, out.u, out.v, out.full_pel,
                               interp_buffer);
}

// Copies the samples and leaves the next-P stores allocated, ready for the following P picture.
void CopyReferenceP() {
  img->ref_slot = img->pic_number % img->ref_slot_count;
  const std::size_t slot = static_cast<std::size_t>(img->ref_slot);
  ref_luma_up[img->ref_slot].copy_from(ref_luma_up_P);
  mcef[slot][0].copy_from(mcef_P[0]);
  mcef[slot][1].copy_from(mcef_P[1]);
  std::memcpy(Refbuf11[slot].data(), Refbuf11_P.data(), PictureSamples());
}

}  // namespace enc
