// The decoder program's entry: settings, the picture loop, the report and release.
#include "decoder/entry.h"

#include <memory>
#include <new>

#include "common/error.h"
#include "common/memory.h"
#include "decoder/bitstream.h"
#include "decoder/config.h"
#include "decoder/erc.h"
#include "decoder/global.h"
#include "decoder/image.h"
#include "decoder/picture.h"
#include "decoder/report.h"
#include "decoder/rtp.h"

namespace {

// Runs the decoder from command line to exit status: it allocates the settings, statistics and
// image records, reads the configuration, decodes pictures until decode_picture returns 1, then
// reports and releases. The three records pass by pointer through the stages, while files,
// buffers, sequence and concealment are shared globals. The configuration must be read before the
// slice is allocated, since it opens the files and fills the settings.
template <class T>
std::unique_ptr<T> allocate_record(const char* name) {
  T* record = new (std::nothrow) T{};
  if (!record) h26l::out_of_memory_exit(name);
  return std::unique_ptr<T>(record);
}

}  // namespace

namespace dec {

int decoder_main(int argc, char** argv) {
  h26l::mem2Dint_failure_label = "get_mem2Dint: array2D";
  std::unique_ptr<InputSettings> inp = allocate_record<InputSettings>("main: inp");
  std::unique_ptr<SnrStats> snr = allocate_record<SnrStats>("main: snr");
  std::unique_ptr<ImageState> img = allocate_record<ImageState>("main: img");
  reset_decoder_state();

  if (argc != 2)
    h26l::error_exitf(300, "Usage: %s <config.dat> \n\t<config.dat> defines decoder parameters", argv[0]);
  read_decoder_config(inp.get(), argv[1]);
  if (inp->file_format == 1) RTPSequenceHeader(img.get(), inp.get(), files.bitstream_fp.get());
  img->constrained_intra = inp->UseConstrainedIntraPred;
  alloc_slice(inp.get(), img.get());
  init_square_table(img.get());

  img->pic_number = 0;
  img->pic_type = kPicI;
  img->prev_slice_tr = -1;
  img->ref_pic_id = -1;
  sequence.b_picture_count = 0;
  sequence.total_time_ms = 0;

  while (decode_picture(img.get(), inp.get(), snr.get()) != 1) {
  }
  // The last picture may still be held back when the loop ends, so it is written before
  // free_global_buffers and before the output file closes.
  if (buffers.allocated) WriteHeldPicture(img.get(), files.output_fp.get());

  report_statistics(inp.get(), img.get(), snr.get());
  free_slice(inp.get(), img.get());
  free_global_buffers(inp.get(), img.get());
  CloseInputBitstream();
  files.output_fp.reset();
  files.reference_fp.reset();
  files.trace_fp.reset();
  // errorVar is null when no picture opened the state; ercRelease accepts that and still clears
  // the object list.
  ercRelease(concealment.errorVar);
  return 0;
}

int decoder_program(int argc, char** argv) {
  int status = 0;
  h26l::allocate_or_exit("main", [&] { status = decoder_main(argc, argv); });
  return status;
}

}  // namespace dec
