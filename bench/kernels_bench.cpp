// Kernel benchmarks: every form of each kernel of common/kernels.h (the plain
// reference form and the vector forms the processor runs), and the stages
// built on them: the integer-search SAD fill and the accumulation over the
// block types, the sub-sample refinement's measure, the interpolation of a
// reference, the decoder's block prediction (per 4x4 block, per partition,
// and its luma and chroma kernels), the 4x4 transforms, UVLC writing and
// reading, and the binary arithmetic coder's bin coding and decoding.
// Run: build/bench/kernels_bench
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "common/interpolation.h"
#include "common/kernels.h"
#include "common/motion_comp.h"
#include "common/uvlc_decode.h"
#include "decoder/arith_decoder.h"
#include "decoder/bitstream.h"
#include "encoder/arith_coder.h"
#include "encoder/bitstream.h"
#include "encoder/motion_search.h"
#include "encoder/uvlc_writer.h"

namespace {

using h26l::byte;

constexpr int kCifWidth = 352;
constexpr int kCifHeight = 288;

std::vector<byte> random_bytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> any(0, 255);
  std::vector<byte> v(n);
  for (auto& b : v) b = static_cast<byte>(any(rng));
  return v;
}

// A smooth picture (a gradient with noise), closer to video than noise alone.
h26l::Array2D<byte> picture(int width, int height) {
  h26l::Array2D<byte> p;
  h26l::get_mem2D(p, height, width);
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> noise(-8, 8);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) p[y][x] = static_cast<byte>(h26l::clip_sample((x + 2 * y) % 256 + noise(rng)));
  return p;
}

// Every form of a kernel table: the plain one and the vector ones present.
template <class Table>
std::vector<const Table*> forms(const Table& plain, std::initializer_list<const Table*> vector_forms) {
  std::vector<const Table*> all{&plain};
  for (const Table* t : vector_forms)
    if (t) all.push_back(t);
  return all;
}

// ---- sums of differences ---------------------------------------------------

void BM_WindowSads(benchmark::State& state, const h26l::SadKernels* k) {
  const int range = static_cast<int>(state.range(0));
  const int side = 2 * range + 1;
  const std::ptrdiff_t stride = side + 15 + 32;
  const auto source = random_bytes(256, 1);
  const auto ref = random_bytes(static_cast<std::size_t>(stride * (side + 16)), 2);
  const std::ptrdiff_t pitch = enc::RasterPitch(side);
  std::vector<std::uint16_t> out(static_cast<std::size_t>(16 * side * pitch));
  for (auto _ : state) {
    k->window_sads(source.data(), ref.data(), stride, side, out.data(), pitch, side * pitch);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * side * side);
}

// The least cost of one block's search over the positions of SearchRange 16.
void BM_WindowMinCost(benchmark::State& state, const h26l::SadKernels* k) {
  const auto noise = random_bytes(33 * 48 + 64, 6);
  std::vector<std::uint16_t> sad(noise.size());
  for (std::size_t i = 0; i < sad.size(); ++i) sad[i] = static_cast<std::uint16_t>(1000 + 4 * noise[i]);
  std::vector<std::uint16_t> rate_x(64, 0xFFFF), rate_y(33);
  for (int d = 0; d < 33; ++d) rate_x[static_cast<std::size_t>(d)] = rate_y[static_cast<std::size_t>(d)] =
      static_cast<std::uint16_t>(20 * (d > 16 ? d - 16 : 16 - d));
  std::vector<int> at(33 * 33);
  int count = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(k->window_min_cost(sad.data(), 48, 33, 33, rate_x.data(), rate_y.data(), at.data(), &count));
  state.SetItemsProcessed(state.iterations() * 33 * 33);
}

// The rates of one row of offsets of SearchRange 16, growing from the centre.
std::vector<std::uint16_t> row_rates() {
  std::vector<std::uint16_t> rates(33);
  for (int d = 0; d < 33; ++d) rates[static_cast<std::size_t>(d)] = static_cast<std::uint16_t>(20 * (d > 16 ? d - 16 : 16 - d));
  return rates;
}

