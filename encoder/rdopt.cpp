// The rate-distortion mode decision of a macroblock: multipliers, candidate
// set, motion searches, the evaluation of each candidate and the adoption
// of the best.
#include "encoder/rdopt.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "common/error.h"
#include "encoder/bframe.h"
#include "encoder/buffers.h"
#include "encoder/coding_state.h"
#include "encoder/deblock_adapter.h"
#include "encoder/distortion.h"
#include "encoder/global.h"
#include "encoder/intra_prediction.h"
#include "encoder/macroblock.h"
#include "encoder/mb_syntax.h"
#include "encoder/mode_decision.h"
#include "encoder/motion_refine.h"
#include "encoder/simulated_decoders.h"
#include "encoder/transform_coding.h"

namespace enc {

namespace {

constexpr int kBlockTypes = 8;  // block types 1..7 (entry 0 unused)

// The decision's run-long state (owner of rd_data()): the record, the
// costs of the macroblock's P or forward searches with their reference
// cost, [block type][reference number], and room for the references a
// macroblock searches. Every search runs once per macroblock, before the
// candidates (RunMotionSearches), so no search needs a "done" flag.
struct RDRun {
  std::unique_ptr<RDOptData> data;
  std::vector<int> tot_for_sad[kBlockTypes];
  std::vector<int> refs;
};
RDRun run;

// Per macroblock: the J of each forward and backward block type's
// candidate as far as it was computed (-1 not yet), and the forward
// reference each type chose.
struct TypeCosts {
  double fwd_mode_cost[kBlockTypes];
  double bwd_mode_cost[kBlockTypes];
  int fwd_mode_ref[kBlockTypes];
};

bool IsBPicture() { return img->pic_type == kBPicture; }
bool IsSPPicture() { return img->pic_subtype == kSubtypeSP; }
bool TypeEnabled(int t) { return inp->block_size[t][0] > 0; }

// The prediction class (imod) and intra kind of an RD mode.
int ClassOf(int mode) {
  if (mode == kRDIntra4x4) return kIntra4x4;
  if (mode == kRDIntra16x16) return kIntra16x16;
  if (!IsBPicture()) return kInterP;
  if (mode <= 7) return kForward;
  if (mode < kRDBidirect) return kBackward;
  return mode == kRDBidirect ? kBidirect : kDirect;
}

int IntraKindOf(int mode) { return mode == kRDIntra4x4 ? 1 : (mode == kRDIntra16x16 ? 2 : 0); }

void SetClass(int mode) {
  CurrentMacroblock().intra_kind = IntraKindOf(mode);
  img->imod = ClassOf(mode);
}

// The macroblock-type value a candidate's trial writes; chroma_class is
// that of the candidate's chroma (intra 16x16 only).
int TrialTypeValue(int mode, int intra16_mode, int chroma_class) {
  if (mode == kRDIntra4x4) return 8 * img->pic_type;
  if (mode == kRDIntra16x16) return 1 + intra16_mode + 4 * (chroma_class + 3 * img->ac_flag + 2 * img->pic_type);
  if (!IsBPicture()) return mode;  // 0 copy, 1..7 the block type
  if (mode <= 7) return ModeCode(mode, kSearchForwardB);
  if (mode < kRDBidirect) return ModeCode(mode - 7, kSearchBackwardB);
  return mode == kRDBidirect ? 3 : 0;
}

// The same against a full-sample reference (width samples a row).
int SquaredErrorToFullPel(const Array2D<byte>& a, const byte* full, int x, int y, int w, int h) {
  int sum = 0;
  for (int j = 0; j < h; ++j) {
    const byte* p = &a[y + j][x];
    const byte* q = full + static_cast<std::size_t>(y + j) * static_cast<std::size_t>(img->width) + x;
    for (int i = 0; i < w; ++i) sum += img->square_table[std::abs(p[i] - q[i])];
  }
  return sum;
}

// The most recent reference, against which the copy candidate is measured.
int CopySlot() { return ReferenceSlotOf(0); }

// The luma distortion of the candidate just coded: the one function through
// which the decision measures it, the simulated decoders' with
// RDOptimization 2.
int CandidateLumaDistortion(int mode, int ref) {
  if (inp->RDOptimization == 2) return simulated_luma_distortion(mode, ref);
  if (mode == kRDCopy)
    return SquaredErrorToFullPel(pic->orig_luma, refpic->Refbuf11[static_cast<std::size_t>(CopySlot())].data(),
                                 img->pel_col, img->pel_row, 16, 16);
  return SquaredError(pic->orig_luma, pic->recon_luma, img->pel_col, img->pel_row, 16, 16);
}

int CandidateChromaDistortion(int mode) {
  int sum = 0;
  for (int uv = 0; uv < 2; ++uv) {
    const Array2D<byte>& candidate =
        mode == kRDCopy ? refpic->mcef[static_cast<std::size_t>(CopySlot())][uv] : pic->recon_chroma[uv];
    sum += SquaredError(pic->orig_chroma[uv], candidate, img->chroma_col, img->chroma_row, 8, 8);
  }
  return sum;
}

// The macroblock's 16 vectors of a vector array into best[row][column] and
// back.
void StoreVectors(const Array3D<int>& mv, int (&best)[4][4][2]) {
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i)
      for (int c = 0; c < 2; ++c) best[j][i][c] = mv[c][img->blk_row + j][img->blk_col + i + 4];
}

void LoadVectors(const int (&best)[4][4][2], Array3D<int>& mv) {
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i)
      for (int c = 0; c < 2; ++c) mv[c][img->blk_row + j][img->blk_col + i + 4] = best[j][i][c];
}

