// The buffer renderer's choice among the upstream's candidates, by base stream and host level.
#include <gtest/gtest.h>

#include <vector>

#include "common/wave/wave_format.h"
#include "modules/buf_out/buffer_format_rules.h"

namespace {

// waves owns the headers and records only point into them. Records() rebuilds the list on each
// call because Add may move the storage of waves, which would leave older pointers dangling.
struct Candidates {
  std::vector<WaveFormat> waves;
  std::vector<StreamFormat> records;
  void Add(const WaveFormat& wave) { waves.push_back(wave); }
  const StreamFormat* Records() {
    records.clear();
    for (WaveFormat& wave : waves) {
      StreamFormat record;
      record.size = WaveFormat::kSize;
      record.format = wave.Bytes();
      records.push_back(record);
    }
    return records.data();
  }
  LONG Choose(bool secondBase, DWORD level) {
    return buffer_out::ChooseFormat(Records(), static_cast<LONG>(waves.size()), secondBase, level);
  }
};

WaveFormat Pcm(WORD bits, WORD channels = 2) {
  WaveFormat f;
  f.SetPcm(44100, bits, channels);
  return f;
}
WaveFormat Float32() {
  WaveFormat f;
  f.SetFloat32(44100, 2);
  return f;
}
// Six channels match the six bits set in mask 0x3F.
WaveFormat Extensible16() {
  WaveFormat f;
  f.SetExtensiblePcm(44100, 16, 6, 16, 0x3F);
  return f;
}

// With a single candidate the answer can only be index 0 or -1, so each row tests the acceptance
// rule alone. The same format appears at several levels to show where the level decides.
TEST(BufferFormatRulesTest, OneCandidateByBaseAndHostLevel) {
  struct Case {
    const char* name;
    WaveFormat wave;
    bool secondBase;
    DWORD level;
    bool taken;
  };
  const Case cases[] = {
      {"24-bit PCM at 400", Pcm(24), true, 400, false},
      {"float at 400", Float32(), true, 400, true},
      {"24-bit PCM at 300", Pcm(24), true, 300, true},
      {"float at 300", Float32(), true, 300, true},
      {"20-bit PCM at 300", Pcm(20), true, 300, true},
      {"extensible at 400", Extensible16(), true, 400, true},
      {"extensible at 300", Extensible16(), true, 300, true},
      {"extensible at another level", Extensible16(), true, 0, false},
      {"16-bit PCM at another level", Pcm(16), true, 0, true},
      {"float at another level", Float32(), true, 0, true},
      {"12-bit PCM", Pcm(12), true, 300, false},
      {"16-bit PCM, first base", Pcm(16), false, 400, true},
      {"8-bit PCM, first base", Pcm(8), false, 400, true},
      {"float, first base", Float32(), false, 300, false},
      {"24-bit PCM, first base", Pcm(24), false, 300, false},
  };
  for (const Case& c : cases) {
    Candidates list;
    list.Add(c.wave);
    EXPECT_EQ(list.Choose(c.secondBase, c.level), c.taken ? 0 : -1) << c.name;
  }
}

TEST(BufferFormatRulesTest, SearchesFromTheLastAndSkipsForeignRecords) {
  Candidates list;
  list.Add(Pcm(16));
  list.Add(Float32());
  list.Add(Pcm(24));
  // Level 400 refuses the 24-bit entry at 2 and falls back to float at 1; level 300 takes 2 at
  // once. The first base refuses both and reaches the 16-bit entry at 0.
  EXPECT_EQ(list.Choose(true, 400), 1);
  EXPECT_EQ(list.Choose(true, 300), 2);
  EXPECT_EQ(list.Choose(false, 400), 0);
  // A record of another kind or version never passes.
  const StreamFormat* records = list.Records();
  // Works on a copy, so the changes below leave the list's own records alone.
  std::vector<StreamFormat> foreign(records, records + 3);
  foreign[2].revision = 2;
  foreign[1].kind = 7;
  // Unchanged, these records would give 2 at level 300; the answer 0 shows that both altered ones
  // were passed over.
  EXPECT_EQ(buffer_out::ChooseFormat(foreign.data(), 3, true, 300), 0);
  // A null list with a count above zero, and a list with count zero, both give -1.
  EXPECT_EQ(buffer_out::ChooseFormat(nullptr, 3, true, 300), -1);
  EXPECT_EQ(buffer_out::ChooseFormat(foreign.data(), 0, true, 300), -1);
}

}  // namespace
