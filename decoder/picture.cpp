/*
 * Decodes one picture per call of decode_picture, which reads slices until the picture is known to
 * be over, takes each through decode_slice, marks what no slice brought as lost and has it
 * concealed. Only the completed picture is measured, printed, stored as a reference and sent to
 * the output. State that outlives a call sits in sequence, buffers and concealment, so the
 * counters there may change only after their last use for the current picture. B pictures are
 * written at once and the others held back until the next non-B picture begins, which puts the
 * output in display order.
 */
#include "decoder/picture.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <sys/types.h>

#include "common/error.h"
#include "decoder/bitstream.h"
#include "decoder/cabac.h"
#include "decoder/config.h"
#include "decoder/deblock.h"
#include "decoder/erc.h"
#include "decoder/image.h"
#include "decoder/macroblock.h"
#include "decoder/macroblock_b.h"
#include "decoder/reconstruct.h"
#include "decoder/scan_hooks.h"

namespace dec {

namespace {

// The formats differ only in the type label and take the same arguments in the same order, so the
// one printf in decode_picture serves them all.
const char* picture_line_format(PictureType pic_type) {
  switch (pic_type) {
    case kPicI:
      return "%3d(I)  %3d %5d %7.4f %7.4f %7.4f %5d\n";
    case kPicP:
    case kPicPMulti:
      return "%3d(P)  %3d %5d %7.4f %7.4f %7.4f %5d\n";
    case kPicSP:
    case kPicSPMulti:
      return "%3d(SP) %3d %5d %7.4f %7.4f %7.4f %5d\n";
    default:
      return "%3d(B)  %3d %5d %7.4f %7.4f %7.4f %5d\n";
  }
}

void write_planes(std::FILE* output, const Array2D<byte>& luma, const Array3D<byte>& chroma) {
  std::fwrite(luma.data(), 1, luma.size(), output);
  std::fwrite(chroma[0].data(), 1, chroma[0].size(), output);
  std::fwrite(chroma[1].data(), 1, chroma[1].size(), output);
  std::fflush(output);
}

// The sum of the squared differences (the square table's values, d * d),
// in runs short enough for 32-bit sums so that the loop vectorises.
std::int64_t plane_sse(const Array2D<byte>& decoded, const Array2D<byte>& reference) {
  std::int64_t sse = 0;
  const byte* a = decoded.data();
  const byte* b = reference.data();
  // A full run sums to at most 1,065,369,600; each run's sum is then added to the 64-bit total.
  constexpr std::size_t kRun = 16384;  // 16384 * 255 * 255 < 2^31
  for (std::size_t start = 0, n = decoded.size(); start < n; start += kRun) {
    const std::size_t end = std::min(n, start + kRun);
    std::int32_t run = 0;
    for (std::size_t i = start; i < end; ++i) {
      const int d = a[i] - b[i];
      run += d * d;
    }
    sse += run;
  }
  return sse;
}

// False on a short read, which is how compute_snr learns that the reference file has ended.
bool read_plane(std::FILE* file, Array2D<byte>& plane) {
  return std::fread(plane.data(), 1, plane.size(), file) == plane.size();
}

// |v| of a vector component, which may be any int.
std::int64_t vector_magnitude(int v) { return v < 0 ? -static_cast<std::int64_t>(v) : v; }

// Mean over the four 4x4 vectors of an 8x8 block, per component (truncating).
void mean_vector(const Array3D<int>& mv, int x, int y, int out[2]) {
  for (int c = 0; c < 2; ++c) {
    // In 64 bits: the vectors may be any int.
    const std::int64_t sum =
        std::int64_t{mv[x + 4][y][c]} + mv[x + 5][y][c] + mv[x + 4][y + 1][c] + mv[x + 5][y + 1][c];
    // Division truncates toward zero, so the rounding is not symmetric: a sum of 6 gives 8 / 4 =
    // 2, a sum of -6 gives -4 / 4 = -1.
    out[c] = static_cast<int>((sum + 2) / 4);
  }
}

// "\n*********** Pic: %i (I/P) MB: %i Slice: %i Type %d **********\n" with
// tr, the macroblock, the slice and the picture type, formatted by hand: it
// opens every macroblock's part of the trace.
void trace_macroblock_start(const ImageState* img) {
  // The fixed text takes 55 characters and each of the four numbers at most 11, 99 in all. A
  // longer text must still fit, as nothing checks the end of the buffer.
  char line[160];
  char* p = line;
  auto text = [&p](std::string_view s) { p = std::copy(s.begin(), s.end(), p); };
  auto number = [&p](int v) { p = std::to_chars(p, p + 12, v).ptr; };
  text("\n*********** Pic: ");
  number(img->tr);
  text(" (I/P) MB: ");
  number(img->current_mb_nr);
  text(" Slice: ");
  number(img->slice_index);
  text(" Type ");
  number(img->pic_type);
  text(" **********\n");
  // The unlocked write skips the stream's lock, so no other thread may use the trace file at the
  // same time.
  fwrite_unlocked(line, 1, static_cast<std::size_t>(p - line), files.trace_fp.get());
}

// Marks macroblocks first .. last of the picture as one lost segment.
void mark_lost_span(ImageState* img, int first, int last, int& covered_mb_count) {
  ercBeginSegment(first, first == 0 ? 0 : -1, 0, concealment.errorVar);
  ercEndSegment(last, -1, 0, concealment.errorVar);
  ercMarkSegmentLost(first, img->width, concealment.errorVar);
  // Both ends are included: first 10 and last 19 add 10. Slices may overlap, so the count is
  // capped at the size of the picture.
  covered_mb_count = std::min(covered_mb_count + last - first + 1, img->mb_count);
}

}  // namespace

SequenceState sequence;

namespace {

// Calls f(field of the image state or slice, its value here) for every value
// of SliceHeaderValues: the one list of what a slice's headers set.
template <class Image, class Values, class F>
void for_each_header_value(Image* img, Values& v, F&& f) {
  // pic_type, slice_index and qp exist both in the image state and in the slice, and both copies
  // are listed. A header value missing here would leak from the next picture's first slice into
  // the picture still being finished.
  auto& s = *img->currSlice;
  f(img->tr, v.tr);
  f(img->qp, v.qp);
  f(img->qp_sp, v.qp_sp);
  f(img->mv_resolution, v.mv_resolution);
  f(img->slice_index, v.slice_index);
  f(img->pic_type, v.pic_type);
  f(s.pic_type, v.slice_pic_type);
  f(s.ei_flag, v.ei_flag);
  f(s.pic_id, v.pic_id);
  f(s.slice_index, v.slice_slice_index);
  f(s.qp, v.slice_qp);
  f(s.first_mb, v.first_mb);
  f(s.next_start, v.next_start);
  f(s.next_lost, v.next_lost);
  f(s.last_mb_nr, v.last_mb_nr);
}

}  // namespace

SliceHeaderValues SliceHeaderValues::of(const ImageState* img) {
  SliceHeaderValues v;
  for_each_header_value(img, v, [](const auto& field, auto& value) { value = field; });
  return v;
}

// Puts back only the header values. The slice's coded data are not among them, so no other slice
// may be read between taking the values and applying them.
void SliceHeaderValues::apply_to(ImageState* img) const {
  for_each_header_value(img, *this, [](auto& field, const auto& value) { field = value; });
}

int read_next_slice(ImageState* img, InputSettings* inp) { return img->currSlice->read_slice(img, inp); }

// Returns 1 when the stream ends before this call has begun a picture, else 2 after one complete
// picture. The end of a picture shows either in next_start or only when the next picture's first
// header has been read; in the second case that slice waits for the next call.
int decode_picture(ImageState* img, InputSettings* inp, SnrStats* snr) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  Slice* slice = img->currSlice.get();
  // The last picture may have left an end value here, which would keep the loop from running at
  // all.
  slice->next_start = kNextUnknown;
  int covered_mb_count = 0;
  // Whether this call has begun its picture, and how far its slices reached.
  bool begun = false;
  int reached_mb = 0;
  SliceHeaderValues picture_values;

