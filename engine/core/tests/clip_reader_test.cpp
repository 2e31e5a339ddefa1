// Clip sample and peak readers: exact byte and pair counts over data and silence, seeking at
// boundaries, padding of segments whose data come up short, and never writing past a request.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/tests/song_test_support.h"

namespace {

using namespace songtest;

// 1000 frames of ramp, then 500 of silence (16-bit stereo).
ComPtr<IClip> DataThenSilence() {
  ComPtr<IClip> clip = ClipOf(MakeRamp(1000).Get());
  ComPtr<IClip> padded;
  EXPECT_EQ(clip->CopyRange(padded.ReleaseAndGetAddressOf(), 0, 1500), S_OK);
  return padded;
}

ComPtr<ISampleReader> ReaderOf(IClip* clip) {
  ComPtr<ISampleReader> reader;
  EXPECT_EQ(clip->CreateReader(reader.ReleaseAndGetAddressOf(), 0), S_OK);
  return reader;
}

TEST(ClipReader, ReadsDataThenSilenceWithExactCounts) {
  ComPtr<IClip> clip = DataThenSilence();
  ComPtr<ISampleReader> reader = ReaderOf(clip.Get());
  DWORD got = 0;
  auto bytes = ReadExactly(reader.Get(), 6000, &got);
  ASSERT_EQ(got, 6000u);
  EXPECT_EQ(Sample16(bytes, 0), RampValue(0, 0));
  EXPECT_EQ(Sample16(bytes, 1999), RampValue(999, 1));
  for (size_t i = 2000; i < 3000; ++i) ASSERT_EQ(Sample16(bytes, i), 0) << i;
  ReadExactly(reader.Get(), 100, &got);
  EXPECT_EQ(got, 0u);

  // The boundary selects the earlier segment at its end; the next read is the silence.
  ASSERT_EQ(reader->Seek(1000), S_OK);
  bytes = ReadExactly(reader.Get(), 4000, &got);
  EXPECT_EQ(got, 2000u);
  ASSERT_EQ(reader->Seek(999), S_OK);
  bytes = ReadExactly(reader.Get(), 8, &got);
  EXPECT_EQ(got, 8u);
  EXPECT_EQ(Sample16(bytes, 0), RampValue(999, 0));
  EXPECT_EQ(Sample16(bytes, 2), 0);

  ASSERT_EQ(reader->Seek(5000), S_OK);
  ReadExactly(reader.Get(), 400, &got);
  EXPECT_EQ(got, 0u);
}

TEST(ClipReader, OutlivesTheClipAndItsEdits) {
  ComPtr<IClip> clip = DataThenSilence();
  ComPtr<ISampleReader> reader = ReaderOf(clip.Get());
  clip->DeleteRange(0, -1);
  clip.Reset();
  DWORD got = 0;
  const auto bytes = ReadExactly(reader.Get(), 8, &got);
  EXPECT_EQ(got, 8u);
  EXPECT_EQ(Sample16(bytes, 3), RampValue(1, 1));
}

TEST(ClipReader, ReadsInPiecesNeverPastTheRequest) {
  ComPtr<IClip> clip = DataThenSilence();
  ComPtr<ISampleReader> reader = ReaderOf(clip.Get());
  std::vector<BYTE> all;
  DWORD got = 0;
  // Odd sizes that end inside frames and inside segments.
  for (DWORD piece : {7u, 1u, 3993u, 5u, 1995u, 999u}) {
    const auto bytes = ReadExactly(reader.Get(), piece, &got);
    all.insert(all.end(), bytes.begin(), bytes.begin() + got);
  }
  ASSERT_EQ(all.size(), 6000u);
  EXPECT_EQ(Sample16(all, 1000), RampValue(500, 0));
  EXPECT_EQ(Sample16(all, 2500), 0);
}

TEST(ClipReader, EightBitSilenceIsMidScale) {
  const ClipFormat eight{44100, 8, 1};
  ComPtr<IClip> clip = NewClip(eight);
  ComPtr<IClip> data = ClipOf(MakeInstance(std::vector<BYTE>(10, 0x10), eight).Get(), 0, -1, eight);
  clip->InsertClip(data.Get(), 20, 0);
  ComPtr<ISampleReader> reader = ReaderOf(clip.Get());
  DWORD got = 0;
  const auto bytes = ReadExactly(reader.Get(), 40, &got);
  ASSERT_EQ(got, 30u);
  EXPECT_EQ(bytes[0], 0x80);
  EXPECT_EQ(bytes[19], 0x80);
  EXPECT_EQ(bytes[20], 0x10);
}

TEST(ClipReader, ASegmentShortOfDataIsPaddedAndTheNextKeepsItsPlace) {
  // The first segment claims 200 frames of an instance that holds only 100.
  ComPtr<IClip> clip = ClipOf(MakeRamp(100).Get(), 0, 200);
  ComPtr<IClip> after = ClipOf(MakeRamp(50).Get());
  ASSERT_EQ(clip->InsertClip(after.Get(), 200, 0), S_OK);
  ComPtr<ISampleReader> reader = ReaderOf(clip.Get());
  DWORD got = 0;
  const auto bytes = ReadExactly(reader.Get(), 250 * 4, &got);
  ASSERT_EQ(got, 1000u);
  EXPECT_EQ(Sample16(bytes, 2 * 99), RampValue(99, 0));
  EXPECT_EQ(Sample16(bytes, 2 * 100), 0);
  EXPECT_EQ(Sample16(bytes, 2 * 199 + 1), 0);
  EXPECT_EQ(Sample16(bytes, 2 * 200), RampValue(0, 0));
  EXPECT_EQ(Sample16(bytes, 2 * 249 + 1), RampValue(49, 1));
}

// ---- peaks ----

std::vector<LONG> Peaks(IClip* clip, DWORD block, DWORD pairs, LONG* written, LONG fast = 0, int64_t seek = 0) {
  ComPtr<IPeakReader> reader;
  EXPECT_EQ(clip->CreatePeakReader(reader.ReleaseAndGetAddressOf(), block, fast), S_OK);
  EXPECT_EQ(reader->Seek(seek), S_OK);
  std::vector<LONG> out(2 * pairs + 8, 0x7EEEEEEE);
  EXPECT_EQ(reader->ReadPeaks(out.data(), pairs, written), S_OK);
  for (size_t i = 2 * pairs; i < out.size(); ++i) EXPECT_EQ(out[i], 0x7EEEEEEE) << "pair written past the request";
  out.resize(2 * static_cast<size_t>(*written));
  return out;
}

TEST(ClipPeaks, FineBlocksFromSampleData) {
  ComPtr<IClip> stereo = ClipOf(MakeRamp(100).Get());
  LONG written = 0;
  auto pairs = Peaks(stereo.Get(), 100, 2, &written);
  ASSERT_EQ(written, 2);
  EXPECT_EQ(pairs, (std::vector<LONG>{RampValue(0, 0), RampValue(99, 0), RampValue(0, 1), RampValue(99, 1)}));

  // Three pairs of a stereo block asked for: the started block can't spill a fourth.
  ComPtr<IClip> longer = ClipOf(MakeRamp(300).Get());
  pairs = Peaks(longer.Get(), 100, 3, &written);
  EXPECT_EQ(written, 3);

  ComPtr<IClip> mono = ClipOf(MakeRamp(150, 1).Get(), 0, -1, ClipFormat{44100, 16, 1});
  pairs = Peaks(mono.Get(), 100, 2, &written);
  ASSERT_EQ(written, 2);
  EXPECT_EQ(pairs[2], RampValue(100, 0));
  EXPECT_EQ(pairs[3], RampValue(149, 0));

  const ClipFormat floats{44100, 32, 1};
  std::vector<BYTE> data(4 * 4);
  const float values[4] = {0.0f, 2.0f, -0.5f, 0.25f};
  std::memcpy(data.data(), values, sizeof values);
  ComPtr<IClip> loud = ClipOf(MakeInstance(data, floats).Get(), 0, -1, floats);
  pairs = Peaks(loud.Get(), 4, 1, &written);
  ASSERT_EQ(written, 1);
  EXPECT_EQ(pairs[0], -16383);
  EXPECT_EQ(pairs[1], 32767);

  // Fast scan takes every L/16th frame: of 32 frames, 0, 2, … 30.
  ComPtr<IClip> ramp = ClipOf(MakeRamp(32, 1).Get(), 0, -1, ClipFormat{44100, 16, 1});
  pairs = Peaks(ramp.Get(), 32, 1, &written, 1);
  EXPECT_EQ(pairs, (std::vector<LONG>{RampValue(0, 0), RampValue(30, 0)}));

  ComPtr<IPeakReader> reader;
  stereo->CreatePeakReader(reader.ReleaseAndGetAddressOf(), 100, 0);
  reader->Close();
  LONG out[4] = {};
  written = -1;
  EXPECT_EQ(reader->ReadPeaks(out, 2, &written), S_OK);
  EXPECT_EQ(written, 0);
}

// Scattered 16-bit data for 1 to 4 channels, long enough to be read in several pieces, against a
// direct scan: every lane of the folds and the part column at the end.
TEST(ClipPeaks, FineBlocksMatchADirectScanOfScatteredData) {
  struct Case {
    WORD channels;
    DWORD block;
    int64_t frames, seek;
  };
  for (const Case& c : {Case{1, 1023, 200001, 0}, Case{2, 1023, 100003, 17}, Case{2, 7, 70000, 3},
                        Case{3, 100, 40000, 0}, Case{4, 513, 33333, 1}, Case{2, 1, 1000, 0}}) {
    SCOPED_TRACE(testing::Message() << c.channels << " channels, block " << c.block);
    const ClipFormat format{44100, 16, c.channels};
    std::vector<int16_t> samples(static_cast<size_t>(c.frames) * c.channels);
    uint32_t seed = 12345;
    for (int16_t& v : samples) {
      seed = seed * 1664525u + 1013904223u;
      v = static_cast<int16_t>(seed >> 16);
    }
    std::vector<BYTE> data(samples.size() * 2);
    std::memcpy(data.data(), samples.data(), data.size());
    ComPtr<IClip> clip = ClipOf(MakeInstance(data, format).Get(), 0, -1, format);
    const int64_t frames = c.frames - c.seek;
    const DWORD pairs = static_cast<DWORD>((frames + c.block - 1) / c.block * c.channels);
    LONG written = 0;
    const auto peaks = Peaks(clip.Get(), c.block, pairs + 5, &written, 0, c.seek);
    ASSERT_EQ(written, static_cast<LONG>(pairs));
    for (DWORD i = 0; i < pairs; ++i) {
      const int64_t first = c.seek + static_cast<int64_t>(i / c.channels) * c.block;
      int16_t lo = INT16_MAX, hi = INT16_MIN;
      for (int64_t f = first; f < std::min<int64_t>(first + c.block, c.frames); ++f) {
        lo = std::min(lo, samples[static_cast<size_t>(f) * c.channels + i % c.channels]);
        hi = std::max(hi, samples[static_cast<size_t>(f) * c.channels + i % c.channels]);
      }
      ASSERT_EQ(peaks[2 * i], lo) << "pair " << i;
      ASSERT_EQ(peaks[2 * i + 1], hi) << "pair " << i;
    }
  }
}

TEST(ClipPeaks, FineBlocksOverSilenceAndAfterASeek) {
  ComPtr<IClip> clip = DataThenSilence();
  LONG written = 0;
  const auto pairs = Peaks(clip.Get(), 500, 4, &written, 0, 950);
  ASSERT_EQ(written, 4);
  EXPECT_EQ(pairs[0], 0);  // the silence after the data pulls the minimum to 0
  EXPECT_EQ(pairs[1], RampValue(999, 0));
  EXPECT_EQ(pairs[4], 0);  // the second block is all silence
  EXPECT_EQ(pairs[5], 0);
}

TEST(ClipPeaks, CoarseBlocksFromThePeakFile) {
  // Mono data whose block b holds b * 1000, with one sample of b * 1000 + 7.
  const int64_t frames = 8192;
  std::vector<BYTE> data(frames * 2);
  for (int64_t f = 0; f < frames; ++f) {
    const int16_t v = static_cast<int16_t>((f / 1024) * 1000 + (f % 1024 == 5 ? 7 : 0));
    std::memcpy(&data[f * 2], &v, 2);
  }
  const ClipFormat mono{44100, 16, 1};
  ComPtr<IClip> clip = ClipOf(MakeInstance(data, mono).Get(), 1500, 4096, mono);
  LONG written = 0;
  auto pairs = Peaks(clip.Get(), 4096, 1, &written);
  ASSERT_EQ(written, 1);
  EXPECT_EQ(pairs[0], 1000);  // the peak file is read from the record of block 1
  EXPECT_EQ(pairs[1], 4007);

  pairs = Peaks(clip.Get(), 1024, 8, &written);
  ASSERT_EQ(written, 4);
  EXPECT_EQ(pairs[6], 4000);

  // Silence reads as zero peaks, for 8-bit clips too.
  const ClipFormat eight{44100, 8, 2};
  ComPtr<IClip> quiet = NewClip(eight);
  quiet->SetLead(4096);
  quiet->InsertClip(ClipOf(MakeInstance(std::vector<BYTE>(2 * 2048, 0xC0), eight).Get(), 0, -1, eight).Get(), 4096, 0);
  pairs = Peaks(quiet.Get(), 2048, 3, &written);
  ASSERT_EQ(written, 3);
  EXPECT_EQ(pairs, (std::vector<LONG>{0, 0, 0, 0, 0, 0}));
}

// ---- fine peaks while the data file changes ----

std::string DataFileOf(IStreamInstance* instance) {
  char name[MAX_PATH] = {};
  EXPECT_EQ(instance->GetDataFileName(name, MAX_PATH - 1), S_OK);
  return name;
}

// Stereo ramp frames [from, to) appended to a data file, or the file cut to `to` frames.
void ResizeRamp(const std::string& path, int64_t from, int64_t to) {
  if (to < from) {
    ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(to * 4)), 0);
    return;
  }
  const std::vector<BYTE> ramp = RampBytes(to, 2);
  FILE* file = std::fopen(path.c_str(), "ab");
  ASSERT_TRUE(file);
  EXPECT_EQ(std::fwrite(ramp.data() + from * 4, 1, static_cast<size_t>((to - from) * 4), file),
            static_cast<size_t>((to - from) * 4));
  std::fclose(file);
}