// The least key over a window of 33 x 33 positions of noise around a deep
// minimum near the window's centre, whose floors (made once) leave little
// to scan, and the making of the floors of the 41 planes of a window.
void BM_FlooredMinKey(benchmark::State& state, const h26l::SadKernels* k) {
  constexpr int kSide = 33;
  const h26l::WindowTiles tiles(kSide);
  const auto noise = random_bytes(kSide * kSide, 6);
  std::vector<std::uint16_t> sad(kSide * kSide + 16), floors(static_cast<std::size_t>(h26l::kSadPlanes * tiles.entries()));
  for (std::size_t i = 0; i < noise.size(); ++i) sad[i] = static_cast<std::uint16_t>(1000 + 4 * noise[i]);
  sad[15 * kSide + 17] = 200;
  std::vector<std::uint16_t> planes(static_cast<std::size_t>(h26l::kSadPlanes) * sad.size());
  std::copy(sad.begin(), sad.end(), planes.begin());
  k->sad_floors(planes.data(), static_cast<std::ptrdiff_t>(sad.size()), kSide, kSide, floors.data(), tiles.entries());
  auto rates = row_rates();
  rates.resize(static_cast<std::size_t>(tiles.width()), 65535);
  std::vector<std::uint16_t> tile_column(static_cast<std::size_t>(tiles.entries()), 65535), tile_row(tile_column);
  for (int t = 0; t < tiles.count(); ++t) {
    const int g = t / tiles.across, c = t % tiles.across;
    tile_column[static_cast<std::size_t>(t)] = *std::min_element(rates.begin() + 16 * c, rates.begin() + 16 * c + 16);
    tile_row[static_cast<std::size_t>(t)] =
        *std::min_element(rates.begin() + 8 * g, rates.begin() + std::min(8 * g + 8, kSide));
  }
  const h26l::WindowRates window{rates.data(), rates.data(), tile_column.data(), tile_row.data()};
  std::vector<std::uint16_t> ranks(kSide * kSide + 16);
  for (std::size_t i = 0; i < ranks.size(); ++i) ranks[i] = static_cast<std::uint16_t>((i * 37) % ranks.size());
  const std::uint16_t* parts[1] = {sad.data()};
  for (auto _ : state)
    benchmark::DoNotOptimize(k->floored_min_key(parts, 1, kSide, kSide, floors.data(), window, ranks.data(), 2000, 7));
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}

// The RD searches' scan: the window as one run of positions with a rate
// plane (of the separable rates here; the RD one is not, which changes
// nothing for the kernel).
void BM_PlaneMinKey(benchmark::State& state, const h26l::SadKernels* k) {
  const auto noise = random_bytes(33 * 33, 6);
  std::vector<std::uint16_t> sad(noise.size()), rates(noise.size());
  for (std::size_t i = 0; i < sad.size(); ++i) sad[i] = static_cast<std::uint16_t>(1000 + 4 * noise[i]);
  const auto rate_x = row_rates();
  for (std::size_t r = 0; r < 33; ++r)
    for (std::size_t c = 0; c < 33; ++c) rates[r * 33 + c] = static_cast<std::uint16_t>(rate_x[c] + rate_x[r]);
  std::vector<std::uint16_t> ranks(33 * 33);
  for (std::size_t i = 0; i < ranks.size(); ++i) ranks[i] = static_cast<std::uint16_t>((i * 37) % ranks.size());
  for (auto _ : state) benchmark::DoNotOptimize(k->plane_min_key(sad.data(), rates.data(), ranks.data(), 33 * 33));
  state.SetItemsProcessed(state.iterations() * 33 * 33);
}

void BM_SadFloors(benchmark::State& state, const h26l::SadKernels* k) {
  constexpr int kSide = 33;
  const h26l::WindowTiles tiles(kSide);
  const auto noise = random_bytes(16 * kSide * kSide, 7);
  const std::ptrdiff_t stride = kSide * kSide + 32;
  std::vector<std::uint16_t> planes(static_cast<std::size_t>(h26l::kSadPlanes * stride));
  for (int p = 0; p < 16; ++p)
    for (int i = 0; i < kSide * kSide; ++i)
      planes[static_cast<std::size_t>(p * stride + i)] = noise[static_cast<std::size_t>(p * kSide * kSide + i)];
  std::vector<std::uint16_t> floors(static_cast<std::size_t>(h26l::kSadPlanes * tiles.entries()));
  for (auto _ : state) {
    k->sad_floors(planes.data(), stride, kSide, kSide, floors.data(), tiles.entries());
    benchmark::DoNotOptimize(floors.data());
  }
  state.SetItemsProcessed(state.iterations() * 16 * kSide * kSide);
}