  while (slice->next_start != kEndOfStream && slice->next_start != kNewPicture) {
    // A waiting slice is the first of its picture, so for it r keeps this value and init_picture
    // runs below.
    int r = kNewPicture;
    if (sequence.slice_waiting) {
      // Read by the previous call, which finished its picture first.
      sequence.waiting_slice.apply_to(img);
      sequence.slice_waiting = false;
    } else {
      // Reading a header overwrites these fields, so they are saved first. If the slice turns out
      // to begin another picture, the saved values let concealment, SNR and the printed line still
      // see the picture they belong to.
      if (begun) picture_values = SliceHeaderValues::of(img);
      select_slice_readers(img, inp);
      r = read_next_slice(img, inp);
      if (r == kEndOfStream) {
        if (!begun) return 1;
        break;  // the stream ends inside the picture: it is finished as it stands
      }
      if (begun && r == kNewPicture) {
        // The slice begins the next picture: it waits while this one is finished.
        sequence.waiting_slice = SliceHeaderValues::of(img);
        sequence.slice_waiting = true;
        picture_values.apply_to(img);
        break;
      }
      // Every call decodes a picture of its own: a slice that would continue
      // the picture already finished begins a new one.
      if (!begun) r = kNewPicture;
    }

    read_slice_scan_signal(img, inp);
    // The adaptive contexts start afresh with every slice, so a slice can be decoded even when the
    // one before it was lost.
    if (inp->SymbolMode == 1) {
      reset_contexts_MotionInfo(img, slice->motion_contexts.get());
      reset_contexts_TextureInfo(img, slice->texture_contexts.get());
    }
    if (r == kNewPicture) {
      // Must come first: the size check, the clamps and the lost spans below all use the mb_count
      // set there.
      init_picture(img, inp);
      // Once, at the first picture (and again should the picture size change).
      if (concealment.erc_object_list.size() != 4 * static_cast<std::size_t>(img->mb_count))
        ercInit(img->width, img->height, 1);
      ercReset(concealment.errorVar, img->mb_count, 396);
      // record_mb_for_concealment adds to this through all slices of the picture; after the loop
      // it is divided into a mean per macroblock.
      concealment.mv_sum_per_mb = 0;
      begun = true;
      reached_mb = 0;
    }
    // The slice readers check the first macroblock; decoding never starts
    // outside the picture whatever they let through.
    const int first_mb = slice->first_mb = std::clamp(slice->first_mb, 0, img->mb_count - 1);
    if (slice->ei_flag == 0) {
      // Macroblocks that no slice brought before this one are lost.
      if (first_mb > reached_mb) mark_lost_span(img, reached_mb, first_mb - 1, covered_mb_count);
      ercBeginSegment(first_mb, first_mb == 0 ? 0 : -1, 0, concealment.errorVar);
      decode_slice(img, inp);
      ercEndSegment(img->current_mb_nr - 1, -1, 0, concealment.errorVar);
      // decode_slice leaves current_mb_nr one past the last decoded macroblock, or on a malformed
      // one. A slice from 22 that is malformed at 30 has 22 to 29 received, 8 macroblocks; one
      // malformed at its first macroblock has none, and the next lost span starts there.
      if (img->current_mb_nr > first_mb) {
        ercMarkSegmentReceived(first_mb, img->width, concealment.errorVar);
        covered_mb_count += img->current_mb_nr - first_mb;
      }
    } else {
      // A slice with ei_flag set is not parsed, only marked lost. The lower bound keeps the span
      // from being empty: first_mb 40 with last_mb_nr 30 loses macroblock 40 alone.
      const int last_mb = std::clamp(slice->last_mb_nr, first_mb, img->mb_count - 1);
      mark_lost_span(img, first_mb, last_mb, covered_mb_count);
      img->current_mb_nr = last_mb + 1;
    }
    // A slice may start before the point already reached, so the mark must not move back.
    reached_mb = std::max(reached_mb, img->current_mb_nr);
    // With the next slice lost and macroblocks still to come, the picture is not over, whatever
    // next_start was set to.
    if (slice->next_lost && img->current_mb_nr != img->mb_count) slice->next_start = kSamePicture;
    img->slice_index += 1;
  }
  // A picture cut short (by a damaged slice, a new picture or the end of the
  // stream) is concealed to its end.
  if (reached_mb < img->mb_count) mark_lost_span(img, reached_mb, img->mb_count - 1, covered_mb_count);

