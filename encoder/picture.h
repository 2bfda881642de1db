// Coding one picture slice after slice, and the picture-level steps around it.
#pragma once

#include "encoder/image.h"
#include "encoder/slice.h"

namespace enc {

// Codes the picture described by pic_number, pic_type, pic_subtype and b_position.
int code_picture();
// Codes one slice from current_mb_nr on; returns what end_slice returns.
int code_slice();
void init_picture();
void init_slice();
void read_source_picture();
void write_reconstructed_picture();
void store_reference_picture();
void store_reference_picture_P();
void compute_snr(SnrStats* snr_stats, const ImageState* image);
// snr back to all zeros.
void reset_snr();
int slice_never_full();

// The temporal part of init_picture: ref_pic_counter, tr and prev_p_tr of an
// I/P/SP picture, or last_P_no, the tr distances and tr of a B picture.
// The tr step between the B pictures of a run, from the configured number of
// B pictures: the last run, shortened to end before LastFrameNumber, keeps
// that step, so that each of its B pictures has a tr of its own.
int b_run_step();
void set_picture_timing();
// The source frame of the current picture.
int source_frame_number();
// The quantiser of the current picture (qp, and qp_sp of SP pictures).
void set_picture_qp();

}  // namespace enc