void ZeroVectors(Array3D<int>& mv) {
  for (int c = 0; c < 2; ++c)
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 4; ++i) mv[c][img->blk_row + j][img->blk_col + i + 4] = 0;
}

void SetBlockSize(int type, int* w, int* h) {
  *w = inp->block_size[type][0];
  *h = inp->block_size[type][1];
}

// The candidate just evaluated is the best so far: its reconstruction,
// levels, pattern and vectors.
void KeepCandidate(const RDModeCost& result, int mode, int ref, int fwd_type, int bwd_type) {
  RDOptData& rd = *run.data;
  const MacroblockData& mb = CurrentMacroblock();
  rd.best_cost = result.cost;
  rd.best_mode = mode;
  rd.best_ref = ref;
  rd.best_fwd_type = fwd_type;
  rd.best_bwd_type = bwd_type;
  if (mode == kRDCopy) {
    const std::size_t slot = static_cast<std::size_t>(CopySlot());
    const byte* full = refpic->Refbuf11[slot].data();
    for (int j = 0; j < 16; ++j)
      std::memcpy(rd.best_rec_luma[j], full + static_cast<std::size_t>(img->pel_row + j) * img->width + img->pel_col,
                  16);
    for (int j = 0; j < 8; ++j) {
      std::memcpy(rd.best_rec_u[j], &refpic->mcef[slot][0][img->chroma_row + j][img->chroma_col], 8);
      std::memcpy(rd.best_rec_v[j], &refpic->mcef[slot][1][img->chroma_row + j][img->chroma_col], 8);
    }
    rd.best_coded_blocks = 0;
  } else {
    for (int j = 0; j < 16; ++j) std::memcpy(rd.best_rec_luma[j], &pic->recon_luma[img->pel_row + j][img->pel_col], 16);
    for (int j = 0; j < 8; ++j) {
      std::memcpy(rd.best_rec_u[j], &pic->recon_chroma[0][img->chroma_row + j][img->chroma_col], 8);
      std::memcpy(rd.best_rec_v[j], &pic->recon_chroma[1][img->chroma_row + j][img->chroma_col], 8);
    }
    rd.best_cbp = mb.cbp;
    rd.best_coded_blocks = mb.coded_blocks;
    rd.best_ac_flag = img->ac_flag;
    std::memcpy(rd.best_level_run, img->level_run, sizeof rd.best_level_run);
    std::memcpy(rd.best_chroma_dc_level_run, img->chroma_dc_level_run, sizeof rd.best_chroma_dc_level_run);
  }
  if (mode == kRDIntra4x4) std::memcpy(rd.best_intra_modes, mb.intra_modes, sizeof rd.best_intra_modes);
  if (!IsBPicture()) {
    if (mode >= 1 && mode <= 7) StoreVectors(pic->block_mv, rd.best_fwd_mv);
  } else {
    if ((mode >= 1 && mode <= 7) || mode == kRDBidirect) StoreVectors(pic->fwd_mv, rd.best_fwd_mv);
    if ((mode >= kRDBackwardFirst && mode < kRDBidirect) || mode == kRDBidirect)
      StoreVectors(pic->bwd_mv, rd.best_bwd_mv);
  }
  if (inp->RDOptimization == 2) keep_simulated_candidate();
}