  ConcealmentFrame frame{buffers.recon_luma.data(), buffers.recon_chroma[0].data(), buffers.recon_chroma[1].data()};
  // Lost macroblocks count in the divisor although they add no vectors to the sum.
  if (covered_mb_count != 0) concealment.mv_sum_per_mb /= covered_mb_count;
  ercSetImageState(img);
  if (img->pic_type == kPicI)
    ercConcealIntraFrame(&frame, img->width, img->height, concealment.errorVar);
  else
    ercConcealInterFrame(&frame, concealment.erc_object_list.data(), img->width, img->height, concealment.errorVar);

  // A first picture that is not a B picture is stored twice, here and again below once pic_number
  // has grown. With pic_number 0 and five slots it fills slots 0 and 1.
  if (sequence.completed_pictures == 0) store_reference_picture(img);
  if (files.reference_fp && !compute_snr(snr, img, files.reference_fp.get())) {
    std::printf("Reference file %s ends before frame %d; SNR values are not available from here on\n",
                inp->reference_file, sequence.ref_frame_number);
    files.reference_fp.reset();
    snr->cur_y = snr->cur_u = snr->cur_v = 0;
  }

  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  const int picture_ms = static_cast<int>(elapsed);
  sequence.total_time_ms += picture_ms;
  std::printf(picture_line_format(img->pic_type), sequence.ref_frame_number, img->tr, img->qp,
              static_cast<double>(snr->cur_y), static_cast<double>(snr->cur_u), static_cast<double>(snr->cur_v),
              picture_ms);
  std::fflush(stdout);

