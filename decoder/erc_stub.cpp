// Stand-in for concealment until it is built (the concealment tasks replace
// this file): only the per-block prediction records exist; nothing is
// concealed, so lost macroblocks keep the samples the picture holds.
#include "decoder/erc.h"

#include "common/error.h"

namespace dec {

ConcealmentRecords concealment;

void ConcealmentRecords::reset() {
  ercRelease(errorVar);
  errorVar = nullptr;
  mv_sum_per_mb = 0;
}

void ercInit(int width, int height, int) {
  try {
    concealment.erc_object_list.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) / 64,
                                       ConcealmentObject{});
  } catch (const std::bad_alloc&) {
    h26l::out_of_memory_exit("ercInit: erc_object_list");
  }
}

void ercReset(ConcealmentState*, int, int) {}
void ercRelease(ConcealmentState*) {
  concealment.erc_object_list.clear();
  concealment.erc_object_list.shrink_to_fit();
}
void ercBeginSegment(int, int, int, ConcealmentState*) {}
void ercEndSegment(int, int, int, ConcealmentState*) {}
void ercMarkSegmentLost(int, int, ConcealmentState*) {}
void ercMarkSegmentReceived(int, int, ConcealmentState*) {}
void ercSetImageState(ImageState*) {}
int ercConcealIntraFrame(ConcealmentFrame*, int, int, ConcealmentState*) { return 0; }
int ercConcealInterFrame(ConcealmentFrame*, ConcealmentObject*, int, int, ConcealmentState*) { return 0; }
void SetElementConcealment(int) {}
void ResetElementConcealment() {}
int GetConcealedElement(SyntaxElement*) { return 0; }

}  // namespace dec
