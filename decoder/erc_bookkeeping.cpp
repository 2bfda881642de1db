// Concealment bookkeeping: the segments of the picture being decoded, the
// conditions of its blocks, and the element-level concealment of a slice.
#include <algorithm>
#include <cstdio>
#include <new>

#include "common/error.h"
#include "decoder/erc.h"

namespace dec {

// Keeps the record of which parts of a picture arrived and which must be replaced. For each
// picture ercReset clears the arrays, ercBeginSegment and ercEndSegment fix a segment's extent,
// and the mark calls then spread a condition over its macroblocks, so a segment must be closed
// before it is marked. Separately, SetElementConcealment flags element types, GetConcealedElement
// answers reads of them with a substitute codeword, and ResetElementConcealment clears the flags.
// Both halves keep their state in this one global record.
ConcealmentRecords concealment;

namespace {

bool active(const ConcealmentState* state) { return state != nullptr && state->enabled != 0; }

// Gives the array n value-initialised elements and discards what it held, so condition arrays
// start as ConditionEmpty (0). The text in what names the array in the out-of-memory exit.
template <class T>
void allocate(std::vector<T>& array, std::size_t n, const char* what) {
  try {
    array.assign(n, T{});
  } catch (const std::bad_alloc&) {
    h26l::out_of_memory_exit(what);
  }
}

// A picture of n macroblocks holds at most 2n + 1 segments: every received
// slice covers a macroblock at least, and a lost span lies before, between
// or after them. More can only come from slices that overlap, and those
// share the last slot.
std::size_t segment_limit(const ConcealmentState* state) {
  // The present size takes part because ercReset may have been asked for more slots than the
  // bound; the limit is therefore never below what is already allocated.
  return std::max(state->segments.size(), 2 * static_cast<std::size_t>(state->mb_total) + 1);
}

// The slot of segment number `segment` (negative: the current one), growing
// the array by doubling when it lies beyond it; -1 when there is no slot.
int segment_slot(ConcealmentState* state, int segment, bool grow) {
  if (segment < 0) segment = state->segment_index;
  if (segment < 0) return -1;
  auto wanted = static_cast<std::size_t>(segment);
  if (grow && wanted >= state->segments.size()) {
    // Starts from at least 1, since doubling 0 would not advance. With 99 macroblocks the limit is
    // 199: from one slot, segment 5 grows the array to 8, while segment 1000 stops it at 256 and
    // is given slot 255 below.
    std::size_t capacity = std::max<std::size_t>(state->segments.size(), 1);
    while (capacity <= wanted && capacity < segment_limit(state)) capacity *= 2;
    try {
      state->segments.resize(capacity);
    } catch (const std::bad_alloc&) {
      h26l::out_of_memory_exit("ercBeginSegment: errorVar->segments");
    }
    state->segment_capacity = static_cast<int>(capacity);
  }
  if (state->segments.empty()) return -1;
  return static_cast<int>(std::min(wanted, state->segments.size() - 1));
}

// Sets the conditions of macroblock mb's components (0 luma, 1 U, 2 V,
// negative all three); a macroblock outside the arrays is left alone.
void set_conditions(ConcealmentState* state, int mb, int component, int width, int value) {
  // A width below 16 would make the macroblocks per row 0, and erc_luma_block_index divides by
  // that number.
  if (mb < 0 || mb >= state->mb_total || width < 16) return;
  if (component <= 0) {
    // Luma has four entries, two on each of two neighbouring 8x8 rows. At width 176 macroblock 13
    // sets entries 48, 49, 70 and 71. Each index is checked by itself because it depends on the
    // width passed in, not only on mb.
    const int first = erc_luma_block_index(mb, width);
    const int row_step = width / 8;
    for (const int i : {first, first + 1, first + row_step, first + row_step + 1})
      if (i >= 0 && static_cast<std::size_t>(i) < state->yCondition.size())
        state->yCondition[static_cast<std::size_t>(i)] = value;
  }
  if (component < 0 || component == 1) state->uCondition[static_cast<std::size_t>(mb)] = value;
  if (component < 0 || component == 2) state->vCondition[static_cast<std::size_t>(mb)] = value;
}

// The closed segment that holds macroblock mb, the latest one where two
// overlap (a slice decoded over part of the one before it): marking follows
// the segment just closed, so that the macroblocks it brought beyond the
// earlier segment are marked too. Null when none holds it.
ConcealmentSegment* find_segment(ConcealmentState* state, int mb) {
  for (auto s = state->segments.rbegin(); s != state->segments.rend(); ++s)
    if (s->closed && s->first_mb <= mb && mb <= s->last_mb) return &*s;
  return nullptr;
}

// The macroblock only selects the segment; the condition goes to all three components of every
// macroblock in it. Does nothing when no closed segment holds mb.
void mark_segment(ConcealmentState* state, int mb, int width, int condition) {
  ConcealmentSegment* segment = find_segment(state, mb);
  if (!segment) return;
  // The extent is stored as the caller gave it, so it is cut to the picture here: with 99
  // macroblocks, a segment from 90 to 120 is marked from 90 to 98.
  const int first = std::max(segment->first_mb, 0);
  const int last = std::min(segment->last_mb, state->mb_total - 1);
  for (int n = first; n <= last; ++n) set_conditions(state, n, -1, width, condition);
  segment->corrupted = condition == ConditionLost ? 1 : 0;
}

}  // namespace

// The array is in raster order over the whole picture, so a macroblock's blocks are not adjacent
// in it. At width 176 there are 11 macroblocks and 22 blocks per row: macroblock 13 lies in row 1,
// column 2, giving 2 * 1 * 22 + 2 * 2 = 48. The width must be at least 16.
int erc_luma_block_index(int mb, int width) {
  const int per_row = width / 16;
  return 2 * (mb / per_row) * (width / 8) + 2 * (mb % per_row);
}

std::unique_ptr<ConcealmentState> ercOpen() {
  ConcealmentState* state = new (std::nothrow) ConcealmentState{};
  if (!state) h26l::out_of_memory_exit("ercOpen: errorVar");
  return std::unique_ptr<ConcealmentState>(state);
}

void ercInit(int width, int height, int enabled) {
  // One object per 8x8 block, four per macroblock: 176x144 gives 396 for 99 macroblocks. A
  // negative dimension counts as 0.
  const std::size_t objects =
      static_cast<std::size_t>(std::max(width, 0)) * static_cast<std::size_t>(std::max(height, 0)) / 64;
  allocate(concealment.erc_object_list, objects, "ercInit: erc_object_list");
  concealment.state = ercOpen();
  concealment.errorVar = concealment.state.get();
  // Has to precede ercReset, which allocates the condition arrays and returns at once when the
  // state is disabled.
  ercSetEnabled(concealment.errorVar, enabled);
}

void ercReset(ConcealmentState* state, int mb_count, int segment_count) {
  if (!active(state)) return;
  mb_count = std::max(mb_count, 0);
  // A changed macroblock count drops every array and sets mb_total to 0, which sends control into
  // the allocating branch below. The previous picture's conditions are lost with them, as they
  // would not fit the new size.
  if (state->mb_total != 0 && mb_count != state->mb_total) {
    state->segments.clear();
    state->yCondition.clear();
    state->prevFrameYCondition.clear();
    state->uCondition.clear();
    state->vCondition.clear();
    state->mb_total = 0;
    state->segment_capacity = 0;
  }
  const auto n = static_cast<std::size_t>(mb_count);
  if (state->mb_total == 0) {
    allocate(state->segments, static_cast<std::size_t>(std::max(segment_count, 1)), "ercReset: errorVar->segments");
    state->segment_capacity = static_cast<int>(state->segments.size());
    allocate(state->yCondition, 4 * n, "ercReset: errorVar->yCondition");
    allocate(state->prevFrameYCondition, 4 * n, "ercReset: errorVar->prevFrameYCondition");
    allocate(state->uCondition, n, "ercReset: errorVar->uCondition");
    allocate(state->vCondition, n, "ercReset: errorVar->vCondition");
    state->mb_total = mb_count;
  } else {
    // The last picture's luma conditions become the previous ones without a copy. The swap must
    // come before the fill, which then overwrites only the older array; chroma keeps no history.
    std::swap(state->yCondition, state->prevFrameYCondition);
  }
  std::fill(state->yCondition.begin(), state->yCondition.end(), ConditionEmpty);
  std::fill(state->uCondition.begin(), state->uCondition.end(), ConditionEmpty);
  std::fill(state->vCondition.begin(), state->vCondition.end(), ConditionEmpty);
  // Segments opened beyond the requested count may have grown the array during the last picture;
  // this brings it back to the requested size.
  if (state->segment_capacity != std::max(segment_count, 1)) {
    allocate(state->segments, static_cast<std::size_t>(std::max(segment_count, 1)), "ercReset: errorVar->segments");
    state->segment_capacity = static_cast<int>(state->segments.size());
  }
  std::fill(state->segments.begin(), state->segments.end(), ConcealmentSegment{});
  state->segment_index = state->segment_lost = state->lost_segments = 0;
}

void ercRelease(ConcealmentState* state) {
  // Only the run's own state is destroyed, and errorVar is cleared so that it does not dangle. Any
  // other state just has its arrays emptied and stays with its owner. The object list goes in
  // either case, even for a null state.
  if (state && state == concealment.state.get()) {
    concealment.state.reset();
    concealment.errorVar = nullptr;
  } else if (state) {
    state->segments.clear();
    state->yCondition.clear();
    state->prevFrameYCondition.clear();
    state->uCondition.clear();
    state->vCondition.clear();
    state->mb_total = state->segment_capacity = 0;
  }
  concealment.erc_object_list.clear();
  concealment.erc_object_list.shrink_to_fit();
}

void ercSetEnabled(ConcealmentState* state, int value) {
  if (state) state->enabled = value;
}

void ercBeginSegment(int first_mb, int segment, int start_bit, ConcealmentState* state) {
  if (!active(state)) return;
  // Allows the new segment to be counted as lost once; see ercMarkSegmentLost.
  state->segment_lost = 0;
  const int slot = segment_slot(state, segment, true);
  if (slot < 0) return;
  ConcealmentSegment& s = state->segments[static_cast<std::size_t>(slot)];
  s = ConcealmentSegment{};
  s.start_bit_pos = start_bit;
  s.first_mb = first_mb;
  s.open = true;
  // A previous segment still open ends where this one starts.
  if (slot > 0) {
    ConcealmentSegment& previous = state->segments[static_cast<std::size_t>(slot - 1)];
    if (previous.open) {
      previous.end_bit_pos = start_bit;
      // If the previous segment began at 0 and this one begins at 22, the previous one closes with
      // last_mb 21. segment_index does not move here; only ercEndSegment advances it.
      previous.last_mb = first_mb - 1;
      previous.open = false;
      previous.closed = true;
    }
  }
}

void ercEndSegment(int last_mb, int segment, int end_bit, ConcealmentState* state) {
  if (!active(state)) return;
  // A segment beyond the limit shares the last slot (see segment_limit).
  const int slot = segment_slot(state, segment, false);
  if (slot >= 0) {
    ConcealmentSegment& s = state->segments[static_cast<std::size_t>(slot)];
    s.end_bit_pos = end_bit;
    s.last_mb = last_mb;
    s.open = false;
    s.closed = true;
  }
  // Advances even when an explicit segment number was given or no slot was found. Marking after
  // this call still reaches the closed segment, because it searches by macroblock and not by
  // index.
  ++state->segment_index;
}

void ercMarkSegmentLost(int mb, int width, ConcealmentState* state) {
  if (!active(state)) return;
  // Repeated calls for one segment raise lost_segments once; segment_lost stays set until the next
  // ercBeginSegment or ercReset.
  if (state->segment_lost == 0) {
    state->segment_lost = 1;
    ++state->lost_segments;
  }
  mark_segment(state, mb, width, ConditionLost);
}

void ercMarkSegmentReceived(int mb, int width, ConcealmentState* state) {
  if (!active(state)) return;
  mark_segment(state, mb, width, ConditionReceived);
}

void ercMarkMacroblockConcealed(int mb, int component, int width, ConcealmentState* state) {
  if (!active(state)) return;
  set_conditions(state, mb, component, width, ConditionConcealed);
}

// ---- element concealment ------------------------------------------------------

namespace {

constexpr int kElementTypes = h26l::kDecoderElementTypes;

constexpr const char* kElementTypeNames[kElementTypes] = {
    "SE_HEADER",       "SE_PTYPE",       "SE_MBTYPE",       "SE_REFFRAME",     "SE_INTRAPREDMODE",
    "SE_MVD",          "SE_CBP_INTRA",   "SE_LUM_DC_INTRA", "SE_CHR_DC_INTRA", "SE_LUM_AC_INTRA",
    "SE_CHR_AC_INTRA", "SE_CBP_INTER",   "SE_LUM_DC_INTER", "SE_CHR_DC_INTER", "SE_LUM_AC_INTER",
    "SE_CHR_AC_INTER", "SE_DELTA_QUANT", "SE_BFRAME",       "SE_EOS",
};

// Both ends are included. The ranges used below rely on the numeric order of the element types, so
// reordering them would change which types are flagged together.
void flag_range(int first, int last) {
  for (int t = first; t <= last; ++t) concealment.ElementConcealmentFlags[t] = 1;
}

void flag_inter_residual() { flag_range(h26l::SE_CBP_INTER, h26l::SE_CHR_AC_INTER); }

}  // namespace

const char* element_type_name(int se_type) {
  return se_type >= 0 && se_type < kElementTypes ? kElementTypeNames[se_type] : "unknown element";
}

void SetElementConcealment(int se_type) {
  using namespace h26l;
  int* flags = concealment.ElementConcealmentFlags;
  if (se_type < 0 || se_type >= kElementTypes) return;
  // These two types set a one-shot mark instead of a lasting flag: GetConcealedElement clears it
  // on the next read of the type.
  if (se_type == SE_BFRAME || se_type == SE_EOS) {
    std::printf("Error concealment on element %s\n", element_type_name(se_type));
    concealment.substitute_next[se_type] = true;
    return;
  }
  // Tested before the switch sets the flag, so a type that is already flagged, directly or through
  // another type, prints nothing.
  if (flags[se_type] == 0) std::printf("Error concealment on element %s\n", element_type_name(se_type));
  switch (se_type) {
    case SE_HEADER:
    case SE_PTYPE:
      // SE_HEADER flags itself, SE_PTYPE and SE_MBTYPE; SE_PTYPE flags only the last two of these.
      flag_range(se_type, SE_MBTYPE);
      flags[SE_REFFRAME] = flags[SE_MVD] = 1;
      flag_inter_residual();
      break;
    case SE_MBTYPE:
    case SE_REFFRAME:
    case SE_MVD:
      flags[se_type] = 1;
      // The dependence runs one way: a lost SE_MBTYPE takes SE_REFFRAME and SE_MVD with it, a lost
      // SE_REFFRAME takes SE_MVD, and a lost SE_MVD takes neither. All three take the inter
      // residual types.
      if (se_type == SE_MBTYPE) flags[SE_REFFRAME] = 1;
      flags[SE_MVD] = 1;
      flag_inter_residual();
      break;
    case SE_INTRAPREDMODE:
      flags[SE_INTRAPREDMODE] = 1;
      flag_range(SE_CBP_INTRA, SE_CHR_AC_INTRA);
      break;
    case SE_DELTA_QUANT:
      flags[SE_DELTA_QUANT] = 1;
      break;
    default:
      // The residual types: the type and those after it in its group.
      flag_range(se_type, se_type <= SE_CHR_AC_INTRA ? SE_CHR_AC_INTRA : SE_CHR_AC_INTER);
      break;
  }
}

void ResetElementConcealment() {
  std::fill(std::begin(concealment.ElementConcealmentFlags), std::end(concealment.ElementConcealmentFlags), 0);
  std::fill(std::begin(concealment.substitute_next), std::end(concealment.substitute_next), false);
}

int GetConcealedElement(SyntaxElement* se) {
  using namespace h26l;
  const int type = se->se_type;
  // A return of 0 leaves se untouched, so the caller can tell that no codeword was substituted.
  if (type < 0 || type >= kElementTypes) return 0;
  if (concealment.ElementConcealmentFlags[type] == 0 && !concealment.substitute_next[type]) return 0;
  concealment.substitute_next[type] = false;
  std::printf("TRACE: get concealed element for %s!!!\n", element_type_name(type));
  if (type == SE_HEADER) {
    se->bit_len = 31;  // the picture start code
  } else if (type == SE_CBP_INTRA) {
    se->bit_len = 5;  // code number 3: intra CBP 0
  } else {
    se->bit_len = 1;  // code number 0
  }
  // With info 0 the length alone fixes the code number, 2^(bit_len / 2) - 1 with the half rounded
  // down: 5 bits give 2^2 - 1 = 3, and 1 bit gives 2^0 - 1 = 0.
  se->info = 0;
  return 1;
}

}  // namespace dec
