#include "encoder/motion_search.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <iterator>

#include "common/interpolation.h"
#include "common/kernels.h"
#include "common/mv_predict.h"
#include "encoder/buffers.h"
#include "encoder/distortion.h"
#include "encoder/global.h"

namespace enc {

namespace {
MotionSearchState motion_search_record;
}  // namespace

MotionSearchState* const search = &motion_search_record;

void reset_motion_search() { reset_record(search); }

namespace {

int WindowPositions(int range) { return (2 * range + 1) * (2 * range + 1); }

int VectorUnitsPerSample() { return inp->MVResolution == 1 ? 8 : 4; }

}  // namespace

void InitSpiralSearch() {
  int n = 0;
  auto add = [&n](int x, int y) {
    search->SearchOrderX[n] = x;
    search->SearchOrderY[n] = y;
    search->spiral_index[y + kSpiralRadius][x + kSpiralRadius] = n;
    ++n;
  };
  add(0, 0);
  for (int k = 1; k <= kSpiralRadius; ++k) {
    for (int x = -k + 1; x < k; ++x) {
      add(x, -k);
      add(x, k);
    }
    for (int y = -k; y <= k; ++y) {
      add(-k, y);
      add(k, y);
    }
  }
}

int SpiralIndexOf(int dx, int dy) { return search->spiral_index[dy + kSpiralRadius][dx + kSpiralRadius]; }

int MotionVectorCost(int a, int b, int type, int qp, int px, int py, int vx, int vy) {
  return VectorRate(QpLambdaTable[qp], img->pic_type != kBPicture && type == 1, b / a, px, py, vx, vy);
}

namespace {

// Width and height of block types 1..7.
constexpr int kBlockShapes[8][2] = {{0, 0}, {16, 16}, {16, 8}, {8, 16}, {8, 8}, {8, 4}, {4, 8}, {4, 4}};

// Plane of each block of each type: type 7 first (blocks 0..15, as the window
// kernel writes them), then types 6, 5, 4, 3, 2, 1; -1 where no block of the
// type starts.
constexpr int kPlaneCount = h26l::kSadPlanes;
constexpr std::array<std::array<int, 16>, 8> kPlaneOf = [] {
  std::array<std::array<int, 16>, 8> planes{};
  for (auto& t : planes) t.fill(-1);
  int next = 0;
  for (int type = 7; type >= 1; --type)
    for (int y = 0; y < 16; y += kBlockShapes[type][1])
      for (int x = 0; x < 16; x += kBlockShapes[type][0]) planes[static_cast<std::size_t>(type)][static_cast<std::size_t>(y + x / 4)] = next++;
  return planes;
}();

// The kernel's sums build every plane of types 6..1 from the halves of its
// block, as numbered above: 4x8 and 8x4 from 4x4, 8x8 from 4x8, 8x16 and
// 16x8 from 8x8, 16x16 from 8x16.
constexpr bool SumsFollowPlanes() {
  constexpr int rules[6][3] = {{6, 7, 4}, {5, 7, 1}, {4, 6, 1}, {3, 4, 8}, {2, 4, 2}, {1, 3, 2}};  // type, from, second
  std::size_t k = 0;
  for (const auto& rule : rules)
    for (int n = 0; n < 16; ++n) {
      const auto t = static_cast<std::size_t>(rule[0]);
      const auto from = static_cast<std::size_t>(rule[1]);
      if (kPlaneOf[t][static_cast<std::size_t>(n)] < 0) continue;
      const h26l::SadSum& s = h26l::kSadSums[k++];
      if (s.to != kPlaneOf[t][static_cast<std::size_t>(n)] || s.a != kPlaneOf[from][static_cast<std::size_t>(n)] ||
          s.b != kPlaneOf[from][static_cast<std::size_t>(n + rule[2])])
        return false;
    }
  return k == std::size(h26l::kSadSums);
}
static_assert(SumsFollowPlanes());

}  // namespace

void BlockSadTable::allocate(int indices, int range) {
  const int side = 2 * range + 1;
  // Room for the rows the vector kernels read past a plane's last entry.
  plane_stride_ = (static_cast<std::ptrdiff_t>(side) * RasterPitch(side) + 32 + 31) / 32 * 32;
  data_.assign(kPlaneCount * static_cast<std::size_t>(plane_stride_), 0);
  window_.assign(static_cast<std::size_t>(side + 15) * static_cast<std::size_t>(side + 15) + h26l::kWindowSadSlack, 0);
  ranges_.assign(static_cast<std::size_t>(indices), range);
  offsets_.assign(static_cast<std::size_t>(WindowPositions(range)), 0);
  floor_stride_ = h26l::WindowTiles(side).entries();
  floor_data_.assign((kPlaneCount + 1) * static_cast<std::size_t>(floor_stride_), 0);
  floors_ = FloorState::kToMake;
  accumulated_ = false;
  spiral_to_raster_.assign(static_cast<std::size_t>(range) + 1, {});
  spiral_ranks_.assign(static_cast<std::size_t>(range) + 1, {});
  for (int type = 1; type <= 7; ++type)
    for (int block = 0; block < 16; ++block) {
      const int p = kPlaneOf[static_cast<std::size_t>(type)][static_cast<std::size_t>(block)];
      if (p < 0) continue;
      Parts& own = parts_[1][static_cast<std::size_t>(p)];
      own.planes[0] = data_.data() + p * plane_stride_;
      own.count = 1;
      Parts& made_of = parts_[0][static_cast<std::size_t>(p)];
      made_of.count = 0;
      for (int j = 0; j < kBlockShapes[type][1] / 4; ++j)
        for (int i = 0; i < kBlockShapes[type][0] / 4; ++i)
          made_of.planes[made_of.count++] =
              data_.data() + kPlaneOf[7][static_cast<std::size_t>(block + 4 * j + i)] * plane_stride_;
    }
  indices_ = indices;
  positions_ = WindowPositions(range);
  held_ = -1;
}

void BlockSadTable::release() {
  data_.clear();
  data_.shrink_to_fit();
  window_.clear();
  window_.shrink_to_fit();
  ranges_.clear();
  spiral_to_raster_.clear();
  spiral_ranks_.clear();
  offsets_.clear();
  floor_data_.clear();
  floor_data_.shrink_to_fit();
  floor_stride_ = 0;
  floors_ = FloorState::kToMake;
  accumulated_ = false;
  parts_ = {};
  indices_ = positions_ = 0;
  plane_stride_ = 0;
  held_ = -1;
}

std::uint16_t* BlockSadTable::plane(int index, int type, int block) {
  const int p = kPlaneOf[static_cast<std::size_t>(type)][static_cast<std::size_t>(block)];
  if (p < 0) return nullptr;
  if (type != 7 && !accumulated_) accumulate(index);
  return data_.data() + static_cast<std::ptrdiff_t>(p) * plane_stride_;
}

int BlockSadTable::PlaneOf(int type, int block) {
  return kPlaneOf[static_cast<std::size_t>(type)][static_cast<std::size_t>(block)];
}

void BlockSadTable::accumulate(int index) {
  // The planes lie one after another in the order the kernel takes them
  // (type 7, then 6, .., 1, as kPlaneOf numbers them).
  const std::ptrdiff_t entries = (2 * range(index) + 1) * pitch(index);
  h26l::sad_kernels().accumulate_sads(data_.data(), plane_stride_, entries);
  accumulated_ = true;
}

const std::uint16_t* BlockSadTable::floors(int index, int type, int block) {
  if (floors_ == FloorState::kToMake) {
    h26l::sad_kernels().sad_floors(data_.data(), plane_stride_, pitch(index), 2 * range(index) + 1,
                                   floor_data_.data(), floor_stride_);
    floors_ = FloorState::kMade;
  }
  const int p = floors_ == FloorState::kMade ? kPlaneOf[static_cast<std::size_t>(type)][static_cast<std::size_t>(block)]
                                             : kPlaneCount;
  return floor_data_.data() + static_cast<std::ptrdiff_t>(p) * floor_stride_;
}

int BlockSadTable::sad(int index, int type, int block, int i) {
  return plane(index, type, block)[spiral_to_raster(range(index))[static_cast<std::size_t>(i)]];
}

void BlockSadTable::set_sad(int index, int type, int block, int i, int value) {
  plane(index, type, block)[spiral_to_raster(range(index))[static_cast<std::size_t>(i)]] =
      static_cast<std::uint16_t>(value);
  accumulated_ = true;
  floors_ = FloorState::kNone;
}

const std::vector<int>& BlockSadTable::spiral_to_raster(int range) {
  std::vector<int>& map = spiral_to_raster_[static_cast<std::size_t>(range)];
  if (map.empty()) {
    const int positions = WindowPositions(range);
    const int pitch = RasterPitch(2 * range + 1);
    map.resize(static_cast<std::size_t>(positions));
    for (int i = 0; i < positions; ++i)
      map[static_cast<std::size_t>(i)] = (search->SearchOrderY[i] + range) * pitch + search->SearchOrderX[i] + range;
  }
  return map;
}

const std::vector<std::uint16_t>& BlockSadTable::spiral_ranks(int range) {
  std::vector<std::uint16_t>& ranks = spiral_ranks_[static_cast<std::size_t>(range)];
  if (ranks.empty()) {
    const int side = 2 * range + 1;
    // (With room for the entries the vector kernels read past the last row.)
    ranks.resize(static_cast<std::size_t>(side * side + 16));
    for (int y = 0; y < side; ++y)
      for (int x = 0; x < side; ++x)
        ranks[static_cast<std::size_t>(y * side + x)] = static_cast<std::uint16_t>(SpiralIndexOf(x - range, y - range));
  }
  return ranks;
}

void InitializeFastFullIntegerSearch(int search_range) {
  const int indices = img->ref_slot_count + 1;
  const std::size_t n = static_cast<std::size_t>(indices);
  h26l::allocate_or_exit("InitializeFastFullIntegerSearch: BlockSAD",
                         [&] { search->BlockSAD.allocate(indices, search_range); });
  h26l::allocate_or_exit("InitializeFastFullIntegerSearch: search_setup_done",
                         [&] { search->search_setup_done.assign(n, 0); });
  h26l::allocate_or_exit("InitializeFastFullIntegerSearch: search_center_x",
                         [&] { search->search_center_x.assign(n, 0); });
  h26l::allocate_or_exit("InitializeFastFullIntegerSearch: search_center_y",
                         [&] { search->search_center_y.assign(n, 0); });
  h26l::allocate_or_exit("InitializeFastFullIntegerSearch: pos_00", [&] { search->pos_00.assign(n, 0); });
  search->fill_id.assign(n, 0);
}

void FreeFastFullIntegerSearch() {
  search->BlockSAD.release();
  search->search_setup_done.clear();
  search->search_center_x.clear();
  search->search_center_y.clear();
  search->pos_00.clear();
  search->fill_id.clear();
}

void ResetSearchSetupDone() { std::fill(search->search_setup_done.begin(), search->search_setup_done.end(), 0); }

SearchRanges SearchRangesOf(int ref, int type) {
  const int r = inp->SearchRange;
  const int f_ref = ref == 0 ? 1 : 2;
  const int f_type = type == 1 ? 1 : 2;
  switch (inp->RestrictSearchRange) {
    case 2:
      return {r, r};
    case 1:
      return {r / f_ref, r / f_ref};
    default:
      return {r / (f_ref * f_type), r / f_ref};
  }
}

void PredictMotionVector(int pred[2], const h26l::Array2D<int>& ref_map, const h26l::Array3D<int>& mv, int ref, int x,
                         int y, int w, int h) {
  const h26l::MbAvailability available =
      h26l::MvPredictionAvailability(img->slice_numbers.data(), img->mb_col, img->mb_row, img->width / 16);
  h26l::PredictMotionVector(pred, ref_map, h26l::MvFieldRef::ComponentMajor(mv), ref, img->blk_col, img->blk_row, x, y,
                            w, h, available);
}

void FillBlockSAD(int ref, const h26l::Array2D<int>& ref_map, const h26l::Array3D<int>& mv, h26l::MvArray& pred,
                  const h26l::byte* full_ref, int range, bool backward, bool rd) {
  const int index = backward ? img->ref_slot_count : ref;
  const int width = img->width;
  const int height = img->height;

  int* p16 = pred(0, 0, ref, 1);
  PredictMotionVector(p16, ref_map, mv, ref, 0, 0, 16, 16);
  const int u = VectorUnitsPerSample();
  int cx = p16[0] / u;  // truncating toward zero
  int cy = p16[1] / u;
  if (!rd) {
    cx = std::clamp(cx, -range, range);
    cy = std::clamp(cy, -range, range);
  }
  cx += img->pel_col;
  cy += img->pel_row;
  search->search_center_x[static_cast<std::size_t>(index)] = cx;
  search->search_center_y[static_cast<std::size_t>(index)] = cy;

  h26l::byte source[16 * 16];
  for (int row = 0; row < 16; ++row)
    std::copy_n(&pic->orig_luma[img->pel_row + row][img->pel_col], 16, source + row * 16);

  if (!rd) search->pos_00[static_cast<std::size_t>(index)] = SpiralIndexOf(img->pel_col - cx, img->pel_row - cy);

  // Every position reads its 16x16 block from `base`: the reference itself
  // when the whole window lies inside the picture, else a copy of the
  // window's border-extended samples.
  const bool window_inside = range <= cx && cx <= width - 17 - range && range <= cy && cy <= height - 17 - range;
  const int side = 2 * range + 16;
  const h26l::byte* base;
  std::ptrdiff_t stride;
  if (window_inside) {
    base = h26l::GetFullPelLine(full_ref, width, cy - range, cx - range);
    stride = width;
  } else {
    // Each row from the picture row its index clamps to: the columns left
    // of the picture take its first sample, those right of it its last,
    // the others are copied.
    h26l::byte* window = search->BlockSAD.window();
    const int x0 = cx - range;
    const int left = std::clamp(-x0, 0, side);           // columns before column 0
    const int inside = std::clamp(width - x0, 0, side);  // columns before column width
    for (int row = 0; row < side; ++row) {
      const int y = std::clamp(cy - range + row, 0, height - 1);
      const h26l::byte* samples = full_ref + static_cast<std::ptrdiff_t>(y) * width;
      h26l::byte* out = window + row * side;
      std::fill(out, out + left, samples[0]);
      if (inside > left) std::copy(samples + x0 + left, samples + x0 + inside, out + left);
      std::fill(out + std::max(inside, left), out + side, samples[width - 1]);
    }
    base = window;
    stride = side;
  }
  BlockSadTable& sads = search->BlockSAD;
  sads.set_range(index, range);
  sads.hold(index);
  h26l::sad_kernels().window_sads(source, base, stride, 2 * range + 1, sads.plane(index, 7, 0), sads.pitch(index),
                                  sads.plane_stride());
  // (The SADs of the larger blocks are summed when first needed.)
  sads.refilled();
  BlockSadTable::FullWindow full;
  if (!rd) {
    const int zero = search->pos_00[static_cast<std::size_t>(index)];
    full.range = range;
    full.side = 2 * range + 1;
    full.pitch = sads.pitch(index);
    full.zero_at = (range + search->SearchOrderY[zero]) * full.pitch + range + search->SearchOrderX[zero];
    full.ox = cx - img->pel_col;
    full.oy = cy - img->pel_row;
    full.ranks = sads.spiral_ranks(range).data();
    full.tiles_across = h26l::WindowTiles(full.side).across;
  }
  sads.set_full_window(full);
  search->search_setup_done[static_cast<std::size_t>(index)] = 1;
  search->fill_id[static_cast<std::size_t>(index)] = ++search->fill_count;
}

void AccumulateBlockSAD(int index) { search->BlockSAD.accumulate(index); }

namespace {

// The search in spiral order, as the positions are defined: the start (the
// zero vector without RD, nothing with it), then every candidate whose SAD
// alone is below the best cost, costed and taken when strictly cheaper. Ring
// by ring of the spiral, a candidate can only replace the best when its SAD
// is below the best less the smallest rate of its ring, so only those are
// costed. bits_x[d + range], bits_y[d + range]: the rate bits of the
// difference components of the offset d from the centre.
int SpiralSearch(const std::uint16_t* sad, const int* order, int range, const int* bits_x, const int* bits_y,
                 int lambda_qp, double lambda, int start_cost, int* best_dx, int* best_dy, bool* moved) {
  auto rate_of_bits = [&](int bits) { return lambda == 0 ? lambda_qp * bits : static_cast<int>(lambda * bits); };
  int best = start_cost;
  *moved = false;
  int min_x = bits_x[range];  // smallest bits over |offset| below the ring
  int min_y = bits_y[range];
  for (int k = 0; k <= range; ++k) {
    const int first = k == 0 ? 0 : (2 * k - 1) * (2 * k - 1);
    const int end = (2 * k + 1) * (2 * k + 1);
    int ring_bits = bits_x[range] + bits_y[range];
    if (k > 0) {
      const int edge_x = std::min(bits_x[range - k], bits_x[range + k]);
      const int edge_y = std::min(bits_y[range - k], bits_y[range + k]);
      // (x, +-k) for |x| < k, then (+-k, y) for |y| <= k.
      ring_bits = std::min(edge_y + min_x, edge_x + std::min(min_y, edge_y));
      min_x = std::min(min_x, edge_x);
      min_y = std::min(min_y, edge_y);
    }
    const int limit = best - rate_of_bits(ring_bits);
    for (int i = first; i < end; ++i) {
      const int s = sad[order[i]];
      if (s >= limit) continue;
      const int dx = search->SearchOrderX[i];
      const int dy = search->SearchOrderY[i];
      const int cost = s + rate_of_bits(bits_x[dx + range] + bits_y[dy + range]);
      if (cost < best) {
        best = cost;
        *best_dx = dx;
        *best_dy = dy;
        *moved = true;
      }
    }
  }
  return best;
}

}  // namespace

RateRows::Entry* RateRows::make(Entry* way, const Key& key) {
  Entry* entry = &way[last_ == &way[1] ? 0 : 1];
  entry->key = key;
  entry->valid = true;
  const int side = key.side;
  const h26l::WindowTiles tiles(side);
  h26l::sad_kernels().vector_rates(key.start, key.u, side, key.lambda, entry->rates);
  std::fill(entry->rates + side, entry->rates + tiles.width(), std::uint16_t{65535});
  int t = 0;
  for (int g = 0; g < tiles.down; ++g) {
    const std::uint16_t down = *std::min_element(entry->rates + 8 * g, entry->rates + std::min(8 * g + 8, side));
    for (int k = 0; k < tiles.across; ++k, ++t) {
      entry->across[t] = *std::min_element(entry->rates + 16 * k, entry->rates + 16 * k + 16);
      entry->down[t] = down;
    }
  }
  std::fill(entry->across + t, entry->across + tiles.entries(), std::uint16_t{65535});
  std::fill(entry->down + t, entry->down + tiles.entries(), std::uint16_t{65535});
  return entry;
}

const std::uint16_t* RatePlanes::get_rd(int start_x, int start_y, int side, int u, double lambda) {
  const Key key{start_x, start_y, side, u, std::bit_cast<std::uint64_t>(lambda)};
  if (entries_[last_].valid && Same(entries_[last_].key, key)) return entries_[last_].rates.data();
  // The other entries without a branch each: which one holds the plane is
  // unpredictable.
  std::size_t found = entries_.size();
  for (std::size_t e = entries_.size(); e-- > 0;) found = entries_[e].valid && Same(entries_[e].key, key) ? e : found;
  if (found < entries_.size()) {
    last_ = found;
    return entries_[found].rates.data();
  }
  Entry& entry = entries_[next_];
  last_ = next_;
  next_ = (next_ + 1) % entries_.size();
  entry.key = key;
  entry.valid = true;
  entry.rates.resize(static_cast<std::size_t>(side * side));
  // The few bit sums that occur are tabled.
  int bits_x[2 * kSpiralRadius + 1];
  int bits_y[2 * kSpiralRadius + 1];
  int most = 0;
  for (int d = 0; d < side; ++d) {
    bits_x[d] = MvCodeLength(Magnitude(start_x + d * u));
    bits_y[d] = MvCodeLength(Magnitude(start_y + d * u));
    most = std::max({most, bits_x[d], bits_y[d]});
  }
  std::uint16_t rate_of_bits[2 * 65 + 1];  // a code is at most 65 bits long
  for (int bits = 0; bits <= 2 * most; ++bits)
    rate_of_bits[bits] = static_cast<std::uint16_t>(std::min(static_cast<int>(lambda * bits), 65535));
  std::uint16_t* out = entry.rates.data();
  for (int r = 0; r < side; ++r)
    for (int c = 0; c < side; ++c) *out++ = rate_of_bits[bits_x[c] + bits_y[r]];
  return entry.rates.data();
}

namespace {

// The non-RD search over the whole window of the held fill (see
// FastFullIntegerBlockSearch): the least key cost << 16 | spiral index over
// the positions cheaper than the start, which is the first position in
// spiral order among those of the least cost when that is below the start.
// The kernel skips the tiles of positions whose SADs and rates cannot be
// that cheap (by the floors of the SADs, which the planes of the larger
// blocks get from those of the 4x4 blocks, so that those planes need not be
// made), starting with the tile of the least rates, near the prediction.
// Returns the cost; false where the start reaches 65535 and no position is
// cheaper than 65535 (the scan in spiral order decides then).
bool SearchFullWindow(const BlockSadTable::FullWindow& w, int u, int shift, int pred_x, int pred_y, int type,
                      int block, int* mv_x, int* mv_y, int* cost) {
  BlockSadTable& sads = search->BlockSAD;
  const int lambda_qp = QpLambdaTable[img->qp];
  const BlockSadTable::Parts& parts = sads.parts(type, block);
  int zero_sad = 0;
  for (int i = 0; i < parts.count; ++i) zero_sad += parts.planes[i][w.zero_at];
  // (MotionVectorCost(1, u, ...) with its scale u / 1 taken as it is.)
  const int start = VectorRate(lambda_qp, img->pic_type != kBPicture && type == 1, u, pred_x, pred_y, 0, 0) + zero_sad;
  const int bound = std::min(start - 1, 65534);
  *mv_x = 0;
  *mv_y = 0;
  *cost = start;
  if (bound < 0) return true;
  const int start_x = (w.ox - w.range) * u - pred_x;
  const int start_y = (w.oy - w.range) * u - pred_y;
  const RateRows::Row across = search->rate_rows.get(start_x, w.side, u, lambda_qp);
  const RateRows::Row down = search->rate_rows.get(start_y, w.side, u, lambda_qp);
  const h26l::WindowRates rates{across.rates, down.rates, across.across, down.down};
  // (The column and row of the least rates.)
  auto nearest = [&](int from) { return std::clamp((u / 2 - from) >> shift, 0, w.side - 1); };
  const int first_tile = nearest(start_y) / 8 * w.tiles_across + nearest(start_x) / 16;
  const std::uint32_t key = h26l::sad_kernels().floored_min_key(
      parts.planes, parts.count, w.pitch, w.side, sads.floors(sads.held(), type, block), rates, w.ranks, bound, first_tile);
  if (key != 0xFFFFFFFFu) {
    const int first = static_cast<int>(key & 0xFFFF);
    *mv_x = w.ox + search->SearchOrderX[first];
    *mv_y = w.oy + search->SearchOrderY[first];
    *cost = static_cast<int>(key >> 16);
    return true;
  }
  return start <= 65535;
}

}  // namespace

int FastFullIntegerBlockSearch(int resolution, int pred_x, int pred_y, int range, int index, int type, int bx, int by,
                               int* mv_x, int* mv_y, double lambda) {
  BlockSadTable& sads = search->BlockSAD;
  if (lambda == 0 && sads.held() == index && range == sads.full_window().range) {
    int cost = 0;
    if (SearchFullWindow(sads.full_window(), 4 * resolution, resolution + 1, pred_x, pred_y, type, by + bx / 4, mv_x,
                         mv_y, &cost))
      return cost;
  }
  const int block = by + bx / 4;
  const int fill_range = sads.range(index);
  const std::ptrdiff_t pitch = sads.pitch(index);
  const std::size_t slot = static_cast<std::size_t>(index);
  const int ox = search->search_center_x[slot] - img->pel_col;
  const int oy = search->search_center_y[slot] - img->pel_row;
  const int u = 4 * resolution;
  const int lambda_qp = QpLambdaTable[img->qp];
  const int side = 2 * range + 1;
  int start = 999999;
  if (lambda == 0) {
    const BlockSadTable::Parts& parts = sads.parts(type, block);
    const int zero = search->pos_00[slot];
    const std::ptrdiff_t zero_at =
        (fill_range + search->SearchOrderY[zero]) * pitch + fill_range + search->SearchOrderX[zero];
    int zero_sad = 0;
    for (int i = 0; i < parts.count; ++i) zero_sad += parts.planes[i][zero_at];
    // (MotionVectorCost(1, u, ...) with its scale u / 1 taken as it is.)
    start = VectorRate(lambda_qp, img->pic_type != kBPicture && type == 1, u, pred_x, pred_y, 0, 0) + zero_sad;

    // Every position's cost at once: the least cost, and of the positions
    // that have it the first in spiral order, equal what the scan in spiral
    // order finds (the scan's early rejection by SAD alone only skips
    // positions that cannot be strictly cheaper). The rate of a candidate is
    // the sum of the rates of its two difference components, each a function
    // of the candidate's offset in its direction. (The zero 16x16 vector's
    // reduction is left out: the zero vector is the start, and a candidate
    // must be strictly cheaper.) Costs are saturated at 65535; a least cost
    // that reaches it is left to the scan.
    const h26l::SadKernels& k = h26l::sad_kernels();
    if (range != fill_range) {
      // A square inside the window: its rows with the two rate terms.
      int* at = sads.offsets();
      int count = 0;
      std::uint16_t rate_x[2 * kSpiralRadius + 1 + 32];
      std::uint16_t rate_y[2 * kSpiralRadius + 1];
      k.vector_rates((ox - range) * u - pred_x, u, side, lambda_qp, rate_x);
      k.vector_rates((oy - range) * u - pred_y, u, side, lambda_qp, rate_y);
      std::fill(rate_x + side, rate_x + (side + 31) / 32 * 32, std::uint16_t{65535});
      const std::uint16_t* square =
          sads.plane(index, type, block) + (fill_range - range) * pitch + (fill_range - range);
      const int least = k.window_min_cost(square, pitch, side, side, rate_x, rate_y, at, &count);
      if (least < 65535) {
        if (least >= start) {
          *mv_x = 0;
          *mv_y = 0;
          return start;
        }
        // The offsets ascend: their rows by stepping, not by division.
        int first = kSpiralSize;
        int row = 0;
        int row_start = 0;
        for (int n = 0; n < count; ++n) {
          while (at[n] >= row_start + static_cast<int>(pitch)) {
            row_start += static_cast<int>(pitch);
            ++row;
          }
          first = std::min(first, SpiralIndexOf(at[n] - row_start - range, row - range));
        }
        *mv_x = ox + search->SearchOrderX[first];
        *mv_y = oy + search->SearchOrderY[first];
        return least;
      }
    }
  } else if (range == fill_range && pitch == side) {
    // The RD search (which starts from nothing) the same way, with the plane
    // of the RD rate.
    const std::uint16_t* rates =
        search->rate_planes.get_rd((ox - range) * u - pred_x, (oy - range) * u - pred_y, side, u, lambda);
    const std::uint32_t key = h26l::sad_kernels().plane_min_key(sads.plane(index, type, block), rates,
                                                                sads.spiral_ranks(range).data(), side * side);
    const int least = static_cast<int>(key >> 16);
    if (least < 65535) {
      const int first = static_cast<int>(key & 0xFFFF);
      *mv_x = ox + search->SearchOrderX[first];
      *mv_y = oy + search->SearchOrderY[first];
      return least;
    }
  }

  // The scan in spiral order (with RD, and where costs reach 65535):
  // bits_x[d + range] + bits_y[d + range] are the rate bits of a candidate
  // at offset (dx, dy).
  int bits_x[2 * kSpiralRadius + 1];
  int bits_y[2 * kSpiralRadius + 1];
  for (int d = -range; d <= range; ++d) {
    bits_x[d + range] = MvCodeLength(Magnitude((ox + d) * u - pred_x));
    bits_y[d + range] = MvCodeLength(Magnitude((oy + d) * u - pred_y));
  }
  const int* order = sads.spiral_to_raster(fill_range).data();
  int dx = 0, dy = 0;
  bool moved = false;
  const int best = SpiralSearch(sads.plane(index, type, block), order, range, bits_x, bits_y, lambda_qp, lambda, start,
                                &dx, &dy, &moved);
  if (lambda == 0) {
    *mv_x = moved ? ox + dx : 0;
    *mv_y = moved ? oy + dy : 0;
  } else {
    *mv_x = ox + dx;
    *mv_y = oy + dy;
  }
  return best;
}

}  // namespace enc
