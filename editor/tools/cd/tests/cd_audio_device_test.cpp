// The CD audio device over the simulated drives: what MCI reports of the disc as tracks, the
// drive's name from the storage stack, and a closed or empty drive.
#include <gtest/gtest.h>

#include <cstring>

#include "cd/cd_simulation.h"
#include "cd/tests/sim_fixture.h"
#include "editor/tools/cd/cd_audio_device.h"
#include "kernel/device_control.h"
#include "kernel/errors.h"
#include "kernel/mci.h"

namespace {

namespace cdt = vs::cd::testing;

// A CD second has 75 frames. The product is formed in 64 bits, since frames * 1000 passes the
// 32-bit range above about 2.1 million frames; the division rounds down, and 450 frames give 6000
// ms.
int32_t Ms(int frames) { return static_cast<int32_t>(static_cast<int64_t>(frames) * 1000 / 75); }

// The simulation is reset before and after each test, so drives added by one are not there for the
// next.
class CdAudioDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cdt::SimulatedOnly();
    vs::cd::sim::Reset();
  }
  void TearDown() override { vs::cd::sim::Reset(); }

  char Add(const cdt::DiscImage& image, const std::string& lines = "") {
    // The counter gives each drive of a test its own name; the extra lines go ahead of the cue
    // line.
    const int id = cdt::AddDrive("drive" + std::to_string(++drives_), lines + "cue = " + image.cue + "\n");
    return vs::cd::sim::LetterOf(id);
  }
  int drives_ = 0;
};

TEST_F(CdAudioDeviceTest, TheTableOfContentsTakesEachLengthFromTheNextStartAndTheLastFromMci) {
  const auto image = cdt::MakeImage("three", {{.blocks = 300}, {.mode = "MODE1/2352", .blocks = 450}, {.blocks = 200}});
  const char letter = Add(image);
  CdAudioDevice device;
  // Opened by the lower-case letter; GetDriveLetter must still answer with the letter the
  // simulation gave.
  ASSERT_EQ(device.Open(static_cast<char>(std::tolower(letter))), S_OK);
  EXPECT_EQ(device.GetDriveLetter(), letter);
  EXPECT_NE(device.IsOpen(), 0);
  EXPECT_TRUE(device.IsCdRomDrive());
  EXPECT_TRUE(device.CanPlay());
  EXPECT_TRUE(device.CanEject());
  EXPECT_EQ(device.GetTrackCount(), 3);
  ASSERT_EQ(device.ReadToc(), S_OK);
  ASSERT_EQ(device.Tracks().size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const CdTrack* track = device.GetTrack(i);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->GetNumber(), i + 1);
    // MCI positions count from 150 frames before the first block of the program area, so a track
    // at block 0 starts at 2000 ms.
    EXPECT_EQ(track->GetStart(), Ms(image.starts[i] + 150)) << i;
    EXPECT_EQ(track->IsAudio(), i != 1) << i;
    EXPECT_EQ(track->GetType(), i == 1 ? CdTrack::kTypeOther : CdTrack::kTypeAudio);
  }
  // Lengths are differences of starts that were already rounded to milliseconds, so they are
  // compared with the reported starts and not with the block counts. The last track has no
  // successor and is measured to the lead-out.
  EXPECT_EQ(device.GetTrack(0)->GetLength(), device.GetTrack(1)->GetStart() - device.GetTrack(0)->GetStart());
  EXPECT_EQ(device.GetTrack(1)->GetLength(), device.GetTrack(2)->GetStart() - device.GetTrack(1)->GetStart());
  EXPECT_EQ(device.GetTrack(2)->GetLength(), Ms(image.leadOut - image.starts[2]));
  EXPECT_EQ(device.GetTrack(3), nullptr);
  EXPECT_EQ(device.GetTrack(-1), nullptr);
  // A second read replaces the first.
  ASSERT_EQ(device.ReadToc(), S_OK);
  EXPECT_EQ(device.Tracks().size(), 3u);
  EXPECT_EQ(device.Close(), S_OK);
  EXPECT_EQ(device.IsOpen(), 0);
  EXPECT_EQ(device.GetTrackCount(), 0);
}