void BM_VectorRates(benchmark::State& state, const h26l::SadKernels* k) {
  std::uint16_t out[33];
  for (auto _ : state) {
    k->vector_rates(-70, 4, 33, 20, out);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * 33);
}

void BM_Satd(benchmark::State& state, const h26l::SadKernels* k) {
  const int w = static_cast<int>(state.range(0));
  const int h = static_cast<int>(state.range(1));
  const auto source = random_bytes(256, 3);
  const auto ref = random_bytes(64 * 16, 4);
  for (auto _ : state) benchmark::DoNotOptimize(k->satd(source.data(), 16, ref.data(), 64, w, h));
}

// The measures of differences already formed: a w x h block of the
// residual of an intra prediction, and the whole intra 16x16 cost.
std::vector<int> random_residual() {
  const auto source = random_bytes(256, 3);
  const auto pred = random_bytes(256, 4);
  std::vector<int> residual(256);
  for (std::size_t i = 0; i < residual.size(); ++i) residual[i] = source[i] - pred[i];
  return residual;
}

void BM_SatdResidual(benchmark::State& state, const h26l::SadKernels* k) {
  const int w = static_cast<int>(state.range(0));
  const auto residual = random_residual();
  for (auto _ : state) benchmark::DoNotOptimize(k->satd_residual(residual.data(), 16, w, w));
}

// The intra 4x4 decision's measure: six modes' predictions against one
// block.
void BM_SatdResidual4x4s(benchmark::State& state, const h26l::SadKernels* k) {
  const auto residual = random_residual();
  std::vector<int> samples(residual.size());
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = residual[i] < 0 ? -residual[i] : residual[i];
  const int* preds[6];
  for (int m = 0; m < 6; ++m) preds[m] = samples.data() + 16 * (m + 1);
  int out[6];
  for (auto _ : state) {
    k->satd_residual_4x4s(samples.data(), preds, 6, out);
    benchmark::DoNotOptimize(out);
  }
}

void BM_Intra16x16Cost(benchmark::State& state, const h26l::SadKernels* k) {
  const auto residual = random_residual();
  for (auto _ : state) benchmark::DoNotOptimize(k->intra16x16_cost(residual.data()));
}

// The refinement's measure of the nine candidates of a half stage: the SATDs
// of the 4x4 blocks of a w x w block at nine quarter phases of an upsampled
// reference.
void BM_SatdEachPhases(benchmark::State& state, const h26l::SadKernels* k) {
  const int w = static_cast<int>(state.range(0));
  const auto source = random_bytes(256, 3);
  const std::ptrdiff_t row_step = 4 * (4 * kCifWidth + 32);
  const auto up = random_bytes(static_cast<std::size_t>(17 * row_step), 4);
  const h26l::byte* refs[9];
  for (int c = 0; c < 9; ++c) refs[c] = up.data() + 4 * row_step / 4 + (c % 3) * 2 + (c / 3) * 2 * row_step / 4;
  std::uint16_t out[9 * 16];
  int sums[9];
  for (auto _ : state) {
    k->satd_each_phases(source.data(), 16, refs, 9, row_step, w, w, out, sums);
    benchmark::DoNotOptimize(sums);
  }
  state.SetItemsProcessed(state.iterations() * 9);
}

// Nine candidates' strips (16 x 4 samples) at once, as a stage of the
// refinement measures them.
void BM_SatdPhaseStrips(benchmark::State& state, const h26l::SadKernels* k) {
  const auto source = random_bytes(256, 3);
  const std::ptrdiff_t row_step = 4 * (4 * kCifWidth + 32);
  const auto up = random_bytes(static_cast<std::size_t>(17 * row_step), 4);
  const h26l::byte* sources[9];
  const h26l::byte* refs[9];
  std::uint16_t out[9][8];
  std::uint16_t* outs[9];
  for (int c = 0; c < 9; ++c) {
    sources[c] = source.data() + 64 * (c % 4);
    refs[c] = up.data() + row_step + (c % 3) * 2 + (c / 3) * 2 * row_step / 4;
    outs[c] = out[c];
  }
  for (auto _ : state) {
    k->satd_phase_strips(sources, 16, refs, 9, row_step, outs);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations() * 9);
}

void BM_Sad(benchmark::State& state, const h26l::SadKernels* k) {
  const auto source = random_bytes(256, 3);
  const auto ref = random_bytes(64 * 16, 4);
  for (auto _ : state) benchmark::DoNotOptimize(k->sad(source.data(), 16, ref.data(), 64, 16, 16));
}

