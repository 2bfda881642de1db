#include "decoder/config.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "common/error.h"
#include "decoder/bitstream.h"
#include "decoder/leaky_bucket.h"

namespace dec {

namespace {

constexpr const char* kDashLine = "--------------------------------------------------------------------------\n";

inline bool is_blank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

// Reads the leading token of the next line into token (at most kStringSize-1
// characters; the rest of a longer token is dropped with the comment) and
// skips the rest of the line. False when the file has no further line.
bool read_line_token(std::FILE* file, char* token) {
  int c = std::getc(file);
  if (c == EOF) return false;
  while (is_blank(c)) c = std::getc(file);
  int n = 0;
  while (c != EOF && c != '\n' && !is_blank(c)) {
    if (n < kStringSize - 1) token[n++] = static_cast<char>(c);
    c = std::getc(file);
  }
  token[n] = '\0';
  while (c != EOF && c != '\n') c = std::getc(file);
  return true;
}

// The leading integer of a token (an optional comma may follow it); 0 when
// the token holds none. Values beyond the range of the target are clamped.
long long token_integer(const char* token, long long low, long long high) {
  const long long value = std::strtoll(token, nullptr, 10);
  return value < low ? low : value > high ? high : value;
}

bool read_int_line(std::FILE* file, int* value) {
  char token[kStringSize];
  if (!read_line_token(file, token)) return false;
  *value = static_cast<int>(token_integer(token, INT_MIN, INT_MAX));
  return true;
}

bool read_u32_line(std::FILE* file, std::uint32_t* value) {
  char token[kStringSize];
  if (!read_line_token(file, token)) return false;
  // Taken modulo 2^32, as a 32-bit integer holds it.
  *value = static_cast<std::uint32_t>(token_integer(token, LLONG_MIN, LLONG_MAX));
  return true;
}

}  // namespace

DecoderFiles files;

void DecoderFiles::reset() {
  bitstream_fp.reset();
  output_fp.reset();
  reference_fp.reset();
  trace_fp.reset();
  trace_bit_counter = 0;
  slice_buffer_limit = kMaxSliceBufferSize;
}

void read_config_values(InputSettings* inp, std::FILE* file) {
  bool more = read_line_token(file, inp->bitstream_file);
  more = more && read_line_token(file, inp->output_file);
  more = more && read_line_token(file, inp->reference_file);

  more = more && read_int_line(file, &inp->SymbolMode);
  if (inp->SymbolMode != 0 && inp->SymbolMode != 1)
    h26l::error_exitf(1, "Unsupported symbol mode=%d, use UVLC=0 or CABAC=1", inp->SymbolMode);
  more = more && read_int_line(file, &inp->UseConstrainedIntraPred);
  if (inp->UseConstrainedIntraPred != 0 && inp->UseConstrainedIntraPred != 1)
    h26l::error_exitf(1, "Unsupported value=%d on constrained intra pred", inp->UseConstrainedIntraPred);
  more = more && read_int_line(file, &inp->frame_buffer_size);
  if (inp->frame_buffer_size < 1)
    h26l::error_exitf(1, "Frame Buffer Size is %d. It has to be at least 1", inp->frame_buffer_size);
  if (inp->frame_buffer_size > kMaxFrameBufferSize)
    h26l::error_exitf(1, "Frame Buffer Size is %d. It must not exceed %d", inp->frame_buffer_size, kMaxFrameBufferSize);

  // A file that ends before this line reads NAL mode 0.
  int nal_mode = 0;
  more = more && read_int_line(file, &nal_mode);
  if (nal_mode != 0 && nal_mode != 1) h26l::error_exitf(400, "NAL mode %i is not supported", nal_mode);
  inp->file_format = nal_mode;
  inp->PartitionMode = nal_mode;

  more = more && read_u32_line(file, &inp->Rate_decoder);
  more = more && read_u32_line(file, &inp->B_decoder);
  more = more && read_u32_line(file, &inp->F_decoder);
  more = more && read_line_token(file, inp->LeakyBucketParamFile);
}

void read_decoder_config(InputSettings* inp, const char* config_file) {
  {
    h26l::FilePtr file = h26l::open_file(config_file, "r");
    if (!file) h26l::error_exitf(300, "Error: Control file %s not found\n", config_file);
    read_config_values(inp, file.get());
  }

  const char* trace_name = "trace_dec.txt";
  files.trace_fp = h26l::open_file(trace_name, "w");
  if (!files.trace_fp) h26l::error_exitf(500, "Error open file %s!", trace_name);
  // The buffer must be the caller's: the C library would otherwise keep its
  // small default.
  std::setvbuf(files.trace_fp.get(), files.trace_buffer, _IOFBF, sizeof files.trace_buffer);
  if (OpenInputBitstream(inp->bitstream_file) != 0)
    h26l::error_exitf(500, "Cannot open bitstream file '%s'", inp->bitstream_file);
  files.output_fp = h26l::open_file(inp->output_file, "wb");
  if (!files.output_fp) h26l::error_exitf(500, "Error open file %s ", inp->output_file);
  // Pictures are written a whole plane at a time and flushed after each
  // picture: a stdio buffer would only cut the planes into small writes.
  std::setvbuf(files.output_fp.get(), nullptr, _IONBF, 0);

  std::printf("%s", kDashLine);
  std::printf(" Decoder config file                    : %s \n", config_file);
  std::printf("%s", kDashLine);
  std::printf(" Input H.26L bitstream                  : %s \n", inp->bitstream_file);
  std::printf(" Output decoded YUV 4:2:0               : %s \n", inp->output_file);
  std::printf(" Output status file                     : %s \n", "log.dec");
  files.reference_fp = h26l::open_file(inp->reference_file, "rb");
  if (files.reference_fp) {
    // Read a whole plane at a time, straight into the picture buffer.
    std::setvbuf(files.reference_fp.get(), nullptr, _IONBF, 0);
    std::printf(" Input reference file                   : %s \n", inp->reference_file);
  } else {
    std::printf(" Input reference file                   : %s does not exist \n", inp->reference_file);
    std::printf("                                          SNR values are not available\n");
  }
  std::printf("%s", kDashLine);
  std::printf(" Rate_decoder        : %8ld \n", static_cast<long>(inp->Rate_decoder));
  std::printf(" B_decoder           : %8ld \n", static_cast<long>(inp->B_decoder));
  std::printf(" F_decoder           : %8ld \n", static_cast<long>(inp->F_decoder));
  std::printf(" LeakyBucketParamFile: %s \n", inp->LeakyBucketParamFile);
  check_hrd_compliance(inp);
  std::printf("%s", kDashLine);
  std::printf("Frame    TR    QP  SnrY    SnrU    SnrV   Time(ms)\n");
}

}  // namespace dec