// The best candidate becomes the macroblock's coding.
void AdoptBestCandidate() {
  const RDOptData& rd = *run.data;
  MacroblockData& mb = CurrentMacroblock();
  const int bm = rd.best_mode;
  const bool b_picture = IsBPicture();

  for (int j = 0; j < 16; ++j) std::memcpy(&pic->recon_luma[img->pel_row + j][img->pel_col], rd.best_rec_luma[j], 16);
  for (int j = 0; j < 8; ++j) {
    std::memcpy(&pic->recon_chroma[0][img->chroma_row + j][img->chroma_col], rd.best_rec_u[j], 8);
    std::memcpy(&pic->recon_chroma[1][img->chroma_row + j][img->chroma_col], rd.best_rec_v[j], 8);
  }
  SetClass(bm);

  if (bm == kRDCopy) {
    std::memset(img->level_run, 0, sizeof img->level_run);
    std::memset(img->chroma_dc_level_run, 0, sizeof img->chroma_dc_level_run);
    mb.cbp = 0;
    mb.coded_blocks = 0;
    img->ac_flag = 0;
  } else {
    std::memcpy(img->level_run, rd.best_level_run, sizeof img->level_run);
    std::memcpy(img->chroma_dc_level_run, rd.best_chroma_dc_level_run, sizeof img->chroma_dc_level_run);
    mb.cbp = rd.best_cbp;
    mb.coded_blocks = rd.best_coded_blocks;
    img->ac_flag = rd.best_ac_flag;
    if (img->imod == kIntra16x16) mb.cbp += 15 * img->ac_flag;
  }

  // RD mode 18 is the last candidate, so intra_mode_map still holds its
  // modes.
  if (bm == kRDIntra4x4) {
    std::memcpy(mb.intra_modes, rd.best_intra_modes, sizeof mb.intra_modes);
  } else {
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 4; ++i) img->intra_mode_map[img->blk_col + i + 1][img->blk_row + j + 1] = 0;
  }

  mb.ref_no = 0;
  if (!b_picture) {
    ZeroVectors(pic->block_mv);
    if (bm >= 1 && bm <= 7) {
      LoadVectors(rd.best_fwd_mv, pic->block_mv);
      mb.ref_no = rd.best_ref;
      SetBlockSize(rd.best_fwd_type, &img->blk_w, &img->blk_h);
    }
  } else {
    ZeroVectors(pic->fwd_mv);
    ZeroVectors(pic->bwd_mv);
    const bool forward = (bm >= 1 && bm <= 7) || bm == kRDBidirect;
    const bool backward = (bm >= kRDBackwardFirst && bm < kRDBidirect) || bm == kRDBidirect;
    if (forward) {
      LoadVectors(rd.best_fwd_mv, pic->fwd_mv);
      SetBlockSize(rd.best_fwd_type, &img->fwd_blk_w, &img->fwd_blk_h);
    }
    if (backward) {
      LoadVectors(rd.best_bwd_mv, pic->bwd_mv);
      SetBlockSize(rd.best_bwd_type, &img->bwd_blk_w, &img->bwd_blk_h);
    }
    if (forward || backward) mb.ref_no = rd.best_ref;
    // Only a direct macroblock keeps the direct vectors its trial computed;
    // they feed the deblocking's motion test.
    if (bm != kRDDirect) {
      ZeroVectors(pic->direct_fwd_mv);
      ZeroVectors(pic->direct_bwd_mv);
    }
  }

  if (bm == kRDCopy || bm == kRDDirect) {
    img->mb_type = 0;
  } else if (bm == kRDIntra4x4) {
    img->mb_type = img->imod + 8 * img->pic_type;
  } else if (bm == kRDIntra16x16) {
    img->mb_type = img->imod + 4 * (((mb.cbp >> 4) & 15) + 3 * img->ac_flag + 2 * img->pic_type) + rd.best_ref;
  } else if (b_picture) {
    img->mb_type = TrialTypeValue(bm, 0, 0);
  } else {
    img->mb_type = CodedAsCopy(rd.best_fwd_type) ? 0 : rd.best_fwd_type;
  }
  mb.mb_type = img->mb_type;
  if (b_picture)
    SetRefIndexMapsB();
  else
    SetRefIndexMapP();
  mb.qp = img->qp;

  deblock_mb(img, pic->recon_luma, &pic->recon_chroma);
  if (inp->RDOptimization == 2) deblock_simulated_decoders();

  // The picture's count of intra macroblocks starts anew; AdvanceMacroblock
  // counts each macroblock the picture keeps (a macroblock that is coded
  // again in the next slice is decided twice but counted once).
  if (img->current_mb_nr == 0) seq->intra_mb_count = 0;
}

