// The coding-state snapshot (owner of the record).
#include "encoder/coding_state.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "common/memory.h"
#include "encoder/cabac.h"
#include "encoder/global.h"
#include "encoder/macroblock.h"

namespace enc {

namespace {

// Keeps the single snapshot that lets a macroblock be written for real and then undone.
// init_coding_state sizes the record from the current slice, save_coding_state copies the live
// state in, and restore_coding_state copies it back into whatever slice and macroblock are current
// at that moment, so both must still be those of the save. With only one record, snapshots cannot
// nest; the open flag tracks whether one is in force.
std::unique_ptr<CodingState> record;

// A snapshot is in force (taken and not yet put back); checked builds also
// keep the intra-mode memory's element counter when it was taken.
bool open = false;
// Written and compared only when kCheckTrials is true; otherwise it stays 0.
int intra_mode_counter_at_save = 0;

[[noreturn]] void TrialRuleBroken(const char* what) {
  std::fprintf(stderr, "Coding-state snapshot: %s\n", what);
  std::abort();
}

// The braces fill BitstreamPosition by position, so this order must match the order of its
// members. PutPosition is the inverse and needs the same six fields.
BitstreamPosition PositionOf(const Bitstream& s) {
  return {s.byte_offset, s.free_bits, s.partial_byte, s.saved_byte_offset, s.saved_free_bits, s.saved_partial_byte};
}

void PutPosition(const BitstreamPosition& p, Bitstream& s) {
  s.byte_offset = p.byte_offset;
  s.free_bits = p.free_bits;
  s.partial_byte = p.partial_byte;
  s.saved_byte_offset = p.saved_byte_offset;
  s.saved_free_bits = p.saved_free_bits;
  s.saved_partial_byte = p.saved_partial_byte;
}

// The stream link is left out, so PutRegisters changes the registers and leaves the coder attached
// to its bitstream.
CoderRegisters RegistersOf(const CabacEncoderState& a) {
  return {a.low, a.high, a.pending_byte, a.free_bits, a.outstanding_bits};
}

void PutRegisters(const CoderRegisters& r, CabacEncoderState& a) {
  a.low = r.low;
  a.high = r.high;
  a.pending_byte = r.pending_byte;
  a.free_bits = r.free_bits;
  a.outstanding_bits = r.outstanding_bits;
}

}  // namespace

void init_coding_state() {
  record.reset(new (std::nothrow) CodingState());
  if (!record) h26l::out_of_memory_exit("init_coding_state: cs");
  CodingState& cs = *record;
  // The count is frozen here and bounds the loops of save and restore; a slice with more
  // partitions needs a new record.
  cs.partition_count = img->currSlice->partition_count;
  const std::size_t count = static_cast<std::size_t>(cs.partition_count);
  cs.symbol_mode = inp->SymbolMode;
  // In UVLC mode encenv stays empty, which is why each access to it is guarded by symbol_mode.
  if (cs.symbol_mode == 1) h26l::allocate_or_exit("init_coding_state: cs->encenv", [&] { cs.encenv.resize(count); });
  h26l::allocate_or_exit("init_coding_state: cs->bitstream", [&] { cs.bitstream.resize(count); });
  open = false;
}

void free_coding_state() {
  record.reset();
  open = false;
}

CodingState* coding_state() { return record.get(); }

void save_coding_state() {
  CodingState& cs = *record;
  if constexpr (kCheckTrials) {
    if (open) TrialRuleBroken("a snapshot was taken while another was open");
    intra_mode_counter_at_save = intra_mode_memory().counter;
  }
  // Set in unchecked builds too, because in_trial reports it there as well.
  open = true;
  const Slice* slice = img->currSlice;
  for (int i = 0; i < cs.partition_count; ++i) {
    const DataPartition& p = slice->partitions[i];
    cs.bitstream[static_cast<std::size_t>(i)] = PositionOf(*p.bitstream);
    if (cs.symbol_mode == 1) cs.encenv[static_cast<std::size_t>(i)] = RegistersOf(p.arith_state);
  }
  if (cs.symbol_mode == 1) {
    cs.motion_contexts = *slice->motion_contexts;
    cs.texture_contexts = *slice->texture_contexts;
  }
  const MacroblockData& mb = CurrentMacroblock();
  cs.se_count = mb.se_count;
  cs.mb_counters[0] = mb.bit_total;
  // Slot 0 holds bit_total, so the array starts at slot 1; bit_counters must not outgrow the six
  // slots left.
  std::memcpy(&cs.mb_counters[1], mb.bit_counters, sizeof mb.bit_counters);
  std::memcpy(cs.mvd, mb.mvd, sizeof cs.mvd);
}

void restore_coding_state() {
  const CodingState& cs = *record;
  Slice* slice = img->currSlice;
  if constexpr (kCheckTrials) {
    if (!open) TrialRuleBroken("a snapshot was put back that was not taken");
    // The counter must be back where it was at the save, since the snapshot has no copy of that
    // memory to put back.
    if (intra_mode_memory().counter != intra_mode_counter_at_save)
      TrialRuleBroken("a trial left the intra-mode memory out of step");
  }
  open = false;
  for (int i = 0; i < cs.partition_count; ++i) {
    DataPartition& p = slice->partitions[i];
    PutPosition(cs.bitstream[static_cast<std::size_t>(i)], *p.bitstream);
    if (cs.symbol_mode == 1) PutRegisters(cs.encenv[static_cast<std::size_t>(i)], p.arith_state);
  }
  if (cs.symbol_mode == 1) {
    *slice->motion_contexts = cs.motion_contexts;
    *slice->texture_contexts = cs.texture_contexts;
  }
  // The contents of the record survive a restore, but checked builds demand a new save before the
  // next one.
  MacroblockData& mb = CurrentMacroblock();
  mb.se_count = cs.se_count;
  mb.bit_total = cs.mb_counters[0];
  std::memcpy(mb.bit_counters, &cs.mb_counters[1], sizeof mb.bit_counters);
  std::memcpy(mb.mvd, cs.mvd, sizeof cs.mvd);
}

bool in_trial() { return open; }

void check_outside_trial(const char* what) {
  if (kCheckTrials && open) TrialRuleBroken(what);
}

}  // namespace enc