// The accumulation of the larger block types from the 4x4 SADs, over the
// positions of SearchRange 16.
void BM_AccumulateBlockSAD(benchmark::State& state) {
  enc::search->BlockSAD.allocate(1, 16);
  for (auto _ : state) {
    enc::AccumulateBlockSAD(0);
    benchmark::DoNotOptimize(enc::search->BlockSAD.plane(0, 1, 0));
  }
  state.SetItemsProcessed(state.iterations() * enc::search->BlockSAD.positions());
  enc::search->BlockSAD.release();
}

// ---- interpolation ---------------------------------------------------------

void BM_FetchPhaseBlock(benchmark::State& state, const h26l::InterpolationKernels* k) {
  const int w = static_cast<int>(state.range(0));
  const auto up = random_bytes(4 * 16 * 256 + 64, 5);
  byte out[256];
  for (auto _ : state) {
    k->fetch_phase_block(up.data(), 4 * 256, w, w, out);
    benchmark::DoNotOptimize(out);
  }
}

// A whole CIF reference: the quarter-sample (range 0) or eighth-sample
// (range 1) upsampled luma, chroma copies and the full-sample copy.
void BM_InterpolateReference(benchmark::State& state) {
  const auto luma = picture(kCifWidth, kCifHeight);
  const auto u = picture(kCifWidth / 2, kCifHeight / 2);
  const auto v = picture(kCifWidth / 2, kCifHeight / 2);
  h26l::Array2D<byte> up, ref_u, ref_v;
  h26l::get_mem2D(up, h26l::upsampled_rows(kCifHeight), h26l::upsampled_cols(kCifWidth));
  h26l::get_mem2D(ref_u, kCifHeight / 2, kCifWidth / 2);
  h26l::get_mem2D(ref_v, kCifHeight / 2, kCifWidth / 2);
  std::vector<byte> full(static_cast<std::size_t>(kCifWidth * kCifHeight));
  h26l::Array2D<int> scratch;
  for (auto _ : state) {
    if (state.range(0) == 0)
      h26l::interpolate_quarter_pel(luma, u, v, up, ref_u, ref_v, full.data(), scratch);
    else
      h26l::interpolate_eighth_pel(luma, u, v, up, ref_u, ref_v, full.data(), scratch);
    benchmark::DoNotOptimize(up.data());
  }
}

// The decoder's prediction of one 4x4 block, every phase in turn, inside the
// picture and far outside it.
void BM_PredictLumaBlock(benchmark::State& state) {
  const auto ref = picture(kCifWidth, kCifHeight);
  const int resolution = static_cast<int>(state.range(0));
  const int outside = static_cast<int>(state.range(1));
  const int m = resolution == 0 ? 4 : 8;
  h26l::LumaBlock out;
  int phase = 0;
  for (auto _ : state) {
    const int mv = outside ? -1000 * m + phase : phase;
    h26l::predict_luma_block(ref, resolution, 160, 128, mv, mv / 2 + (phase >> 3), out);
    benchmark::DoNotOptimize(out);
    phase = (phase + 1) & (m * m - 1);
  }
}

// The decoder's prediction of a whole macroblock with one vector (16x16),
// every phase in turn, inside the picture (range 1: far outside it).
void BM_PredictLumaPartition(benchmark::State& state) {
  const auto ref = picture(kCifWidth, kCifHeight);
  const int outside = static_cast<int>(state.range(0));
  h26l::MacroblockBlock out;
  int phase = 0;
  for (auto _ : state) {
    const int mv = outside ? -4000 + phase : phase;
    h26l::predict_luma_partition(ref, 0, 160, 128, mv, mv / 2 + (phase >> 2), 16, 16, out, 0, 0);
    benchmark::DoNotOptimize(out);
    phase = (phase + 1) & 15;
  }
}

// The quarter-sample kernel on a w x w block, every phase in turn.
void BM_QuarterPelBlock(benchmark::State& state, const h26l::InterpolationKernels* k) {
  const int w = static_cast<int>(state.range(0));
  const auto window = random_bytes(28 * 28, 7);
  byte out[256];
  int phase = 0;
  for (auto _ : state) {
    k->quarter_pel_block(window.data() + 4 * 28 + 4, 28, phase & 3, phase >> 2, w, w, out);
    benchmark::DoNotOptimize(out);
    phase = (phase + 1) & 15;
  }
}

