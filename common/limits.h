// Bounds that both programs enforce on what a configuration or a stream may
// ask for, so that every stream the encoder may write is one the decoder
// accepts, and every size, count and product derived from them stays within
// the range of an int.
#pragma once

namespace h26l {

// Largest picture side in macroblocks: 4096 samples. The largest picture has
// 65536 macroblocks; its biggest buffer, the quarter-sample luma reference of
// (4*4096 + 32)^2 bytes, still has a size that fits an int.
inline constexpr int kMaxPictureSideMbs = 256;
inline constexpr int kMaxPictureSide = 16 * kMaxPictureSideMbs;

// Most reference pictures a stream may use. The encoder keeps
// max(NumberRefereceFrames, AdditionalReferenceFrame + 1) reference slots and
// sends reference numbers below that count; the decoder keeps its frame
// buffer size plus one slots. Holding both to this bound lets a decoder with
// this frame buffer size read every stream the encoder writes.
inline constexpr int kMaxReferenceFrames = 16;

}  // namespace h26l
