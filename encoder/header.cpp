// Plain bitstream file, headers and slice framing.
#include "encoder/header.h"

#include <cstdint>
#include <cstring>

#include "common/error.h"
#include "encoder/cabac.h"
#include "encoder/global.h"
#include "encoder/rtp.h"
#include "encoder/scan_hooks.h"
#include "encoder/uvlc_writer.h"

namespace enc {

namespace {

// Also the room kept behind the headers of a CABAC slice for the macroblock count, which is
// written only once the slice is coded.
constexpr int kStartCodeBits = 31;

[[noreturn]] void UnsupportedOutFileMode() {
  h26l::error_exitf(1, "Output File Mode %d not supported", inp->OutFileMode);
}

void WriteToBitstreamFile(const std::uint8_t* data, std::size_t count) {
  if (count > 0 && std::fwrite(data, 1, count, files->bitstream_fp.get()) != count)
    h26l::error_exitf(500, "Error writing file %s", inp->OutputFile);
}

// The CABAC framing below works on partition 0 directly, so it relies on SEPartitionMap sending
// SE_HEADER there.
DataPartition* HeaderPartition() {
  return &img->currSlice->partitions[SEPartitionMap[inp->PartitionMode][h26l::SE_HEADER]];
}

// Length and info are set directly instead of being mapped from a value; info alone tells a
// picture start code (0) from a slice start code (1).
int WriteStartCode(Bitstream* stream, int info, const char* label) {
  SyntaxElement se;
  se.se_type = h26l::SE_HEADER;
  se.bit_len = kStartCodeBits;
  se.info = info;
  std::snprintf(se.trace, sizeof se.trace, "%s", label);
  BuildUVLCCodeword(&se);
  WriteUVLCBits(&se, stream);
  TraceCodeword(&se);
  return kStartCodeBits;
}

int CeilBytes(int bits) { return (bits + 7) / 8; }

// CABAC slices: keeps the header end, leaves room for the macroblock count
// and starts partition 0's coder behind it.
void StartArithmeticCodeAfterHeaders(int header_bits) {
  DataPartition& p0 = img->currSlice->partitions[0];
  Bitstream* stream = p0.bitstream;
  stream->header_bits = header_bits;
  // The last header byte may still be incomplete. Its bits are kept here because the coder takes
  // over the stream's write position, and WriteCountAtHeaderEnd needs them to continue the header.
  stream->header_partial_byte = stream->partial_byte;
  // With 45 header bits the code starts at byte 10, since 45 + 31 = 76 bits round up to 10 bytes.
  stream->byte_offset = CeilBytes(header_bits + kStartCodeBits);
  stream->free_bits = 8;
  stream->ensure_capacity(static_cast<std::size_t>(stream->byte_offset));
  cabac_start_encoding(&p0.arith_state, stream);
  reset_contexts_MotionInfo();
  reset_contexts_TextureInfo();
}

// CABAC slices: writes the macroblock count at the header end, completing its
// last byte with zero bits; the code, which ends at byte code_end, stays
// behind it. Returns the byte where the code starts then. The 31 bits left
// for the count hold every codeword but the 33 bits of the count 65535 (a
// slice of a picture of 65536 macroblocks): for it the code first moves up.
int WriteCountAtHeaderEnd(Bitstream* stream, int code_end) {
  // Must be the same formula as in StartArithmeticCodeAfterHeaders, or the code would be looked
  // for at the wrong byte.
  int code_start = CeilBytes(stream->header_bits + kStartCodeBits);
  int count_bits = 0, info = 0;
  MapUnsignedValue(SliceMBCount(), 0, &count_bits, &info);
  // With 48 header bits the code starts at byte 10 (79 bits), but a 33-bit count ends at byte 11
  // (81 bits), so the code moves up by one byte. With 45 header bits both come to 10 and nothing
  // moves.
  const int count_end = CeilBytes(stream->header_bits + count_bits);
  if (count_end > code_start && code_end > code_start) {
    stream->ensure_capacity(static_cast<std::size_t>(code_end + count_end - code_start));
    // Source and destination overlap, hence memmove. The buffer is enlarged first because the move
    // extends past the old end of the code.
    std::memmove(stream->buffer.data() + count_end, stream->buffer.data() + code_start,
                 static_cast<std::size_t>(code_end - code_start));
    code_start = count_end;
  }
  // Rewinds to the exact bit where the headers stopped: 45 bits give byte 5 with 3 free bits, and
  // the saved partial byte supplies the 5 bits already used.
  stream->byte_offset = stream->header_bits / 8;
  stream->free_bits = 8 - stream->header_bits % 8;
  stream->partial_byte = stream->header_partial_byte;
  // Writes through HeaderPartition(), so stream has to be that partition's bitstream. Afterwards
  // byte_offset is the length of headers and count, which the callers read.
  WriteSliceMBCount();
  stream->flush_partial_byte();
  return code_start;
}

}  // namespace

int WriteHeaderField(const char* label, int value, int se_type) {
  SyntaxElement se;
  se.se_type = se_type;
  se.value_a = value;
  se.uvlc_map = MapUnsignedValue;
  std::snprintf(se.trace, sizeof se.trace, "%s", label);
  return WriteElementUVLC(&se, HeaderPartition());
}

// Returns the number of bits written, or -1 for header types 2 and 3, which write nothing.
int SequenceHeaqder(std::FILE* file) {
  if (inp->OutFileMode == 1) {
    const int bytes = WriteRTPParameterSetPacket(file);
    if (bytes < 0) h26l::error_exit("SequenceHeaqder(): Problems writing the RTP Parameter Packet", 600);
    return 8 * bytes;
  }
  switch (inp->SequenceHeaderType) {
    case 0:
      return 0;
    case 1: {
      // The fields are not masked, so each must fit its place: 12 bits for each modulus, 4 for
      // OutFileMode, 3 for PartitionMode and 1 for SymbolMode. Moduli of 256 and 16 with the rest
      // 0 give 0x10100.
      const std::uint32_t word = static_cast<std::uint32_t>(inp->TRModulus) |
                                 (static_cast<std::uint32_t>(inp->PicIdModulus) << 12) |
                                 (static_cast<std::uint32_t>(inp->OutFileMode) << 24) |
                                 (static_cast<std::uint32_t>(inp->PartitionMode) << 28) |
                                 (static_cast<std::uint32_t>(inp->SymbolMode) << 31);
      // Split by shifts, lowest byte first, so the file does not depend on the byte order of the
      // host.
      const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
                                     static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 24)};
      if (std::fwrite(bytes, 1, 4, file) != 4) h26l::error_exit("Error while writing Mini Sequence Header", 500);
      if (files->trace_fp) std::fprintf(files->trace_fp.get(), "Binary Mini Sequence Header 0x%x\n\n", word);
      return 32;
    }
    case 2:
    case 3:
      return -1;
    default:
      h26l::error_exit(
          "Unspported Sequence Header Type (should not happen since checked in input module, exiting", 600);
  }
}

