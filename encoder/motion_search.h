// The integer motion search: the spiral of window positions, the 4x4 SADs of
// every window position computed once per macroblock and reference, the
// exhaustive search of each block type over them and the rate cost of a
// vector. The sub-sample refinement and the macroblock decisions built on it
// are in motion_refine.h.
//
// Vectors are in vector units (quarter samples with MVResolution 0, eighth
// samples with 1) unless said otherwise; u = 4 or 8 units per sample.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/kernels.h"
#include "common/memory.h"
#include "encoder/motion_refine.h"

namespace enc {

// ---------------------------------------------------------------------------
// Spiral order of the window positions: entry 0 is (0, 0), then ring k = 1..40
// (the pairs (x, -k), (x, +k) for x = -k+1..k-1, then (-k, y), (+k, y) for
// y = -k..k), so that the first (2r+1)^2 entries are the square of radius r.

inline constexpr int kSpiralRadius = 40;
inline constexpr int kSpiralSize = (2 * kSpiralRadius + 1) * (2 * kSpiralRadius + 1);  // 6561

// Fills SearchOrderX, SearchOrderY of search (and the inverse used to find
// the zero vector).
void InitSpiralSearch();
// Spiral index of the offset (dx, dy), |dx|, |dy| <= 40.
int SpiralIndexOf(int dx, int dy);

// ---------------------------------------------------------------------------
// Vector rate.

// Bits of a vector-difference component of magnitude d >= 0: 1 for 0, else
// 2*floor(log2 d) + 3, for any magnitude (the table in img stops at 511).
// (bit_width(d) is 0 for d = 0, so one rule serves; d | 1 is never 0 and
// the count of its leading zeros needs no test.)
inline int MvCodeLength(unsigned d) {
  return 2 * (32 - __builtin_clz(d | 1u)) - 2 * (d == 0) + 1;
}

inline unsigned Magnitude(int v) { return v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v); }

// Non-RD rate of the vector (vx, vy) given in units of a/b vector units
// against the prediction (px, py): QpLambdaTable[qp] times the bits of both
// differences, less 16 lambda for the zero 16x16 vector outside B pictures.
// Callers pass (1, u) for full samples, (4, u) for quarter samples and (8, 8)
// for eighth samples.
int MotionVectorCost(int a, int b, int type, int qp, int px, int py, int vx, int vy);

// The same with its parts given: lambda, whether the zero vector earns the
// reduction, and scale = b / a.
inline int VectorRate(int lambda, bool zero_bonus, int scale, int px, int py, int vx, int vy) {
  const int cost = lambda * (MvCodeLength(Magnitude(vx * scale - px)) + MvCodeLength(Magnitude(vy * scale - py)));
  return zero_bonus && vx == 0 && vy == 0 ? cost - 16 * lambda : cost;
}

// RD rate: lambda times the bits of the differences (vx * 2^shift - px,
// vy * 2^shift - py), truncated to int.
inline int MotionVectorCostLambda(int shift, double lambda, int px, int py, int vx, int vy) {
  const int scale = 1 << shift;
  const int bits = MvCodeLength(Magnitude(vx * scale - px)) + MvCodeLength(Magnitude(vy * scale - py));
  return static_cast<int>(lambda * bits);
}

// ---------------------------------------------------------------------------
// Search state, one entry per reference index 0..ref_slot_count (the last
// serves the backward reference of B pictures).

// SADs per [block of a type][window position] of one reference index at a
// time (the one whose fill they hold, held()): the search of a macroblock
// takes its references one after another, and one set of planes stays in
// the nearer caches where one per index would not. For each of the 41
// blocks of the seven types (named by type and the raster index of the
// block's top-left 4x4 block), one plane of the SADs of all positions of
// the window in raster order: row dy of the plane holds the
// offsets (dx, dy), dx = -R..R, of the window of radius R centred on the
// search centre, RasterPitch(2R+1) entries a row (at least 16, what the
// window kernels may write a row). A 16x16 SAD is at most
// 16 * 16 * 255 = 65280, so every SAD fits 16 bits. The radius is that of
// the index's last fill. With the planes the scratch copy of a window that
// reaches outside the picture.
constexpr int RasterPitch(int side) { return side < 16 ? 16 : side; }

