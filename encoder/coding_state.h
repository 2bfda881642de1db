// The coding-state snapshot of the rate-distortion trials: one record that
// holds a copy of everything writing a trial macroblock's elements changes,
// so that the trial leaves no trace once the copy is put back.
//
// A trial writes its elements into the slice's real partitions with the
// slice's entropy coder. What that changes, and so what the snapshot holds:
// - per partition of the slice, the write position of its Bitstream (with
//   the position kept for a recode) and, with CABAC, the registers of its
//   arithmetic coder (the coder's link to its Bitstream never moves);
// - with CABAC, the slice's two context sets, each one copy;
// - of the current macroblock, se_count, bit_total, bit_counters and mvd.
// The bytes a trial writes at and after the saved position are not copied:
// the next real write overwrites them. The elements a trial fills in
// mb_elements from se_count on are free again once se_count is back.
//
// Two things a trial could change stay out of the snapshot because trials
// never change them: the delta-QP contexts (no trial writes a delta
// quantiser; they are copied with their set all the same) and the CABAC
// intra-mode memory (cabac.h; a trial writes all eight mode pairs, which
// leaves the memory where it was). Checked builds (debug and sanitizer
// builds) verify both, and that a snapshot is never taken while one is open.
#pragma once

#include <cstdint>
#include <vector>

#include "encoder/cabac_state.h"

namespace enc {

// The write positions of one partition's Bitstream.
struct BitstreamPosition {
  int byte_offset = 0;
  int free_bits = 8;
  std::uint8_t partial_byte = 0;
  int saved_byte_offset = 0;
  int saved_free_bits = 8;
  std::uint8_t saved_partial_byte = 0;
  bool operator==(const BitstreamPosition&) const = default;
};

// The registers of one partition's arithmetic coder.
struct CoderRegisters {
  unsigned low = 0;
  unsigned high = 0;
  unsigned pending_byte = 0;
  int free_bits = 8;
  unsigned outstanding_bits = 0;
  bool operator==(const CoderRegisters&) const = default;
};

struct CodingState {
  int partition_count = 0;             // the slice's partitions when the record was made
  std::vector<CoderRegisters> encenv;  // CABAC only: one per partition
  std::vector<BitstreamPosition> bitstream;
  int symbol_mode = 0;  // SymbolMode when the record was made; 1 copies the CABAC state too
  MotionContextSet motion_contexts{};
  TextureContextSet texture_contexts{};
  int se_count = 0;
  int mb_counters[7] = {};  // bit_total, then the six bit_counters
  int mvd[2][4][4][2] = {};
};

// Makes the record for the current slice (its partition count) and the run's
// SymbolMode; allocation failures end the run (exit code 100).
void init_coding_state();
// Releases the record; nothing when there is none.
void free_coding_state();
// The record, or nullptr when none is made.
CodingState* coding_state();

// Copies the live state of img->currSlice and of the current macroblock into
// the record, and back.
void save_coding_state();
void restore_coding_state();

// Whether a snapshot is in force (taken and not yet put back): the elements
// written meanwhile belong to a trial and are discarded.
bool in_trial();
// Checked builds only (kCheckTrials): ends the program with `what` when a
// snapshot is open (taken and not yet put back), that is inside a trial.
void check_outside_trial(const char* what);

#if defined(NDEBUG) && !defined(H26L_CHECKED_BUILD)
inline constexpr bool kCheckTrials = false;
#else
inline constexpr bool kCheckTrials = true;
#endif

}  // namespace enc
