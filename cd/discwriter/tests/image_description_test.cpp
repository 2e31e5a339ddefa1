// Image descriptions read back through the interface: a real one, and empty, oversized, cut and
// garbled ones, which end in a code without reading outside the file.
#include <gtest/gtest.h>

#include <string>

#include "cd/discwriter/tests/writer_fixture.h"
#include "cd/pz_simulation.h"
#include "cd/tests/pz_kit_fixture.h"

namespace {

using namespace discwriter::testing;
namespace kt = vs::cd::testing;

// Records one track on a blank disc, copies that disc to an image with DiscToImage, and uses the
// resulting description as the base for damaged variants. Info writes each variant to a file and
// hands it to GetImageInfo. Writer and context belong to the fixture, so Initialize and
// OpenContext have to succeed before the first Info call. Only result codes are compared, not the
// values read.
constexpr size_t kSector = 2352;

class ImageDescriptionTest : public WriterTest {
 protected:
  // Terminate is checked with EXPECT because a failed ASSERT would return here and skip the base
  // class's teardown.
  void TearDown() override {
    EXPECT_EQ(writer_->Terminate(), 0);
    WriterTest::TearDown();
  }
  // The three output values are dropped; callers judge the code alone.
  int32_t Info(const std::string& text, const char* name) {
    const std::string path = vs::testing::TestPath(name);
    vs::testing::WriteFile(path, text);
    int32_t content = 0, tracks = 0, sectors = 0;
    return writer_->GetImageInfo(ctx_, path.c_str(), &content, &tracks, &sectors);
  }
  Ref<IDiscWriter> writer_{IID_IDiscWriter4};
  int32_t ctx_ = 0;
};

TEST_F(ImageDescriptionTest, BadDescriptionsEndInACode) {
  const char letter = Recorder("src", "disc = blank cdr");
  vs::cd::kit::SetRate(letter, 0);
  uint32_t version = 0;
  ASSERT_EQ(writer_->Initialize(&version), disc_writer::kReady);
  ASSERT_EQ(writer_->OpenContext(&ctx_), 0);
  DriveId drive = static_cast<uint8_t>(letter);
  ASSERT_EQ(writer_->BeginTrackList(ctx_, &drive), 0);
  ASSERT_EQ(writer_->AddTrack(ctx_, kt::WriteWav("a.wav", kt::Samples(300 * kSector, 1)).c_str(), 150, nullptr), 0);
  ASSERT_EQ(writer_->RecordTrackList(ctx_, 0x10, 0), 0);
  ASSERT_EQ(Finish(writer_.get(), ctx_), 0);
  ASSERT_EQ(writer_->EndTrackList(ctx_), 0);
  const std::string image = vs::testing::TestPath("disc.img");
  ASSERT_EQ(writer_->DiscToImage(ctx_, &drive, image.c_str(), 0), 0);
  ASSERT_EQ(Finish(writer_.get(), ctx_), 0);
  const std::string description = vs::testing::ReadFile(image);
  // An empty description would let both loops below run zero times and pass.
  ASSERT_FALSE(description.empty());

  EXPECT_EQ(Info("", "empty.img"), 18) << "0 bytes";
  EXPECT_EQ(Info(std::string(2 << 20, 'x'), "huge.img"), 18) << "2 MiB";
  EXPECT_EQ(Info("not a description\r\n", "garbage.img"), 3);
  // Every cut of the real description, and each of its bytes garbled in turn.
  for (size_t cut = 1; cut < description.size(); ++cut) {
    // The loop covers lengths 1 to size - 1. Code 0 is accepted too, for a shortened text that
    // still reads.
    const int32_t r = Info(description.substr(0, cut), "cut.img");
    EXPECT_TRUE(r == 0 || r == 3) << "cut at " << cut << ": " << r;
  }
  for (size_t at = 0; at < description.size(); ++at) {
    std::string garbled = description;
    // XOR with a nonzero mask changes the byte whatever it was: 'A' (0x41) becomes 0x1B, and 'Z'
    // (0x5A) becomes a null byte.
    garbled[at] = static_cast<char>(garbled[at] ^ 0x5A);
    const int32_t r = Info(garbled, "garbled.img");
    EXPECT_TRUE(r == 0 || r == 3) << "byte " << at << ": " << r;
  }
}

}  // namespace
