// Concealment of lost slices and macroblocks: the per-picture bookkeeping of
// received and lost segments, the per-8x8-block prediction record of decoded
// macroblocks, the view of the current picture that concealment writes, and
// the element-level concealment flags.
#pragma once

#include <cstdint>
#include <vector>

#include "decoder/global.h"

namespace dec {

struct ConcealmentState;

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

// The planes of the current picture, each one contiguous block.
struct ConcealmentFrame {
  byte* y_plane = nullptr;
  byte* u_plane = nullptr;
  byte* v_plane = nullptr;
};

// The concealment records of the run: created at the first picture
// (ercInit), released at the end of the run (ercRelease).
struct ConcealmentRecords {
  ConcealmentState* errorVar = nullptr;
  std::vector<ConcealmentObject> erc_object_list;  // four per macroblock
  // |x| + |y| of the vectors the picture's decoded macroblocks recorded, per
  // covered macroblock once the picture's slices are read.
  int mv_sum_per_mb = 0;

  // ercRelease, and the records start afresh.
  void reset();
};
extern ConcealmentRecords concealment;

void ercInit(int width, int height, int enabled);
void ercReset(ConcealmentState* state, int mb_count, int segment_count);
void ercRelease(ConcealmentState* state);
// A negative segment means the current one.
void ercBeginSegment(int first_mb, int segment, int start_bit, ConcealmentState* state);
void ercEndSegment(int last_mb, int segment, int end_bit, ConcealmentState* state);
void ercMarkSegmentLost(int mb, int width, ConcealmentState* state);
void ercMarkSegmentReceived(int mb, int width, ConcealmentState* state);
// Hands the image state to the picture concealment.
void ercSetImageState(ImageState* img);
int ercConcealIntraFrame(ConcealmentFrame* frame, int width, int height, ConcealmentState* state);
int ercConcealInterFrame(ConcealmentFrame* frame, ConcealmentObject* objects, int width, int height,
                         ConcealmentState* state);

// Flags an element type that could not be read (and the types depending on it).
void SetElementConcealment(int se_type);
void ResetElementConcealment();
// Gives an element of a flagged type its substitute codeword: 1 then, else 0.
int GetConcealedElement(SyntaxElement* se);

}  // namespace dec