  // Decoding I0 P3 B1 B2 P6 writes I0 when P3 begins, then B1 and B2 as they are finished, then P3
  // when P6 begins.
  if (is_b_picture(img->pic_type))
    WriteDecodedPicture(img, files.output_fp.get());
  else
    HoldDecodedPicture(img);

  if (img->pic_type == kPicI) img->pic_type = kPicP;
  if (is_b_picture(img->pic_type))
    ++sequence.b_picture_count;
  else
    ++img->pic_number;
  // pic_number has grown by now, so the picture goes to the slot B pictures take as backward
  // reference, and their forward reference 0 is the slot before it. With pic_number 7 and five
  // slots these are slots 2 and 1.
  store_reference_if_not_b(img, inp);
  ++sequence.completed_pictures;
  img->current_mb_nr = 0;
  return 2;
}

// Runs at the first slice of each picture, after its header has been read and before any
// macroblock is decoded. The reconstruction buffers still hold the previous picture here, which
// filling the gap relies on.
void init_picture(ImageState* img, InputSettings* inp) {
  img->current_mb_nr = 0;
  img->slice_index = 0;
  img->mb_row = img->mb_col = img->blk_row = img->pel_row = img->pel_col = 0;
  img->chroma_row = img->blk_col = img->chroma_col = 0;

  // Pictures missing from a plain file are replaced by the last decoded one.
  // The gap counts once, at the picture whose "PHRefPicID" changed, and only
  // once there are buffers (and a picture) to repeat.
  if (inp->file_format == 0 && buffers.allocated && img->ref_pic_id_changed && img->prev_ref_pic_id >= 0) {
    // The picture numbers wrap at 16: from 14 to 1 gives -13 + 16 = 3, so two pictures are missing
    // and the loop stores two copies.
    int n = img->ref_pic_id - img->prev_ref_pic_id;
    if (n < 0) n += 16;
    for (int i = 1; i < n; ++i) {
      ++img->pic_number;
      store_reference_picture(img);
    }
  }

  if (sequence.completed_pictures == 0) {
    sequence.prev_p_tr = img->tr & 0xFF;
  } else if (!is_b_picture(img->pic_type)) {
    // Shifts from the far end so that no entry is overwritten before it is copied. With times {12,
    // 9, 6}, prev_p_tr 15 and a new tr of 18, the list becomes {15, 12, 9} and prev_p_tr 18. B
    // pictures leave both alone and scale their direct vectors by them.
    for (int i = img->ref_slot_count - 1; i >= 1; --i)
      buffers.last_P_no[static_cast<std::size_t>(i)] = buffers.last_P_no[static_cast<std::size_t>(i - 1)];
    buffers.last_P_no[0] = sequence.prev_p_tr;
    sequence.prev_p_tr = img->tr & 0xFF;
    // The B pictures shown before the held picture have all been written by now, and
    // HoldDecodedPicture will overwrite it when this picture is finished.
    WriteHeldPicture(img, files.output_fp.get());
  }

  if (img->pic_type > kMaxPicType) {
    SetElementConcealment(h26l::SE_PTYPE);
    img->pic_type = kPicP;
  }

  // A macroblock covers 16x16 = 256 luma samples: 176x144 gives 99.
  img->mb_count = img->width * img->height / 256;
  if (!buffers.allocated) get_mem4global_buffers(inp, img);

  // The map is shifted by one in both directions, so index 0 is the border above and to the left
  // of the picture, and -1 marks blocks there as unavailable.
  for (int x = 1; x <= img->width / 4 + 1; ++x) img->intra_mode_map[x][0] = -1;
  for (int y = 1; y <= img->height / 4 + 1; ++y) img->intra_mode_map[0][y] = -1;
  if (img->constrained_intra) std::fill(img->intra_mb.begin(), img->intra_mb.end(), 1);
  // Slice indices start at 0, so -1 matches no slice and the last picture's records cannot pass
  // for neighbours. BeginMacroblock puts in the real index.
  for (MacroblockData& mb : img->mb_data) mb.slice_index = -1;
}