TEST_F(CdAudioDeviceTest, ADiscOfOneTrackHasTheMciLengthOfTrackOne) {
  const auto image = cdt::MakeImage("one", {{.blocks = 300}});
  CdAudioDevice device;
  ASSERT_EQ(device.Open(Add(image)), S_OK);
  ASSERT_EQ(device.ReadToc(), S_OK);
  ASSERT_EQ(device.Tracks().size(), 1u);
  // 300 blocks at 75 per second are 4 s.
  EXPECT_EQ(device.GetTrack(0)->GetLength(), 4000);
}

// MCI as the layer serves it, except the type of track 2, which it cannot read.
vs::kernel::MciHandler g_mci = nullptr;
// Fails only the type query of track 2 and passes the rest on to the handler that was installed
// before it.
MCIERROR TypeOfTrackTwoUnreadable(MCIDEVICEID id, UINT message, DWORD_PTR flags, DWORD_PTR parameters) {
  if (message == MCI_STATUS && (flags & MCI_TRACK)) {
    auto* status = reinterpret_cast<MCI_STATUS_PARMS*>(parameters);
    if (status->dwItem == MCI_CDA_STATUS_TYPE_TRACK && status->dwTrack == 2) return MCIERR_HARDWARE;
  }
  return g_mci(id, message, flags, parameters);
}

TEST_F(CdAudioDeviceTest, ATrackWhoseTypeCannotBeReadIsMissingAndItsPredecessorReachesTheNext) {
  const auto image = cdt::MakeImage("gap", {{.blocks = 300}, {.blocks = 150}, {.blocks = 225}});
  CdAudioDevice device;
  ASSERT_EQ(device.Open(Add(image)), S_OK);
  // SetMciHandler hands back the previous handler, which the replacement needs for forwarding.
  g_mci = vs::kernel::SetMciHandler(&TypeOfTrackTwoUnreadable);
  const HRESULT read = device.ReadToc();
  // Put back before the first assertion: a failing ASSERT leaves the test at once and would keep
  // the replacement installed for later tests.
  vs::kernel::SetMciHandler(g_mci);
  ASSERT_EQ(read, S_OK);
  ASSERT_EQ(device.Tracks().size(), 2u);
  EXPECT_EQ(device.GetTrack(0)->GetNumber(), 1);
  EXPECT_EQ(device.GetTrack(1)->GetNumber(), 3);
  // 450 is 300 + 150: with track 2 left out, track 1 runs up to the start of track 3 and covers
  // both.
  EXPECT_EQ(device.GetTrack(0)->GetLength(), Ms(450));
  EXPECT_EQ(device.GetTrack(1)->GetLength(), Ms(225));
}

TEST_F(CdAudioDeviceTest, TheDescriptionIsVendorProductAndRevisionAsTheDeviceStoresThem) {
  const auto image = cdt::MakeImage("named", {{.blocks = 300}});
  CdAudioDevice device;
  EXPECT_EQ(device.GetDriveDescription(), "");
  ASSERT_EQ(device.Open(Add(image, "vendor = VSTEST\nproduct = Reader 2\nrevision = 1.0\n")), S_OK);
  // The fields are padded to 8, 16 and 4 characters and joined by one space: two spaces of padding
  // and the separator follow VSTEST, eight and the separator follow Reader 2.
  EXPECT_EQ(device.GetDriveDescription(), "VSTEST   Reader 2         1.0 ");
}

// A storage descriptor without a vendor: the product and revision follow the header.
BOOL NoVendor(HANDLE, DWORD code, LPVOID, DWORD, LPVOID out, DWORD outSize, LPDWORD returned) {
  // Answers only the storage query. The vendor offset stays 0 from the zeroed descriptor, which
  // stands for no vendor string.
  if (code != IOCTL_STORAGE_QUERY_PROPERTY || outSize < 64) return FALSE;
  std::memset(out, 0, outSize);
  STORAGE_DEVICE_DESCRIPTOR d{};
  d.Size = 60;
  d.ProductIdOffset = 40;
  d.ProductRevisionOffset = 52;
  auto* bytes = static_cast<uint8_t*>(out);
  std::memcpy(bytes, &d, sizeof d);
  // Eleven letters and the terminator fill bytes 40 to 51, right up to the revision at 52.
  std::memcpy(bytes + 40, "DISC READER", 12);
  std::memcpy(bytes + 52, "2.5", 4);
  *returned = 60;
  return TRUE;
}

