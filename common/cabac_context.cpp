/*
 * Holds the table of starting counts for the adaptive contexts and turns it into the state a slice
 * starts from. The quantiser and picture size are first reduced to one small rule; three helpers
 * then apply it to a table entry, differing in whether the counts move with the quantiser and
 * whether they grow with the picture. The two set initialisers walk the table and overwrite every
 * context, so nothing learned earlier survives a call. The allocating functions run them once on a
 * new set, which the caller then owns and hands back to the matching free function. Encoder and
 * decoder stay in step only if they pass the same quantiser and size.
 */
#include "common/cabac_context.h"

#include <new>

#include "common/error.h"

namespace h26l {

// clang-format off
const ContextInitTable kContextInitTable = {
    // MB type: row 0 I pictures, row 1 P and B pictures.
    {{{8, 1, 50, 0, 0}, {2, 1, 50, 0, 0}, {2, 1, 50, 0, 0}, {1, 5, 50, 0, 0}, {1, 1, 50, 0, 0},
      {1, 1, 50, 0, 0}, {2, 1, 50, 0, 0}, {2, 1, 50, 0, 0}, {1, 1, 50, 0, 0}, {1, 1, 50, 0, 0}},
     {{7, 2, 50, 2, 0}, {1, 2, 50, 0, 0}, {1, 2, 50, 0, 0}, {1, 10, 50, 0, -2}, {2, 3, 50, 0, 0},
      {9, 4, 50, 2, 0}, {2, 1, 50, 1, 0}, {7, 2, 50, 1, 0}, {2, 1, 50, 0, 0}, {3, 2, 50, 0, 0}}},
    // MV res.
    {{{9, 5, 50}, {1, 1, 50}, {1, 1, 50}, {4, 5, 50}, {1, 1, 50},
      {13, 5, 50}, {1, 1, 50}, {6, 5, 50}, {1, 1, 50}, {1, 1, 50}},
     {{1, 2, 50}, {1, 4, 50}, {1, 2, 50}, {1, 10, 50}, {6, 5, 50},
      {4, 5, 50}, {1, 4, 50}, {2, 5, 50}, {1, 10, 50}, {1, 1, 50}}},
    // Reference number.
    {{10, 1, 50}, {2, 1, 50}, {1, 1, 50}, {1, 3, 50}, {2, 1, 50}, {1, 1, 50}},
    // Delta quantiser.
    {{1, 1, 50}, {1, 1, 50}, {1, 1, 50}, {1, 1, 50}},
    // CBP: [0] intra 4x4, [1] other; rows luma, chroma present, chroma AC.
    {{{{1, 4, 50, 0, 0}, {1, 2, 50, 0, 0}, {1, 2, 50, 0, 0}, {4, 3, 50, 0, 0}},
      {{1, 2, 50, 0, 0}, {1, 3, 50, 0, 0}, {1, 3, 50, 0, 0}, {1, 3, 50, 0, 0}},
      {{1, 1, 50, 4, 2}, {1, 1, 50, 0, 0}, {1, 2, 50, 0, 0}, {1, 2, 50, 0, 0}}},
     {{{1, 4, 50, 1, -1}, {1, 1, 50, 2, 0}, {1, 1, 50, 2, 0}, {3, 1, 50, 4, 0}},
      {{3, 1, 50, 2, 0}, {6, 5, 50, 0, -1}, {6, 5, 50, -2, -2}, {1, 2, 50, 1, 0}},
      {{5, 2, 50, 1, 0}, {1, 1, 50, 2, 1}, {1, 1, 50, 0, 0}, {1, 2, 50, 0, 0}}}},
    // Intra modes, one row per previous rank.
    {{{2, 1, 50}, {1, 1, 50}}, {{3, 2, 50}, {1, 1, 50}}, {{1, 1, 50}, {2, 3, 50}},
     {{1, 1, 50}, {2, 3, 50}}, {{1, 1, 50}, {1, 1, 50}}, {{2, 3, 50}, {1, 1, 50}}},
    // Run, one row per coefficient category.
    {{{3, 1, 50}, {2, 1, 50}}, {{3, 2, 50}, {3, 4, 50}}, {{3, 2, 50}, {1, 1, 50}},
     {{1, 1, 50}, {1, 1, 50}}, {{1, 1, 50}, {1, 2, 50}}, {{3, 2, 50}, {3, 2, 50}},
     {{4, 1, 50}, {2, 1, 50}}, {{3, 2, 50}, {1, 1, 50}}, {{2, 1, 50}, {2, 1, 50}}},
    // Level, one row per coefficient category.
    {{{1, 1, 50, 0, 0}, {2, 1, 50, 0, 0}, {4, 3, 50, 0, 0}, {1, 1, 50, 0, 0}},
     {{1, 1, 50, 0, 0}, {5, 1, 50, 3, 0}, {3, 1, 50, 0, 0}, {1, 1, 50, 0, 0}},
     {{3, 2, 50, 0, 0}, {6, 1, 50, 0, 0}, {7, 4, 50, 0, 0}, {5, 4, 50, 0, 0}},
     {{1, 1, 50, 0, 0}, {3, 1, 50, 0, 0}, {2, 1, 50, 0, 0}, {1, 1, 50, 0, 0}},
     {{4, 1, 50, 0, 0}, {6, 1, 50, 3, 0}, {2, 1, 50, 0, 0}, {5, 4, 50, 0, 0}},
     {{5, 4, 50, 0, 0}, {4, 1, 50, 0, 0}, {2, 1, 50, 0, 0}, {1, 1, 50, 0, 0}},
     {{1, 1, 50, 0, 0}, {1, 1, 50, 2, 0}, {1, 1, 50, 0, 0}, {1, 1, 50, 0, 0}},
     {{1, 1, 50, 0, 0}, {4, 1, 50, 0, 0}, {2, 1, 50, 0, 0}, {1, 1, 50, 0, 0}},
     {{1, 1, 50, 0, 0}, {5, 2, 50, 0, 0}, {1, 1, 50, 0, 0}, {1, 1, 50, 0, 0}}},
};
// clang-format on

namespace {

// What a slice's quantiser and picture size make of the table.
struct InitRule {
  int scale;  // 2 for pictures larger than 176 x 144, else 1
  int q;      // quantiser steps above 10
};

InitRule rule_for(int qp, int width, int height) {
  // Exactly 176 x 144 = 25344 samples still gives scale 1. Quantisers up to 10 give q = 0, which
  // switches the slopes off; 31 gives q = 21.
  return {width * height > 25344 ? 2 : 1, qp > 10 ? qp - 10 : 0};
}

void init_plain(BinContext* ctx, const int (&e)[3], const InitRule& r) {
  // Scaling both counts and the maximum keeps the starting probability but makes it adapt more
  // slowly: {9, 5, 50} becomes 18, 10, 100 in a large picture, still 5/14 for the symbol 1.
  cabac_context_init(ctx, static_cast<unsigned>(e[0] * r.scale), static_cast<unsigned>(e[1] * r.scale),
                     static_cast<unsigned>(e[2] * r.scale));
}

// Counts moved by the quantiser (the division truncates toward zero); only
// the maximum is scaled.
void init_sloped(BinContext* ctx, const int (&e)[5], const InitRule& r) {
  // The sum is formed in int and cast last because slopes can be negative: {1, 10, 50, 0, -2} with
  // q = 21 gives count1 = 10 + (-42 / 10) = 6. Multiplying before dividing keeps small steps. A
  // slope must not take a count below 1; the tightest entry, {6, 5, 50, -2, -2}, reaches count1 =
  // 1 at quantiser 31.
  cabac_context_init(ctx, static_cast<unsigned>(e[0] + r.q * e[3] / 10), static_cast<unsigned>(e[1] + r.q * e[4] / 10),
                     static_cast<unsigned>(e[2] * r.scale));
}

// As init_sloped, with the counts scaled too (the level contexts).
void init_sloped_scaled(BinContext* ctx, const int (&e)[5], const InitRule& r) {
  // The slope is applied and truncated before doubling: {5, 1, 50, 3, 0} with q = 5 and scale 2
  // gives count0 = (5 + 1) * 2 = 12, not 13.
  cabac_context_init(ctx, static_cast<unsigned>((e[0] + r.q * e[3] / 10) * r.scale),
                     static_cast<unsigned>((e[1] + r.q * e[4] / 10) * r.scale), static_cast<unsigned>(e[2] * r.scale));
}

template <class T>
T* new_set(const char* failure_text) {
  // The nothrow form turns a failed allocation into a null that can be tested here, instead of an
  // exception.
  T* set = new (std::nothrow) T();
  if (!set) out_of_memory_exit(failure_text);
  return set;
}

}  // namespace

void cabac_context_init(BinContext* ctx, unsigned count0, unsigned count1, unsigned max) {
  // Only the total and count1 are stored; count0 is recovered as their difference. The total must
  // not be 0, since cabac_symbol1_range divides by it.
  ctx->total = count0 + count1;
  ctx->count1 = count1;
  ctx->init_flag = 1;
  ctx->max_total = max;
}

void init_motion_contexts(MotionContextSet* set, int qp, int width, int height) {
  const InitRule r = rule_for(qp, width, height);
  const ContextInitTable& t = kContextInitTable;
  // Both rows are started whatever the picture type, so the caller need not say which one the
  // slice will use.
  for (int row = 0; row < 2; ++row)
    for (int i = 0; i < 10; ++i) {
      init_sloped(&set->mb_type_contexts[row][i], t.mb_type[row][i], r);
      init_plain(&set->mv_res_contexts[row][i], t.mv_res[row][i], r);
    }
  for (int i = 0; i < 6; ++i) init_plain(&set->ref_no_contexts[i], t.ref_no[i], r);
  for (int i = 0; i < 4; ++i) init_plain(&set->delta_qp_contexts[i], t.delta_qp[i], r);
}

void init_texture_contexts(TextureContextSet* set, int qp, int width, int height) {
  const InitRule r = rule_for(qp, width, height);
  const ContextInitTable& t = kContextInitTable;
  for (int row = 0; row < 6; ++row)
    for (int i = 0; i < 2; ++i) init_plain(&set->ipr_contexts[row][i], t.ipr[row][i], r);
  for (int group = 0; group < 2; ++group)
    for (int row = 0; row < 3; ++row)
      for (int i = 0; i < 4; ++i) init_sloped(&set->cbp_contexts[group][row][i], t.cbp[group][row][i], r);
  // Levels and runs share the category index g, the same one level_run_bins uses to pick its rows.
  for (int g = 0; g < kCoeffCategories; ++g) {
    for (int i = 0; i < 4; ++i) init_sloped_scaled(&set->level_context[g][i], t.level[g][i], r);
    for (int i = 0; i < 2; ++i) init_plain(&set->run_context[g][i], t.run[g][i], r);
  }
}

MotionContextSet* new_motion_contexts(const char* failure_text) {
  MotionContextSet* set = new_set<MotionContextSet>(failure_text);
  // Zero arguments give scale 1 and q = 0, so the contexts start with the table's counts
  // unchanged.
  init_motion_contexts(set, 0, 0, 0);
  return set;
}

TextureContextSet* new_texture_contexts(const char* failure_text) {
  TextureContextSet* set = new_set<TextureContextSet>(failure_text);
  init_texture_contexts(set, 0, 0, 0);
  return set;
}

// Pairs with the new in new_set, so it takes only sets allocated that way, each once.
void free_contexts_MotionInfo(MotionContextSet* set) { delete set; }
void free_contexts_TextureInfo(TextureContextSet* set) { delete set; }

}  // namespace h26l
