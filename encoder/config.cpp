// Configuration: reading the sources, tokenising, assigning and checking.
#include "encoder/config.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/limits.h"
#include "encoder/global.h"

namespace enc {

namespace {
// Turns configuration files and command-line text into the encoder's settings. Configure reads
// encoder.cfg first and then the -f and -p sources in order; each is split into items, looked up
// in config_map and stored in staging_inp, which is then copied whole into inp and checked. The
// staging record is not cleared between sources, so a later source overrides single keys and keeps
// the rest. Because the checks run after each source, the merged settings must be valid at every
// step, not only at the end. Output files are opened once, after the last source.
InputSettings input_settings_record;
}  // namespace

// The pointer is constant, so a new configuration is assigned through it and code holding inp sees
// the change.
InputSettings* const inp = &input_settings_record;
// The only record that parsing writes to. Adjustments made by the checks, such as block_size, go
// to inp alone and are made again after each copy.
InputSettings staging_inp;

void reset_inp() {
  reset_record(inp);
  reset_record(&staging_inp);
}

// The last column selects how the untyped address is used: 0 stores an int, 1 copies a string into
// a char array. It must agree with the field's real type, as the compiler cannot check the cast.
// The null name ends the search in FindConfigKey, so it has to stay last.
const ConfigMapEntry config_map[kConfigKeyCount + 1] = {
    {"IntraPeriod", &staging_inp.IntraPeriod, 0},
    {"FramesToBeEncoded", &staging_inp.FramesToBeEncoded, 0},
    {"QPFirstFrame", &staging_inp.QPFirstFrame, 0},
    {"QPRemainingFrame", &staging_inp.QPRemainingFrame, 0},
    {"FrameSkip", &staging_inp.FrameSkip, 0},
    {"MVResolution", &staging_inp.MVResolution, 0},
    {"UseHadamard", &staging_inp.UseHadamard, 0},
    {"SearchRange", &staging_inp.SearchRange, 0},
    {"NumberRefereceFrames", &staging_inp.NumberRefereceFrames, 0},
    {"SourceWidth", &staging_inp.SourceWidth, 0},
    {"SourceHeight", &staging_inp.SourceHeight, 0},
    {"MbLineIntraUpdate", &staging_inp.MbLineIntraUpdate, 0},
    {"SliceMode", &staging_inp.SliceMode, 0},
    {"SliceArgument", &staging_inp.SliceArgument, 0},
    {"UseConstrainedIntraPred", &staging_inp.UseConstrainedIntraPred, 0},
    {"InputFile", &staging_inp.InputFile, 1},
    {"InputHeaderLength", &staging_inp.InputHeaderLength, 0},
    {"OutputFile", &staging_inp.OutputFile, 1},
    {"ReconFile", &staging_inp.ReconFile, 1},
    {"TraceFile", &staging_inp.TraceFile, 1},
    {"NumberBFrames", &staging_inp.NumberBFrames, 0},
    {"QPBPicture", &staging_inp.QPBPicture, 0},
    {"SPPicturePeriodicity", &staging_inp.SPPicturePeriodicity, 0},
    {"QPSPPicture", &staging_inp.QPSPPicture, 0},
    {"QPSP2Picture", &staging_inp.QPSP2Picture, 0},
    {"SymbolMode", &staging_inp.SymbolMode, 0},
    {"OutFileMode", &staging_inp.OutFileMode, 0},
    {"PartitionMode", &staging_inp.PartitionMode, 0},
    {"SequenceHeaderType", &staging_inp.SequenceHeaderType, 0},
    {"TRModulus", &staging_inp.TRModulus, 0},
    {"PicIdModulus", &staging_inp.PicIdModulus, 0},
    {"PictureTypeSequence", &staging_inp.PictureTypeSequence, 1},
    {"InterSearch16x16", &staging_inp.InterSearch16x16, 0},
    {"InterSearch16x8", &staging_inp.InterSearch16x8, 0},
    {"InterSearch8x16", &staging_inp.InterSearch8x16, 0},
    {"InterSearch8x8", &staging_inp.InterSearch8x8, 0},
    {"InterSearch8x4", &staging_inp.InterSearch8x4, 0},
    {"InterSearch4x8", &staging_inp.InterSearch4x8, 0},
    {"InterSearch4x4", &staging_inp.InterSearch4x4, 0},
    {"RestrictSearchRange", &staging_inp.RestrictSearchRange, 0},
    {"LastFrameNumber", &staging_inp.LastFrameNumber, 0},
    {"ChangeQPP", &staging_inp.ChangeQPP, 0},
    {"ChangeQPB", &staging_inp.ChangeQPB, 0},
    {"ChangeQPStart", &staging_inp.ChangeQPStart, 0},
    {"RDOptimization", &staging_inp.RDOptimization, 0},
    {"AdditionalReferenceFrame", &staging_inp.AdditionalReferenceFrame, 0},
    {"NumberofLeakyBuckets", &staging_inp.NumberofLeakyBuckets, 0},
    {"LeakyBucketRateFile", &staging_inp.LeakyBucketRateFile, 1},
    {"LeakyBucketParamFile", &staging_inp.LeakyBucketParamFile, 1},
    {"LossRate", &staging_inp.LossRate, 0},
    {"NumberOfDecoders", &staging_inp.NumberOfDecoders, 0},
    {nullptr, nullptr, -1},
};

// Names must match exactly, including case. The result is an index into config_map, or -1 for an
// unknown name.
int FindConfigKey(const char* name) {
  for (int i = 0; config_map[i].key_name != nullptr; ++i)
    if (std::strcmp(config_map[i].key_name, name) == 0) return i;
  return -1;
}

// The caller owns the returned buffer and must release it with std::free. Failures end the run, so
// the result is never null.
char* GetConfigFileContent(const char* name) {
  h26l::FilePtr f = h26l::open_file(name, "r");
  if (!f) h26l::error_exitf(300, "Cannot open configuration file %s.\n", name);
  // The size is found by seeking to the end and asking for the position, then the file is rewound
  // for reading.
  if (std::fseek(f.get(), 0, SEEK_END) != 0) h26l::error_exitf(300, "Cannot fseek in configuration file %s.\n", name);
  const long size = std::ftell(f.get());
  if (size < 0) h26l::error_exitf(300, "Cannot fseek in configuration file %s.\n", name);
  if (size > kMaxConfigFileSize)
    h26l::error_exitf(300, "Unreasonable Filesize %ld reported by ftell for configuration file %s.\n", size, name);
  if (std::fseek(f.get(), 0, SEEK_SET) != 0) h26l::error_exitf(300, "Cannot fseek in configuration file %s.\n", name);
  char* text = static_cast<char*>(std::malloc(static_cast<std::size_t>(size) + 1));
  if (!text) h26l::out_of_memory_exit("GetConfigFileContent: buf");
  const std::size_t read = std::fread(text, 1, static_cast<std::size_t>(size), f.get());
  // Text mode may deliver fewer characters than the size reported, so the terminator goes after
  // what was actually read. The extra byte allocated above leaves room for it.
  text[read] = '\0';
  return text;
}

namespace {

// Splits text into items in place (see the tokenising rules of the
// configuration format). Returns the items; the 10001st item ends the run.
std::vector<char*> TokeniseConfigText(char* text, int length) {
  // The items are pointers into text, so the buffer must outlive them and must not be tokenised a
  // second time.
  std::vector<char*> items;
  // Remembers the first item over the limit. It is reported only after the scan, when its
  // terminator has been written and the message shows that item rather than the rest of the text.
  char* overflow_item = nullptr;
  bool in_item = false;
  bool in_quotes = false;
  auto start_item = [&](char* p) {
    if (static_cast<int>(items.size()) < kMaxConfigItems)
      items.push_back(p);
    else if (!overflow_item)
      overflow_item = p;
    in_item = true;
  };
  char* const end = text + length;
  for (char* p = text; p < end && *p != '\0'; ++p) {
    switch (*p) {
      case ' ':
      case '\t':
        // Blanks inside quotes belong to the item, which is how a file name with spaces stays
        // whole.
        if (!in_quotes) {
          *p = '\0';
          in_item = false;
        }
        break;
      // A line break also closes an open quote, so a missing closing quote cannot swallow the next
      // line.
      case '\n':
        *p = '\0';
        in_item = false;
        in_quotes = false;
        break;
      // A carriage return never starts an item, so an empty line ending in CR LF adds none.
      case '\r':
        break;
      // Both quotes are overwritten with terminators and the item starts behind the first one. An
      // empty pair therefore still yields an item, the empty string, which keeps the groups of
      // three intact.
      case '"':
        *p = '\0';
        if (in_quotes) {
          in_quotes = false;
          in_item = false;
        } else {
          in_quotes = true;
          start_item(p + 1);
        }
        break;
      // A comment starts here even within quotes. The skip stops just before the line break, so
      // the outer loop still handles that break itself.
      case '#':
        *p = '\0';
        // The comment runs to the next line break, or to the end of the text.
        while (p + 1 < end && p[1] != '\0' && p[1] != '\n') ++p;
        in_item = false;
        in_quotes = false;
        break;
      default:
        if (!in_item) start_item(p);
        break;
    }
  }
  if (overflow_item)
    h26l::error_exitf(300, " Parsing error in config file: more than %d items, the first one over is '%s'.",
                      kMaxConfigItems, overflow_item);
  return items;
}

// A decimal int after optional white space; the rest of the value is ignored.
// Returns false when no number starts the value; an out-of-range number ends
// the run.
bool ParseIntValue(const char* name, const char* value, int* result) {
  const char* p = value;
  while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') ++p;
  const char* digits = p;
  if (*digits == '+' || *digits == '-') ++digits;
  // Without this test strtol would turn a word into 0. Only the start matters: "12abc" is accepted
  // as 12, "abc" is refused.
  if (*digits < '0' || *digits > '9') return false;
  // strtol sets errno on overflow but does not clear it on success, so an older ERANGE would be
  // mistaken for a new one.
  errno = 0;
  char* end = nullptr;
  const long number = std::strtol(p, &end, 10);
  // Where long is wider than int, 3000000000 converts without ERANGE and is caught by the
  // comparison with INT_MAX; where both are 32 bits, ERANGE catches it.
  if (errno == ERANGE || number < static_cast<long>(INT_MIN) || number > static_cast<long>(INT_MAX))
    h26l::error_exitf(300, " Parsing error: Value '%s' of Parameter %s is out of the range of an int.", value, name);
  *result = static_cast<int>(number);
  return true;
}

}  // namespace

void ParseConfigContent(char* text, int length) {
  const std::vector<char*> items = TokeniseConfigText(text, length);
  const int item_count = static_cast<int>(items.size());
  // With fewer than two items nothing is assigned, but the copy and the checks below still run.
  if (item_count >= 2) {
    // Rounds so that a name and '=' without a value still form a group: 5 items give 2 groups and
    // the second is reported below. A single item left over is ignored: 4 items give 1 group.
    const int groups = (item_count + 1) / 3;
    for (int g = 0; g < groups; ++g) {
      const char* name = items[static_cast<std::size_t>(3 * g)];
      const int key = FindConfigKey(name);
      if (key < 0)
        h26l::error_exitf(300, " Parsing error in config file: Parameter Name '%s' not recognized.", name);
      if (std::strcmp(items[static_cast<std::size_t>(3 * g + 1)], "=") != 0)
        h26l::error_exitf(300, " Parsing error in config file: '=' expected as the second token in each line.");
      // Can be true only for the last group, when the item count leaves a remainder of 2 on
      // division by 3.
      if (3 * g + 2 >= item_count)
        h26l::error_exitf(300, " Parsing error in config file: Parameter %s has no value.", name);
      const char* value = items[static_cast<std::size_t>(3 * g + 2)];
      const ConfigMapEntry& entry = config_map[key];
      if (entry.value_type == 0) {
        if (!ParseIntValue(name, value, static_cast<int*>(entry.field_addr)))
          h26l::error_exitf(300, " Parsing error: Expected numerical value for Parameter of %s, found '%s'.", name,
                            value);
      } else {
        // A length equal to the field size is refused as well, since the terminator needs the last
        // character. This test is what keeps the strcpy below within the field.
        if (std::strlen(value) >= kConfigStringSize)
          h26l::error_exitf(300, " Parsing error: Value of Parameter %s is longer than %d characters.", name,
                            static_cast<int>(kConfigStringSize) - 1);
        std::strcpy(static_cast<char*>(entry.field_addr), value);
      }
      std::printf(".");
    }
  }
  *inp = staging_inp;
  // Runs on the merged settings of all sources so far, not just on the keys of this one.
  CheckConfigParameters();
}

namespace {

[[noreturn]] void ParameterError(const char* name) {
  h26l::error_exitf(400, "Error input parameter %s,check configuration file", name);
}

// Both bounds are allowed values: with 0 and 31, 31 passes and 32 does not.
bool Outside(int value, int low, int high) { return value < low || value > high; }

}  // namespace

// Each failed check ends the run, so later checks may rely on earlier ones. Besides checking, this
// raises NumberRefereceFrames, fills block_size and opens the input file, so it must run after
// every copy into inp.
void CheckConfigParameters() {
  if (Outside(inp->QPFirstFrame, 0, 31)) ParameterError("quant_0");
  if (Outside(inp->QPRemainingFrame, 0, 31)) ParameterError("quant_n");
  if (Outside(inp->QPBPicture, 0, 31)) ParameterError("quant_B");
  if (Outside(inp->QPSPPicture, 0, 31)) ParameterError("quant_sp");
  if (Outside(inp->QPSP2Picture, 0, 31)) ParameterError("quant_sp_pred");
  if (inp->SPPicturePeriodicity < 0) ParameterError("sp_periodicity");
  if (inp->SearchRange > 39) h26l::error_exitf(400, "Error in input parameter search_range, check configuration file");
  if (inp->NumberRefereceFrames < 1) inp->NumberRefereceFrames = 1;
  // Zero and negative multiples such as -16 also leave remainder 0, so they pass here and are
  // caught by the positive-size check that follows.
  if (inp->SourceHeight % 16 != 0 || inp->SourceWidth % 16 != 0)
    h26l::error_exitf(400, "Unsupported image format x=%d,y=%d, must be a multiple of 16", inp->SourceWidth,
                      inp->SourceHeight);
  // A picture needs at least one macroblock: sizes divide and index below.
  if (inp->SourceHeight <= 0 || inp->SourceWidth <= 0)
    h26l::error_exitf(400, "Unsupported image format x=%d,y=%d, must be positive", inp->SourceWidth,
                      inp->SourceHeight);
  if (Outside(inp->NumberofLeakyBuckets, 2, 255))
    h26l::error_exitf(400, "Number of Leaky Buckets should be between 2 and 255 but is %d \n",
                      inp->NumberofLeakyBuckets);

  // The row number is the macroblock type that later indexes block_size, so the order must match
  // the enabled list below.
  static constexpr int kBlockSizes[8][2] = {{0, 0}, {16, 16}, {16, 8}, {8, 16}, {8, 8}, {8, 4}, {4, 8}, {4, 4}};
  const int enabled[8] = {0,
                          inp->InterSearch16x16,
                          inp->InterSearch16x8,
                          inp->InterSearch8x16,
                          inp->InterSearch8x8,
                          inp->InterSearch8x4,
                          inp->InterSearch4x8,
                          inp->InterSearch4x4};
  for (int t = 0; t < 8; ++t) {
    // Any nonzero switch enables a size. With InterSearch8x4 at 0, block_size[5] becomes 0 by 0;
    // with it set, 8 by 4.
    inp->block_size[t][0] = enabled[t] ? kBlockSizes[t][0] : 0;
    inp->block_size[t][1] = enabled[t] ? kBlockSizes[t][1] : 0;
  }

  if (Outside(inp->PartitionMode, 0, 1))
    h26l::error_exitf(400, "Unsupported Partition mode, must be between 0 and 1");
  if (Outside(inp->OutFileMode, 0, 2))
    h26l::error_exitf(400, "Unsupported Outpout file mode, must be between 0 and 2");
  // A FrameSkip of 2 allows at most 2 B pictures. A negative count passes this comparison and is
  // refused further down.
  if (inp->NumberBFrames > inp->FrameSkip)
    h26l::error_exitf(400, "Number of B-frames %d can not exceed the number of frames skipped", inp->NumberBFrames);
  if (inp->SymbolMode != 0 && inp->SymbolMode != 1)
    h26l::error_exitf(400, "Unsupported symbol mode=%d, use UVLC=0 or CABAC=1", inp->SymbolMode);

  // Values that later index tables or divide.
  if (Outside(inp->ChangeQPP, 0, 31)) ParameterError("ChangeQPP");
  if (Outside(inp->ChangeQPB, 0, 31)) ParameterError("ChangeQPB");
  if (inp->NumberBFrames < 0) ParameterError("NumberBFrames");
  if (inp->FrameSkip < 0) ParameterError("FrameSkip");
  // Together with the upper limit tested earlier, this confines the range to 0..39.
  if (inp->SearchRange < 0) ParameterError("SearchRange");
  if (inp->LastFrameNumber < 0) ParameterError("LastFrameNumber");
  if (Outside(inp->MVResolution, 0, 1)) ParameterError("MVResolution");
  if (Outside(inp->RDOptimization, 0, 2)) ParameterError("RDOptimization");
  // The number of decoders matters only in mode 2; in the other modes any value is let through.
  if (inp->RDOptimization == 2 && Outside(inp->NumberOfDecoders, 1, kMaxSimulatedDecoders))
    ParameterError("NumberOfDecoders");
  if (Outside(inp->LossRate, 0, 100)) ParameterError("LossRate");
  // The lower bound applies to SliceMode 1 alone, whereas the upper bound below holds for every
  // mode.
  if (inp->SliceMode == 1 && inp->SliceArgument < 1) ParameterError("SliceArgument");

  // Bounds that keep every count, size and product derived from the settings
  // in range (see the constants in config.h and common/limits.h).
  if (inp->SourceWidth > h26l::kMaxPictureSide) ParameterError("SourceWidth");
  if (inp->SourceHeight > h26l::kMaxPictureSide) ParameterError("SourceHeight");
  if (inp->NumberRefereceFrames > h26l::kMaxReferenceFrames) ParameterError("NumberRefereceFrames");
  if (inp->AdditionalReferenceFrame >= h26l::kMaxReferenceFrames) ParameterError("AdditionalReferenceFrame");
  if (Outside(inp->FramesToBeEncoded, 0, kMaxFramesToBeEncoded)) ParameterError("FramesToBeEncoded");
  if (inp->FrameSkip > kMaxFrameSkip) ParameterError("FrameSkip");
  if (inp->LastFrameNumber > kMaxLastFrameNumber) ParameterError("LastFrameNumber");
  if (inp->SliceArgument > kMaxSliceArgument) ParameterError("SliceArgument");

  // The handle of an earlier source is closed before the file is opened again.
  files->source_fp.reset();
  // Happens after each source, so the file named by the settings so far must open each time, even
  // if a later source names another. The handle left at the end belongs to the last source.
  files->source_fp = h26l::open_file(inp->InputFile, "rb");
  if (!files->source_fp) h26l::error_exitf(500, "Input file %s does not exist", inp->InputFile);
}

// Opening for writing truncates a file, so this is called only once the names are final. An empty
// name leaves that handle null, meaning no such output.
void OpenOutputFilesOfSettings() {
  files->recon_fp.reset();
  if (inp->ReconFile[0] != '\0') {
    files->recon_fp = h26l::open_file(inp->ReconFile, "wb");
    if (!files->recon_fp) h26l::error_exitf(500, "Error open file %s", inp->ReconFile);
  }
  files->trace_fp.reset();
  if (inp->TraceFile[0] != '\0') {
    files->trace_fp = h26l::open_file(inp->TraceFile, "w");
    if (!files->trace_fp) h26l::error_exitf(500, "Error open file %s", inp->TraceFile);
  }
}

namespace {

// The flag only decides whether the message appears before or after loading; with false, a file
// that cannot be opened ends the run unannounced.
void ParseConfigFile(const char* name, bool announce_first) {
  if (announce_first) std::printf("Parsing Configfile %s", name);
  char* text = GetConfigFileContent(name);
  if (!announce_first) std::printf("Parsing Configfile %s", name);
  ParseConfigContent(text, static_cast<int>(std::strlen(text)));
  std::printf("\n");
  // Freed only now because the items point into this buffer; by this point the values have been
  // copied into staging_inp.
  std::free(text);
}

}  // namespace

void Configure(int argc, char** argv) {
  // Keys that no source names stay 0 or empty. Not every zero is valid: NumberofLeakyBuckets must
  // be at least 2, so encoder.cfg has to set it.
  std::memset(&staging_inp, 0, sizeof staging_inp);
  ParseConfigFile("encoder.cfg", true);

  int i = 1;
  while (i < argc) {
    // Only the first two characters are compared, so a longer word starting with -f is taken as
    // the same option.
    if (std::strncmp(argv[i], "-f", 2) == 0) {
      if (i + 1 >= argc)
        h26l::error_exitf(300, "Error in command line, ac %d, around string '%s', missing file name after -f", i,
                          argv[i]);
      ParseConfigFile(argv[i + 1], false);
      i += 2;
    } else if (std::strncmp(argv[i], "-p", 2) == 0) {
      std::string content;
      try {
        int j = i + 1;
        // An argument starting with '-' ends the list, so a negative number has to be joined to
        // its name, as in SearchRange=-1.
        for (; j < argc && argv[j][0] != '-'; ++j) {
          // The parser wants '=' as an item of its own, so it is padded with blanks:
          // QPFirstFrame=20 becomes "QPFirstFrame = 20".
          for (const char* c = argv[j]; *c; ++c) {
            if (*c == '=')
              content += " = ";
            else
              content += *c;
          }
        }
        // Continues at the argument that ended the list, which is read as the next option.
        i = j;
      } catch (const std::bad_alloc&) {
        h26l::out_of_memory_exit("Configure: content");
      }
      // Printed before parsing, because the tokeniser writes terminators into the string.
      std::printf("Parsing command line string '%s'", content.c_str());
      ParseConfigContent(content.data(), static_cast<int>(content.size()));
      std::printf("\n");
    } else {
      h26l::error_exitf(300, "Error in command line, ac %d, around string '%s', missing -f or -p parameters?", i,
                        argv[i]);
    }
  }
  std::printf("\n");
  OpenOutputFilesOfSettings();
}

}  // namespace enc