// The pairs a stereo ramp clip of `claimed` frames gives at `block` frames a column from `first`
// on, when its file holds `held` frames: frames past the file's end read as silence.
std::vector<LONG> RampPeaks(int64_t held, int64_t claimed, DWORD block, int64_t first, int64_t columns) {
  std::vector<LONG> out;
  for (int64_t col = 0; col < columns; ++col) {
    for (int k = 0; k < 2; ++k) {
      LONG lo = INT16_MAX, hi = INT16_MIN;
      for (int64_t f = first + col * block; f < std::min<int64_t>(first + (col + 1) * block, claimed); ++f) {
        const LONG v = f < held ? RampValue(f, k) : 0;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
      out.push_back(lo);
      out.push_back(hi);
    }
  }
  return out;
}

// One reader reads the first columns, the data file is cut or grown, the same reader reads the
// rest, then a new reader reads it all again: each read gives what the file holds at that moment,
// silence past its end, never a byte of a file that is no longer there.
TEST(ClipPeaks, FineBlocksFollowADataFileThatChangesBetweenReads) {
  struct Case {
    const char* name;
    int64_t held, claimed, changedTo;
    DWORD block;
  };
  const Case cases[] = {
      {"unchanged", 6000, 6000, 6000, 100},
      {"claims more than the file holds", 3000, 6000, 3000, 128},
      {"cut to less than the first read", 6000, 6000, 700, 100},
      {"cut between the reads", 6000, 6000, 3333, 100},
      {"grown to what the clip claims", 2500, 6000, 6000, 100},
      {"grown by part of a column", 2500, 6000, 2550, 100},
      {"cut to nothing", 6000, 6000, 0, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ComPtr<IStreamInstance> instance = MakeRamp(c.held);
    const std::string path = DataFileOf(instance.Get());
    ComPtr<IClip> clip = ClipOf(instance.Get(), 0, c.claimed);
    const int64_t columns = (c.claimed + c.block - 1) / c.block;
    const int64_t firstColumns = columns / 3;
    ComPtr<IPeakReader> reader;
    ASSERT_EQ(clip->CreatePeakReader(reader.ReleaseAndGetAddressOf(), c.block, 0), S_OK);
    ASSERT_EQ(reader->Seek(0), S_OK);
    std::vector<LONG> first(2 * static_cast<size_t>(firstColumns) * 2);
    LONG written = 0;
    ASSERT_EQ(reader->ReadPeaks(first.data(), static_cast<DWORD>(firstColumns * 2), &written), S_OK);
    ASSERT_EQ(written, firstColumns * 2);
    EXPECT_EQ(first, RampPeaks(c.held, c.claimed, c.block, 0, firstColumns));

    ResizeRamp(path, c.held, c.changedTo);
    const int64_t rest = columns - firstColumns;
    std::vector<LONG> second(2 * static_cast<size_t>(rest) * 2);
    ASSERT_EQ(reader->ReadPeaks(second.data(), static_cast<DWORD>(rest * 2), &written), S_OK);
    ASSERT_EQ(written, rest * 2);
    EXPECT_EQ(second, RampPeaks(c.changedTo, c.claimed, c.block, firstColumns * c.block, rest));
    reader.Reset();

    LONG again = 0;
    EXPECT_EQ(Peaks(clip.Get(), c.block, static_cast<DWORD>(columns * 2), &again),
              RampPeaks(c.changedTo, c.claimed, c.block, 0, columns));
    EXPECT_EQ(again, columns * 2);
  }
}

// Columns that straddle two data segments, or a data segment and silence, against a direct scan.
TEST(ClipPeaks, FineBlocksAcrossSegmentBoundaries) {
  struct Case {
    int64_t firstLength, gap, secondLength;
    DWORD block;
    int64_t seek;
  };
  for (const Case& c : {Case{250, 0, 400, 100, 0}, Case{300, 0, 300, 100, 0}, Case{1023, 500, 2046, 1023, 0},
                        Case{777, 0, 5000, 64, 33}, Case{4096, 1000, 4096, 1000, 2000}}) {
    SCOPED_TRACE(testing::Message() << c.firstLength << " + " << c.gap << " + " << c.secondLength);
    ComPtr<IClip> clip = ClipOf(MakeRamp(c.firstLength).Get());
    ComPtr<IClip> second = ClipOf(MakeRamp(c.secondLength).Get());
    ASSERT_EQ(clip->InsertClip(second.Get(), c.firstLength + c.gap, 0), S_OK);
    const int64_t total = c.firstLength + c.gap + c.secondLength;
    auto value = [&](int64_t f, int k) -> LONG {
      if (f < c.firstLength) return RampValue(f, k);
      if (f < c.firstLength + c.gap) return 0;
      return RampValue(f - c.firstLength - c.gap, k);
    };
    const int64_t columns = (total - c.seek + c.block - 1) / c.block;
    std::vector<LONG> expected;
    for (int64_t col = 0; col < columns; ++col) {
      for (int k = 0; k < 2; ++k) {
        LONG lo = INT16_MAX, hi = INT16_MIN;
        for (int64_t f = c.seek + col * c.block; f < std::min<int64_t>(c.seek + (col + 1) * c.block, total); ++f) {
          lo = std::min(lo, value(f, k));
          hi = std::max(hi, value(f, k));
        }
        expected.push_back(lo);
        expected.push_back(hi);
      }
    }
    LONG written = 0;
    EXPECT_EQ(Peaks(clip.Get(), c.block, static_cast<DWORD>(columns * 2), &written, 0, c.seek), expected);
    EXPECT_EQ(written, columns * 2);
  }
}

}  // namespace
