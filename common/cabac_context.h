// The adaptive binary contexts of the arithmetic code, the two context sets a
// CABAC slice owns, their initialisation table and the rule that starts every
// context of a slice from it. Both programs hold these identically.
#pragma once

namespace h26l {

// An adaptive binary context: frequency counts of the symbols coded with it.
// Both counts stay at least 1: the initialisation gives every count 1 or
// more, coding only increments them and halving takes (c + 1) >> 1, so the
// coders never divide by a zero total.
struct BinContext {
  unsigned total = 0;      // count0 + count1
  unsigned count1 = 0;     // frequency count of the symbol 1
  int init_flag = 0;       // set when the context is initialised; nothing reads it
  unsigned max_total = 0;  // both counts are halved when total reaches it
};

void cabac_context_init(BinContext* ctx, unsigned count0, unsigned count1, unsigned max);
inline void cabac_context_copy(const BinContext* from, BinContext* to) { *to = *from; }

// count1 and count0 = total - count1 become (c + 1) >> 1 each.
inline void cabac_context_halve(BinContext* ctx) {
  const unsigned count0 = ctx->total - ctx->count1;
  ctx->count1 = (ctx->count1 + 1) >> 1;
  ctx->total = ctx->count1 + ((count0 + 1) >> 1);
}

// Counts one coded bin; both coders halve on the bin that makes the total
// reach max_total.
inline void cabac_context_update(BinContext* ctx, unsigned bin) {
  ctx->count1 += bin;
  if (++ctx->total >= ctx->max_total) cabac_context_halve(ctx);
}

// The lower part of an interval of `range` values, which the symbol 1 takes.
inline unsigned cabac_symbol1_range(unsigned range, const BinContext& ctx) { return range * ctx.count1 / ctx.total; }

// The contexts of macroblock type, vector differences, reference number and
// delta quantiser. Plain data: a copy of the set is a copy of the record.
struct MotionContextSet {
  // Row 0 I pictures, row 1 P and B pictures (contexts 4 and 5 of row 1 also
  // code the B block-size element).
  BinContext mb_type_contexts[2][10];
  // Row 0 the first bin of a vector difference, row 1 its sign and magnitude.
  BinContext mv_res_contexts[2][10];
  BinContext ref_no_contexts[6];
  BinContext delta_qp_contexts[4];
};

// The contexts of intra modes, coded block pattern, levels and runs.
struct TextureContextSet {
  BinContext ipr_contexts[6][2];       // one row per previous intra mode rank
  BinContext cbp_contexts[2][3][4];    // [0 intra 4x4, 1 other][0 luma, 1 chroma present, 2 chroma AC]
  BinContext level_context[9][4];      // one row per coefficient category
  BinContext run_context[9][2];
};

// Coefficient categories of level/run elements (the element's ctx).
enum CoeffCategory : int {
  kCoeffLumaDoubleScan = 0,
  kCoeffLumaInter = 1,
  kCoeffLumaIntra = 2,
  kCoeffIntra16x16DC = 3,
  kCoeffIntra16x16AC = 4,
  kCoeffChromaDCInter = 5,
  kCoeffChromaDCIntra = 6,
  kCoeffChromaACInter = 7,
  kCoeffChromaACIntra = 8,
};
inline constexpr int kCoeffCategories = 9;

// The initialisation table: per context (count0, count1, max) or, where the
// counts depend on the quantiser, (count0, count1, max, slope0, slope1).
// 580 ints in the order below.
struct ContextInitTable {
  int mb_type[2][10][5];
  int mv_res[2][10][3];
  int ref_no[6][3];
  int delta_qp[4][3];
  int cbp[2][3][4][5];
  int ipr[6][2][3];
  int run[9][2][3];
  int level[9][4][5];
};
static_assert(sizeof(ContextInitTable) == 580 * sizeof(int));

extern const ContextInitTable kContextInitTable;

// Starts every context of a set for a slice of quantiser qp in a picture of
// width x height samples.
void init_motion_contexts(MotionContextSet* set, int qp, int width, int height);
void init_texture_contexts(TextureContextSet* set, int qp, int width, int height);

// A new set, initialised (for quantiser 0 and a small picture) so that no
// context ever holds zero counts, not even before the first slice starts;
// failure_text names it when memory runs out. Each program's
// create_contexts_MotionInfo and create_contexts_TextureInfo call these with
// its own text.
MotionContextSet* new_motion_contexts(const char* failure_text);
TextureContextSet* new_texture_contexts(const char* failure_text);
// Frees a set; null is ignored.
void free_contexts_MotionInfo(MotionContextSet* set);
void free_contexts_TextureInfo(TextureContextSet* set);

}  // namespace h26l
