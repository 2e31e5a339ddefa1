// Damaged copies of good project files, always the same ones (a fixed seed): cut at every chunk
// boundary, and bytes flipped in a sample of the chunk headers and the records' fields, loaded into a
// document with tracks of its own. A refused file shows one message and leaves the document and
// the temporary folder as they were; one that still loads comes off again with one Undo.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>

#include "project_file_support.h"
#include "testing/test_support.h"

using namespace projtest;
using namespace project_test;
using vs::editortest::Difference;
using vs::editortest::TakeState;

namespace {

Track4 Mono(int frames, int seed) {
  Track4 t;
  std::vector<int> samples;
  for (int i = 0; i < frames; ++i) samples.push_back((i * 131 + seed * 17) % 30000 - 15000);
  t.data = S16(samples);
  t.level = 0.5f;
  return t;
}

Bytes Golden4() {
  Project4 p;
  p.length = 900;
  Track4 stereo = Mono(900, 1);
  stereo.channels = 2;
  stereo.data.insert(stereo.data.end(), stereo.data.begin(), stereo.data.end());
  p.tracks = {stereo, Mono(500, 2)};
  p.markers = {{1, 1, -1, 5, 5, "CUE-0001"}, {2, 0, 1, 0, 0, "Mono"}};
  return MakeGeneration4(p);
}

Bytes Golden2() {
  Project2 p;
  Track2 t;
  t.data = S16(std::vector<int>(400, 55));
  p.tracks = {t, t};
  p.markers = {{0, 0, 0, 0, 0, "One"}, {0, 0, 1, 0, 0, "Two"}};
  return MakeGeneration2(p);
}

// Every chunk's start and data start; the bytes of every chunk header, and of the records.
void Walk(const Bytes& file, size_t at, size_t end, std::set<size_t>* cuts, std::vector<size_t>* headers,
          std::vector<size_t>* records) {
  while (at + 16 <= end) {
    uint64_t size = 0;
    for (int i = 0; i < 8; ++i) size |= static_cast<uint64_t>(file[at + 8 + i]) << (8 * i);
    cuts->insert(at);
    cuts->insert(at + 16);
    for (size_t b = 0; b < 16; ++b) headers->push_back(at + b);
    const std::string id(file.begin() + static_cast<ptrdiff_t>(at), file.begin() + static_cast<ptrdiff_t>(at) + 8);
    const size_t data = at + 16;
    if (size > end - data) return;
    const bool list = id == "VLSOUND " || id == "FILEHEAD" || id == "MTRACK  " || id.rfind("TRK0", 0) == 0 || id == "TRKENVP ";
    if (list) {
      Walk(file, data, data + static_cast<size_t>(size), cuts, headers, records);
    } else if (id != "TRKDATA " && id != "PEAKDATA") {
      // Record fields: every byte of the small records and the first ones of the others.
      for (size_t b = 0; b < std::min<uint64_t>(size, 48); ++b) records->push_back(data + b);
    }
    at = data + static_cast<size_t>(size) + (size & 1);
  }
}

std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& item : std::filesystem::directory_iterator(folder)) names.push_back(item.path().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The state without the markers an Undo took away (the collection keeps them, deleted).
vs::editortest::DocumentState Live(TestDocument& doc) {
  vs::editortest::DocumentState state = TakeState(doc);
  std::erase_if(state.markers, [](const MarkerRecord& m) { return m.id <= 0; });
  return state;
}

}  // namespace

TEST(ProjectFileMutations, CutsAndFlippedHeaderBytes) {
  vs::editortest::UseStoreFolder();
  const std::string temp = TempFolder();
  const std::set<UINT> table = {20232, 20233, 20234, 20235, 20237, 20238, 20239, 20240, 20337, 20376};
  std::mt19937 random(20260101);
  int refused = 0, loaded = 0, n = 0;
  for (const auto& [generation, golden] : {std::pair<LONG, Bytes>{4, Golden4()}, std::pair<LONG, Bytes>{2, Golden2()}}) {
    std::set<size_t> cuts;
    std::vector<size_t> headers, records;
    Walk(golden, 0, golden.size(), &cuts, &headers, &records);
    std::vector<Bytes> damaged;
    for (const size_t cut : cuts) {
      if (cut > 0 && cut < golden.size()) damaged.emplace_back(golden.begin(), golden.begin() + static_cast<ptrdiff_t>(cut));
    }
    const size_t cutCount = damaged.size();
    // Every chunk header's bytes, and a fixed sample of the records' bytes: a few seconds in all.
    std::shuffle(headers.begin(), headers.end(), random);
    headers.resize(std::min<size_t>(headers.size(), 70));
    std::shuffle(records.begin(), records.end(), random);
    records.resize(std::min<size_t>(records.size(), 30));
    headers.insert(headers.end(), records.begin(), records.end());
    for (const size_t field : headers) {
      Bytes flipped = golden;
      flipped[field] ^= static_cast<uint8_t>(1u << (random() % 8));
      damaged.push_back(flipped);
    }
    TestDocument doc;
    DocSpec spec;
    TrackSpec own;
    own.channels = 2;
    spec.tracks = {own};
    Build(doc, spec);
    const auto before = Live(doc);
    for (size_t d = 0; d < damaged.size(); ++d) {
      const Bytes& file = damaged[d];
      SCOPED_TRACE("generation " + std::to_string(generation) + ", case " + std::to_string(n));
      const std::string path = PathFor("mutated" + std::to_string(n++ % 8) + ".vls");
      Save(path, file);
      const std::vector<std::string> files = Listing(temp);  // before
      doc.host.messageBoxes.clear();
      doc.host.errors.clear();
      const LONG result = LoadInto(doc, path, generation);
      if (d < cutCount) EXPECT_EQ(result, 0) << "a cut file loaded";
      if (result == 0) {
        ++refused;
        ASSERT_EQ(doc.host.messageBoxes.size() + doc.host.errors.size(), 1u);
        if (!doc.host.messageBoxes.empty()) EXPECT_EQ(table.count(doc.host.messageBoxes[0]), 1u) << doc.host.messageBoxes[0];
        // Nothing new is left (files of an instance the load took over may go with it).
        std::vector<std::string> extra, now = Listing(temp);
        std::set_difference(now.begin(), now.end(), files.begin(), files.end(), std::back_inserter(extra));
        EXPECT_TRUE(extra.empty()) << extra.size() << " new, the first " << (extra.empty() ? "" : extra[0]);
      } else {
        ++loaded;
        ASSERT_EQ(doc.GetHistory()->Undo(), S_OK);
        doc.GetHistory()->Clear();
      }
      ASSERT_EQ(Difference(before, Live(doc), false, true), "");
    }
  }
  EXPECT_GT(refused, 0);
  EXPECT_GT(loaded, 0);
}
