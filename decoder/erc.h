// Concealment of lost slices and macroblocks: the per-picture bookkeeping of
// received and lost segments, the per-8x8-block prediction record of decoded
// macroblocks, the view of the current picture that concealment writes, the
// element-level concealment flags, and the two picture concealments that
// decode_picture runs on a picture with lost segments (erc_picture.cpp).
//
// Every operation that takes the state does nothing (and returns 0) when the
// state is missing or disabled. Macroblock and segment numbers reach these
// functions from the bitstream: every one is bounded against the arrays.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "decoder/global.h"

namespace dec {

// The condition of a luma 8x8 block or a chroma block. Empty and Lost mark
// a block to conceal; Concealed and Received make it a usable neighbour.
enum Condition : int {
  ConditionEmpty = 0,
  ConditionLost = 1,
  ConditionConcealed = 2,
  ConditionReceived = 3,
};

// One slice (or lost span) of the picture. A segment is open from
// ercBeginSegment until ercEndSegment (or the next ercBeginSegment) closes
// it; only closed segments have an extent that marking can walk.
struct ConcealmentSegment {
  int first_mb = 0;
  int last_mb = 0;
  int start_bit_pos = 0;
  int end_bit_pos = 0;
  int corrupted = 0;  // 1 lost, 0 received
  bool open = false;
  bool closed = false;
};

struct ConcealmentState {
  int mb_total = 0;  // macroblocks the condition arrays were allocated for
  int segment_capacity = 0;
  std::vector<int> yCondition;  // 4 per macroblock, raster order of the 8x8 blocks
  std::vector<int> uCondition;  // 1 per macroblock
  std::vector<int> vCondition;
  std::vector<ConcealmentSegment> segments;
  int segment_index = 0;  // the segment being filled
  std::vector<int> prevFrameYCondition;
  int segment_lost = 0;  // the current segment has been counted as lost
  int lost_segments = 0;
  int enabled = 1;
};

// How an 8x8 region was predicted.
enum RegionKind : std::uint8_t {
  RegionCopy = 0,
  RegionInter = 1,
  RegionIntra = 2,
  RegionCopy8x8 = 4,
  RegionInter8x8 = 5,
  RegionIntra8x8 = 6,
};

// Four per macroblock (entries 4n .. 4n+3, upper-left, upper-right,
// lower-left, lower-right 8x8 block).
struct ConcealmentObject {
  std::uint8_t region_kind = 0;
  int x = 0;
  int y = 0;
  int region_mv[3] = {};  // vector x, y and reference slot
};

// The planes of the current picture, each one contiguous block: luma
// width x height, chroma width/2 x height/2.
struct ConcealmentFrame {
  byte* y_plane = nullptr;
  byte* u_plane = nullptr;
  byte* v_plane = nullptr;
};

// The concealment records of the run: created at the first picture
// (ercInit), released at the end of the run (ercRelease).
struct ConcealmentRecords {
  std::unique_ptr<ConcealmentState> state;         // the run's state, opened by ercInit
  ConcealmentState* errorVar = nullptr;            // the state the operations are given: `state`
  std::vector<ConcealmentObject> erc_object_list;  // four per macroblock
  // |x| + |y| of the vectors the picture's decoded macroblocks recorded (any
  // int each, hence 64 bits), per covered macroblock once the picture's
  // slices are read.
  std::int64_t mv_sum_per_mb = 0;
  // The image state handed to the picture concealment (ercSetImageState).
  const ImageState* img = nullptr;
  // Per element type: later elements of the type in the slice read as the
  // substitute (ElementConcealmentFlags). Per type that nothing depends on
  // ("SE_BFRAME", "SE_EOS"): the next element of the type alone reads as
  // code number 0.
  int ElementConcealmentFlags[h26l::kDecoderElementTypes] = {};
  bool substitute_next[h26l::kDecoderElementTypes] = {};

  // The records start afresh (the state and the arrays are freed).
  void reset() { *this = ConcealmentRecords{}; }
};
extern ConcealmentRecords concealment;

// Allocates erc_object_list for the picture size and opens errorVar.
void ercInit(int width, int height, int enabled);
std::unique_ptr<ConcealmentState> ercOpen();
// Prepares the state for a new picture of mb_count macroblocks with room for
// segment_count segments.
void ercReset(ConcealmentState* state, int mb_count, int segment_count);
// Frees the state (errorVar when it is that one) and erc_object_list.
void ercRelease(ConcealmentState* state);
void ercSetEnabled(ConcealmentState* state, int value);

// A negative segment means the current one (segment_index).
void ercBeginSegment(int first_mb, int segment, int start_bit, ConcealmentState* state);
void ercEndSegment(int last_mb, int segment, int end_bit, ConcealmentState* state);
void ercMarkSegmentLost(int mb, int width, ConcealmentState* state);
void ercMarkSegmentReceived(int mb, int width, ConcealmentState* state);
// Component 0 luma, 1 U, 2 V, negative all three.
void ercMarkMacroblockConcealed(int mb, int component, int width, ConcealmentState* state);

// The index in yCondition of the upper-left 8x8 block of macroblock mb.
int erc_luma_block_index(int mb, int width);

// Hands the image state to the picture concealment.
void ercSetImageState(ImageState* img);
// Conceal the lost macroblocks of an I picture by spatial interpolation, of
// any other picture by the co-located samples or a borrowed vector. Both do
// nothing in a picture without lost segments; 1, or 0 without a state.
int ercConcealIntraFrame(ConcealmentFrame* frame, int width, int height, ConcealmentState* state);
int ercConcealInterFrame(ConcealmentFrame* frame, ConcealmentObject* objects, int width, int height,
                         ConcealmentState* state);

// Element concealment of a slice: an element type flagged lost, and those
// that depend on it, read as a substitute codeword until the slice ends.
void SetElementConcealment(int se_type);
void ResetElementConcealment();
// Substitutes the codeword of a flagged element: 1 then, else 0.
int GetConcealedElement(SyntaxElement* se);
// The name of an element type ("SE_HEADER" .. "SE_EOS").
const char* element_type_name(int se_type);

}  // namespace dec
