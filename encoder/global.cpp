// The sequence state and the files of the run.
#include "encoder/global.h"

namespace enc {

namespace {
SequenceState sequence_state_record;
RunFiles run_files_record;
}  // namespace

SequenceState* const seq = &sequence_state_record;
RunFiles* const files = &run_files_record;

void reset_sequence_state() { reset_record(seq); }

void reset_files() { reset_record(files); }

}  // namespace enc
