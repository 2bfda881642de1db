/*
 * Checks where a finished reconstruction ends up as a reference: in a numbered slot, in the
 * separate next-P store, or copied from that store into a slot. The expected bytes come from
 * running the shared interpolation directly on the reconstructed planes, and are compared with
 * memcmp. The tests share the globals img, pic and refpic, so the order matters: SetUpSearch
 * first, then a reconstruction, then its expectation, and only then the store function.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "encoder/picture.h"
#include "motion_test_support.h"

using namespace enc;
using namespace motion_test;

namespace {

// What the shared interpolation makes of the current reconstruction.
struct Expected {
  Array2D<byte> up, u, v;
  std::vector<byte> full;
  // The planes are computed here from whatever pic holds at this moment and are kept as copies. An
  // Expected built before the next MakeReconstruction still describes the older picture, so a
  // store can be checked again after the reconstruction has changed.
  explicit Expected(bool eighth) : full(static_cast<std::size_t>(img->width * img->height)) {
    h26l::get_mem2D(up, h26l::upsampled_rows(img->height), h26l::upsampled_cols(img->width));
    h26l::get_mem2D(u, img->chroma_height, img->chroma_width);
    h26l::get_mem2D(v, img->chroma_height, img->chroma_width);
    Array2D<int> scratch;
    if (eighth)
      h26l::interpolate_eighth_pel(pic->recon_luma, pic->recon_chroma[0], pic->recon_chroma[1], up, u, v, full.data(),
                                   scratch);
    else
      h26l::interpolate_quarter_pel(pic->recon_luma, pic->recon_chroma[0], pic->recon_chroma[1], up, u, v, full.data(),
                                    scratch);
  }
};

bool Same(const Array2D<byte>& a, const Array2D<byte>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size()) == 0;
}

// The luma size is asserted before the first memcmp, so a plane of the wrong size stops the
// comparison instead of being read past its end. ASSERT_EQ leaves this helper only; the calling
// test carries on.
void ExpectStores(const ReferenceStores& got, const Expected& want, const char* name) {
  const std::size_t rows = static_cast<std::size_t>(got.luma_up.height);
  const std::size_t cols = static_cast<std::size_t>(got.luma_up.width);
  ASSERT_EQ(rows * cols, want.up.size()) << name;
  EXPECT_EQ(std::memcmp(got.luma_up.data, want.up.data(), want.up.size()), 0) << name;
  EXPECT_EQ(std::memcmp(got.u.data, want.u.data(), want.u.size()), 0) << name;
  EXPECT_EQ(std::memcmp(got.v.data, want.v.data(), want.v.size()), 0) << name;
  EXPECT_EQ(std::memcmp(got.full_pel, want.full.data(), want.full.size()), 0) << name;
}

// Phases one apart give luma and the two chroma planes different content, so a store that swapped
// the chroma planes would show up.
void MakeReconstruction(double phase) {
  pic->recon_luma.copy_from(SmoothPicture(img->width, img->height, phase));
  pic->recon_chroma[0].copy_from(SmoothPicture(img->chroma_width, img->chroma_height, phase + 1));
  pic->recon_chroma[1].copy_from(SmoothPicture(img->chroma_width, img->chroma_height, phase + 2));
}

}  // namespace

// Reference number 3 is the highest in use, so slots 0 to 3 are needed although only two ordinary
// references are configured.
TEST(MotionReference, FullSampleBuffersHaveOneSlotPerReference) {
  SetUpSearch({.width = 48, .height = 32, .refs = 2, .additional = 3});
  ASSERT_EQ(img->ref_slot_count, 4);
  ASSERT_EQ(refpic->Refbuf11.size(), 4u);
  for (const auto& slot : refpic->Refbuf11) EXPECT_EQ(slot.size(), 48u * 32u);
  EXPECT_EQ(refpic->Refbuf11_P.size(), 48u * 32u);
  EXPECT_NE(refpic->Refbuf11[0].data(), refpic->Refbuf11[3].data());
}

TEST(MotionReference, StoresGoToTheSlotOrTheNextPStoreWithEitherResolution) {
  for (int resolution : {0, 1}) {
    SetUpSearch({.width = 48, .height = 32, .refs = 3, .resolution = resolution, .b_frames = 1});
    const char* name = resolution ? "eighth" : "quarter";
    img->pic_number = 4;
    img->ref_slot = 7;

    // The next-P store: every slot and ref_slot stay as they were.
    MakeReconstruction(0.5);
    const Expected next_p(resolution == 1);
    store_reference_picture_P();
    // 7 lies outside the three slots 0 to 2, so a slot number written by the P store would be
    // noticed.
    EXPECT_EQ(img->ref_slot, 7) << name;
    ExpectStores(NextPReference(), next_p, name);
    for (const auto& slot : refpic->Refbuf11) EXPECT_EQ(std::vector<byte>(slot.size(), 0), slot) << name;

    // A picture stored directly goes to slot pic_number % ref_slot_count.
    MakeReconstruction(2.0);
    const Expected direct(resolution == 1);
    store_reference_picture();
    EXPECT_EQ(img->ref_slot, 1) << name;
    ExpectStores(ReferenceSlot(1), direct, name);
    ExpectStores(NextPReference(), next_p, name);  // untouched

    // After the B run the next-P reference moves into slot 5 % 3 = 2.
    img->pic_number = 5;
    CopyReferenceP();
    EXPECT_EQ(img->ref_slot, 2) << name;
    const ReferenceStores moved = ReferenceSlot(2);
    EXPECT_TRUE(Same(refpic->ref_luma_up[2], refpic->ref_luma_up_P)) << name;
    EXPECT_TRUE(Same(refpic->mcef[2][0], refpic->mcef_P[0])) << name;
    EXPECT_TRUE(Same(refpic->mcef[2][1], refpic->mcef_P[1])) << name;
    EXPECT_EQ(std::memcmp(moved.full_pel, refpic->Refbuf11_P.data(), refpic->Refbuf11_P.size()), 0) << name;
    ExpectStores(ReferenceSlot(1), direct, name);
  }
}