// The motion searches of the inter candidates, each (block type, reference)
// once and whole. Each search depends only on the macroblock's neighbours
// (it sets the macroblock's reference map and vectors before it reads
// them), so the searches run reference after reference, all block types of
// one reference together, which fills the SAD planes of each reference
// once; the candidates then pick their results up.
void RunMotionSearches(const RDCandidates& candidates, const int* refs, int ref_count) {
  const double lambda = run.data->lambda_motion;
  const bool b_picture = IsBPicture();
  for (int k = 0; k < ref_count; ++k) {
    const int r = refs[k];
    const int ref_cost = RDReferenceCost(r, lambda);
    for (int t = 1; t <= 7; ++t) {
      if (!candidates.mode[t]) continue;
      const std::size_t i = static_cast<std::size_t>(r);
      run.tot_for_sad[t][i] =
          ref_cost + (b_picture ? BlockTypeMotionSearch(r, t, pic->fwd_ref_index_map, pic->fwd_mv, img->fwd_mv_pred,
                                                        kSearchForwardB, img->searched_mv, lambda)
                                : BlockTypeMotionSearch(r, t, pic->ref_index_map, pic->block_mv, img->mv_pred,
                                                        kSearchP, img->searched_mv, lambda));
    }
  }
  if (!b_picture) return;
  // The backward reference is the next P picture, reference 0, at no
  // reference cost.
  for (int t = 1; t <= 7; ++t)
    if (candidates.mode[t + 7])
      BlockTypeMotionSearch(0, t, pic->bwd_ref_index_map, pic->bwd_mv, img->bwd_mv_pred, kSearchBackwardB,
                            img->bwd_searched_mv, lambda);
}

// The enabled type 1..7 of least cost, the smallest on equal costs.
int BestType(const double (&costs)[kBlockTypes]) {
  int best = 0;
  for (int t = 1; t <= 7; ++t)
    if (TypeEnabled(t) && (best == 0 || costs[t] < costs[best])) best = t;
  return best;
}

}  // namespace

RDOptData* rd_data() { return run.data.get(); }

void init_rdopt() {
  if (inp->RDOptimization == 0) return;
  free_rdopt();
  run.data.reset(new (std::nothrow) RDOptData());
  if (!run.data) h26l::out_of_memory_exit("init_rdopt: rdopt");
  const std::size_t refs = static_cast<std::size_t>(img->ref_slot_count);
  h26l::allocate_or_exit("init_rdopt: tot_for_sad", [&] {
    for (auto& total : run.tot_for_sad) total.assign(refs, 0);
  });
  h26l::allocate_or_exit("init_rdopt: refs", [&] { run.refs.assign(refs, 0); });
  init_coding_state();
}

void free_rdopt() {
  run = RDRun();
  free_coding_state();
}

RDMultipliers RDMultipliersFor(int qp) {
  // The multiplier divides by 34 - qp; every quantiser a run can set is
  // 0..31 (the configuration checks them all).
  if (qp < 0 || qp > 31) h26l::error_exitf(400, "RD mode decision: quantiser %d outside 0..31", qp);
  RDMultipliers m;
  m.mode = (qp + 5) * std::exp(0.1 * qp) * 5 / (34 - qp);
  if (img->pic_type == kBPicture || img->pic_subtype == kSubtypeSP) m.mode *= 4;
  m.motion = std::sqrt(m.mode);
  m.intra4x4 = m.mode;
  if (inp->RDOptimization == 2) {
    const double p = inp->LossRate * 0.01;
    m.mode *= 1 - p;
    m.motion *= std::sqrt(1 - p);
  }
  return m;
}

