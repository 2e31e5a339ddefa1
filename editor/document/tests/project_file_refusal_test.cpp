// Damaged and foreign project files: each refused with its message, the document left as it was
// (the Import transaction undone), no temporary file left; a cancel is silent. Also the insert of
// a project of another rate, converted and rescaled.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "common/format/audio_format.h"
#include "project_file_support.h"
#include "testing/test_support.h"

using namespace projtest;
using namespace project_test;
using vs::editortest::Difference;
using vs::editortest::TakeState;

namespace {

Track4 Track(uint32_t channels, int frames, uint32_t seed) {
  Track4 t;
  t.channels = channels;
  std::vector<int> samples;
  for (int i = 0; i < frames * static_cast<int>(channels); ++i) samples.push_back(static_cast<int>((seed * 7919u + i * 31u) % 20000u) - 10000);
  t.data = S16(samples);
  t.length = static_cast<uint64_t>(frames);
  t.level = 1.0f;
  return t;
}

// Two good tracks: a failure in the second comes after the first was imported.
Project4 Good4() {
  Project4 p;
  p.length = 1000;
  p.tracks = {Track(2, 1000, 1), Track(1, 800, 2)};
  p.markers = {{1, 1, -1, 10, 10, "CUE-0001"}};
  return p;
}

Project2 Good2() {
  Project2 p;
  Track2 t;
  t.data = S16(std::vector<int>(600, 100));
  p.tracks = {t, t};
  return p;
}

Project1 Good1() {
  Project1 p;
  Track1 t;
  t.data = S16(std::vector<int>(500, -7));
  p.tracks = {t, t};
  return p;
}

// The bytes of the named chunk's size field (the first one in the file), and of its data.
size_t FindId(const Bytes& file, const char* id, size_t from = 0) {
  for (size_t at = from; at + 8 <= file.size(); ++at) {
    if (std::memcmp(file.data() + at, id, 8) == 0) return at;
  }
  return std::string::npos;
}
void SetU32(Bytes& file, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(value >> (8 * i));
}
void SetU64(Bytes& file, size_t at, uint64_t value) {
  for (int i = 0; i < 8; ++i) file[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

struct Refusal {
  const char* name;
  LONG generation;
  std::function<Bytes()> file;
  UINT message;
  bool newDocument = false;
};

std::vector<Refusal> Refusals() {
  std::vector<Refusal> rows;
  const Bytes good4 = MakeGeneration4(Good4());
  const Bytes good2 = MakeGeneration2(Good2());
  const Bytes good1 = MakeGeneration1(Good1());
  for (const size_t cut : {size_t{0}, size_t{10}, size_t{17}, size_t{200}, good4.size() / 2, good4.size() - 1})
    rows.push_back({"generation 4 cut short", 4, [=] { return Bytes(good4.begin(), good4.begin() + cut); }, 20232});
  rows.push_back({"no FILEHEAD", 4, [] { return List("VLSOUND ", {Tracks4(Good4())}); }, 20234});
  rows.push_back({"no file-info chunk", 4, [] {
                    return List("VLSOUND ", {List("FILEHEAD", {Chunk("WRKSPCE4", Bytes(22))}), Tracks4(Good4())});
                  }, 20234});
  rows.push_back({"no MTRACK", 4, [] { return List("VLSOUND ", {Head4(Good4())}); }, 20234});
  for (const uint32_t rate : {1999u, 192001u, 0u}) {
    rows.push_back({"rate outside the limits", 4, [=] {
                      Project4 p = Good4();
                      p.rate = rate;
                      return MakeGeneration4(p);
                    }, 20235});
  }
  for (const uint32_t bits : {12u, 0u, 64u}) {
    rows.push_back({"declared bits outside the limits", 4, [=] {
                      Project4 p = Good4();
                      p.projectBits = bits;
                      return MakeGeneration4(p);
                    }, 20235});
    rows.push_back({"stored bits outside the limits", 4, [=] {
                      Project4 p = Good4();
                      p.dataBits = bits;
                      return MakeGeneration4(p);
                    }, 20235});
  }
  for (const uint32_t channels : {0u, 3u, 4u, 8u}) {
    rows.push_back({"a channel count other than 1, 2 and 6", 4, [=] {
                      Project4 p = Good4();
                      p.tracks[1].channels = channels;
                      return MakeGeneration4(p);
                    }, 20235});
  }
  rows.push_back({"a generation-2 track info in generation 4", 4, [=] {
                    Bytes file = good4;
                    std::memcpy(file.data() + FindId(file, "TRKINFO4", FindId(file, "TRK00001")), "TRKINFO ", 8);
                    return file;
                  }, 20235});
  rows.push_back({"a track without track info", 4, [=] {
                    Bytes file = good4;
                    std::memcpy(file.data() + FindId(file, "TRKINFO4", FindId(file, "TRK00001")), "TRKJUNK ", 8);
                    return file;
                  }, 20234});
  rows.push_back({"a track id that is no number", 4, [=] {
                    Bytes file = good4;
                    std::memcpy(file.data() + FindId(file, "TRK00001"), "TRKABCDE", 8);
                    return file;
                  }, 20234});
  rows.push_back({"a second chunk for one envelope", 4, [] {
                    Project4 p = Good4();
                    const Bytes level = EnvelopeChunk("TRKLVL  ", 1.0f);
                    Bytes twice = level;
                    twice.insert(twice.end(), level.begin(), level.end());
                    p.tracks[1].envelopes = twice;
                    return MakeGeneration4(p);
                  }, 20234});
  rows.push_back({"an envelope count beyond its chunk", 4, [] {
                    Project4 p = Good4();
                    Bytes level = EnvelopeChunk("TRKLVL  ", 1.0f, {{5, 0.5f}});
                    SetU32(level, 16, 3);
                    p.tracks[1].envelopes = level;
                    return MakeGeneration4(p);
                  }, 20234});
  rows.push_back({"track data larger than its track chunk", 4, [=] {
                    Bytes file = good4;
                    const size_t data = FindId(file, "TRKDATA ", FindId(file, "TRK00001"));
                    SetU64(file, data + 8, 1u << 20);
                    return file;
                  }, 20232});
  rows.push_back({"a chunk size beyond the file", 4, [=] {
                    Bytes file = good4;
                    SetU64(file, FindId(file, "MTRACK  ") + 8, 1ull << 40);
                    return file;
                  }, 20232});
  rows.push_back({"a marker count beyond its records", 4, [] {
                    Project4 p = Good4();
                    Bytes file = MakeGeneration4(p);
                    SetU32(file, FindId(file, "MARKINFO") + 16, 2);
                    return file;
                  }, 20239});
  rows.push_back({"an odd chunk without its pad byte", 4, [] {
                    Project4 p = Good4();
                    p.creator = std::string("VelnorSound 5.00H R4 odd");
                    Bytes file = MakeGeneration4(p);
                    const size_t creator = FindId(file, "FILECREA");
                    const size_t pad = creator + 16 + p.creator->size();
                    file.erase(file.begin() + static_cast<ptrdiff_t>(pad));
                    SetU64(file, FindId(file, "FILEHEAD") + 8, 288 + 16 + 22 + 16 + p.creator->size() + 16);
                    SetU64(file, 8, file.size() - 16);
                    return file;
                  }, 20234});
  // Generation 2.
  rows.push_back({"generation 2 with a stereo track chunk", 2, [] {
                    Project2 p = Good2();
                    p.tracks[1].format = 2;
                    return MakeGeneration2(p);
                  }, 20235});
  rows.push_back({"generation 2 with 24-bit data", 2, [] {
                    Project2 p = Good2();
                    p.dataBits = 24;
                    return MakeGeneration2(p);
                  }, 20235});
  rows.push_back({"generation 2 with an envelope chunk", 2, [=] {
                    Bytes file = good2;
                    std::memcpy(file.data() + FindId(file, "PEAKINFO", FindId(file, "TRK00001")), "TRKENVP ", 8);
                    return file;
                  }, 20234});
  rows.push_back({"generation 2 cut short", 2, [=] { return Bytes(good2.begin(), good2.end() - 3); }, 20232});
  // Generation 1.
  rows.push_back({"generation 1 tag with a zero", 1, [=] {
                    Bytes file = good1;
                    file[14] = 0;
                    return file;
                  }, 20233});
  rows.push_back({"generation 1 tag cut", 1, [=] { return Bytes(good1.begin(), good1.begin() + 12); }, 20232});
  rows.push_back({"generation 1 header size word", 1, [=] {
                    Bytes file = good1;
                    SetU32(file, 16, 1295);
                    return file;
                  }, 20234});
  rows.push_back({"generation 1 block size word", 1, [=] {
                    Bytes file = good1;
                    SetU32(file, 20, 1004);
                    return file;
                  }, 20234});
  rows.push_back({"generation 1 channel table beyond the file", 1, [=] {
                    Bytes file = good1;
                    SetU32(file, 1304, 0x40000000u);
                    return file;
                  }, 20240});
  rows.push_back({"generation 1 channel offset beyond the file", 1, [=] {
                    Bytes file = good1;
                    SetU64(file, 1308 + 8, file.size() + 100);
                    return file;
                  }, 20238});
  rows.push_back({"generation 1 channel header size word", 1, [=] {
                    Bytes file = good1;
                    const uint64_t second = file[1316] | file[1317] << 8 | file[1318] << 16;
                    SetU32(file, static_cast<size_t>(second), 35);
                    return file;
                  }, 20234});
  rows.push_back({"generation 1 channel longer than the file", 1, [=] {
                    Bytes file = good1;
                    const uint64_t second = file[1316] | file[1317] << 8 | file[1318] << 16;
                    SetU64(file, static_cast<size_t>(second) + 4, 1000000);
                    return file;
                  }, 20232});
  rows.push_back({"generation 1 marker records beyond the file", 1, [=] {
                    Bytes file = good1;
                    SetU32(file, 1292, 1000);
                    SetU64(file, 1296, 1308 + 16);
                    return file;
                  }, 20239, true});
  rows.push_back({"generation 1 rate outside the limits", 1, [] {
                    Project1 p = Good1();
                    p.rate = 100000;
                    return MakeGeneration1(p);
                  }, 20235});
  // Starts whose frame position, or whose track's end, the engine's 64-bit time arithmetic can't hold.
  for (const uint64_t start : {uint64_t{1} << 62, uint64_t{0x7FFFFFFFFFFFFF00}, uint64_t{kMaxEngineFrames} - 10}) {
    rows.push_back({"generation 4 start past the engine's range", 4, [=] {
                      Project4 p = Good4();
                      p.tracks[1].start = start;
                      return MakeGeneration4(p);
                    }, 20234});
    rows.push_back({"generation 2 start past the engine's range", 2, [=] {
                      Project2 p = Good2();
                      p.tracks[1].start = start;
                      return MakeGeneration2(p);
                    }, 20234});
    rows.push_back({"generation 1 start past the engine's range", 1, [=] {
                      Project1 p = Good1();
                      p.tracks[1].start = start;
                      return MakeGeneration1(p);
                    }, 20234});
  }
  return rows;
}

// A document with material of its own, for the loads to leave alone.
void Populate(TestDocument& doc) {
  DocSpec spec;
  TrackSpec t;
  t.channels = 2;
  t.frames = 700;
  t.seed = 5;
  spec.tracks = {t};
  spec.markers = {{1, -1, 40, 40, "CUE-0001"}};
  Build(doc, spec);
}

class ProjectFileRefusals : public ::testing::Test {
 protected:
  void SetUp() override { vs::editortest::UseStoreFolder(); }
};

}  // namespace

TEST_F(ProjectFileRefusals, EveryDamageGetsItsMessageAndLeavesTheDocument) {
  const std::string temp = TempFolder();
  int row = 0;
  for (const Refusal& refusal : Refusals()) {
    SCOPED_TRACE(std::string(refusal.name) + " (row " + std::to_string(row) + ")");
    const std::string path = PathFor("refused" + std::to_string(row++) + ".vls");
    Save(path, refusal.file());
    TestDocument doc;
    if (!refusal.newDocument) Populate(doc);
    const auto before = TakeState(doc);
    const std::vector<std::string> files = [&] {
      std::vector<std::string> names;
      for (const auto& item : std::filesystem::directory_iterator(temp)) names.push_back(item.path().string());
      std::sort(names.begin(), names.end());
      return names;
    }();
    EXPECT_EQ(LoadInto(doc, path, refusal.generation), 0);
    ASSERT_EQ(doc.host.messageBoxes.size(), 1u);
    EXPECT_EQ(doc.host.messageBoxes[0], refusal.message);
    // An undone track insertion keeps its label, for a track that is gone.
    EXPECT_EQ(Difference(before, TakeState(doc), false, true), "");
    IEditHistory* history = doc.GetHistory();
    EXPECT_EQ(history->IsUnmodified(), 1);
    std::vector<std::string> after;
    for (const auto& item : std::filesystem::directory_iterator(temp)) after.push_back(item.path().string());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, files);
  }
}

TEST_F(ProjectFileRefusals, TheBadProjectMessageNamesTheCreator) {
  Project4 p = Good4();
  p.rate = 500;
  p.creator = std::string("Other Editor 2.1");
  const std::string path = PathFor("creator.vls");
  Save(path, MakeGeneration4(p));
  TestDocument doc;
  EXPECT_EQ(LoadInto(doc, path, 4), 0);
  ASSERT_EQ(doc.host.messageTexts.size(), 1u);
  EXPECT_EQ(doc.host.messageTexts[0],
            "This file has been created in Other Editor 2.1.It is saved in an invalid file format or the file is corrupted.");
  // Without a creator chunk the text names unknown software.
  p.creator.reset();
  Save(path, MakeGeneration4(p));
  TestDocument other;
  EXPECT_EQ(LoadInto(other, path, 4), 0);
  ASSERT_EQ(other.host.messageTexts.size(), 1u);
  EXPECT_NE(other.host.messageTexts[0].find("created in Unknown software."), std::string::npos);
}

TEST_F(ProjectFileRefusals, ACancelAtTheSecondTrackIsSilentAndUndoesTheLoad) {
  const std::string path = PathFor("cancel.vls");
  Save(path, MakeGeneration4(Good4()));
  const std::string temp = TempFolder();
  TestDocument doc;
  Populate(doc);
  const int filesBefore = CountFiles(temp, "");
  const auto before = TakeState(doc);
  // Progresses: the first track's data and peaks, then the second track's data.
  doc.host.cancelAtProgress = 3;
  EXPECT_EQ(LoadInto(doc, path, 4), 0);
  EXPECT_TRUE(doc.host.messageBoxes.empty());
  EXPECT_TRUE(doc.host.errors.empty());
  EXPECT_EQ(doc.host.progressTexts.size(), 3u);
  EXPECT_EQ(doc.host.progressTexts.back(), "Loading Multitrack File... (2/2)");
  EXPECT_EQ(Difference(before, TakeState(doc), false, true), "");
  EXPECT_EQ(CountFiles(temp, ""), filesBefore);
}

TEST_F(ProjectFileRefusals, AnInsertAtAnotherRateIsConvertedAndRescaled) {
  Project4 p;
  p.rate = 48000;
  p.length = 9600 + 4800;
  Track4 t = Track(1, 9600, 9);
  t.start = 4800;
  t.envelopes = EnvelopeChunk("TRKLVL  ", 0.5f, {{960, 1.0f}, {960, 0.25f}});
  p.tracks = {t};
  p.markers = {{1, 1, -1, 48000, 48000, "CUE-0048"}, {2, 2, 0, 4800, 9600, "SECTION-0048"},
               {3, 4, -1, 0, 96000, "LOOP"}, {4, 0, 0, 0, 0, "Strings"}};
  const std::string path = PathFor("insert48.vls");
  Save(path, MakeGeneration4(p));
  TestDocument doc(44100, 16);
  Populate(doc);
  ASSERT_EQ(LoadInto(doc, path, 4), 1);
  EXPECT_EQ(doc.host.conversions, 1);
  ASSERT_EQ(doc.GetTrackCount(), 2);
  EXPECT_EQ(doc.GetSampleRate(), 44100u);
  EXPECT_EQ(doc.GetTrackExtent(1, -1), 4410);
  EXPECT_NEAR(static_cast<double>(doc.GetTrackExtent(1, 0)), 8820.0, 2.0);
  IEnvelope* level = doc.GetTrackEnvelope(1, kParamVolume);
  ASSERT_NE(level, nullptr);
  float base = 0;
  level->GetDefaultValue(&base);
  EXPECT_EQ(base, 0.5f);
  ComPtr<IEnvelopePointEnum> points;
  level->CreatePointEnum(points.ReleaseAndGetAddressOf());
  EnvelopePointRecord point{};
  ASSERT_EQ(points->Next(&point), S_OK);
  EXPECT_EQ(point.distance, 882);
  ASSERT_EQ(points->Next(&point), S_OK);
  EXPECT_EQ(point.distance, 882);
  EXPECT_EQ(point.value, 0.25f);
  // Cue points, sections and loops move with the rate; the label only takes its name.
  std::vector<MarkerRecord> markers = doc.Markers();
  // The record is packed; its fields are copied out before the checks bind them.
  struct Place {
    int64_t start = 0, end = 0;
    LONG track = 0;
  };
  auto find = [&](const char* name) {
    for (const MarkerRecord& m : markers) {
      if (std::strcmp(m.name, name) == 0) return Place{m.start, m.end, m.track};
    }
    return Place{};
  };
  EXPECT_EQ(find("CUE-0048").start, 44100);
  EXPECT_EQ(find("SECTION-0048").start, 4410);
  EXPECT_EQ(find("SECTION-0048").end, 8820);
  EXPECT_EQ(find("SECTION-0048").track, doc.TrackIndexToId(1));
  EXPECT_EQ(find("LOOP").end, 88200);
  MarkerRecord label;
  ASSERT_TRUE(doc.GetTrackLabel(1, &label));
  EXPECT_STREQ(label.name, "Strings");
  // One undo takes the whole import away.
  EXPECT_EQ(doc.GetHistory()->Undo(), S_OK);
  EXPECT_EQ(doc.GetTrackCount(), 1);
}