int begin_sequence() {
  // Checked before the file is opened, because opening with "wb" would already have emptied an
  // existing one.
  if (inp->OutFileMode != 0 && inp->OutFileMode != 1) UnsupportedOutFileMode();
  // Closes a handle left from an earlier sequence first; the assignment alone would open the new
  // file while the old one was still open.
  files->bitstream_fp.reset();
  files->bitstream_fp = h26l::open_file(inp->OutputFile, "wb");
  if (!files->bitstream_fp) h26l::error_exitf(1, "Error open file %s  \n", inp->OutputFile);
  // Has to come before SequenceHeaqder, which already writes a packet in this mode.
  if (inp->OutFileMode == 1) rtp_writer.reset();
  const int bits = SequenceHeaqder(files->bitstream_fp.get());
  // In plain file mode the header's bits are not reported, whatever its type; in RTP mode the size
  // of the parameter packet is returned.
  return inp->OutFileMode == 0 ? 0 : bits;
}

int end_sequence() {
  if (inp->OutFileMode != 0 && inp->OutFileMode != 1) UnsupportedOutFileMode();
  // Only the plain UVLC stream has a saved position to finish from; the other modes write out
  // their data in end_slice. After EndSlicePlainUVLC that position is byte 0 with 8 free bits.
  if (inp->OutFileMode == 0 && inp->SymbolMode == 0 && img->currSlice) {
    Bitstream* stream = img->currSlice->partitions[0].bitstream;
    stream->byte_offset = stream->saved_byte_offset;
    stream->free_bits = stream->saved_free_bits;
    stream->partial_byte = stream->saved_partial_byte;
    stream->flush_partial_byte();
    WriteToBitstreamFile(stream->buffer.data(), static_cast<std::size_t>(stream->byte_offset));
  }
  // Buffered data may reach the disk only on closing, so a write error can first show up here.
  if (!h26l::close_file_checked(files->bitstream_fp)) h26l::error_exitf(500, "Error writing file %s", inp->OutputFile);
  return 0;
}

