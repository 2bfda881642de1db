/*
 * Resets the decoder's program-wide records by calling each one's own reset.
 */
#include "decoder/global.h"

#include "decoder/cabac.h"
#include "decoder/config.h"
#include "decoder/erc.h"
#include "decoder/image.h"
#include "decoder/picture.h"
#include "decoder/rtp.h"

namespace dec {

void reset_decoder_state() {
  buffers.reset();
  sequence.reset();
  // Also frees the object list, which ercInit must allocate again before use.
  concealment.reset();
  rtp_reader.reset();
  cabac_reader.reset();
  files.reset();
}

}  // namespace dec