void decode_slice(ImageState* img, InputSettings* inp) {
  img->current_mb_nr = img->currSlice->first_mb;
  // A skip run left unfinished by the previous slice must not carry over into this one.
  img->skip_run = -1;
  ResetElementConcealment();
  for (;;) {
    if (files.trace_fp) trace_macroblock_start(img);
    BeginMacroblock(img);
    switch (ReadMacroblock(img, inp)) {
      case kMbMalformed:
        // The rest of the slice cannot be parsed: decoding stops at this
        // macroblock, and decode_picture leaves what follows to concealment.
        EndSliceAtMalformedMacroblock(img);
        ResetElementConcealment();
        return;
      case kMbSkipped:
        DecodeSkippedMacroblock(img, inp);
        break;
      case kMbCoded:
        ReconstructMacroblock(img);
        break;
      default:
        ReconstructMacroblockB(img);
        break;
    }
    // Recording and deblocking both work on current_mb_nr, so they must come before EndMacroblock
    // moves it on.
    record_mb_for_concealment(img, inp);
    deblock_mb(img);
    if (EndMacroblock(img, inp)) break;
  }
  ResetElementConcealment();
}

// Describes the macroblock to concealment as four 8x8 objects, each with a kind, a vector and the
// slot of the picture it points into. Intra and copy macroblocks return early with zero vectors
// and add nothing to the vector sum.
void record_mb_for_concealment(ImageState* img, InputSettings*) {
  const MacroblockData& mb = img->mb_data[static_cast<std::size_t>(img->current_mb_nr)];
  ConcealmentObject* objects = &concealment.erc_object_list[4 * static_cast<std::size_t>(img->current_mb_nr)];

  auto set_all = [&](std::uint8_t kind, int slot) {
    for (int i = 0; i < 4; ++i) {
      objects[i].region_kind = kind;
      objects[i].region_mv[0] = objects[i].region_mv[1] = 0;
      objects[i].region_mv[2] = slot;
    }
  };
  if (mb.intra_kind == 2) return set_all(RegionIntra, mb.ref_slot);
  if (mb.intra_kind == 1) return set_all(RegionIntra8x8, mb.ref_slot);

  enum class VectorSource { UpperLeft, Mean };
  const Array3D<int>* vectors = &img->block_mv;
  // P types 1 to 4 have blocks of at least 8x8 (BlockSizeTable), so one 4x4 vector stands for the
  // whole object. Types 5 to 7 split the 8x8 block, so its four vectors are averaged.
  VectorSource source = VectorSource::UpperLeft;
  std::uint8_t kind = RegionInter8x8;
  int slot = mb.ref_slot;
  if (!is_b_picture(img->pic_type)) {
    if (mb.mb_type == 0) return set_all(RegionCopy, mb.ref_slot);
    if (mb.mb_type == 1)
      kind = RegionInter;
    else if (mb.mb_type >= 5 && mb.mb_type <= 7)
      source = VectorSource::Mean;
    else if (mb.mb_type > 7)
      h26l::error_exitf(200, "INTER MB mode %i is not supported\n", mb.mb_type);
  } else {
    source = VectorSource::Mean;
    switch (img->imod) {
      case kForward:
      case kBidirect:
        vectors = &img->fwd_mv;
        // The slot before ref_slot in the ring. Adding the count first keeps the value from going
        // negative: slot 0 of five gives 4 % 5 = 4.
        slot = (mb.ref_slot + img->ref_slot_count - 1) % img->ref_slot_count;
        break;
      case kBackward:
        vectors = &img->bwd_mv;
        slot = img->ref_slot;
        break;
      case kDirect:
        vectors = &img->direct_bwd_mv;
        slot = img->ref_slot;
        break;
      default:
        h26l::error_exitf(200, "B-frame img->imod %i is not supported\n", img->imod);
    }
  }
  for (int i = 0; i < 4; ++i) {
    // The object's upper left 4x4 block in picture coordinates: in macroblock column 3, objects 1
    // and 3 start at x = 14. The vector arrays are read at x + 4 because their columns are shifted
    // by four.
    const int x = 4 * img->mb_col + 2 * (i % 2);
    const int y = 4 * img->mb_row + 2 * (i / 2);
    int v[2];
    if (source == VectorSource::Mean) {
      mean_vector(*vectors, x, y, v);
    } else {
      v[0] = (*vectors)[x + 4][y][0];
      v[1] = (*vectors)[x + 4][y][1];
    }
    objects[i].region_kind = kind;
    objects[i].region_mv[0] = v[0];
    objects[i].region_mv[1] = v[1];
    objects[i].region_mv[2] = slot;
    concealment.mv_sum_per_mb += vector_magnitude(v[0]) + vector_magnitude(v[1]);
  }
}

