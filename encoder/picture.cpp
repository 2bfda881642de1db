// Picture and slice coding.
#include "encoder/picture.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "common/error.h"
#include "encoder/buffers.h"
#include "encoder/global.h"
#include "encoder/header.h"
#include "encoder/macroblock.h"
#include "encoder/mb_syntax.h"
#include "encoder/mode_decision.h"
#include "encoder/simulated_decoders.h"
#include "encoder/reference.h"
#include "encoder/scan_hooks.h"
#include "encoder/uvlc_writer.h"

namespace enc {

namespace {
SnrStats snr_record;
}  // namespace

SnrStats* const snr = &snr_record;

void reset_snr() { reset_record(snr); }

// init_slice installs this as the slice_full_test of each slice; returning 0 means the test never
// reports a full slice.
int slice_never_full() { return 0; }

namespace {

// pic_number counts from 0, so with FramesToBeEncoded 10 this holds at 9. B pictures carry the
// pic_number of the P picture that follows them in time, so it also holds for the last B run.
bool IsLastPicture() { return img->pic_number + 1 == inp->FramesToBeEncoded; }


long long NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

// Rounds to nearest, with exact halves going down: FrameSkip 3 and one B picture give 4 / 2 +
// 0.49999, so 2; FrameSkip 2 gives 1.99999, so 1.
int b_run_step() { return static_cast<int>((inp->FrameSkip + 1) / (seq->initial_b_frames + 1.0) + 0.49999); }

void set_picture_timing() {
  if (img->pic_type != kBPicture) {
    img->ref_pic_counter += 1;
    img->tr = (inp->FrameSkip + 1) * img->pic_number;
    // LastFrameNumber 0 means that the last picture keeps its regular spacing.
    if (IsLastPicture() && inp->LastFrameNumber != 0) img->tr = inp->LastFrameNumber;
    if (img->pic_number != 0 && inp->NumberBFrames != 0) seq->prev_p_tr = img->tr;
    return;
  }
  img->p_tr_distance = inp->FrameSkip + 1;
  // a is the tr of the reference before the B run and e that of the one after it: FrameSkip 2 and
  // pic_number 3 give 6 and 9, and last_P_no becomes 6, 3, 0 and so on.
  const int a = (img->pic_number - 1) * img->p_tr_distance;
  int e = img->pic_number * img->p_tr_distance;
  const std::size_t refs = std::min(refpic->last_P_no.size(), static_cast<std::size_t>(img->ref_slot_count));
  for (std::size_t i = 0; i < refs; ++i) refpic->last_P_no[i] = a - static_cast<int>(i) * img->p_tr_distance;
  // The last run ends at LastFrameNumber instead, so e and p_tr_distance change. This follows the
  // last_P_no loop because the older references keep the regular distance.
  if (IsLastPicture() && inp->LastFrameNumber != 0) {
    e = inp->LastFrameNumber;
    img->p_tr_distance = inp->LastFrameNumber - a;
  }
  img->b_tr_distance = b_run_step();
  img->tr = a + img->b_position * img->b_tr_distance;
  // Keeps the B picture before the reference that ends its run: a tr of 8 against e = 8 becomes 7.
  if (img->tr >= e) img->tr = e - 1;
}

int source_frame_number() {
  if (img->pic_type == kBPicture) return img->tr;  // (set_picture_timing has run)
  if (IsLastPicture() && inp->LastFrameNumber != 0) return inp->LastFrameNumber;
  return (inp->FrameSkip + 1) * img->pic_number;
}

void set_picture_qp() {
  // Needs the tr of this picture, so set_picture_timing has to run first. ChangeQPStart 0 turns
  // the change off.
  const bool changed = inp->ChangeQPStart > 0 && img->tr >= inp->ChangeQPStart;
  if (img->pic_type == kIPicture) {
    img->qp = inp->QPFirstFrame;
  } else if (img->pic_type == kPPicture) {
    img->qp = changed ? inp->ChangeQPP : inp->QPRemainingFrame;
    // SP pictures override the choice above, so the ChangeQPStart switch has no effect on them.
    if (img->pic_subtype == kSubtypeSP) {
      img->qp = inp->QPSPPicture;
      img->qp_sp = inp->QPSP2Picture;
    }
  } else {
    img->qp = changed ? inp->ChangeQPB : inp->QPBPicture;
  }
}

void init_picture() {
  img->current_mb_nr = 0;
  img->slice_index = 0;
  stat->slice_bits = 0;
  if (inp->UseConstrainedIntraPred) std::fill(img->intra_mb.begin(), img->intra_mb.end(), 1);
  // The last position on a grid four times as fine as the samples: 703 for a width of 176.
  img->mv_clip_x = 4 * img->width - 1;
  img->mv_clip_y = 4 * img->height - 1;
  img->mb_col = img->mb_row = 0;
  img->chroma_row = img->pel_row = img->blk_row = 0;
  img->chroma_col = img->chroma_blk_col = img->pel_col = img->blk_col = 0;
  // mb_row was just set to 0, so with MbLineIntraUpdate on, the limit is the last luma row of
  // macroblock row intra_line_prev, 47 for row 2. It is read before intra_line_prev is updated
  // below.
  img->mv_limit_y = (inp->MbLineIntraUpdate > 0 && img->mb_row <= img->intra_line_prev)
                        ? 16 * img->intra_line_prev + 15
                        : img->height - 1;

  set_picture_timing();
  set_picture_qp();
  if (img->pic_type != kBPicture) {
    // The old row is kept before the new one is computed, because RDCandidateModes forces intra
    // coding of the row only in a picture where the two differ. B pictures leave both as they are.
    img->intra_line_prev = img->intra_line;
    if (inp->MbLineIntraUpdate > 0)
      img->intra_line = (img->pic_number / inp->MbLineIntraUpdate) % (img->height / 16);
  } else {
    // Vectors and reference maps of an earlier B picture must not show through; -1 cannot be
    // mistaken for a reference number, which starts at 0.
    for (Array3D<int>* vectors : {&pic->fwd_mv, &pic->bwd_mv, &pic->direct_fwd_mv, &pic->direct_bwd_mv})
      for (int c = 0; c < vectors->planes(); ++c) (*vectors)[c].fill(0);
    pic->fwd_ref_index_map.fill(-1);
    pic->bwd_ref_index_map.fill(-1);
  }
}

void init_slice() {
  Slice* slice = img->currSlice;
  // The id wraps: tr 300 gives 44.
  slice->pic_id = img->tr % 256;
  slice->slice_index = img->slice_index;
  slice->qp = img->qp;
  slice->first_mb = img->current_mb_nr;
  slice->slice_full_test = slice_never_full;
  slice->partition_mode = inp->PartitionMode;
  // With UVLC and OutFileMode 0 a slice goes on from the saved position, which may lie inside a
  // byte. Otherwise each partition starts with an empty buffer and a whole free byte.
  const bool resume = inp->SymbolMode == 0 && inp->OutFileMode == 0;
  for (int i = 0; i < slice->partition_count; ++i) {
    DataPartition& partition = slice->partitions[i];
    partition.write_element = inp->SymbolMode == 0 ? WriteElementUVLC : write_element_CABAC;
    Bitstream* stream = partition.bitstream;
    if (resume) {
      stream->byte_offset = stream->saved_byte_offset;
      stream->free_bits = stream->saved_free_bits;
      stream->partial_byte = stream->saved_partial_byte;
    } else {
      stream->byte_offset = 0;
      stream->free_bits = 8;
      stream->partial_byte = 0;
    }
  }
}

namespace {

// Reads count bytes; samples the file does not hold read as 255.
void ReadSamples(byte* destination, std::size_t count) {
  // A short read is no error: a source that ends early yields a picture partly or wholly of 255.
  const std::size_t read = std::fread(destination, 1, count, files->source_fp.get());
  if (read < count) std::memset(destination + read, 255, count - read);
}

void WriteSamples(const byte* source, std::size_t count) {
  if (std::fwrite(source, 1, count, files->recon_fp.get()) != count)
    h26l::error_exitf(500, "Error writing file %s", inp->ReconFile);
}

void WritePicture(const Array2D<byte>& luma, const Array3D<byte>& chroma) {
  WriteSamples(luma.data(), luma.size());
  WriteSamples(chroma[0].data(), chroma[0].size());
  WriteSamples(chroma[1].data(), chroma[1].size());
}

}  // namespace

void read_source_picture() {
  // 4:2:0 frames hold half as many chroma as luma samples: 176x144 gives 38016 bytes. The cast
  // comes first so that the offset into a long sequence is computed in 64 bits.
  const long long frame_size = static_cast<long long>(img->width) * img->height * 3 / 2;
  seq->source_frame = source_frame_number();
  const long long offset = static_cast<long long>(seq->source_frame) * frame_size + inp->InputHeaderLength;
  // Seeking past the end of a file succeeds, so a missing frame is noticed only by ReadSamples.
  if (offset < 0 || fseeko(files->source_fp.get(), static_cast<off_t>(offset), SEEK_SET) != 0)
    h26l::error_exitf(1, "Error in seeking frame no: %d\n", seq->source_frame);
  ReadSamples(pic->orig_luma.data(), pic->orig_luma.size());
  ReadSamples(pic->orig_chroma[0].data(), pic->orig_chroma[0].size());
  ReadSamples(pic->orig_chroma[1].data(), pic->orig_chroma[1].size());
}

// Writes in display order although a P picture is coded before its B run. With NumberBFrames 2 the
// coding order 0, P, B1, B2 is written as 0, B1, B2, P; the held P picture goes out only when the
// B picture at position NumberBFrames arrives.
void write_reconstructed_picture() {
  if (!files->recon_fp) return;
  if (inp->NumberBFrames == 0 || img->pic_number == 0) {
    WritePicture(pic->recon_luma, pic->recon_chroma);
  } else if (img->pic_type != kBPicture) {
    pic->held_luma.copy_from(pic->recon_luma);
    pic->held_chroma[0].copy_from(pic->recon_chroma[0]);
    pic->held_chroma[1].copy_from(pic->recon_chroma[1]);
  } else {
    WritePicture(pic->recon_luma, pic->recon_chroma);
    if (img->b_position == inp->NumberBFrames) WritePicture(pic->held_luma, pic->held_chroma);
  }
}

void store_reference_picture() {
  // The slots form a ring: with 5 slots picture 7 goes to slot 2 and replaces picture 2.
  img->ref_slot = img->pic_number % img->ref_slot_count;
  if (inp->MVResolution == 1)
    interpolate_eighth_pel(0);
  else
    interpolate_quarter_pel(ReferenceSlot(img->ref_slot));
}

// The next-P reference of the coming B run; ref_slot stays that of the
// references the B pictures predict from.
void store_reference_picture_P() {
  if (inp->MVResolution == 1)
    interpolate_eighth_pel(1);
  else
    interpolate_quarter_pel(NextPReference());
}

namespace {

long long SumSquaredError(const Array2D<byte>& a, const Array2D<byte>& b) {
  // 64 bits are needed: at up to 65025 a sample, 33026 samples can already exceed a 32-bit int.
  // Both planes must have the same size, as only that of a is looked at.
  long long sum = 0;
  const byte* p = a.data();
  const byte* q = b.data();
  for (std::size_t i = 0, n = a.size(); i < n; ++i) {
    const int d = p[i] - q[i];
    sum += d * d;
  }
  return sum;
}

// 10 log10(samples * 255^2 / sse) with samples counted at luma resolution,
// computed in extended precision and stored as a float.
float Psnr(long double luma_samples, long double sse) {
  // Identical planes would divide by zero. For scale, a mean squared error of 1 gives about 48.13
  // dB.
  if (sse == 0) return std::numeric_limits<float>::infinity();
  return static_cast<float>(10.0L * std::log10(luma_samples * 65025.0L / sse));
}

}  // namespace

void compute_snr(SnrStats* s, const ImageState* image) {
  const long long sse_y = SumSquaredError(pic->orig_luma, pic->recon_luma);
  const long long sse_u = SumSquaredError(pic->orig_chroma[0], pic->recon_chroma[0]);
  const long long sse_v = SumSquaredError(pic->orig_chroma[1], pic->recon_chroma[1]);
  const long double samples = static_cast<long double>(image->width) * static_cast<long double>(image->height);
  if (sse_y != 0) {
    s->cur_y = Psnr(samples, static_cast<long double>(sse_y));
    // A chroma plane has a quarter of the luma samples, so its error is multiplied by 4 to match
    // the luma sample count.
    s->cur_u = Psnr(samples, 4.0L * static_cast<long double>(sse_u));
    s->cur_v = Psnr(samples, 4.0L * static_cast<long double>(sse_v));
  }
  if (image->pic_number == 0) {
    s->first_y = Psnr(samples, static_cast<long double>(sse_y));
    s->first_u = Psnr(samples, 4.0L * static_cast<long double>(sse_u));
    s->first_v = Psnr(samples, 4.0L * static_cast<long double>(sse_v));
    s->avg_y = s->first_y;
    s->avg_u = s->first_u;
    s->avg_v = s->first_v;
  } else {
    // The number of pictures already averaged. It relies on code_picture counting a B picture
    // before this call: for the first B picture after pictures 0 and 1, n is 1 + 1 = 2. An average
    // of 36 and a new value of 33 then give (2 * 36 + 33) / 3 = 35.
    const long double n = image->pic_number + seq->b_picture_count;
    s->avg_y = static_cast<float>((n * s->avg_y + s->cur_y) / (n + 1));
    s->avg_u = static_cast<float>((n * s->avg_u + s->cur_u) / (n + 1));
    s->avg_v = static_cast<float>((n * s->avg_v + s->cur_v) / (n + 1));
  }
}

int code_slice() {
  int end_of_slice = 0;
  img->skip_run = 0;
  init_slice();
  const int header_bits = begin_slice();
  stat->slice_bits += header_bits;
  stat->header_bits_by_type[img->pic_type] += header_bits;
  while (!end_of_slice) {
    int recode = 0;
    BeginMacroblock();
    if (files->trace_fp) std::fprintf(files->trace_fp.get(), "MACROBLOCK NUMBER : %d\n", img->current_mb_nr);
    EncodeMacroblock();
    WriteMacroblock();
    EndMacroblock(&end_of_slice, &recode);
    // A macroblock to be recoded is not stepped over, so current_mb_nr still names it and, if the
    // slice has ended, the next one starts with it.
    if (!recode) AdvanceMacroblock();
  }
  return end_slice();
}

int code_picture() {
  const long long start_ms = NowMs();
  img->mb_count = img->width * img->height / 256;
  // Comes before the read, since the source frame of a B picture is the tr set here.
  init_picture();
  read_source_picture();
  if (img->pic_type == kBPicture) seq->b_picture_count += 1;

  do {
    if (files->trace_fp) std::fprintf(files->trace_fp.get(), "SLICE NUMBER : %d\n", img->slice_index);
    code_slice();
    after_slice_coded();
    // Runs on over the whole sequence, while slice_index restarts in init_picture.
    seq->slice_counter += 1;
    img->slice_index += 1;
    stat->slice_bits = 0;
  } while (img->current_mb_nr < img->mb_count);

  // When B pictures follow, the new reference is kept apart so that they can still predict from
  // the older ones; CopyReferenceP is called after the last of them.
  if (img->pic_type != kBPicture) {
    if (inp->NumberBFrames != 0 && img->pic_number != 0)
      store_reference_picture_P();
    else
      store_reference_picture();
  } else if (img->b_position == inp->NumberBFrames) {
    CopyReferenceP();
  }
  if (inp->RDOptimization == 2) update_decoders();
  compute_snr(snr, img);

  // Taken before the reconstruction is written, so the time covers reading and coding but not that
  // output.
  const int elapsed_ms = static_cast<int>(NowMs() - start_ms);
  seq->total_time_ms += elapsed_ms;
  write_reconstructed_picture();

  const int bits = static_cast<int>(stat->bit_count - stat->bit_count_pic_start);
  seq->frame_bits.push_back(bits);

  if (img->pic_type == kBPicture) {
    stat->bit_count_B += bits;
    std::printf("%3d(B)  %8d %4d %7.4f %7.4f %7.4f  %5d \n", seq->source_frame, bits, img->qp, snr->cur_y, snr->cur_u,
                snr->cur_v, elapsed_ms);
  } else if (img->pic_type == kIPicture) {
    std::printf("%3d(I)  %8d %4d %7.4f %7.4f %7.4f  %5d \n", seq->source_frame, bits, img->qp, snr->cur_y, snr->cur_u,
                snr->cur_v, elapsed_ms);
    if (img->pic_number == 0) {
      // The first picture gets its own total and bit_count restarts at 0, so from here on it
      // counts later pictures only. bits was computed before this reset.
      stat->bit_count_first = stat->bit_count;
      stat->bit_count = 0;
    } else {
      stat->bit_count_P += bits;
    }
  } else {
    stat->bit_count_P += bits;
    std::printf(img->pic_subtype == kSubtypeSP ? "%3d(SP) %8d %4d %7.4f %7.4f %7.4f  %5d    %3d\n"
                                               : "%3d(P)  %8d %4d %7.4f %7.4f %7.4f  %5d    %3d\n",
                seq->source_frame, bits, img->qp, snr->cur_y, snr->cur_u, snr->cur_v, elapsed_ms, seq->intra_mb_count);
  }
  // Must follow the reset above: after the first picture the next one is measured from 0.
  stat->bit_count_pic_start = stat->bit_count;
  return img->pic_number != 0 ? 1 : 0;
}

}  // namespace enc
