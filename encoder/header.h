// The plain bitstream file, the picture and slice headers and the framing of
// every slice in both output formats.
#pragma once

#include <cstdio>

#include "common/file.h"
#include "encoder/bitstream.h"

namespace enc {

// Opens OutputFile and writes the sequence header.
int begin_sequence();
// Writes the sequence header of the file format; returns its bits (see below).
int SequenceHeaqder(std::FILE* file);
// Closes the output file after writing what is left of the last slice.
int end_sequence();

// One unsigned UVLC header field into the partition of SE_HEADER (header
// fields are UVLC in CABAC slices too); returns its bits.
int WriteHeaderField(const char* label, int value, int se_type = h26l::SE_HEADER);

// The picture header into the partition of SE_HEADER; bits incl. the start code.
int WritePictureHeader();
// value_a = the picture type code, se_type = SE_PTYPE.
void SetPictureTypeSymbol(SyntaxElement* se);
// The slice header fields, after a slice start code when asked.
int WriteSliceHeader(int with_start_code);
int WritePictureStartCode(Bitstream* stream);
int WriteSliceStartCode(Bitstream* stream);
// "SH Numbers of MB in Slice" of CABAC slices: the macroblocks of the slice
// so far, 0 when the slice is the whole picture.
int SliceMBCount();
int WriteSliceMBCount();
// The "DELTA THRESHOLD" element straight into partition 0; returns its bits.
int WriteDeltaThreshold(int value);

// Headers at the start of a slice; returns their bits.
int begin_slice();
// Terminates, aligns and hands the slice's bytes to the file; returns 0.
int end_slice();

}  // namespace enc
