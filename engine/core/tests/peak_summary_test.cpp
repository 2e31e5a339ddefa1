// Coarse peaks from the summary levels against the plain scan of every block record: the same
// pairs for any column width, offset and segment layout, in quick and detailed mode, over peak
// files that end early; and a bounded number of entries per column.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>

#include "engine/core/peak_summary.h"
#include "engine/core/tests/song_test_support.h"

namespace {

using namespace songtest;

constexpr int64_t kBlocks = 40000;

// An instance whose peak file holds `blocks` stereo block records with known extrema: block i of
// channel k has its minimum and maximum from a seeded generator, and block 23456 (when there is
// one) holds the file's extremes. The data file stays small: coarse reads use the peak file only.
struct LongPeaks {
  ComPtr<IStreamInstance> instance;
  std::string peakFile;
  std::vector<int32_t> records;
};

LongPeaks MakeLongPeaks(int64_t blocks, size_t cutBytes = 0) {
  LongPeaks made;
  made.instance = MakeRamp(4096);
  char name[MAX_PATH] = {};
  made.instance->GetPeakFileName(name, MAX_PATH - 1);
  made.peakFile = name;
  std::mt19937 random(7);
  std::uniform_int_distribution<int32_t> value(-30000, 30000);
  made.records.resize(static_cast<size_t>(blocks) * 4);
  for (int64_t i = 0; i < blocks; ++i) {
    for (int k = 0; k < 2; ++k) {
      int32_t a = value(random), b = value(random);
      if (a > b) std::swap(a, b);
      made.records[static_cast<size_t>(i * 4 + 2 * k)] = a;
      made.records[static_cast<size_t>(i * 4 + 2 * k + 1)] = b;
    }
  }
  if (blocks > 23456) {
    made.records[23456 * 4] = -32768;
    made.records[23456 * 4 + 3] = 32767;
  }
  FILE* out = std::fopen(made.peakFile.c_str(), "wb");
  size_t bytes = made.records.size() * 4;
  if (cutBytes) bytes = cutBytes;
  std::fwrite(made.records.data(), 1, bytes, out);
  std::fclose(out);
  return made;
}

std::vector<LONG> Read(IClip* clip, DWORD block, LONG fast, int64_t seek, DWORD pairs, bool summaries, LONG* written,
                       int reads = 1) {
  EnablePeakSummaries(summaries);
  ComPtr<IPeakReader> reader;
  EXPECT_EQ(clip->CreatePeakReader(reader.ReleaseAndGetAddressOf(), block, fast), S_OK);
  EXPECT_EQ(reader->Seek(seek), S_OK);
  std::vector<LONG> all;
  *written = 0;
  for (int r = 0; r < reads; ++r) {
    std::vector<LONG> out(2 * pairs, 0x7EEEEEEE);
    LONG got = 0;
    EXPECT_EQ(reader->ReadPeaks(out.data(), pairs, &got), S_OK);
    out.resize(2 * static_cast<size_t>(got));
    all.insert(all.end(), out.begin(), out.end());
    *written += got;
  }
  reader->Close();
  EnablePeakSummaries(true);
  return all;
}

// Two pieces of the instance with silence between them and a lead before them.
ComPtr<IClip> PiecedClip(IStreamInstance* instance) {
  ComPtr<IClip> clip = NewClip();
  clip->SetLead(3000);
  clip->InsertClip(ClipOf(instance, 1500, 20000 * 1024).Get(), 3000, 0);
  const int64_t second = 3000 + 20000 * 1024 + 700000;
  clip->InsertClip(ClipOf(instance, 20000 * 1024 + 77, 19000 * 1024).Get(), second, 0);
  return clip;
}

TEST(PeakSummaryLevels, EveryColumnMatchesTheScan) {
  const LongPeaks peaks = MakeLongPeaks(kBlocks);
  ComPtr<IClip> whole = ClipOf(peaks.instance.Get(), 0, kBlocks * 1024);
  ComPtr<IClip> pieced = PiecedClip(peaks.instance.Get());
  std::mt19937 random(11);
  std::uniform_int_distribution<int> shift(10, 24);
  for (int round = 0; round < 60; ++round) {
    IClip* clip = round % 2 ? pieced.Get() : whole.Get();
    const int s = shift(random);
    const DWORD block = std::uniform_int_distribution<DWORD>(1u << s, std::min(1u << 24, 2u << s))(random);
    const int64_t seek = std::uniform_int_distribution<int64_t>(0, kBlocks * 1024 + 3 * block)(random);
    const DWORD pairs = 2 * std::uniform_int_distribution<DWORD>(1, 40)(random);
    const int reads = 1 + round % 3;
    for (LONG fast : {0, 1}) {
      LONG scanned = 0, folded = 0;
      const auto expected = Read(clip, block, fast, seek, pairs, false, &scanned, reads);
      const auto got = Read(clip, block, fast, seek, pairs, true, &folded, reads);
      ASSERT_EQ(folded, scanned) << "block " << block << " seek " << seek << " fast " << fast;
      ASSERT_EQ(got, expected) << "block " << block << " seek " << seek << " fast " << fast;
    }
  }
}

TEST(PeakSummaryLevels, KnownExtremesAndBoundedEntries) {
  const LongPeaks peaks = MakeLongPeaks(kBlocks);
  ComPtr<IClip> clip = ClipOf(peaks.instance.Get(), 0, kBlocks * 1024);
  // One column over everything holds the planted extremes.
  LONG written = 0;
  auto pairs = Read(clip.Get(), 1u << 26, 0, 0, 2, true, &written);
  ASSERT_EQ(written, 2);
  EXPECT_EQ(pairs[0], -32768);
  EXPECT_EQ(pairs[3], 32767);
  // Quick mode looks at the column's first block only.
  pairs = Read(clip.Get(), 1u << 20, 1, 1024 * 1024, 2, true, &written);
  EXPECT_EQ(pairs, (std::vector<LONG>(peaks.records.begin() + 1024 * 4, peaks.records.begin() + 1025 * 4)));

  for (DWORD block : {1u << 14, 1u << 18, 1u << 24}) {
    const uint64_t before = PeakEntriesRead();
    const DWORD columns = 40;
    Read(clip.Get(), block, 0, 333 * 1024, 2 * columns, true, &written);
    const uint64_t perColumn = (PeakEntriesRead() - before) / static_cast<uint64_t>(written / 2);
    EXPECT_LE(perColumn, 64u) << block;
  }
}

TEST(PeakSummaryLevels, AShortPeakFileReadsWhatItHolds) {
  // The file ends inside the record of block 1000's right channel; the rest reads as zero.
  const LongPeaks peaks = MakeLongPeaks(2000, 1000 * 16 + 12);
  ComPtr<IClip> clip = ClipOf(peaks.instance.Get(), 0, 2000 * 1024);
  for (DWORD block : {1024u, 4096u, 100000u, 1u << 22}) {
    for (LONG fast : {0, 1}) {
      LONG scanned = 0, folded = 0;
      const auto expected = Read(clip.Get(), block, fast, 512 * 1024, 64, false, &scanned);
      const auto got = Read(clip.Get(), block, fast, 512 * 1024, 64, true, &folded);
      ASSERT_EQ(folded, scanned) << block;
      EXPECT_EQ(got, expected) << block;
    }
  }
  LONG written = 0;
  const auto pairs = Read(clip.Get(), 1024, 0, 999 * 1024, 6, true, &written);
  ASSERT_EQ(written, 6);
  EXPECT_EQ(pairs[0], peaks.records[999 * 4]);
  EXPECT_EQ(pairs[4], peaks.records[1000 * 4]);  // left channel of the cut block: in the file
  EXPECT_EQ(pairs[5], peaks.records[1000 * 4 + 1]);
  EXPECT_EQ(pairs[6], peaks.records[1000 * 4 + 2]);  // right minimum: in the file
  EXPECT_EQ(pairs[7], 0);                             // right maximum: past its end
  EXPECT_EQ(pairs[8], 0);
  EXPECT_EQ(pairs[11], 0);
}

TEST(PeakSummaryLevels, AChangedPeakFileIsReadAgain) {
  LongPeaks peaks = MakeLongPeaks(64);
  ComPtr<IClip> clip = ClipOf(peaks.instance.Get(), 0, 64 * 1024);
  LONG written = 0;
  auto before = Read(clip.Get(), 64 * 1024, 0, 0, 2, true, &written);
  std::vector<int32_t> loud(64 * 4, 0);
  loud[5 * 4 + 1] = 31000;
  FILE* out = std::fopen(peaks.peakFile.c_str(), "wb");
  std::fwrite(loud.data(), 4, loud.size(), out);
  std::fwrite(loud.data(), 4, 4, out);  // a different size, whatever the clock's resolution
  std::fclose(out);
  const auto after = Read(clip.Get(), 64 * 1024, 0, 0, 2, true, &written);
  EXPECT_NE(after, before);
  EXPECT_EQ(after, (std::vector<LONG>{0, 31000, 0, 0}));
}

}  // namespace
