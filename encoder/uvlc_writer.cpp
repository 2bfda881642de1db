// UVLC mappings, codeword writing and the encoder trace.
#include "encoder/uvlc_writer.h"

#include <cstdio>
#include <cstring>

#include "common/uvlc.h"
#include "common/uvlc_tables.h"
#include "encoder/global.h"

namespace enc {

void MapUnsignedValue(int value_a, int, int* bit_len, int* info) { h26l::MapCodeNumber(value_a, bit_len, info); }

void MapSignedValue(int value_a, int, int* bit_len, int* info) {
  h26l::MapCodeNumber(h26l::SignedCodeNumber(value_a), bit_len, info);
}

// Column 0 of the table serves intra macroblocks, column 1 inter ones; value_a is used as the row
// without a range check.
void MapIntraCBP(int value_a, int, int* bit_len, int* info) {
  h26l::MapCodeNumber(h26l::CBPCodeTable[value_a][0], bit_len, info);
}

void MapInterCBP(int value_a, int, int* bit_len, int* info) {
  h26l::MapCodeNumber(h26l::CBPCodeTable[value_a][1], bit_len, info);
}

void MapIntraModePair(int value_a, int value_b, int* bit_len, int* info) {
  h26l::MapCodeNumber(h26l::IntraPairCodeTable[value_a][value_b], bit_len, info);
}

namespace {
// Shared by the three scans, which differ only in their table. A zero level ignores run.
void MapLevelRun(const h26l::LevelRunTable& table, int level, int run, int* bit_len, int* info) {
  if (level == 0) {
    *bit_len = 1;  // code number 0 ends the list; info stays as it is
    return;
  }
  h26l::MapCodeNumber(h26l::LevelRunCodeNumber(table, level, run), bit_len, info);
}
}  // namespace

void MapLevelRunSingleScan(int value_a, int value_b, int* bit_len, int* info) {
  MapLevelRun(h26l::kLevelRunSingleScan, value_a, value_b, bit_len, info);
}

void MapLevelRunDoubleScan(int value_a, int value_b, int* bit_len, int* info) {
  MapLevelRun(h26l::kLevelRunDoubleScan, value_a, value_b, bit_len, info);
}

void MapLevelRunChromaDC(int value_a, int value_b, int* bit_len, int* info) {
  MapLevelRun(h26l::kLevelRunChromaDC, value_a, value_b, bit_len, info);
}

void BuildUVLCCodeword(SyntaxElement* se) { se->code = h26l::BuildCodeword(se->bit_len, se->info); }

// Bits enter partial_byte from the right. It needs no clearing after a flush, since eight more
// shifts push the old bits out. With free_bits 3 and a 5-bit codeword, three bits complete the
// byte, it is stored, and the other two leave free_bits at 6.
void WriteUVLCBits(const SyntaxElement* se, Bitstream* stream) {
  for (int j = se->bit_len - 1; j >= 0; --j) {
    stream->partial_byte = static_cast<std::uint8_t>((stream->partial_byte << 1) | ((se->code >> j) & 1));
    if (--stream->free_bits == 0) {
      stream->put_byte(stream->partial_byte);
      stream->free_bits = 8;
    }
  }
}

int WriteElementUVLC(SyntaxElement* se, DataPartition* partition) {
  // The order matters: the mapping sets bit_len and info, the codeword is built from them, and the
  // writer sends the result.
  se->uvlc_map(se->value_a, se->value_b, &se->bit_len, &se->info);
  BuildUVLCCodeword(se);
  WriteUVLCBits(se, partition->bitstream);
  if (se->se_type == h26l::SE_HEADER || se->se_type == h26l::SE_PTYPE) TraceCodeword(se);
  return se->bit_len;
}

void TraceCodeword(const SyntaxElement* se, TraceBits bits) {
  if (!files->trace_fp) return;
  std::FILE* f = files->trace_fp.get();
  int column = std::fprintf(f, "@%-6lld", files->trace_bit_counter);
  column += std::fprintf(f, "%s", se->trace);
  // column counts the characters printed so far, so the bits start at a fixed place; a longer
  // trace text gets no padding.
  for (; column < 50; ++column) std::fputc(' ', f);
  // Right-aligns codewords of up to 15 bits: a 5-bit one gets ten spaces.
  for (int i = se->bit_len; i < 15; ++i) std::fputc(' ', f);
  // Advances after the position was printed, so a line shows where its element starts. Elements
  // without a codeword count too.
  files->trace_bit_counter += se->bit_len;
  if (bits == TraceBits::kCodeword)
    for (int j = se->bit_len - 1; j >= 0; --j) std::fputc(((se->code >> j) & 1) ? '1' : '0', f);
  std::fputc('\n', f);
  std::fflush(f);
}

}  // namespace enc
