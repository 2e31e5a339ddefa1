// The Burn CD track list's rules: cue points to tracks on CD frame boundaries, the edits of the list,
// its texts, and the drive list's speeds.
#include <gtest/gtest.h>

#include "editor/tools/cd/cd_burn_drives.h"
#include "editor/tools/cd/cd_burn_track_list.h"

namespace {

namespace list = cd_burn_list;

// Reduces tracks to start/end pairs so that one comparison covers the boundaries, the order and
// the number of tracks.
std::vector<std::pair<int64_t, int64_t>> Ranges(const std::vector<CdBurnTrack>& tracks) {
  std::vector<std::pair<int64_t, int64_t>> ranges;
  for (const CdBurnTrack& t : tracks) ranges.emplace_back(t.start, t.end);
  return ranges;
}

// The grid is 588 samples, 1/75 s at 44100 Hz. A cue moves to the nearest multiple, and the
// halfway point, 294, goes up: 58800 + 294 becomes 59388.
TEST(CdBurnTracks, CuePointsCutOnFrameBoundaries) {
  using R = std::vector<std::pair<int64_t, int64_t>>;
  const int64_t total = 44100 * 10;
  struct Case {
    const char* name;
    std::vector<int64_t> cues;
    R ranges;
  };
  const Case cases[] = {
      {"no cue points: one track", {}, {{0, total}}},
      {"293 past a boundary rounds down", {588 * 100 + 293}, {{0, 58800}, {58800, total}}},
      {"294 past a boundary rounds up", {588 * 100 + 294}, {{0, 59388}, {59388, total}}},
      {"a cue at 0 gives an empty first track", {0}, {{0, 0}, {0, total}}},
      {"cues at and past the end are ignored", {44100, total, total + 5}, {{0, 44100}, {44100, total}}},
      {"several cues at one position count once", {44100, 44100, 44100}, {{0, 44100}, {44100, total}}},
      {"a cue rounding onto the last boundary gives an empty track", {44100, 44100 + 100},
       {{0, 44100}, {44100, 44100}, {44100, total}}},
  };
  for (const Case& c : cases) {
    const std::vector<CdBurnTrack> tracks = list::TracksFromCues(c.cues, total);
    EXPECT_EQ(Ranges(tracks), c.ranges) << c.name;
    for (size_t i = 0; i < tracks.size(); ++i) {
      EXPECT_EQ(tracks[i].number, static_cast<int>(i) + 1) << c.name;
      EXPECT_EQ(tracks[i].preGap, i == 0 ? 2 : 0) << c.name;
      // Start and end are samples at 44100 Hz, while length is in 100 ns units, 10,000,000 to the
      // second.
      EXPECT_EQ(tracks[i].length, (tracks[i].end - tracks[i].start) * 10'000'000 / 44100) << c.name;
    }
  }
}

TEST(CdBurnTracks, OtherRatesAreConvertedAndBack) {
  EXPECT_EQ(list::ToCdSamples(48000, 48000), 44100);
  EXPECT_EQ(list::ToCdSamples(12345, 44100), 12345);
  EXPECT_EQ(list::FromCdSamples(44100, 48000), 48000);
  // Seven seconds at 96000 Hz become 308700 CD samples and return to exactly 672000.
  EXPECT_EQ(list::FromCdSamples(list::ToCdSamples(96000 * 7, 96000), 96000), 96000 * 7);
}

TEST(CdBurnTracks, EditsRenumberAndKeepTheFirstPreGap) {
  // Four files, a to d, lasting 1 to 4 seconds. Each edit group starts from a fresh copy because
  // the list functions change the vector in place.
  auto files = [] {
    std::vector<CdBurnTrack> tracks(4);
    for (int i = 0; i < 4; ++i) {
      tracks[static_cast<size_t>(i)].number = i + 1;
      tracks[static_cast<size_t>(i)].preGap = i == 0 ? 2 : 1;
      tracks[static_cast<size_t>(i)].fileName = std::string(1, static_cast<char>('a' + i));
      tracks[static_cast<size_t>(i)].length = 10'000'000 * (i + 1);
    }
    return tracks;
  };
  auto names = [](const std::vector<CdBurnTrack>& tracks) {
    std::string out;
    for (const CdBurnTrack& t : tracks) out += t.fileName + std::to_string(t.number) + ":" + std::to_string(t.preGap) + " ";
    return out;
  };
  std::vector<CdBurnTrack> tracks = files();
  // Both indices refer to the list before the removal, so a and c go. Erasing 0 first and then 2
  // from the shortened list would take d instead of c.
  list::Remove(tracks, {0, 2});
  EXPECT_EQ(names(tracks), "b1:2 d2:1 ") << "the new first track gets the 2 s pre-gap";

  tracks = files();
  EXPECT_FALSE(list::Move(tracks, 0, -1));
  EXPECT_FALSE(list::Move(tracks, 3, +1));
  EXPECT_TRUE(list::Move(tracks, 1, -1));
  // b rises to the 2 s a first track needs, but a is not set back to 1 when it leaves first place.
  EXPECT_EQ(names(tracks), "b1:2 a2:2 c3:1 d4:1 ") << "the moved-down first track keeps its pre-gap";
  EXPECT_TRUE(list::Move(tracks, 2, +1));
  EXPECT_EQ(names(tracks), "b1:2 a2:2 d3:1 c4:1 ");

  tracks = files();
  list::SetPreGap(tracks, {0, 1, 3}, 3);
  EXPECT_EQ(names(tracks), "a1:2 b2:3 c3:1 d4:3 ") << "the first track's pre-gap never changes";
  // Pre-gaps 2, 3, 1, 3 and lengths 1, 2, 3, 4 seconds.
  EXPECT_EQ(list::RefreshFileTimes(tracks), 19 * 10'000'000LL);
  // A file's span includes its pre-gap: b starts after a's 2 + 1 seconds and ends 3 + 2 seconds
  // later, at 8.
  EXPECT_EQ(tracks[1].start, 3 * 10'000'000LL);
  EXPECT_EQ(tracks[1].end, 8 * 10'000'000LL);

  std::vector<CdBurnTrack> window = list::TracksFromCues({44100, 88200}, 44100 * 5);
  // Combine joins a track with the one after it, so the last track, index 2, is refused.
  EXPECT_FALSE(list::Combine(window, 2));
  EXPECT_TRUE(list::Combine(window, 0));
  EXPECT_EQ(Ranges(window), (std::vector<std::pair<int64_t, int64_t>>{{0, 88200}, {88200, 44100 * 5}}));
  EXPECT_EQ(window[0].length, 20'000'000);
  EXPECT_EQ(window[1].number, 2);
  // The total is in samples and counts the pre-gap: 5 s of audio plus 2 s before the first track.
  EXPECT_EQ(list::WindowTotal(window), 44100 * 7);
  EXPECT_EQ(list::WindowSeconds(44100 * 7 + 22049), 7);
  // 22050 samples are half a second, the point from which the count rounds up.
  EXPECT_EQ(list::WindowSeconds(44100 * 7 + 22050), 8);
}

TEST(CdBurnTracks, TextsAndRefusedFiles) {
  EXPECT_EQ(list::FormatDuration(0), "00 : 00 : 00.000");
  // The digit separator splits whole seconds from the seven digits of 100 ns units: 3723 s is 1 h,
  // 2 min and 3 s.
  EXPECT_EQ(list::FormatDuration(3723'4560000LL), "01 : 02 : 03.456");
  EXPECT_EQ(list::FormatDuration(59'9990000LL), "00 : 00 : 59.999");
  EXPECT_EQ(list::FileSeconds(15'000'000), 2);
  EXPECT_EQ(list::FileSeconds(14'999'999), 1);
  EXPECT_TRUE(list::IsRefusedExtension("/music/a.KVR"));
  EXPECT_TRUE(list::IsRefusedExtension("b.kvs"));
  EXPECT_FALSE(list::IsRefusedExtension("/music/old.kvr.d/song.wav")) << "a folder's name does not count";
  // The whole extension has to match, not just its beginning; the upper-case case above shows that
  // letter case is ignored.
  EXPECT_FALSE(list::IsRefusedExtension("/music/song.kvrx"));
  EXPECT_TRUE(list::IsOfferedFileType("wav;wave"));
  EXPECT_FALSE(list::IsOfferedFileType("RAW;pcm"));
  EXPECT_FALSE(list::IsOfferedFileType("mpg;mpeg"));
}

TEST(CdBurnDrives, SpeedListsMergeAndSortFastestFirst) {
  int32_t lists[cd_burn::kSpeedListsLength];
  std::fill(std::begin(lists), std::end(lists), 0);
  auto put = [&](int list, std::vector<int32_t> values) {
    // Every list ends with -1. Values plus this terminator must fit in kSpeedListLength, or the
    // copy would run into the next list.
    values.push_back(-1);
    std::copy(values.begin(), values.end(), lists + list * cd_burn::kSpeedListLength);
  };
  put(0, {48, 40, 32});
  put(1, {8, 16, 24});
  put(2, {4, 16});
  const std::vector<CdWriteSpeed> speeds = cd_burn_drives::BuildSpeedList(lists);
  ASSERT_EQ(speeds.size(), 4u);
  std::vector<std::string> texts;
  for (const CdWriteSpeed& s : speeds) texts.push_back(cd_burn_drives::SpeedText(s));
  // List 1 supplies the CD-R speeds and list 2 the CD-RW ones; 16 is in both and becomes one
  // entry. The speeds of list 0 don't appear.
  EXPECT_EQ(texts, (std::vector<std::string>{"24x (CD-R)", "16x (CD-R/RW)", "8x (CD-R)", "4x (CD-RW)"}));
  // Only the first slot is overwritten with -1. The old 16 and 24 still follow it, so the empty
  // result also shows that reading stops at the terminator.
  put(1, {});
  put(2, {});
  EXPECT_TRUE(cd_burn_drives::BuildSpeedList(lists).empty());
  // Bit 0 stands for drive A, so bit 3 is D, and a lower-case letter works too.
  EXPECT_TRUE(cd_burn_drives::MaskHolds(1u << 3, 'd'));
  EXPECT_FALSE(cd_burn_drives::MaskHolds(1u << 3, 'E'));
  // With every bit set, only the check that the character is a letter can give false.
  EXPECT_FALSE(cd_burn_drives::MaskHolds(~0u, '?'));
}

}  // namespace