int RDReferenceCost(int ref, double lambda_motion) {
  const int bits = 2 * static_cast<int>(std::floor(std::log(ref + 1) / std::log(2) + 1e-10)) + 1;
  return static_cast<int>(std::floor(bits * lambda_motion));
}

RDCandidates RDCandidateModes() {
  RDCandidates c{};
  c.mode[kRDIntra16x16] = c.mode[kRDIntra4x4] = true;
  const bool b_picture = IsBPicture();
  const bool refresh_row = img->mb_row == img->intra_line && img->intra_line != img->intra_line_prev;
  const bool intra_only = refresh_row || img->pic_type == kIPicture;
  if (intra_only && !b_picture) return c;
  bool any = false;
  for (int t = 1; t <= 7; ++t) {
    if (!TypeEnabled(t)) continue;
    any = true;
    c.mode[t] = true;
    if (b_picture) c.mode[t + 7] = true;
  }
  if (b_picture)
    c.mode[kRDBidirect] = c.mode[kRDDirect] = any;
  else
    c.mode[kRDCopy] = TypeEnabled(1) && !IsSPPicture();
  return c;
}

int RDBestReference(const int* totals, const int* refs, int ref_count) {
  int best = refs[0];
  for (int k = 1; k < ref_count; ++k)
    if (totals[refs[k]] < totals[best]) best = refs[k];
  return best;
}

int RDSearchReferences(int* refs) {
  const int limit = std::min(img->pic_number, img->ref_slot_count);
  int count = 0;
  for (int r = 0; r < limit; ++r)
    if (r < inp->NumberRefereceFrames || r == inp->AdditionalReferenceFrame) refs[count++] = r;
  return count;
}

int RD_Macroblock_Mode_Cost(RDModeCost* result, int mode, int ref, int fwd_type, int bwd_type) {
  RDOptData& rd = *run.data;
  MacroblockData& mb = CurrentMacroblock();
  const bool b_picture = IsBPicture();
  *result = RDModeCost{};
  RDModeCost& r = *result;

  // The block sizes of the candidate's motion.
  const bool p_inter = !b_picture && mode >= 1 && mode <= 7;
  const bool b_inter = b_picture && mode >= 1 && mode <= kRDBidirect;
  if (p_inter) {
    SetBlockSize(fwd_type, &img->blk_w, &img->blk_h);
  } else if (b_inter) {
    SetBlockSize(fwd_type, &img->fwd_blk_w, &img->fwd_blk_h);
    SetBlockSize(bwd_type, &img->bwd_blk_w, &img->bwd_blk_h);
  }

  // The candidate's residual and reconstruction.
  int chroma_class = 0;
  if (mode == kRDIntra16x16) {
    mb.coded_blocks = 0;
    code_intra16x16_luma(ref);
    mb.cbp = 0;
  } else if (!b_picture && mode >= 1 && mode <= 7) {
    img->mb_ref_slot = ReferenceSlotOf(ref);
    CodeLumaResidualP();
    // The simulated decoders add this residual to their own prediction;
    // the chroma coding below reuses the prediction block.
    if (inp->RDOptimization == 2) keep_decoder_residual();
  } else if (b_picture && mode >= 1 && mode <= kRDDirect) {
    img->fwd_ref_slot = ReferenceSlotOf(ref);
    CodeLumaResidualB();
  }
  if (mode != kRDCopy) {
    if (b_picture)
      CodeChromaResidualB(&chroma_class);
    else
      CodeChromaResidual(&chroma_class);
  }

  // Distortion first: a candidate that costs too much already writes
  // nothing.
  r.distortion_luma = CandidateLumaDistortion(mode, ref);
  r.cost = r.distortion_luma;
  if (r.cost >= rd.best_cost) return 0;
  r.distortion_chroma = CandidateChromaDistortion(mode);
  r.cost += r.distortion_chroma;
  if (r.cost >= rd.best_cost) return 0;

  save_coding_state();
  const auto add_bits = [&](int bits) {
    r.cost += rd.lambda_mode * bits;
    return r.cost < rd.best_cost;
  };
  const auto stop = [] {
    restore_coding_state();
    return 0;
  };

  const int type_value = TrialTypeValue(mode, ref, chroma_class);
  r.mode_bits = WriteMbType(type_value);
  if (mode == kRDIntra4x4) r.mode_bits += WriteIntraModePairs();
  if (!add_bits(r.mode_bits)) return stop();

  if (p_inter || b_inter) {
    mb.mb_type = type_value;
    mb.ref_no = ref;
    img->mb_type = type_value;
    r.motion_bits = p_inter ? WriteMotionInfoP() : WriteMotionInfoB();
    if (!add_bits(r.motion_bits)) return stop();
  }

  if (mode == kRDIntra16x16) {
    r.luma_bits = WriteIntra16x16Coefficients();
    if (!add_bits(r.luma_bits)) return stop();
  } else if (mode != kRDCopy) {
    r.cbp_bits = WriteCBP();
    if (!add_bits(r.cbp_bits)) return stop();
    r.luma_bits = WriteLumaCoefficients(0);
    if (!add_bits(r.luma_bits)) return stop();
  }
  if (mode != kRDCopy) {
    r.chroma_bits = WriteChromaDCCoefficients(0) + WriteChromaACCoefficients(0);
    if (!add_bits(r.chroma_bits)) return stop();
  }

  restore_coding_state();
  KeepCandidate(r, mode, ref, fwd_type, bwd_type);
  return 1;
}