// The slots form a ring, so each new reference replaces the oldest: pic_number 7 with five slots
// goes to slot 2. ref_slot stays on the newest reference until the next store.
void store_reference_picture(ImageState* img) {
  img->ref_slot = img->pic_number % img->ref_slot_count;
  buffers.ref_luma[img->ref_slot].copy_from(buffers.recon_luma);
  Array3D<byte>& chroma = buffers.mcef[static_cast<std::size_t>(img->ref_slot)];
  chroma[0].copy_from(buffers.recon_chroma[0]);
  chroma[1].copy_from(buffers.recon_chroma[1]);
}

void store_reference_if_not_b(ImageState* img, InputSettings*) {
  if (!is_b_picture(img->pic_type)) store_reference_picture(img);
}

// Finds the picture's frame in the reference file and updates the current and average SNR. Returns
// false, with the SNR values untouched, when the file has no complete frame there; decode_picture
// then closes it.
bool compute_snr(SnrStats* snr, ImageState* img, std::FILE* reference) {
  const int pic_id = img->currSlice->pic_id;
  const bool first_picture = sequence.completed_pictures == 0;
  if (is_b_picture(img->pic_type)) {
    // pic_id wraps at 256, so a drop means another wrap: 4 after 250 is frame 260. B pictures need
    // their own counters, because they are decoded after a reference with a higher number and that
    // drop is no wrap.
    if (pic_id < sequence.last_b_pic_id) ++sequence.b_wrap_count;
    sequence.ref_frame_number = pic_id + 256 * sequence.b_wrap_count;
    sequence.last_b_pic_id = pic_id;
  } else if (!first_picture) {
    if (pic_id < sequence.last_p_pic_id) ++sequence.p_wrap_count;
    sequence.ref_frame_number = pic_id + 256 * sequence.p_wrap_count;
    sequence.last_p_pic_id = pic_id;
  } else {
    sequence.ref_frame_number = 0;
  }

  std::rewind(reference);
  // A frame takes one and a half bytes per luma sample, as each chroma plane is a quarter of the
  // luma. The first cast makes the whole product 64-bit: frame 10 at 176x144 starts at byte
  // 380160.
  const std::int64_t offset = static_cast<std::int64_t>(img->height) * img->width *
                              static_cast<std::int64_t>(sequence.ref_frame_number) * 3 / 2;
  if (fseeko(reference, static_cast<off_t>(offset), SEEK_SET) != 0)
    h26l::error_exitf(500, "Error in seeking img->tr: %d", img->tr);
  if (!read_plane(reference, buffers.snr_ref_luma) || !read_plane(reference, buffers.snr_ref_chroma[0]) ||
      !read_plane(reference, buffers.snr_ref_chroma[1]))
    return false;

  const std::int64_t sse_y = plane_sse(buffers.recon_luma, buffers.snr_ref_luma);
  const std::int64_t sse_u = plane_sse(buffers.recon_chroma[0], buffers.snr_ref_chroma[0]);
  const std::int64_t sse_v = plane_sse(buffers.recon_chroma[1], buffers.snr_ref_chroma[1]);
  const double peak = static_cast<double>(img->height) * img->width * 65025.0;
  // peak is the luma sample count times 255 squared. Scale 4 fits it to the chroma planes with
  // their quarter of the samples. A mean squared error of 1 gives about 48.13 dB.
  auto psnr = [peak](double scale, std::int64_t sse) {
    return static_cast<float>(10.0 * std::log10(peak / (scale * static_cast<double>(sse))));
  };
  // A perfect luma match would divide by zero, so cur_y keeps its earlier value.
  if (sse_y != 0) snr->cur_y = psnr(1, sse_y);
  if (sse_u != 0) {
    snr->cur_u = psnr(4, sse_u);
    snr->cur_v = psnr(4, sse_v);
  }
  if (first_picture) {
    snr->first_y = snr->avg_y = psnr(1, sse_y);
    snr->first_u = snr->avg_u = psnr(4, sse_u);
    snr->first_v = snr->avg_v = psnr(4, sse_v);
  } else {
    // decode_picture raises both counters only after this call, so n leaves out the current
    // picture: with n = 1, an average of 30 and a new value of 36 give 33.
    const int n = img->pic_number + sequence.b_picture_count;
    snr->avg_y = (snr->avg_y * n + snr->cur_y) / (n + 1);
    snr->avg_u = (snr->avg_u * n + snr->cur_u) / (n + 1);
    snr->avg_v = (snr->avg_v * n + snr->cur_v) / (n + 1);
  }
  return true;
}

void WriteDecodedPicture(ImageState*, std::FILE* output) {
  write_planes(output, buffers.recon_luma, buffers.recon_chroma);
}

// A copy is needed because the B pictures decoded next overwrite the reconstruction buffers before
// this picture is written.
void HoldDecodedPicture(ImageState*) {
  buffers.held_luma.copy_from(buffers.recon_luma);
  buffers.held_chroma[0].copy_from(buffers.recon_chroma[0]);
  buffers.held_chroma[1].copy_from(buffers.recon_chroma[1]);
  buffers.picture_held = true;
}

void WriteHeldPicture(ImageState*, std::FILE* output) {
  // Nothing is held before the first non-B picture is finished or after a held one was written, so
  // a repeated call writes no picture twice.
  if (!buffers.picture_held) return;
  write_planes(output, buffers.held_luma, buffers.held_chroma);
  buffers.picture_held = false;
}

}  // namespace dec
