// The encoder's global records and the sequence state kept between pictures.
//
// Each record is a static object reached through its pointer; the owner file
// named beside each declaration defines it.
#pragma once

#include <cstdio>
#include <vector>

#include "common/file.h"
#include "encoder/config.h"
#include "encoder/image.h"
#include "encoder/slice.h"
#include "encoder/statistics.h"

namespace enc {

extern ImageState* const img;    // owner: image.cpp
extern InputSettings* const inp; // owner: config.cpp
extern Statistics* const stat;   // owner: statistics.cpp
extern SnrStats* const snr;      // owner: picture.cpp

// Files opened by Configure (owner: config.cpp); null when not open.
extern h26l::FilePtr source_fp;
extern h26l::FilePtr recon_fp;
extern h26l::FilePtr trace_fp;

// Sequence and picture state (owner: picture.cpp).
extern int source_frame;         // source frame number of the current picture
extern int b_picture_count;      // B pictures coded so far
extern int initial_b_frames;     // NumberBFrames as configured
extern int prev_p_tr;            // tr of the latest I/P picture when B pictures are used
extern int slice_counter;        // slices coded so far in the sequence
extern long long total_time_ms;  // sum of the per-picture coding times
extern std::vector<int> frame_bits;  // bits of every coded picture, coding order
extern int intra_mb_count;       // intra macroblocks of the picture (RD mode decision)

inline int frame_bits_count() { return static_cast<int>(frame_bits.size()); }

}  // namespace enc