void RD_Macroblock_Mode_Decision() {
  RDOptData& rd = *run.data;
  const RDMultipliers m = RDMultipliersFor(img->qp);
  rd.lambda_mode = m.mode;
  rd.lambda_motion = m.motion;
  rd.lambda_intra4x4 = m.intra4x4;
  rd.best_mode = -1;
  rd.best_cost = 1e30;
  TypeCosts costs;
  for (int t = 0; t < kBlockTypes; ++t) {
    costs.fwd_mode_cost[t] = costs.bwd_mode_cost[t] = -1.0;
    costs.fwd_mode_ref[t] = 0;
  }

  const RDCandidates candidates = RDCandidateModes();
  int* refs = run.refs.data();
  const int ref_count = RDSearchReferences(refs);
  RunMotionSearches(candidates, refs, ref_count);

  const bool b_picture = IsBPicture();
  RDModeCost result;
  for (int mode = 0; mode < kRDModeCount; ++mode) {
    if (!candidates.mode[mode]) continue;
    SetClass(mode);
    if (mode == kRDCopy) {
      RD_Macroblock_Mode_Cost(&result, mode, 0, 0, 0);
    } else if (mode <= 7) {
      const int t = mode;
      const int r = RDBestReference(run.tot_for_sad[t].data(), refs, ref_count);
      CopySearchedVectors(b_picture ? pic->fwd_mv : pic->block_mv, img->searched_mv, r, t);
      RD_Macroblock_Mode_Cost(&result, mode, r, t, 0);
      costs.fwd_mode_cost[t] = result.cost;
      costs.fwd_mode_ref[t] = r;
    } else if (mode < kRDBidirect) {
      const int t = mode - 7;
      CopySearchedVectors(pic->bwd_mv, img->bwd_searched_mv, 0, t);
      RD_Macroblock_Mode_Cost(&result, mode, 0, 0, t);
      costs.bwd_mode_cost[t] = result.cost;
    } else if (mode == kRDBidirect) {
      const int kb = BestType(costs.bwd_mode_cost);
      const int kf = BestType(costs.fwd_mode_cost);
      CopySearchedVectors(pic->bwd_mv, img->bwd_searched_mv, 0, kb);
      CopySearchedVectors(pic->fwd_mv, img->searched_mv, costs.fwd_mode_ref[kf], kf);
      RD_Macroblock_Mode_Cost(&result, mode, costs.fwd_mode_ref[kf], kf, kb);
    } else if (mode == kRDDirect) {
      SetDirectModeVectors();  // (the direct cost of the non-RD decision is not needed)
      RD_Macroblock_Mode_Cost(&result, mode, 0, 0, 0);
    } else if (mode == kRDIntra16x16) {
      predict_intra16x16_modes();
      int mode16 = 0;
      ChooseIntra16x16Mode(&mode16);
      RD_Macroblock_Mode_Cost(&result, mode, mode16, 0, 0);
    } else {
      RD_Intra4x4_Macroblock();
      RD_Macroblock_Mode_Cost(&result, mode, 0, 0, 0);
    }
  }
  AdoptBestCandidate();
}

}  // namespace enc
