// The encoder's entry and the walk over the sequence in coding order.
#pragma once

#include <functional>
#include <vector>

#include "encoder/config.h"

namespace enc {

// The whole run; returns the process status (0): start_encoder, the
// sequence loop with code_picture, finish_encoder.
int encoder_main(int argc, char** argv);
// Everything before the first picture: the records reset, the
// configuration, the allocations, the file summary, the sequence header and
// the scan choice's side files.
void start_encoder(int argc, char** argv);
// Everything after the last picture: the reports, the files closed, the
// memory released.
void finish_encoder();

// Every record of the encoder's state (global.h) back to its start-up
// state, memory released: run once at the start of the program.
void reset_encoder_state();

// FramesToBeEncoded from LastFrameNumber, and initial_b_frames.
void adjust_sequence_settings();

// Walks the sequence in coding order and calls code_one_picture for every
// picture with pic_number, pic_type, pic_subtype, b_position and usable_refs
// of img set for it (the encoder passes code_picture).
void run_sequence_loop(const std::function<void()>& code_one_picture);

// One picture of the coding order as code_picture is given it.
struct CodingStep {
  int pic_number;
  int pic_type;     // EncoderPictureType
  int pic_subtype;  // EncoderPictureSubtype
  int b_position;
  int tr;
  int source_frame;
  int usable_refs;
};

// The coding order of a configuration, walked by run_sequence_loop with the
// timing code of the picture loop. Changes inp and img as a run would.
std::vector<CodingStep> coding_order(const InputSettings& settings);

}  // namespace enc
