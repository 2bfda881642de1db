// Encoder entry, start-up, the sequence loop in coding order and shutdown.
#include "encoder/sequence.h"

#include <algorithm>
#include <cstdio>

#include "common/error.h"
#include "encoder/buffers.h"
#include "encoder/cabac.h"
#include "encoder/global.h"
#include "encoder/header.h"
#include "encoder/leaky_bucket.h"
#include "encoder/motion_search.h"
#include "encoder/picture.h"
#include "encoder/rdopt.h"
#include "encoder/report.h"
#include "encoder/rtp.h"
#include "encoder/scan_hooks.h"

namespace enc {

// Runs the encoder from start-up through the picture loop to shutdown. encoder_main calls
// start_encoder, then run_sequence_loop with code_picture, then finish_encoder; the stages share
// their state through the global records img, inp, seq and files. The loop leaves the choice of
// work to its callback, which lets coding_order walk the same sequence and record each step
// without coding anything.
void reset_encoder_state() {
  free_slice();
  reset_img();
  reset_inp();
  reset_stat();
  reset_snr();
  reset_sequence_state();
  reset_files();
  reset_picture_buffers();
  reset_motion_search();
  free_rdopt();
  reset_cabac_writers();
  rtp_writer.reset();
  reset_scan_state();
}

void adjust_sequence_settings() {
  // The division rounds up, and the 1 added counts picture 0. LastFrameNumber 11 with FrameSkip 2
  // gives 13 / 3 + 1 = 5 pictures.
  if (inp->LastFrameNumber > 0)
    inp->FramesToBeEncoded = (inp->LastFrameNumber + inp->FrameSkip) / (inp->FrameSkip + 1) + 1;
  // Kept apart because ShortenLastBRun may overwrite NumberBFrames at the end of the sequence.
  seq->initial_b_frames = inp->NumberBFrames;
}

namespace {

void SetPictureType() {
  // Picture 0 is intra for every period, and with period 0 it is the only one. Intra wins where an
  // SP picture would fall on the same number.
  const bool intra = inp->IntraPeriod == 0 ? img->pic_number == 0 : img->pic_number % inp->IntraPeriod == 0;
  if (intra) {
    img->pic_type = kIPicture;
    img->pic_subtype = kSubtypeOrdinary;
  } else {
    img->pic_type = kPPicture;
    img->pic_subtype = inp->SPPicturePeriodicity > 0 && img->pic_number % inp->SPPicturePeriodicity == 0
                           ? kSubtypeSP
                           : kSubtypeOrdinary;
  }
}

// The B run after the last I/P picture is shortened to end before source
// frame LastFrameNumber.
void ShortenLastBRun() {
  if (inp->NumberBFrames == 0 || inp->LastFrameNumber == 0 || img->pic_number + 1 != inp->FramesToBeEncoded) return;
  // With LastFrameNumber 11, FrameSkip 2 and a B step of 1, the last picture is number 4: (11 - 3
  // * 3) / 1 - 1 leaves one B picture.
  inp->NumberBFrames =
      std::max(0, (inp->LastFrameNumber - (inp->FrameSkip + 1) * (img->pic_number - 1)) / b_run_step() - 1);
}

}  // namespace

void run_sequence_loop(const std::function<void()>& code_one_picture) {
  for (img->pic_number = 0; img->pic_number < inp->FramesToBeEncoded; ++img->pic_number) {
    SetPictureType();
    ShortenLastBRun();
    if (files->trace_fp) std::fprintf(files->trace_fp.get(), "FRAME NUMBER : %d\n", img->pic_number);
    const int coded_type = img->pic_type;
    code_one_picture();
    // B pictures are coded after the later of the two pictures they lie between, so none follow
    // picture 0.
    if (inp->NumberBFrames != 0 && img->pic_number > 0) {
      img->pic_type = kBPicture;
      img->pic_subtype = kSubtypeOrdinary;
      for (img->b_position = 1; img->b_position <= inp->NumberBFrames; ++img->b_position) code_one_picture();
    }
    if (coded_type == kPPicture && img->pic_subtype != kSubtypeSP)
      img->usable_refs = std::min(img->usable_refs + 1, img->ref_slot_count);
    else
      img->usable_refs = 1;
  }
}

std::vector<CodingStep> coding_order(const InputSettings& settings) {
  *inp = settings;
  // At least one reference keeps ref_slot_count at 1 or more.
  if (inp->NumberRefereceFrames < 1) inp->NumberRefereceFrames = 1;
  img->ref_slot_count = std::max(inp->NumberRefereceFrames, inp->AdditionalReferenceFrame + 1);
  img->usable_refs = 0;
  img->ref_pic_counter = -1;
  img->b_position = 0;
  seq->b_picture_count = 0;
  adjust_sequence_settings();
  std::vector<CodingStep> steps;
  run_sequence_loop([&steps] {
    set_picture_timing();
    // b_position keeps its last loop value after a B run, so 0 is recorded for other pictures.
    steps.push_back({img->pic_number, img->pic_type, img->pic_subtype, img->pic_type == kBPicture ? img->b_position : 0,
                     img->tr, source_frame_number(), img->usable_refs});
  });
  return steps;
}

void start_encoder(int argc, char** argv) {
  // The reset must come before Configure, since it also clears inp.
  reset_encoder_state();
  Configure(argc, argv);
  init_img();
  alloc_slice();
  init_rdopt();
  InitializeFastFullIntegerSearch(inp->SearchRange);
  init_stat();
  get_mem4global_buffers();
  print_file_summary();
  begin_sequence();

  seq->b_picture_count = 0;
  img->ref_pic_counter = -1;
  seq->total_time_ms = 0;
  adjust_sequence_settings();
  seq->slice_counter = 0;
  scan_setup_at_start();
}

void finish_encoder() {
  scan_setup_at_end();

  end_sequence();
  // Buffered output can still fail when the file is closed, so the close is checked and a failure
  // ends the run with error 500.
  if (!h26l::close_file_checked(files->recon_fp)) h26l::error_exitf(500, "Error writing file %s", inp->ReconFile);
  FreeFastFullIntegerSearch();
  free_rdopt();
  init_buffer();
  report_statistics();
  free_slice();
  free_global_buffers();
  free_img();
  files->trace_fp.reset();
  files->source_fp.reset();
}

int encoder_main(int argc, char** argv) {
  start_encoder(argc, argv);
  run_sequence_loop(code_picture);
  finish_encoder();
  return 0;
}

}  // namespace enc
