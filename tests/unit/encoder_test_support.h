// Shared set-up for the encoder's unit tests: a clean encoder state and small
// helpers to read back what was written.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "encoder/buffers.h"
#include "encoder/cabac.h"
#include "encoder/global.h"
#include "encoder/header.h"
#include "encoder/picture.h"
#include "encoder/sequence.h"
#include "encoder/slice.h"
#include "encoder/uvlc_writer.h"

namespace enc_test {

inline const char* qcif_fixture() { return H26L_TEST_DATA_DIR "/city_qcif_10.yuv"; }

// Every record of the encoder back to its start-up state, as the program
// starts.
inline void ResetEncoder() { enc::reset_encoder_state(); }

// Settings of a plain UVLC run on the QCIF fixture.
inline void SetQcifSettings() {
  using namespace enc;
  inp->SourceWidth = 176;
  inp->SourceHeight = 144;
  inp->NumberRefereceFrames = 1;
  inp->NumberofLeakyBuckets = 2;
  inp->FramesToBeEncoded = 1;
  std::snprintf(inp->InputFile, sizeof inp->InputFile, "%s", qcif_fixture());
}

// A QCIF picture ready for macroblock coding: records and picture buffers
// allocated, a slice begun at macroblock 0 (no headers written). Fields
// other than these keep the values of SetQcifSettings.
struct PictureSetup {
  int pic_type = 1;
  int qp = 28;
  int slice_mode = 0;
  int slice_argument = 0;
  int out_file_mode = 0;
  int partition_mode = 0;
  int constrained_intra = 0;
  int b_frames = 0;  // NumberBFrames (B pictures' buffers with 1 and more)
  int refs = 1;      // NumberRefereceFrames
  int rd = 0;        // RDOptimization (the simulated decoders' buffers with 2)
  int decoders = 1;  // NumberOfDecoders
  int loss_rate = 0;
  int resolution = 0;  // MVResolution
  // A trace file open (a temporary one), so that the elements written carry
  // their trace text.
  bool traced = false;
};

inline void SetUpCodingPicture(const PictureSetup& setup) {
  using namespace enc;
  ResetEncoder();
  SetQcifSettings();
  inp->UseHadamard = 1;
  inp->SliceMode = setup.slice_mode;
  inp->SliceArgument = setup.slice_argument;
  inp->OutFileMode = setup.out_file_mode;
  inp->PartitionMode = setup.partition_mode;
  inp->UseConstrainedIntraPred = setup.constrained_intra;
  inp->NumberBFrames = setup.b_frames;
  inp->NumberRefereceFrames = setup.refs;
  inp->RDOptimization = setup.rd;
  inp->NumberOfDecoders = setup.decoders;
  inp->LossRate = setup.loss_rate;
  inp->MVResolution = setup.resolution;
  init_img();
  init_stat();
  get_mem4global_buffers();
  alloc_slice();
  img->mb_count = 99;
  img->pic_type = setup.pic_type;
  img->pic_subtype = 1;
  img->qp = setup.qp;
  init_slice();
  if (setup.constrained_intra) std::fill(img->intra_mb.begin(), img->intra_mb.end(), 1);
  if (setup.traced) files->trace_fp = h26l::FilePtr(std::tmpfile());
}

// Puts the current position of a QCIF picture on macroblock mb.
inline void MoveToMacroblock(int mb) {
  using namespace enc;
  img->current_mb_nr = mb;
  img->mb_col = mb % 11;
  img->mb_row = mb / 11;
  img->blk_col = 4 * img->mb_col;
  img->blk_row = 4 * img->mb_row;
  img->pel_col = 16 * img->mb_col;
  img->pel_row = 16 * img->mb_row;
  img->chroma_col = 8 * img->mb_col;
  img->chroma_row = 8 * img->mb_row;
  img->chroma_blk_col = 2 * img->mb_col;
}

// The whole content of a temporary file.
inline std::string Contents(std::FILE* f) {
  std::fflush(f);
  std::rewind(f);
  std::string text;
  char chunk[4096];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, f)) > 0;) text.append(chunk, got);
  return text;
}

// The first bit_count bits of a bitstream's bytes and partial byte as '0'/'1'.
inline std::string Bits(const enc::Bitstream& s, int bit_count) {
  std::string bits;
  for (int i = 0; i < s.byte_offset; ++i)
    for (int b = 7; b >= 0; --b) bits += ((s.buffer[static_cast<std::size_t>(i)] >> b) & 1) ? '1' : '0';
  for (int b = 7 - s.free_bits; b >= 0; --b) bits += ((s.partial_byte >> b) & 1) ? '1' : '0';
  return bits.substr(0, static_cast<std::size_t>(bit_count));
}

inline std::string Hex(const std::string& bytes) {
  std::string out;
  char cell[4];
  for (unsigned char c : bytes) {
    std::snprintf(cell, sizeof cell, "%s%02X", out.empty() ? "" : " ", c);
    out += cell;
  }
  return out;
}

// A fresh scratch directory made the working directory for the object's
// lifetime; the old working directory comes back and the scratch goes.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& name) : old_(std::filesystem::current_path()) {
    dir_ = std::filesystem::temp_directory_path() / ("h26l_" + name + "_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    std::filesystem::current_path(dir_);
  }
  ~ScratchDir() {
    std::filesystem::current_path(old_);
    std::filesystem::remove_all(dir_);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

 private:
  std::filesystem::path old_, dir_;
};

// The whole content of a named file ("" when it cannot be read).
inline std::string FileText(const std::string& name) {
  std::string text;
  if (std::FILE* f = std::fopen(name.c_str(), "rb")) {
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, f)) > 0;) text.append(chunk, got);
    std::fclose(f);
  }
  return text;
}

}  // namespace enc_test
