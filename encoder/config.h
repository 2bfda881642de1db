// The encoder's run settings and their configuration: "encoder.cfg" in the
// working directory, then the command line (-f file, -p assignments).
#pragma once

#include <cstddef>

namespace enc {

inline constexpr std::size_t kConfigStringSize = 100;  // 99 characters and a terminator
inline constexpr long kMaxConfigFileSize = 60000;
inline constexpr int kMaxConfigItems = 10000;
inline constexpr int kConfigKeyCount = 51;

// Upper bounds of the settings that count pictures. Source frame numbers and
// temporal references, (FrameSkip + 1) * picture number, stay below 2^30,
// and so do all sums of them: a million I/P pictures with up to 1023 skipped
// frames (B pictures among them) after each is hours of video at any rate.
inline constexpr int kMaxFramesToBeEncoded = 1 << 20;
inline constexpr int kMaxFrameSkip = 1023;
inline constexpr int kMaxLastFrameNumber = kMaxFramesToBeEncoded * (kMaxFrameSkip + 1) - 1;
// A slice budget in bytes is also counted in bits (8 * SliceArgument); no
// slice of the largest picture comes near this many bytes.
inline constexpr int kMaxSliceArgument = 0x7FFFFFFF / 8;
// Simulated lossy decoders of RDOptimization 2: the sum of their squared
// errors of one macroblock, each at most 256 * 255^2, fits an int; each
// decoder holds its own reference pictures, as many as the encoder's.
inline constexpr int kMaxSimulatedDecoders = 128;

// The settings of one run; each configuration key names one field.
struct InputSettings {
  int FramesToBeEncoded;
  int QPFirstFrame;
  int QPRemainingFrame;
  int FrameSkip;
  int MVResolution;
  int UseHadamard;
  int SearchRange;
  int NumberRefereceFrames;
  int SourceWidth;
  int SourceHeight;
  int MbLineIntraUpdate;
  int block_size[8][2];  // derived: (width, height) of each enabled inter block type 1..7
  int SliceMode;
  int SliceArgument;
  int UseConstrainedIntraPred;
  int InputHeaderLength;
  char InputFile[kConfigStringSize];
  char OutputFile[kConfigStringSize];
  char ReconFile[kConfigStringSize];
  char TraceFile[kConfigStringSize];
  int IntraPeriod;
  int NumberBFrames;
  int QPBPicture;
  int SPPicturePeriodicity;
  int QPSPPicture;
  int QPSP2Picture;
  int SymbolMode;
  int OutFileMode;
  int PartitionMode;
  int SequenceHeaderType;
  int TRModulus;
  int PicIdModulus;
  int InterSearch16x16;
  int InterSearch16x8;
  int InterSearch8x16;
  int InterSearch8x8;
  int InterSearch8x4;
  int InterSearch4x8;
  int InterSearch4x4;
  char PictureTypeSequence[kConfigStringSize];
  int RestrictSearchRange;
  int LastFrameNumber;
  int ChangeQPP;
  int ChangeQPB;
  int ChangeQPStart;
  int RDOptimization;
  int AdditionalReferenceFrame;
  int NumberofLeakyBuckets;
  char LeakyBucketRateFile[kConfigStringSize];
  char LeakyBucketParamFile[kConfigStringSize];
  int LossRate;
  int NumberOfDecoders;
};

// One configuration key: the field of the staging record it sets and its
// kind (0 int, 1 string of kConfigStringSize bytes).
struct ConfigMapEntry {
  const char* key_name;
  void* field_addr;
  int value_type;
};

// The 51 keys in table order and a terminating row (key_name null, value_type -1).
extern const ConfigMapEntry config_map[kConfigKeyCount + 1];

// The record every source adds its assignments to; copied over inp after each.
extern InputSettings staging_inp;

// inp and staging_inp back to all zeros.
void reset_inp();

// Builds inp from "encoder.cfg" and the arguments, checks it and opens the
// source, reconstruction and trace files. Returns only when all is well.
void Configure(int argc, char** argv);

// The whole text of a configuration file, terminated.
char* GetConfigFileContent(const char* name);

// Tokenises text (length bytes, terminated) in place, assigns its groups into
// staging_inp, copies staging_inp over inp and runs CheckConfigParameters.
void ParseConfigContent(char* text, int length);

// Index of the config_map row named name, or -1.
int FindConfigKey(const char* name);

// Checks inp in order, derives block_size and (re)opens the source file.
void CheckConfigParameters();

// Opens the reconstruction and trace files named by the final settings.
void OpenOutputFilesOfSettings();

}  // namespace enc