class BlockSadTable {
 public:
  // Planes for windows of radius up to `range`.
  void allocate(int indices, int range);
  void release();
  // The plane of the block of `type` at 4x4 block `block`, or nullptr when
  // no block of that type starts there (the planes of every index are the
  // same: those of held()). The planes of types 1..6 are made from those of
  // type 7 on the first call for one of them after a fill.
  std::uint16_t* plane(int index, int type, int block);
  // The planes whose sum (mod 65536) is the plane of the block: the plane
  // itself once the planes of types 1..6 are made, else the planes of the
  // 4x4 blocks it covers.
  struct Parts {
    const std::uint16_t* planes[16];
    int count;
  };
  const Parts& parts(int type, int block) const {
    return parts_[accumulated_ ? 1 : 0][static_cast<std::size_t>(PlaneOf(type, block))];
  }
  // The number of the plane of the block of `type` at 4x4 block `block`
  // (-1: no block of that type starts there).
  static int PlaneOf(int type, int block);
  // The index whose fill the planes hold (-1: none yet).
  int held() const { return held_; }
  void hold(int index) { held_ = index; }
  // Radius of the index's window, and the entries a row of its planes.
  int range(int index) const { return ranges_[static_cast<std::size_t>(index)]; }
  void set_range(int index, int range) { ranges_[static_cast<std::size_t>(index)] = range; }
  std::ptrdiff_t pitch(int index) const { return RasterPitch(2 * range(index) + 1); }
  std::ptrdiff_t plane_stride() const { return plane_stride_; }
  // The SAD of the block at spiral position i of the index's window, read
  // and written through the raster layout. A SAD written stands as it is:
  // the planes of types 1..6 are not made again from those of type 7, and
  // the floors bound nothing until the next fill.
  int sad(int index, int type, int block, int i);
  void set_sad(int index, int type, int block, int i, int value);
  int positions() const { return positions_; }  // of the allocated radius
  int indices() const { return indices_; }
  // (2R+16) x (2R+16) samples and the slack the window kernels read.
  h26l::byte* window() { return window_.data(); }
  // For each spiral index of a window of radius `range`, its entry in a
  // raster plane of that radius.
  const std::vector<int>& spiral_to_raster(int range);
  // For each entry of a raster plane of radius `range` (side 2 range + 1
  // entries a row), the spiral index of its position.
  const std::vector<std::uint16_t>& spiral_ranks(int range);
  // Room for the offsets of a window's positions.
  int* offsets() { return offsets_.data(); }
  // Lower bounds of the SADs of the block of `type` at 4x4 block `block`
  // by tiles (sad_floors of common/kernels.h), made on the first call after
  // a fill; zeros where SADs were written since.
  const std::uint16_t* floors(int index, int type, int block);
  // The planes of type 7 were filled again: the planes of the other types
  // and the floors are to be made anew.
  void refilled() {
    accumulated_ = false;
    floors_ = FloorState::kToMake;
  }
  // Makes the planes of types 1..6 of the held fill from those of type 7.
  void accumulate(int index);

  // What the searches of the held fill over its whole window (non-RD) read
  // of it: the window's radius, side and row pitch, the raster offset of
  // the zero vector, the window's centre less the macroblock's position
  // (full samples), the spiral ranks of its positions and its tiles across.
  struct FullWindow {
    int range = -1, side = 0;
    std::ptrdiff_t pitch = 0, zero_at = 0;
    int ox = 0, oy = 0;
    const std::uint16_t* ranks = nullptr;
    int tiles_across = 0;
  };
  const FullWindow& full_window() const { return full_window_; }
  void set_full_window(const FullWindow& w) { full_window_ = w; }