void SetPictureTypeSymbol(SyntaxElement* se) {
  const bool multiple_refs = inp->NumberRefereceFrames > 1 || inp->AdditionalReferenceFrame != 0;
  if (img->pic_type != kIPicture && img->pic_type != kPPicture && img->pic_type != kBPicture)
    h26l::error_exit("Picture Type not supported!", 1);
  h26l::PictureTypeCode code;
  // Tested before the picture types because the subtype overrides them: an SP picture gets an SP
  // code whatever its pic_type.
  if (img->pic_subtype == kSubtypeSP)
    code = multiple_refs ? h26l::kPicSPMulti : h26l::kPicSP;
  else if (img->pic_type == kIPicture)
    code = h26l::kPicI;
  else if (img->pic_type == kPPicture)
    code = multiple_refs ? h26l::kPicPMulti : h26l::kPicP;
  else
    code = multiple_refs ? h26l::kPicBMulti : h26l::kPicB;
  se->value_a = code;
  se->se_type = h26l::SE_PTYPE;
}

int WritePictureStartCode(Bitstream* stream) { return WriteStartCode(stream, 0, "\nPicture Header"); }
int WriteSliceStartCode(Bitstream* stream) { return WriteStartCode(stream, 1, "\nSlice Header"); }

int WritePictureHeader() {
  int bits = WritePictureStartCode(HeaderPartition()->bitstream);
  bits += WriteHeaderField("PH TemporalReferenceType", 0);
  // Only the remainder is sent, so a tr of 300 is written as 44.
  bits += WriteHeaderField("PH TemporalReference", img->tr % 256);
  if (img->pic_type == kIPicture) {
    bits += WriteHeaderField("PH FullSizeInformation", 1);
    bits += WriteHeaderField("PH FullSize-X", img->width / 16);
    bits += WriteHeaderField("PH FullSize-Y", img->height / 16);
  } else {
    bits += WriteHeaderField("PHSizeUnchanged", 0);
  }
  SyntaxElement type;
  SetPictureTypeSymbol(&type);
  // SE_PTYPE changes only the element's type; WriteHeaderField still puts it in the header
  // partition.
  bits += WriteHeaderField("Hacked Picture Type Symbol", type.value_a, h26l::SE_PTYPE);
  bits += WriteHeaderField("PHRefPicID", img->ref_pic_counter % 16, h26l::SE_PTYPE);
  return bits;
}

