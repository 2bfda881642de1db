// Turning a reconstructed picture into a reference: the upsampled luma, the
// chroma copies and the full-sample luma of each reference slot and of the
// next P picture, all filled through the shared interpolation.
#pragma once

#include "common/interpolation.h"

namespace enc {

// The three stores of one reference.
struct ReferenceStores {
  h26l::Plane luma_up;   // (4H+32) x (4W+32) quarter grid
  h26l::Plane u, v;      // chroma copies
  h26l::byte* full_pel;  // W*H samples, row by row
};

// The stores of reference slot `slot` (ref_luma_up, mcef, Refbuf11).
ReferenceStores ReferenceSlot(int slot);
// The next-P stores (ref_luma_up_P, mcef_P, Refbuf11_P).
ReferenceStores NextPReference();

// Allocates Refbuf11_P and the ref_slot_count buffers of Refbuf11.
void InitRefbuf();
// Fills `out` from recon_luma and recon_chroma with the quarter-sample filters.
void interpolate_quarter_pel(const ReferenceStores& out);
// The same with the eighth-sample filters; flag 0 fills slot
// pic_number % ref_slot_count (and sets ref_slot to it), 1 the next-P stores
// (ref_slot unchanged).
void interpolate_eighth_pel(int flag);
// Moves the next-P reference into slot pic_number % ref_slot_count, which
// becomes ref_slot.
void CopyReferenceP();

}  // namespace enc