 private:
  enum class FloorState { kToMake, kMade, kNone };
  std::vector<std::uint16_t> data_;
  std::vector<h26l::byte> window_;
  std::vector<int> ranges_;
  std::vector<std::vector<int>> spiral_to_raster_;  // by radius, made on first use
  std::vector<std::vector<std::uint16_t>> spiral_ranks_;  // likewise
  std::vector<int> offsets_;
  std::vector<std::uint16_t> floor_data_;  // the planes' floors, then zeros for every plane
  std::array<std::array<Parts, h26l::kSadPlanes>, 2> parts_{};  // of each plane: its 4x4 blocks' planes, itself
  std::ptrdiff_t plane_stride_ = 0;
  std::ptrdiff_t floor_stride_ = 0;
  FloorState floors_ = FloorState::kToMake;
  bool accumulated_ = false;
  FullWindow full_window_;
  int positions_ = 0;
  int indices_ = 0;
  int held_ = -1;
};

// The rates of the columns (or rows) of a window for one vector
// prediction: lambda times the bits of start + i u, i < side, saturated at
// 65535, and their least over the columns (rows) of each tile, laid out as
// h26l::WindowRates holds them. A row depends on the prediction only
// through its offset from the window (start): the blocks of a macroblock
// mostly share a few, and the windows of neighbouring macroblocks and
// references move with their predictions, so the rows of the latest ones
// are kept, two for each of sixteen sets of offsets.
class RateRows {
 public:
  struct Row {
    const std::uint16_t* rates;   // WindowTiles::width() entries, 65535 from side on
    const std::uint16_t* across;  // per tile, the least over its columns
    const std::uint16_t* down;    // per tile, the least over its rows
  };
  // The row of (start, side, u, lambda); it stays valid through the next
  // call.
  Row get(int start, int side, int u, int lambda) {
    const Key key{start, side, u, lambda};
    Entry* const way = &entries_[2 * ((static_cast<unsigned>(start) * 0x9E3779B1u) >> 28)];
    Entry* entry = way[0].valid && Same(way[0].key, key)   ? &way[0]
                   : way[1].valid && Same(way[1].key, key) ? &way[1]
                                                           : make(way, key);
    last_ = entry;
    return {entry->rates, entry->across, entry->down};
  }

 private:
  struct Key {
    int start, side, u, lambda;
  };
  static bool Same(const Key& a, const Key& b) {
    return ((a.start ^ b.start) | (a.side ^ b.side) | (a.u ^ b.u) | (a.lambda ^ b.lambda)) == 0;
  }
  static constexpr h26l::WindowTiles kWidest{2 * kSpiralRadius + 1};
  struct Entry {
    Key key{};
    bool valid = false;
    std::uint16_t rates[kWidest.width()];
    std::uint16_t across[kWidest.entries()];
    std::uint16_t down[kWidest.entries()];
  };
  // Makes the row of `key` in the way of the set not returned last (a
  // search holds the rows of both directions at once).
  Entry* make(Entry* way, const Key& key);
  static constexpr std::size_t kSets = 16;
  std::array<Entry, 2 * kSets> entries_{};  // set s: entries 2s, 2s + 1
  const Entry* last_ = nullptr;
};

// The rates of the RD searches (MotionVectorCostLambda: lambda times the
// bits of both components together, truncated to int) of every position
// of a window for one vector prediction, as one plane laid out like the
// window's SAD planes (row by row, `side` entries a row). The rate is not a
// sum of a column and a row term, so the plane is made whole; it depends on
// the prediction only through its offset from the window, and the planes
// of the latest ones are kept.
class RatePlanes {
 public:
  // The plane of lambda times the bits of (start_x + dx u, start_y + dy u),
  // saturated at 65535, for dx, dy = 0..side-1.
  const std::uint16_t* get_rd(int start_x, int start_y, int side, int u, double lambda);

