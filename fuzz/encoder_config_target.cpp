// Fuzz target: the encoder's configuration text through its parser and its
// checks, then the picture timing of the sequence the settings describe.
//
// An input is the text of one configuration source. The working directory
// holds "in.yuv", so that a text naming it passes the check of the source
// file. Settings that pass the checks are walked in coding order (all of it
// when it is short, else the first and the last picture with its B pictures),
// which computes every temporal reference and source frame number of the run
// as the encoder would.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "encoder/config.h"
#include "encoder/global.h"
#include "encoder/picture.h"
#include "encoder/sequence.h"
#include "fuzz/harness.h"

namespace {

constexpr long long kFullWalkPictures = 256;

void set_up_once() {
  static bool done = false;
  if (done) return;
  done = true;
  h26l::fuzz::enter_scratch_directory();
  const std::vector<std::uint8_t> picture(176 * 144 * 3 / 2, 128);
  h26l::fuzz::write_file("in.yuv", picture.data(), picture.size());
}

// The timing of one I/P picture and, after it, of its B pictures.
void time_picture(int pic_number) {
  using namespace enc;
  img->pic_number = pic_number;
  img->pic_type = 1;
  img->b_position = 0;
  set_picture_timing();
  source_frame_number();
  if (pic_number == 0) return;
  for (img->b_position = 1; img->b_position <= inp->NumberBFrames; ++img->b_position) {
    img->pic_type = 2;
    set_picture_timing();
    source_frame_number();
  }
}

void walk_sequence() {
  using namespace enc;
  const InputSettings settings = *inp;
  adjust_sequence_settings();
  const long long pictures = static_cast<long long>(inp->FramesToBeEncoded) * (inp->NumberBFrames + 1);
  if (pictures <= kFullWalkPictures) {
    coding_order(settings);
    return;
  }
  img->ref_slot_count = std::max(inp->NumberRefereceFrames, inp->AdditionalReferenceFrame + 1);
  time_picture(0);
  time_picture(inp->FramesToBeEncoded - 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  set_up_once();
  std::vector<char> text(data, data + size);
  text.push_back('\0');
  enc::reset_encoder_state();
  const int status = h26l::fuzz::run_program([&] {
    enc::ParseConfigContent(text.data(), static_cast<int>(size));
    return 0;
  });
  if (status == 0) h26l::fuzz::run_program([] {
      walk_sequence();
      return 0;
    });
  enc::reset_files();
  return 0;
}
