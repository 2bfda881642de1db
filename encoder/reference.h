// Turning a reconstructed picture into a reference.
#pragma once

#include <vector>

#include "common/memory.h"

namespace enc {

// Allocates Refbuf11 (ref_slot_count buffers) and Refbuf11_P.
void InitRefbuf();
// Fills the upsampled luma, the chroma copies and the full-pel luma of one
// reference from the reconstruction.
void interpolate_quarter_pel(const h26l::Array2D<h26l::byte>& luma, const h26l::Array2D<h26l::byte>& u,
                             const h26l::Array2D<h26l::byte>& v, h26l::Array2D<h26l::byte>& luma_up,
                             h26l::Array2D<h26l::byte>& u_out, h26l::Array2D<h26l::byte>& v_out,
                             std::vector<h26l::byte>& full_pel);
// flag 0: the slot of the current picture; 1: the next-P stores.
void interpolate_eighth_pel(int flag);
// Moves the next-P reference into slot pic_number % ref_slot_count.
void CopyReferenceP();

}  // namespace enc