 private:
  struct Key {
    int start_x, start_y, side, u;
    std::uint64_t lambda;  // its bits
  };
  static bool Same(const Key& a, const Key& b) {
    return ((a.start_x ^ b.start_x) | (a.start_y ^ b.start_y) | (a.side ^ b.side) | (a.u ^ b.u)) == 0 &&
           a.lambda == b.lambda;
  }
  struct Entry {
    Key key{};
    bool valid = false;
    std::vector<std::uint16_t> rates;
  };
  std::array<Entry, 8> entries_{};
  std::size_t next_ = 0;
  std::size_t last_ = 0;
};

// The state of the motion search (owner: motion_search.cpp): the spiral
// order, filled at start-up and only read afterwards; the SAD planes and
// their bookkeeping, valid for one macroblock at a time; and caches of
// values the source and the references determine (the refinement's 4x4
// distortions, the rates of window rows, the RD rate planes). The caches
// are keyed by what they were computed from, so a value is only ever
// reused where it is the same.
struct MotionSearchState {
  int SearchOrderX[kSpiralSize] = {};
  int SearchOrderY[kSpiralSize] = {};
  int spiral_index[2 * kSpiralRadius + 1][2 * kSpiralRadius + 1] = {};  // [dy + 40][dx + 40], inverse of the order
  BlockSadTable BlockSAD;
  std::vector<int> search_setup_done;  // BlockSAD of the index is valid for the macroblock
  std::vector<int> search_center_x;    // absolute full-sample window centre
  std::vector<int> search_center_y;
  std::vector<int> pos_00;                 // spiral index of the zero vector (non-RD)
  std::vector<unsigned> fill_id;           // changes with every fill of the index
  unsigned fill_count = 0;                 // fills so far; the last fill of an index has this id
  std::vector<SubBlockCosts> known_costs;  // refinement distortions per index, claimed by fill_id
  RateRows rate_rows;
  RatePlanes rate_planes;
};
extern MotionSearchState* const search;

// Allocates the per-index state above for windows of radius search_range.
void InitializeFastFullIntegerSearch(int search_range);
void FreeFastFullIntegerSearch();
// The whole record back to its start-up state, memory released.
void reset_motion_search();
// Invalidates BlockSAD of every index; run at the start of every macroblock.
void ResetSearchSetupDone();

// The ranges of one block type's search and of the BlockSAD fill it needs,
// by RestrictSearchRange.
struct SearchRanges {
  int search;
  int fill;
};
SearchRanges SearchRangesOf(int ref, int type);

// Prediction of the w x h block at (x, y) (samples) of the current
// macroblock for reference ref, over a reference map and a vector array laid
// out [component][row][column + 4]; neighbours count when they are in the
// current slice.
void PredictMotionVector(int pred[2], const h26l::Array2D<int>& ref_map, const h26l::Array3D<int>& mv, int ref, int x,
                         int y, int w, int h);

// Fills BlockSAD of the current macroblock for one reference: the 16x16
// prediction goes to pred(0, 0, ref, 1), the window of radius range is
// centred on it (clamped to +-range around the macroblock without RD), and
// the 4x4 SADs of every window position against `full_ref` (W*H samples) are
// computed and summed into the larger block types.
void FillBlockSAD(int ref, const h26l::Array2D<int>& ref_map, const h26l::Array3D<int>& mv, h26l::MvArray& pred,
                  const h26l::byte* full_ref, int range, bool backward, bool rd);

// The SADs of block types 1..6 of BlockSAD index `index` from those of type
// 7, over the positions of the index's window.
void AccumulateBlockSAD(int index);

// Best full-sample vector (relative to the block) of the block of type
// `type` at (bx, by) over the first (2 range + 1)^2 positions of BlockSAD
// index `index`; resolution 1 quarter, 2 eighth; lambda 0 for the non-RD
// cost. Returns the cost.
int FastFullIntegerBlockSearch(int resolution, int pred_x, int pred_y, int range, int index, int type, int bx, int by,
                               int* mv_x, int* mv_y, double lambda);

}  // namespace enc
