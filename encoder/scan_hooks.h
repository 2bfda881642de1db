// The few decisions in which the encoder builds differ. The core calls these
// functions; each program links its own definitions (the main encoder's are
// in hooks_main.cpp, the variant builds' in variants/).
#pragma once

namespace enc {

// Whether the luma 4x4 blocks that code_luma4x4 codes and
// WriteLuma4x4Coefficients writes in the current slice use the double scan.
bool luma_uses_double_scan();
// Writes the per-slice scan signal after the slice header of a plain UVLC
// slice, if the build has one; returns its bits.
int write_slice_scan_signal();
// Called after each slice is coded, before the slice counter advances.
void after_slice_coded();
// Called once before the picture loop and once after it.
void scan_setup_at_start();
void scan_setup_at_end();
// The build's own state back to its start-up state (part of
// reset_encoder_state).
void reset_scan_state();
// Name of the cumulative run log.
const char* run_log_name();

// Size of the main encoder's per-slice scan table: pictures by slices.
inline constexpr int kScanTablePictures = 300;
inline constexpr int kScanTableSlices = 18;

// The main encoder only (hooks_main.cpp): 1 where the slice [picture][slice]
// is coded with the double scan, and the start-up step that fills the table
// from the two side statistics files.
extern int ScanChoiceTable[kScanTablePictures][kScanTableSlices];
void LoadScanChoiceTable();

}  // namespace enc
