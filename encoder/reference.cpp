/*
 * Fills the reference stores from the reconstructed picture through the shared interpolation. A
 * picture goes either straight into a ring slot or into the next-P stores, whose contents
 * CopyReferenceP later puts into a slot. InitRefbuf has to run before either route, since full_pel
 * points into the buffers it sizes.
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
  return {refpic->ref_luma_up[slot], refpic->mcef[s][0], refpic->mcef[s][1], refpic->Refbuf11[s].data()};
}

ReferenceStores NextPReference() {
  return {refpic->ref_luma_up_P, refpic->mcef_P[0], refpic->mcef_P[1], refpic->Refbuf11_P.data()};
}

void InitRefbuf() {
  const std::size_t samples = PictureSamples();
  h26l::allocate_or_exit("InitRefbuf: Refbuf11_P", [&] { refpic->Refbuf11_P.assign(samples, 0); });
  h26l::allocate_or_exit("InitRefbuf: Refbuf11", [&] {
    refpic->Refbuf11.assign(static_cast<std::size_t>(img->ref_slot_count), std::vector<byte>(samples, 0));
  });
}

void interpolate_quarter_pel(const ReferenceStores& out) {
  h26l::interpolate_quarter_pel(pic->recon_luma, pic->recon_chroma[0], pic->recon_chroma[1], out.luma_up, out.u, out.v,
                                out.full_pel, refpic->interp_buffer);
}

void interpolate_eighth_pel(int flag) {
  ReferenceStores out;
  if (flag == 0) {
    // The slots form a ring: with 5 slots, picture 7 goes to slot 2 and overwrites what picture 2
    // left there.
    img->ref_slot = img->pic_number % img->ref_slot_count;
    out = ReferenceSlot(img->ref_slot);
  } else {
    out = NextPReference();
  }
  h26l::interpolate_eighth_pel(pic->recon_luma, pic->recon_chroma[0], pic->recon_chroma[1], out.luma_up, out.u, out.v,
                               out.full_pel, refpic->interp_buffer);
}

void CopyReferenceP() {
  img->ref_slot = img->pic_number % img->ref_slot_count;
  const std::size_t slot = static_cast<std::size_t>(img->ref_slot);
  refpic->ref_luma_up[img->ref_slot].copy_from(refpic->ref_luma_up_P);
  refpic->mcef[slot][0].copy_from(refpic->mcef_P[0]);
  refpic->mcef[slot][1].copy_from(refpic->mcef_P[1]);
  // InitRefbuf gives both buffers exactly PictureSamples() bytes, so the copy fills the slot
  // without running past either end.
  std::memcpy(refpic->Refbuf11[slot].data(), refpic->Refbuf11_P.data(), PictureSamples());
}

}  // namespace enc