// The bilinear chroma kernel on a side x side block, eighth-sample phases.
// The rows of the upsampling of a CIF quarter-sample reference: one row of
// cells of its half grid, and one row of the upsampled picture.
void BM_HalfGridRow(benchmark::State& state, const h26l::InterpolationKernels* k) {
  constexpr int kCells = kCifWidth + 8;
  const auto noise = random_bytes(12 * kCells, 8);
  std::vector<int> f(6 * kCells), s(6 * kCells);
  for (std::size_t i = 0; i < f.size(); ++i) {
    f[i] = noise[i];
    s[i] = 32 * noise[f.size() + i] - 1000;
  }
  const int* fr[6];
  const int* sr[6];
  for (int t = 0; t < 6; ++t) {
    fr[t] = f.data() + t * kCells;
    sr[t] = s.data() + t * kCells;
  }
  std::vector<byte> out(4 * kCells);
  for (auto _ : state) {
    k->half_grid_row(fr, sr, kCells, out.data(), out.data() + kCells, out.data() + 2 * kCells, out.data() + 3 * kCells);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kCells);
}

void BM_QuarterCellRow(benchmark::State& state, const h26l::InterpolationKernels* k) {
  constexpr int kCells = kCifWidth + 8;
  const auto rows = random_bytes(10 * (kCells + 1), 9);
  const byte* a[4];
  const byte* b[4];
  for (int i = 0; i < 4; ++i) {
    a[i] = rows.data() + i * (kCells + 1);
    b[i] = rows.data() + (4 + i) * (kCells + 1);
  }
  std::vector<byte> out(4 * kCells);
  for (auto _ : state) {
    k->quarter_cell_row(a, b, state.range(0) != 0, rows.data() + 8 * (kCells + 1), rows.data() + 9 * (kCells + 1),
                        kCells, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * kCells);
}

void BM_ChromaBlock(benchmark::State& state, const h26l::InterpolationKernels* k) {
  const int side = static_cast<int>(state.range(0));
  const auto window = random_bytes(9 * 9, 8);
  byte out[8 * 16];
  int phase = 0;
  for (auto _ : state) {
    k->chroma_block(window.data(), 9, phase & 7, phase >> 3, 3, side, out);
    benchmark::DoNotOptimize(out);
    phase = (phase + 1) & 63;
  }
}

// A w x w block of samples into the decoder's column-indexed prediction array.
void BM_BlockToColumns(benchmark::State& state, const h26l::InterpolationKernels* k) {
  const int w = static_cast<int>(state.range(0));
  const auto block = random_bytes(256, 9);
  h26l::MacroblockBlock out;
  for (auto _ : state) {
    k->block_to_columns(block.data(), w, w, out, 0, 0);
    benchmark::DoNotOptimize(out);
  }
}

// ---- transforms ------------------------------------------------------------

void BM_ForwardTransform(benchmark::State& state, const h26l::TransformKernels* k) {
  h26l::Block4x4 block;
  for (int i = 0; i < 16; ++i) block[i / 4][i % 4] = (i * 37) % 511 - 255;
  for (auto _ : state) {
    h26l::Block4x4 b;
    for (int i = 0; i < 16; ++i) b[i / 4][i % 4] = block[i / 4][i % 4];
    k->forward4x4(b);
    benchmark::DoNotOptimize(b);
  }
}

void BM_InverseTransform(benchmark::State& state, const h26l::TransformKernels* k) {
  h26l::Block4x4 coef, out;
  for (int i = 0; i < 16; ++i) coef[i / 4][i % 4] = ((i * 53) % 9 - 4) * 100253;
  static h26l::MacroblockBlock pred = {};
  for (auto _ : state) {
    k->inverse4x4(coef, pred, 4, 8, out);
    benchmark::DoNotOptimize(out);
  }
}

// ---- UVLC ------------------------------------------------------------------

// Writing a run of signed values: mapping, codeword and bits.
void BM_UvlcWrite(benchmark::State& state) {
  enc::Bitstream stream;
  enc::SyntaxElement se{};
  for (auto _ : state) {
    stream.byte_offset = 0;
    stream.free_bits = 8;
    for (int v = -500; v <= 500; ++v) {
      se.value_a = v;
      enc::MapSignedValue(se.value_a, 0, &se.bit_len, &se.info);
      enc::BuildUVLCCodeword(&se);
      enc::WriteUVLCBits(&se, &stream);
    }
    benchmark::DoNotOptimize(stream.buffer.data());
  }
  state.SetItemsProcessed(state.iterations() * 1001);
}

// Reading them back: codeword search and mapping.
void BM_UvlcRead(benchmark::State& state) {
  enc::Bitstream stream;
  enc::SyntaxElement se{};
  for (int v = -500; v <= 500; ++v) {
    se.value_a = v;
    enc::MapSignedValue(se.value_a, 0, &se.bit_len, &se.info);
    enc::BuildUVLCCodeword(&se);
    enc::WriteUVLCBits(&se, &stream);
  }
  std::vector<byte> buffer(stream.buffer.begin(), stream.buffer.begin() + stream.byte_offset);
  buffer.push_back(stream.partial_byte);
  buffer.push_back(0);
  const int bytes = static_cast<int>(buffer.size()) - 1;
  for (auto _ : state) {
    int offset = 0;
    int a = 0, b = 0;
    for (int n = 0; n < 1001; ++n) {
      int info = 0;
      const int len = dec::GETVLCSymbol(buffer.data(), offset, &info, bytes);
      offset += len;
      h26l::UnmapSignedValue(len, info, &a, &b);
    }
    benchmark::DoNotOptimize(a);
  }
  state.SetItemsProcessed(state.iterations() * 1001);
}

// ---- binary arithmetic coding ------------------------------------------------

// Bins as the elements give them: eight contexts, each with a likely symbol
// that comes 85 times in 100.
struct BinSequence {
  static constexpr int kBins = 8192;
  static constexpr int kContexts = 8;
  std::vector<std::uint8_t> bins, contexts;
  BinSequence() {
    std::mt19937 rng(5);
    for (int i = 0; i < kBins; ++i) {
      const int k = static_cast<int>(rng() % kContexts);
      contexts.push_back(static_cast<std::uint8_t>(k));
      const bool likely = rng() % 100 < 85;
      bins.push_back(static_cast<std::uint8_t>((k % 2 == 0) == likely ? 1 : 0));
    }
  }
  static void start_contexts(h26l::BinContext (&ctx)[kContexts]) {
    for (auto& c : ctx) h26l::cabac_context_init(&c, 2, 3, 50);
  }
};

void BM_CabacEncodeBins(benchmark::State& state) {
  const BinSequence seq;
  enc::Bitstream stream;
  stream.buffer.assign(BinSequence::kBins, 0);
  enc::CabacEncoderState coder;
  h26l::BinContext ctx[BinSequence::kContexts];
  for (auto _ : state) {
    stream.byte_offset = 0;
    BinSequence::start_contexts(ctx);
    enc::cabac_start_encoding(&coder, &stream);
    for (int i = 0; i < BinSequence::kBins; ++i) enc::cabac_encode_bin(&coder, seq.bins[i], &ctx[seq.contexts[i]]);
    enc::cabac_finish_encoding(&coder);
    benchmark::DoNotOptimize(stream.buffer.data());
  }
  state.SetItemsProcessed(state.iterations() * BinSequence::kBins);
}

void BM_CabacDecodeBins(benchmark::State& state) {
  const BinSequence seq;
  enc::Bitstream out;
  enc::CabacEncoderState coder;
  h26l::BinContext ctx[BinSequence::kContexts];
  BinSequence::start_contexts(ctx);
  enc::cabac_start_encoding(&coder, &out);
  for (int i = 0; i < BinSequence::kBins; ++i) enc::cabac_encode_bin(&coder, seq.bins[i], &ctx[seq.contexts[i]]);
  enc::cabac_finish_encoding(&coder);
  dec::Bitstream stream;
  stream.buffer.assign(out.buffer.begin(), out.buffer.begin() + out.byte_offset);
  stream.byte_length = out.byte_offset;
  dec::CabacDecoderState decoder;
  unsigned sum = 0;
  for (auto _ : state) {
    BinSequence::start_contexts(ctx);
    dec::cabac_start_decoding(&decoder, stream.buffer.data(), 0, &stream);
    for (int i = 0; i < BinSequence::kBins; ++i) sum += dec::cabac_decode_bin(&decoder, &ctx[seq.contexts[i]]);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * BinSequence::kBins);
}

void register_all() {
  for (const auto* k : forms(h26l::sad_kernels_scalar(), {h26l::sad_kernels_avx2(), h26l::sad_kernels_avx512()})) {
    const std::string n = k->name;
    benchmark::RegisterBenchmark(("WindowSads/" + n).c_str(), BM_WindowSads, k)->Arg(8)->Arg(16);
    benchmark::RegisterBenchmark(("WindowMinCost/" + n).c_str(), BM_WindowMinCost, k);
    benchmark::RegisterBenchmark(("FlooredMinKey/" + n).c_str(), BM_FlooredMinKey, k);
    benchmark::RegisterBenchmark(("SadFloors/" + n).c_str(), BM_SadFloors, k);
    benchmark::RegisterBenchmark(("PlaneMinKey/" + n).c_str(), BM_PlaneMinKey, k);
    benchmark::RegisterBenchmark(("VectorRates/" + n).c_str(), BM_VectorRates, k);
    benchmark::RegisterBenchmark(("Satd/" + n).c_str(), BM_Satd, k)->Args({16, 16})->Args({8, 8})->Args({4, 4});
    benchmark::RegisterBenchmark(("SatdEachPhases/" + n).c_str(), BM_SatdEachPhases, k)->Arg(16)->Arg(8)->Arg(4);
    benchmark::RegisterBenchmark(("SatdPhaseStrips/" + n).c_str(), BM_SatdPhaseStrips, k);
    benchmark::RegisterBenchmark(("Sad16x16/" + n).c_str(), BM_Sad, k);
    benchmark::RegisterBenchmark(("SatdResidual/" + n).c_str(), BM_SatdResidual, k)->Arg(16)->Arg(4);
    benchmark::RegisterBenchmark(("SatdResidual4x4s/" + n).c_str(), BM_SatdResidual4x4s, k);
    benchmark::RegisterBenchmark(("Intra16x16Cost/" + n).c_str(), BM_Intra16x16Cost, k);
  }
  benchmark::RegisterBenchmark("AccumulateBlockSAD", BM_AccumulateBlockSAD);
  for (const auto* k : forms(h26l::interpolation_kernels_scalar(), {h26l::interpolation_kernels_avx2()})) {
    const std::string n = k->name;
    benchmark::RegisterBenchmark(("FetchPhaseBlock/" + n).c_str(), BM_FetchPhaseBlock, k)->Arg(16)->Arg(8)->Arg(4);
    benchmark::RegisterBenchmark(("QuarterPelBlock/" + n).c_str(), BM_QuarterPelBlock, k)->Arg(16)->Arg(8)->Arg(4);
    benchmark::RegisterBenchmark(("ChromaBlock/" + n).c_str(), BM_ChromaBlock, k)->Arg(8)->Arg(4)->Arg(2);
    benchmark::RegisterBenchmark(("HalfGridRow/" + n).c_str(), BM_HalfGridRow, k);
    benchmark::RegisterBenchmark(("QuarterCellRow/" + n).c_str(), BM_QuarterCellRow, k)->Arg(0)->Arg(1);
    benchmark::RegisterBenchmark(("BlockToColumns/" + n).c_str(), BM_BlockToColumns, k)->Arg(16)->Arg(8)->Arg(4);
  }
  benchmark::RegisterBenchmark("InterpolateCifReference", BM_InterpolateReference)->Arg(0)->Arg(1);
  benchmark::RegisterBenchmark("PredictLumaBlock", BM_PredictLumaBlock)->Args({0, 0})->Args({0, 1})->Args({1, 0});
  benchmark::RegisterBenchmark("PredictLumaPartition16x16", BM_PredictLumaPartition)->Arg(0)->Arg(1);
  for (const auto* t : forms(h26l::transform_kernels_scalar(), {h26l::transform_kernels_avx2()})) {
    benchmark::RegisterBenchmark((std::string("ForwardTransform4x4/") + t->name).c_str(), BM_ForwardTransform, t);
    benchmark::RegisterBenchmark((std::string("InverseTransform4x4/") + t->name).c_str(), BM_InverseTransform, t);
  }
  benchmark::RegisterBenchmark("UvlcWrite", BM_UvlcWrite);
  benchmark::RegisterBenchmark("UvlcRead", BM_UvlcRead);
  benchmark::RegisterBenchmark("CabacEncodeBins", BM_CabacEncodeBins);
  benchmark::RegisterBenchmark("CabacDecodeBins", BM_CabacDecodeBins);
}

}  // namespace

int main(int argc, char** argv) {
  register_all();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
