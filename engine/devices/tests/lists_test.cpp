// The output level history and the device lists.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/devices/device_lists.h"
#include "engine/devices/output_level_history.h"
#include "engine/devices/tests/device_test_support.h"

namespace {

TEST(OutputLevelHistory, EntriesCoverThirtiethsOfASecondInARingOfOneAndAHalfBuffers) {
  OutputLevelHistory history;
  struct Case {
    LONG rate, bufferFrames;
    // An entry holds rate / 30 frames, and the count is rounded down: 22050 * 1.5 / 1470 = 22.5
    // gives 22, and 4410 * 1.5 / 1470 = 4.5 gives 4.
    size_t entries;
  } cases[] = {{44100, 22050, 22}, {22050, 11025, 22}, {44100, 4410, 4}, {96000, 48000, 22}};
  for (const Case& c : cases) {
    EXPECT_EQ(history.Init(c.rate, 16, 2, c.bufferFrames, 30), 1);
    EXPECT_EQ(history.Entries().size(), c.entries) << c.rate;
  }
  history.Init(22050, 16, 1, 22050, 30);
  std::vector<int16_t> silence(2000);
  // 735 frames are exactly one entry at 22050, so the write index moves on as soon as the entry is
  // full.
  history.Feed(silence.data(), 735);
  EXPECT_EQ(history.Entries()[0].frames, 735);
  EXPECT_EQ(history.WriteIndex(), 1);

  history.Init(44100, 16, 2, 22050, 30);
  std::vector<int16_t> block(4000, 0);
  history.Feed(block.data(), 1000);
  // This block is split: 470 frames fill entry 0 up to 1470 and the other 530 open entry 1, which
  // leaves room for 1470 - 530 = 940.
  history.Feed(block.data(), 1000);
  EXPECT_EQ(history.Entries()[0].start, 0);
  EXPECT_EQ(history.Entries()[0].frames, 1470);
  EXPECT_EQ(history.Entries()[1].start, 1470);
  EXPECT_EQ(history.Entries()[1].frames, 530);
  EXPECT_EQ(history.FramesLeft(), 940);
}

TEST(OutputLevelHistory, PeaksOfEveryWidth) {
  OutputLevelHistory history;
  LONG peaks[6];
  // Stereo float: 0.5 and -1.0; the levels beyond the channels repeat the first.
  history.Init(44100, 32, 2, 22050, 30);
  const float floats[] = {0.5f, -1.0f, 0.25f, 0.0f};
  history.Feed(floats, 2);
  // The read is at frame 1 because a read at frame 0, the start of the oldest entry, reports 0.
  history.GetPeaks(1, peaks);
  // Peaks are magnitudes scaled by 32767 and cut to whole numbers, so 0.5 gives 16383 and -1.0
  // gives 32767.
  EXPECT_EQ(std::vector<LONG>(peaks, peaks + 6), (std::vector<LONG>{16383, 32767, 16383, 16383, 16383, 16383}));
  // 8 bits: distance from 128 times 256.
  history.Init(44100, 8, 1, 22050, 30);
  // The byte 0 lies 128 below the middle, and 128 * 256 = 32768 is one more than an int16_t holds.
  // The byte 255 reaches just 127 * 256 = 32512.
  const BYTE bytes[] = {128, 0, 255};
  history.Feed(bytes, 3);
  history.GetPeaks(1, peaks);
  EXPECT_EQ(peaks[0], 32768);
  // 24 bits: the top 16 bits of each 3-byte sample.
  history.Init(44100, 24, 1, 22050, 30);
  // The samples are little-endian, so the top 16 bits are the last two bytes: 0x8000 with
  // magnitude 32768, and 0x1234, which is 4660.
  const BYTE wide[] = {0xFF, 0x00, 0x80, 0x00, 0x34, 0x12};  // -8388353 and 0x123400
  history.Feed(wide, 2);
  history.GetPeaks(1, peaks);
  EXPECT_EQ(peaks[0], 32768);
}

TEST(OutputLevelHistory, ReadsReportWhatPlayedSinceTheLastReadAndNothingAhead) {
  OutputLevelHistory history;
  history.Init(44100, 16, 1, 22050, 30);
  // Each block is one full entry at 44100, so the entries start at frames 0, 1470 and 2940.
  std::vector<int16_t> loud(1470, 20000), quiet(1470, 100), later(1470, 30000);
  history.Feed(loud.data(), 1470);
  history.Feed(quiet.data(), 1470);
  history.Feed(later.data(), 1470);
  LONG peaks[6];
  history.GetPeaks(0, peaks);
  EXPECT_EQ(peaks[0], 0) << "nothing known at the oldest entry's start";
  EXPECT_EQ(history.ReadIndex(), 0);
  history.GetPeaks(2000, peaks);  // in the quiet block: the loud one played since
  EXPECT_EQ(peaks[0], 20000);
  history.GetPeaks(2000, peaks);
  EXPECT_EQ(peaks[0], 100) << "the playing block again, not the ones passed";
  // Frame 3000 lies in the third entry, which starts at 2940, so its level now counts for the
  // first time.
  history.GetPeaks(3000, peaks);
  EXPECT_EQ(peaks[0], 30000);
  history.Reset();
  history.GetPeaks(100, peaks);
  EXPECT_EQ(peaks[0], 0);
}

TEST(DeviceLists, WaveOutWaveInAndDirectSoundByName) {
  devtest::UseBackend("null");
  char name[64] = {};
  const LONG outs = wave_out_devices::Count();
  ASSERT_GE(outs, 1);
  EXPECT_EQ(wave_out_devices::GetName(-1, name, sizeof(name)), 0);
  EXPECT_EQ(wave_out_devices::GetName(outs, name, sizeof(name)), 0);
  ASSERT_EQ(wave_out_devices::GetName(0, name, sizeof(name)), 1);
  EXPECT_EQ(wave_out_devices::Find(name), 0);
  // For output, an empty or null name means the wave mapper, which is a different answer from a
  // name that matches no device.
  EXPECT_EQ(wave_out_devices::Find(""), kWaveMapperId);
  EXPECT_EQ(wave_out_devices::Find(nullptr), kWaveMapperId);
  EXPECT_EQ(wave_out_devices::Find("no such device"), kDeviceNotFound);
  // A short buffer gets a terminated prefix.
  char small[4] = {'x', 'x', 'x', 'x'};
  ASSERT_EQ(wave_out_devices::GetName(0, small, sizeof(small)), 1);
  EXPECT_EQ(std::strlen(small), std::min<size_t>(3, std::strlen(name)));

  ASSERT_GE(wave_in_devices::Count(), 1);
  ASSERT_EQ(wave_in_devices::GetName(0, name, sizeof(name)), 1);
  EXPECT_EQ(wave_in_devices::Find(name), 0);
  // Input has no such default: an empty name is simply not found.
  EXPECT_EQ(wave_in_devices::Find(""), kDeviceNotFound);

  const LONG sounds = direct_sound_devices::Count();
  ASSERT_EQ(sounds, outs) << "every output device, without the primary driver";
  ASSERT_EQ(direct_sound_devices::GetName(0, name, sizeof(name)), 1);
  // Starting from GUID_NULL exposes a lookup that reports success without writing the identifier.
  GUID guid = GUID_NULL;
  EXPECT_TRUE(direct_sound_devices::Find(name, &guid));
  EXPECT_NE(guid, GUID_NULL);
  EXPECT_FALSE(direct_sound_devices::Find("Primary Sound Driver", &guid));
}

TEST(DeviceLists, LongAlsaNamesMatchInFullAndByTheirCapabilityName) {
  devtest::UseBackend(nullptr);
  const std::string longName = "vs_a_device_whose_name_is_longer_than_the_field";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the devices are listed.
  std::ofstream(vs::testing::TestPath(".asoundrc"))
      << "pcm." << longName << " { type null; hint { show on; description \"Long\" } }\n";
  // ALSA reads .asoundrc from the home directory, so HOME must point at the test root before the
  // count.
  setenv("HOME", vs::testing::TestRoot().c_str(), 1);
  const LONG count = wave_out_devices::Count();
  LONG found = -1;
  char name[128];
  for (LONG i = 0; i < count; ++i) {
    if (wave_out_devices::GetName(i, name, sizeof(name)) && longName == name) found = i;
  }
  ASSERT_GE(found, 0);
  EXPECT_EQ(wave_out_devices::Find(longName.c_str()), found);
  // The device name field of the wave capabilities holds 31 characters and a terminator, so a
  // caller may know just this much of the 47-character name.
  EXPECT_EQ(wave_out_devices::Find(longName.substr(0, 31).c_str()), found);
  devtest::UseBackend("null");
}

}  // namespace