// Offsets past what the device returned name nothing.
BOOL OffsetsOutside(HANDLE, DWORD code, LPVOID, DWORD, LPVOID out, DWORD outSize, LPDWORD returned) {
  if (code != IOCTL_STORAGE_QUERY_PROPERTY || outSize < 64) return FALSE;
  // The buffer is full of 'x', so a read beyond the 48 bytes reported would show in the text. The
  // vendor at 40 has no terminator and must end at byte 48, which gives eight characters; the
  // other two offsets lie outside, and only their separators remain.
  std::memset(out, 'x', outSize);
  STORAGE_DEVICE_DESCRIPTOR d{};
  d.Size = 48;
  d.VendorIdOffset = 40;
  d.ProductIdOffset = 4000;
  d.ProductRevisionOffset = 2047;
  std::memcpy(out, &d, sizeof d);
  *returned = 48;
  return TRUE;
}

TEST_F(CdAudioDeviceTest, AMissingVendorLeavesNoLeadingSpaceAndOffsetsOutsideTheAnswerAreEmpty) {
  const auto image = cdt::MakeImage("anonymous", {{.blocks = 300}});
  CdAudioDevice device;
  ASSERT_EQ(device.Open(Add(image)), S_OK);
  auto real = vs::kernel::SetDeviceControlHandler(&NoVendor);
  const std::string noVendor = device.GetDriveDescription();
  vs::kernel::SetDeviceControlHandler(&OffsetsOutside);
  const std::string outside = device.GetDriveDescription();
  vs::kernel::SetDeviceControlHandler(real);
  EXPECT_EQ(noVendor, "DISC READER 2.5");
  EXPECT_EQ(outside, "xxxxxxxx  ");
}

// A closed device fails to read a table of contents, while an open drive without a disc succeeds
// and has no tracks.
TEST_F(CdAudioDeviceTest, AClosedDeviceAnAbsentDriveAndAnEmptyDrive) {
  CdAudioDevice closed;
  EXPECT_EQ(closed.ReadToc(), E_FAIL);
  EXPECT_EQ(closed.GetTrackCount(), 0);
  EXPECT_FALSE(closed.CanPlay());
  EXPECT_FALSE(closed.IsCdRomDrive());
  EXPECT_EQ(closed.Close(), S_OK);
  // The MCI error code is carried in the low bits of the result.
  EXPECT_EQ(static_cast<uint32_t>(closed.Open('Q')), 0x83F20000u | MCIERR_INVALID_DEVICE_NAME);
  EXPECT_EQ(closed.IsOpen(), 0);

  const char empty = vs::cd::sim::LetterOf(cdt::AddDrive("empty", "disc = none\n"));
  CdAudioDevice device;
  ASSERT_EQ(device.Open(empty), S_OK);
  EXPECT_TRUE(device.IsCdRomDrive());
  EXPECT_EQ(device.GetTrackCount(), 0);
  EXPECT_EQ(device.ReadToc(), S_OK);
  EXPECT_TRUE(device.Tracks().empty());
}

TEST(CdTrackTest, TheAudioFlagFollowsTheTypeAtConstructionAndIsNeverCleared) {
  CdTrack audio(1, CdTrack::kTypeAudio, 2000, 3000);
  CdTrack data(2, CdTrack::kTypeOther, 5000, 1000);
  EXPECT_TRUE(audio.IsAudio());
  EXPECT_FALSE(data.IsAudio());
  EXPECT_FALSE(data.UpdateAudioFlag());
  // SetType alone leaves the flag as it was. UpdateAudioFlag raises it for an audio type and
  // returns whether the type is audio now, so after the change back to other it returns false
  // while IsAudio stays true.
  data.SetType(CdTrack::kTypeAudio);
  EXPECT_FALSE(data.IsAudio());
  EXPECT_TRUE(data.UpdateAudioFlag());
  EXPECT_TRUE(data.IsAudio());
  data.SetType(CdTrack::kTypeOther);
  EXPECT_FALSE(data.UpdateAudioFlag());
  EXPECT_TRUE(data.IsAudio());
  CdTrack copy = audio;
  copy = data;
  EXPECT_EQ(copy.GetNumber(), 2);
  EXPECT_EQ(copy.GetStart(), 5000);
  EXPECT_EQ(copy.GetLength(), 1000);
  EXPECT_TRUE(copy.IsAudio());
}

}  // namespace