// Must run before the slice's first macroblock is coded, since current_mb_nr is sent as the
// slice's first macroblock.
int WriteSliceHeader(int with_start_code) {
  int bits = 0;
  if (with_start_code) bits += WriteSliceStartCode(HeaderPartition()->bitstream);
  bits += WriteHeaderField("SH FirstMBInSlice", img->current_mb_nr);
  // The quantiser is sent as its distance from 31, so a qp of 28 is written as 3.
  bits += WriteHeaderField("SH SliceQuant", 31 - img->qp);
  if (img->pic_subtype == kSubtypeSP) bits += WriteHeaderField("SH SP SliceQuant", 31 - img->qp_sp);
  bits += WriteHeaderField("SH MVResolution", inp->MVResolution);
  return bits;
}

// Valid once the slice is coded, when current_mb_nr is one past its last macroblock. Of 99
// macroblocks, a slice from 50 to the end gives 49, while one covering the whole picture gives 0.
int SliceMBCount() {
  const int count = img->current_mb_nr - img->currSlice->first_mb;
  return count == img->mb_count ? 0 : count;
}

int WriteSliceMBCount() { return WriteHeaderField("SH Numbers of MB in Slice", SliceMBCount()); }

// Goes to partition 0 directly instead of through SEPartitionMap.
int WriteDeltaThreshold(int value) {
  SyntaxElement se;
  se.se_type = h26l::SE_DELTA_THRESHOLD;
  se.value_a = value;
  MapSignedValue(value, 0, &se.bit_len, &se.info);
  BuildUVLCCodeword(&se);
  WriteUVLCBits(&se, img->currSlice->partitions[0].bitstream);
  // The limit of 23 holds the whole text for values of up to four characters; longer ones are cut.
  std::snprintf(se.trace, 23, "DELTA THRESHOLD (%3d)", value);
  TraceCodeword(&se);
  return se.bit_len;
}

int begin_slice() {
  Slice* slice = img->currSlice;
  switch (inp->OutFileMode) {
    case 0: {
      if (inp->SymbolMode == 0) {
        // The picture header is repeated for every slice in plain file mode, so the slice header
        // needs no start code of its own.
        int bits = WritePictureHeader();
        bits += WriteSliceHeader(0);
        bits += write_slice_scan_signal();
        return bits;
      }
      Bitstream* stream = slice->partitions[0].bitstream;
      std::memset(stream->buffer.data(), 0, std::min<std::size_t>(12, stream->buffer.size()));
      int header_bits = WritePictureHeader();
      header_bits += WriteSliceHeader(0);
      StartArithmeticCodeAfterHeaders(header_bits);
      return header_bits;
    }
    case 1: {
      // Advanced only at macroblock 0, so that all slices of a picture share one timestamp.
      if (img->current_mb_nr == 0) UpdateRTPTimestamp(img->tr);
      const int header_bits = WriteRTPSliceHeader();
      if (inp->SymbolMode == 0) {
        // Ends the headers on a byte boundary before the macroblock data.
        slice->partitions[0].bitstream->flush_partial_byte();
        return header_bits;
      }
      StartArithmeticCodeAfterHeaders(header_bits);
      // The other partitions carry no headers, so their code starts at byte 0; partition 0 was
      // started behind its headers above.
      for (int i = 1; i < slice->partition_count; ++i) {
        Bitstream* stream = slice->partitions[i].bitstream;
        stream->byte_offset = 0;
        stream->free_bits = 8;
        cabac_start_encoding(&slice->partitions[i].arith_state, stream);
      }
      return header_bits;
    }
    default:
      UnsupportedOutFileMode();
  }
}

namespace {

void EndSlicePlainUVLC() {
  Bitstream* stream = img->currSlice->partitions[0].bitstream;
  stream->flush_partial_byte();
  WriteToBitstreamFile(stream->buffer.data(), static_cast<std::size_t>(stream->byte_offset));
  // Counts whole bytes, including the padding of the last one.
  stat->bit_count += 8 * stream->byte_offset;
  // The next slice starts on a byte boundary at the start of the buffer.
  stream->saved_byte_offset = 0;
  stream->saved_free_bits = 8;
  stream->saved_partial_byte = stream->partial_byte;
}

void EndSlicePlainCABAC() {
  DataPartition& p0 = img->currSlice->partitions[0];
  Bitstream* stream = p0.bitstream;
  // The coder must be finished first: only then is byte_offset the end of the code. It is read
  // before WriteCountAtHeaderEnd, which rewinds it.
  cabac_finish_encoding(&p0.arith_state);
  const int code_end = stream->byte_offset;
  const int code_bytes = code_end - CeilBytes(stream->header_bits + kStartCodeBits);
  const int code_start = WriteCountAtHeaderEnd(stream, code_end);
  const int header_bytes = stream->byte_offset;
  // Two writes leave out the unused bytes between count and code. With 45 header bits and a 7-bit
  // count the first writes 7 bytes, and the second starts at byte 10.
  WriteToBitstreamFile(stream->buffer.data(), static_cast<std::size_t>(header_bytes));
  if (code_bytes > 0)
    WriteToBitstreamFile(stream->buffer.data() + code_start, static_cast<std::size_t>(code_bytes));
  stat->bit_count += 8 * (header_bytes + std::max(code_bytes, 0));
}

void EndSliceRTP() {
  Slice* slice = img->currSlice;
  const int count = slice->partition_count;
  // All partitions are finished before the first packet is sent, because the marker depends on
  // which of them turn out to hold data.
  for (int i = 0; i < count; ++i) {
    if (inp->SymbolMode == 1) cabac_finish_encoding(&slice->partitions[i].arith_state);
    slice->partitions[i].bitstream->flush_partial_byte();
  }
  int highest_filled = -1;
  for (int i = 0; i < count; ++i)
    if (slice->partitions[i].bitstream->byte_offset > 0) highest_filled = i;
  const bool picture_ends = img->current_mb_nr == img->mb_count;
  for (int i = 0; i < count; ++i) {
    Bitstream* stream = slice->partitions[i].bitstream;
    int length = stream->byte_offset;
    if (length > 0) {
      if (inp->SymbolMode == 1 && i == 0) {
        const int code_end = length;
        const int code_bytes = std::max(code_end - CeilBytes(stream->header_bits + kStartCodeBits), 0);
        const int code_start = WriteCountAtHeaderEnd(stream, code_end);
        // A packet is sent from one contiguous buffer, so the code is moved down to close the gap:
        // 7 header bytes and 100 code bytes from byte 10 become 107 bytes.
        std::memmove(stream->buffer.data() + stream->byte_offset, stream->buffer.data() + code_start,
                     static_cast<std::size_t>(code_bytes));
        length = stream->byte_offset + code_bytes;
      }
      // 0 stands for an unpartitioned slice; otherwise partitions are numbered from 1.
      const int kind = inp->PartitionMode == 0 ? 0 : i + 1;
      // The marker goes on the picture's last packet: every partition is
      // complete here, so an empty one is known to send nothing.
      const int marker = picture_ends && (inp->PartitionMode == 0 || i == highest_filled) ? 1 : 0;
      WriteRTPSlicePacket(marker, kind, stream->buffer.data(), length, files->bitstream_fp.get());
      // The slice's bytes are the partition's; the packet's framing (its
      // header, kind byte and, for partitions B and C, the ids that name
      // their slice) is not counted.
      stat->bit_count += 8 * length;
    }
    // Done for empty partitions too, so that the next slice starts each one at byte 0.
    stream->byte_offset = stream->saved_byte_offset = 0;
    stream->free_bits = stream->saved_free_bits = 8;
    stream->partial_byte = stream->saved_partial_byte = 0;
  }
}

}  // namespace

int end_slice() {
  switch (inp->OutFileMode) {
    case 0:
      if (inp->SymbolMode == 0)
        EndSlicePlainUVLC();
      else
        EndSlicePlainCABAC();
      return 0;
    case 1:
      EndSliceRTP();
      return 0;
    default:
      UnsupportedOutFileMode();
  }
}

}  // namespace enc
