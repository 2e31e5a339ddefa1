// The per-channel temporary files against sox as the independent reference, and over readers
// that deliver known blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "com/ref_count.h"
#include "common/wave/sample_converter.h"
#include "common/wave/wave_format.h"
#include "editor/document/channel_temp_files.h"
#include "editor/document/command_steps.h"
#include "editor/document/testing/test_document.h"
#include "engine/core/engine_exports.h"
#include "engine/core/stream_interfaces.h"
#include "testing/test_support.h"

using namespace vs::editortest;

namespace {

// A file that cannot be opened gives an empty vector, not an error.
std::vector<BYTE> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

// The samples of a WAV file's "data" chunk.
std::vector<BYTE> WaveData(const std::string& path) {
  const std::vector<BYTE> file = ReadAll(path);
  // Chunks start after the 12-byte RIFF header. Each has a four-byte name and a little-endian
  // size, so the loop needs 8 bytes left to read on.
  for (size_t at = 12; at + 8 <= file.size();) {
    const uint32_t size = file[at + 4] | file[at + 5] << 8 | file[at + 6] << 16 | static_cast<uint32_t>(file[at + 7]) << 24;
    if (std::memcmp(&file[at], "data", 4) == 0) {
      // The end is held to the file's size, in case the chunk claims more bytes than the file has.
      return std::vector<BYTE>(file.begin() + static_cast<long>(at + 8),
                               file.begin() + static_cast<long>(std::min<size_t>(at + 8 + size, file.size())));
    }
    // Chunks are padded to an even length: one of 5 bytes moves the position on by 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  return {};
}

// 24-bit packed samples as the engine's floats, through the landed converter.
std::vector<BYTE> ToFloats(const std::vector<BYTE>& packed, WORD channels) {
  // The rate and channel count are the same on both sides, so only the sample format changes.
  // `packed` must hold whole frames, as a partial one at the end is left out of the count.
  WaveFormat from, to;
  from.SetPcm(48000, 24, channels);
  to.SetFloat32(48000, channels);
  SampleConverter converter;
  converter.SetSource(&from);
  converter.SetTarget(&to);
  const DWORD frames = static_cast<DWORD>(packed.size() / (3u * channels));
  std::vector<BYTE> floats(static_cast<size_t>(frames) * 4 * channels);
  converter.Convert(packed.data(), frames, floats.data());
  return floats;
}

// The way back from ToFloats: 4-byte floats to 3-byte samples at the same rate and channel count.
std::vector<BYTE> ToPacked(const std::vector<BYTE>& floats, WORD channels) {
  WaveFormat from, to;
  from.SetFloat32(48000, channels);
  to.SetPcm(48000, 24, channels);
  SampleConverter converter;
  converter.SetSource(&from);
  converter.SetTarget(&to);
  const DWORD frames = static_cast<DWORD>(floats.size() / (4u * channels));
  std::vector<BYTE> packed(static_cast<size_t>(frames) * 3 * channels);
  converter.Convert(floats.data(), frames, packed.data());
  return packed;
}

// Sample `i` of packed little-endian data. The three bytes are moved to the top of the word and
// shifted back down, which extends the sign: FF FF FF becomes FFFFFF00 and then -1.
int32_t Sample24(const std::vector<BYTE>& b, size_t i) {
  return static_cast<int32_t>(static_cast<uint32_t>(b[3 * i] | b[3 * i + 1] << 8 | b[3 * i + 2] << 16) << 8) >> 8;
}

// True only when the shell reports exit status 0, so a machine without sox fails the test at its
// first ASSERT.
bool Sox(const std::string& arguments) { return std::system(("sox " + arguments + " 2>/dev/null").c_str()) == 0; }

// What the track readers below leave as they are: rewinding and looping do nothing.
class SourceStub : public vs::com::SimpleObject<ITrackSampleSource> {
 public:
  STDMETHODIMP Rewind() override { return S_OK; }
  STDMETHODIMP Reserved() override { return S_OK; }
  STDMETHODIMP GetLoopRange(int64_t*, int64_t*) override { return S_OK; }
  STDMETHODIMP SetLoopRange(const int64_t*, const int64_t*) override { return S_OK; }
  STDMETHODIMP GetLoopFlag(LONG*) override { return S_OK; }
  STDMETHODIMP SetLoopFlag(LONG) override { return S_OK; }

 private:
  bool Answers(REFIID riid) const override { return riid == IID_ITrackSampleSource; }
};

// A reader of `frames` frames of `channels` 16-bit samples valued channel × 1000 + frame (mod
// 30000), handing out at most `frames` frames in all; it counts its reads.
class CountingReader final : public SourceStub {
 public:
  // `failAt` is the number of the read that fails, counted from 1; 0 lets them all succeed.
  CountingReader(WORD channels, int64_t frames, HRESULT failAt = 0) : channels_(channels), frames_(frames), failAt_(failAt) {}
  STDMETHODIMP Read(void* buffer, DWORD bytes, DWORD* delivered) override {
    ++reads;
    // The failing read is counted but fills nothing and leaves `delivered` untouched.
    if (failAt_ && reads == failAt_) return E_ACCESSDENIED;
    const DWORD frameBytes = 2u * channels_;
    // The last block may be short. After it, reads still succeed but deliver 0 bytes, which is how
    // the end is told.
    const int64_t frames = std::min<int64_t>(bytes / frameBytes, frames_ - done_);
    auto* out = static_cast<int16_t*>(buffer);
    for (int64_t f = 0; f < frames; ++f) {
      // `done_` carries the frame number across reads, so the values do not depend on the block
      // size: channel 1 at frame 1000 is 2000 however the reads fall.
      for (WORD c = 0; c < channels_; ++c) *out++ = static_cast<int16_t>((c * 1000 + done_ + f) % 30000);
    }
    done_ += frames;
    if (delivered) *delivered = static_cast<DWORD>(frames * frameBytes);
    return S_OK;
  }
  int reads = 0;

 private:
  WORD channels_;
  int64_t frames_;
  int64_t done_ = 0;
  HRESULT failAt_;
};

// Peak entries valued 10 × index: `total` entries in all.
class PeakList final : public vs::com::SimpleObject<IPeakReader> {
 public:
  explicit PeakList(LONG total) : total_(total) {}
  STDMETHODIMP Seek(int64_t) override { return S_OK; }
  // Each entry is a pair, the negative half first: entry 3 is -30, 30. Past the end the call
  // succeeds with 0 entries written.
  STDMETHODIMP ReadPeaks(LONG* destination, DWORD pairs, LONG* written) override {
    const LONG n = std::min<LONG>(static_cast<LONG>(pairs), total_ - done_);
    for (LONG i = 0; i < n; ++i) {
      destination[2 * i] = -10 * (done_ + i);
      destination[2 * i + 1] = 10 * (done_ + i);
    }
    done_ += n;
    *written = n;
    return S_OK;
  }
  STDMETHODIMP Close() override { return S_OK; }

 private:
  bool Answers(REFIID riid) const override { return riid == IID_IPeakReader; }
  LONG total_;
  LONG done_ = 0;
};

}  // namespace

TEST(ChannelTempFiles, ChannelsOfASoxFileEqualSoxExtractions) {
  const std::string wav = vs::testing::TestPath("t.wav");
  const std::string left = vs::testing::TestPath("l.raw"), right = vs::testing::TestPath("r.raw");
  const std::string both = vs::testing::TestPath("all.raw");
  // Different tones in the two channels, so that swapped or mixed channels could not pass the
  // comparison.
  ASSERT_TRUE(Sox("-n -r 48000 -b 24 -c 2 " + wav + " synth 3 sine 440 sine 660"));
  ASSERT_TRUE(Sox(wav + " -t raw -e signed -b 24 " + left + " remix 1"));
  ASSERT_TRUE(Sox(wav + " -t raw -e signed -b 24 " + right + " remix 2"));
  ASSERT_TRUE(Sox(wav + " -t raw -e signed -b 24 " + both));
  const std::vector<BYTE> packed = WaveData(wav);
  // 48000 frames a second for 3 seconds, 2 channels of 3 bytes: 864000 bytes.
  ASSERT_EQ(packed.size(), 48000u * 3 * 2 * 3);

  // The WAV's samples into a track through a stream instance of the engine's floats.
  UseStoreFolder();
  TestDocument doc(48000, 24);
  const std::vector<BYTE> floats = ToFloats(packed, 2);
  ComPtr<IDataStream> stream;
  ASSERT_EQ(VnCreateStreamObject(IID_IDataStream, stream.ReleaseAndGetVoidAddressOf()), S_OK);
  WaveFormat format;
  format.SetDefaultForChannels(48000, 32, 2);
  ASSERT_EQ(stream->Create(&format, 1024), S_OK);
  stream->Write(floats.data(), static_cast<DWORD>(floats.size()), nullptr);
  ASSERT_EQ(stream->Close(), S_OK);
  // The buffers start zeroed and one byte is kept back, so the names stay terminated.
  char data[MAX_PATH] = {}, peaks[MAX_PATH] = {};
  stream->GetFileName(data, MAX_PATH - 1);
  stream->GetPeakFileName(peaks, MAX_PATH - 1);
  // The key describes the WAV as the source, with its 24 bits, while the data and peak files given
  // to AddNew are the engine's own, holding floats. Zeroing the key also terminates the path,
  // which strncpy alone would not do for a long name.
  StreamInstanceKey key{};
  std::strncpy(key.path, wav.c_str(), MAX_PATH - 1);
  key.channels = 2;
  key.bitsPerSample = 24;
  key.sampleRate = 48000;
  ComPtr<IEnumStreamInstance> list;
  VnCreateEnumStreamInstance(list.ReleaseAndGetAddressOf());
  ASSERT_EQ(list->AddNew(&key, data, peaks, 0), S_OK);
  // Back to the start of the list, so that Next gives the entry just added.
  list->Reset();
  ComPtr<IStreamInstance> instance;
  list->Next(instance.ReleaseAndGetAddressOf(), nullptr);
  ComPtr<ITrack> track;
  doc.GetMultiTrack()->CreateTrack(nullptr, 2, track.ReleaseAndGetAddressOf(), -1);
  ASSERT_EQ(track->InsertStreamInstance(instance.Get(), 0, 0), S_OK);
  const int64_t frames = doc.GetTrackExtent(0, 0);
  ASSERT_EQ(frames, 3 * 48000);

  // A new reader for each use, since a split or a write reads its source to the end. The loop
  // range is set to the whole track before rewinding.
  auto source = [&] {
    ComPtr<ITrackSampleSource> reader;
    track->GetSampleSource(reader.ReleaseAndGetAddressOf(), kRewriteSourceKind);
    const int64_t start = 0;
    reader->SetLoopRange(&start, &frames);
    reader->Rewind();
    return reader;
  };
  ChannelTempFiles files;
  ASSERT_EQ(files.SplitData(source().Get(), doc.GetBitsPerSample(), 48000, 2, frames), S_OK);
  const std::vector<BYTE> soxChannels[2] = {ReadAll(left), ReadAll(right)};
  for (WORD c = 0; c < 2; ++c) {
    SCOPED_TRACE(c);
    // Exactly the reference's samples as the engine holds them...
    const std::vector<BYTE> channel = ReadAll(files.DataFileName(c));
    EXPECT_TRUE(channel == ToFloats(soxChannels[c], 1));
    // ...which the landed converter packs back to within its one step toward zero.
    const std::vector<BYTE> back = ToPacked(channel, 1);
    ASSERT_EQ(back.size(), soxChannels[c].size());
    int worst = 0;
    // The distance is taken in 24-bit steps, sample by sample, and the largest is kept.
    for (size_t i = 0; i < back.size() / 3; ++i) worst = std::max(worst, std::abs(Sample24(back, i) - Sample24(soxChannels[c], i)));
    EXPECT_LE(worst, 1);
  }
  files.DeleteDataFiles();

  ChannelTempFiles whole;
  // Both channels go interleaved into the single file 0, which is therefore compared with sox's
  // extraction without a remix.
  ASSERT_EQ(whole.WriteData(source().Get(), 24, 48000, 2, frames), S_OK);
  const std::vector<BYTE> written = ReadAll(whole.DataFileName(0));
  const std::vector<BYTE> reference = ReadAll(both);
  ASSERT_EQ(written.size(), reference.size());
  // Packed back exactly: the engine's floats of 24-bit samples are whole steps.
  EXPECT_TRUE(written == reference);
  whole.DeleteDataFiles();
}

TEST(ChannelTempFiles, BlocksChannelsAndFailures) {
  UseStoreFolder();
  {
    // Two whole blocks: a third read of nothing ends the loop and writes nothing.
    ChannelTempFiles files;
    ComPtr<CountingReader> reader;
    reader.Attach(new CountingReader(2, 2000));
    // At a rate of 1000 the 2000 frames come in two blocks of 1000.
    ASSERT_EQ(files.SplitData(reader.Get(), 16, 1000, 2, 2000), S_OK);
    EXPECT_EQ(reader->reads, 3);
    for (WORD c = 0; c < 2; ++c) EXPECT_EQ(std::filesystem::file_size(files.DataFileName(c)), 4000u);
    files.DeleteDataFiles();
    // Deleting the files also clears their names.
    EXPECT_TRUE(files.DataFileName(0).empty());
  }
  {
    // A 5.1 track gives six files in channel order.
    ChannelTempFiles files;
    ComPtr<CountingReader> reader;
    reader.Attach(new CountingReader(6, 1500));
    ASSERT_EQ(files.SplitData(reader.Get(), 16, 1000, 6, 1500), S_OK);
    for (WORD c = 0; c < 6; ++c) {
      const std::vector<BYTE> bytes = ReadAll(files.DataFileName(c));
      ASSERT_EQ(bytes.size(), 3000u);
      // Looks at frames 0, 499, 998 and 1497, so both the first block and the short second one are
      // checked.
      for (size_t f = 0; f < 1500; f += 499) {
        // The largest value checked is 5 × 1000 + 1497 = 6497, below the reader's wrap at 30000.
        EXPECT_EQ(static_cast<int16_t>(bytes[2 * f] | bytes[2 * f + 1] << 8), static_cast<int16_t>(c * 1000 + f)) << c;
      }
    }
    files.DeleteDataFiles();
  }
  {
    // A failing read, and a cancel, leave no file behind.
    TestHost host;
    ChannelTempFiles failing(&host);
    ComPtr<CountingReader> reader;
    // The second read fails, so one block has already been delivered when the split gives up and
    // has to remove its files.
    reader.Attach(new CountingReader(2, 5000, 2));
    EXPECT_EQ(failing.SplitData(reader.Get(), 16, 1000, 2, 5000), E_ACCESSDENIED);
    EXPECT_TRUE(failing.DataFileName(0).empty());
    // From here the host answers the first question about cancelling with yes.
    host.cancelProgress = TRUE;
    ChannelTempFiles cancelled(&host);
    reader.Attach(new CountingReader(1, 5000));
    EXPECT_EQ(cancelled.WriteData(reader.Get(), 16, 1000, 1, 5000), VS_E_CANCELED);
    EXPECT_TRUE(cancelled.DataFileName(0).empty());
    // Both runs share the host, so two opened progresses and two closes show that the failure and
    // the cancel each closed their own.
    ASSERT_EQ(host.progressTexts.size(), 2u);
    EXPECT_EQ(host.progressCloses, 2);
  }
  {
    // Peak entries go to their channels in turn, and all of them to one file.
    ChannelTempFiles files;
    ComPtr<PeakList> peaks;
    // 2054 entries dealt out to two channels give 1027 each, which is 1024 + 3, so the peaks do
    // not fit one block of 1024 entries a channel.
    peaks.Attach(new PeakList(2 * 1024 + 6));
    ASSERT_TRUE(files.SplitPeaks(peaks.Get(), 2));
    const std::vector<BYTE> second = ReadAll(files.PeakFileName(1));
    ASSERT_EQ(second.size(), (1024u + 3) * 8);
    // Reads one 32-bit little-endian half of an entry: half 0 is the negative value, half 1 the
    // positive one.
    const auto value = [&](size_t entry, size_t half) {
      return static_cast<int32_t>(second[8 * entry + 4 * half] | second[8 * entry + 4 * half + 1] << 8 |
                                  second[8 * entry + 4 * half + 2] << 16 |
                                  static_cast<uint32_t>(second[8 * entry + 4 * half + 3]) << 24);
    };
    // Channel 1 gets every second entry beginning with entry 1 of the list, whose positive half is
    // 10.
    EXPECT_EQ(value(0, 1), 10);
    // Entry 1026 of channel 1 is entry 2 × 1026 + 1 = 2053 of the list, the very last one.
    EXPECT_EQ(value(1026, 0), -10 * 2053);
    files.DeletePeakFiles();
    // The earlier list has been read to its end, so a new one is needed.
    peaks.Attach(new PeakList(3000));
    ChannelTempFiles one;
    ASSERT_TRUE(one.WritePeaks(peaks.Get(), 2));
    // With one file the channel count does not divide the entries: all 3000 are in it, at 8 bytes
    // each.
    EXPECT_EQ(std::filesystem::file_size(one.PeakFileName(0)), 3000u * 8);
    one.DeletePeakFiles();
  }
}

namespace {

// A reader of `frames` frames of `channels` floats on the 24-bit grid, frame f channel c valued
// (f × 7 + c) mod 8192 steps.
class FloatReader final : public SourceStub {
 public:
  // Delivers floats where CountingReader delivers 16-bit samples, for the writes that pack to 24
  // bits.
  FloatReader(WORD channels, int64_t frames) : channels_(channels), frames_(frames) {}
  STDMETHODIMP Read(void* buffer, DWORD bytes, DWORD* delivered) override {
    const int64_t frames = std::min<int64_t>(bytes / (4u * channels_), frames_ - done_);
    auto* out = static_cast<float*>(buffer);
    for (int64_t f = 0; f < frames; ++f) {
      // A step is 1 / 8388608, a power of two, and the step numbers stay below 8192, so each float
      // is exact and can be packed back without rounding. Frame 1 of channel 1 is 8 steps.
      for (WORD c = 0; c < channels_; ++c) *out++ = static_cast<float>(((done_ + f) * 7 + c) % 8192) / 8388608.0f;
    }
    done_ += frames;
    if (delivered) *delivered = static_cast<DWORD>(frames * 4 * channels_);
    return S_OK;
  }

 private:
  WORD channels_;
  int64_t frames_;
  int64_t done_ = 0;
};

}  // namespace

// One set written track after track, as a project save does: every write lands in the same files,
// which end where the write ends, hold what a set of new files would, and are kept in memory
// exactly when they fit the limit.
TEST(ChannelTempFiles, RewrittenFilesKeepTheirPathsEndWithTheirWriteAndAreHeldWithinTheLimit) {
  UseStoreFolder();
  constexpr size_t kLimit = 20000;
  // The order matters, because each write meets the files its predecessor left: longer, shorter,
  // empty and past the limit. Data takes frames × channels × bits / 8 bytes and peaks take 8 bytes
  // an entry, so the first row's 2500 peaks are exactly 20000 bytes and test that the limit itself
  // still counts as held.
  const struct {
    WORD bits;
    WORD channels;
    int64_t frames;
    LONG peaks;
  } writes[] = {
      {24, 2, 3000, 2500},  // 18000 bytes: held
      {24, 2, 1000, 300},   // shorter: the rest is cut
      {16, 1, 0, 0},        // nothing
      {24, 2, 4000, 3000},  // 24000 bytes: past the limit in its second block, on disk only
      {16, 2, 4000, 100},   // 16000 bytes
      {24, 1, 1500, 2600},  // peaks of 20800 bytes: on disk only
  };
  ChannelTempFiles files;
  // Both modes are set before the first write, and the one object then serves all the rows.
  files.RewriteFiles();
  files.HoldWrites(kLimit);
  std::string dataPath, peakPath;
  for (const auto& w : writes) {
    SCOPED_TRACE(std::to_string(w.bits) + " bits, " + std::to_string(w.frames) + " frames");
    // Makes a reader that starts at frame 0 each time, because the rewritten set and the fresh one
    // must be fed the same samples and a used reader has none left.
    const auto reader = [&]() -> ComPtr<ITrackSampleSource> {
      ComPtr<ITrackSampleSource> made;
      if (w.bits == 24) made.Attach(new FloatReader(w.channels, w.frames));
      else made.Attach(new CountingReader(w.channels, w.frames));
      return made;
    };
    ASSERT_EQ(files.WriteData(reader().Get(), w.bits, 1000, w.channels, w.frames), S_OK);
    ComPtr<PeakList> peaks;
    peaks.Attach(new PeakList(w.peaks));
    ASSERT_TRUE(files.WritePeaks(peaks.Get(), w.channels));
    // The names are known only after the first write; the later rows must keep to them.
    if (dataPath.empty()) {
      dataPath = files.DataFileName(0);
      peakPath = files.PeakFileName(0);
    }
    EXPECT_EQ(files.DataFileName(0), dataPath);
    EXPECT_EQ(files.PeakFileName(0), peakPath);

    // The reference: a set in the default mode, writing the same input to files of its own. Bytes
    // left over from a longer earlier write would show up as a difference.
    ChannelTempFiles fresh;
    ASSERT_EQ(fresh.WriteData(reader().Get(), w.bits, 1000, w.channels, w.frames), S_OK);
    peaks.Attach(new PeakList(w.peaks));
    ASSERT_TRUE(fresh.WritePeaks(peaks.Get(), w.channels));
    // Read now, since the fresh set's files are deleted a few lines below and this row's bytes are
    // overwritten by the next.
    const std::vector<BYTE> data = ReadAll(dataPath), peakBytes = ReadAll(peakPath);
    EXPECT_TRUE(data == ReadAll(fresh.DataFileName(0)));
    EXPECT_TRUE(peakBytes == ReadAll(fresh.PeakFileName(0)));
    fresh.DeleteDataFiles();
    fresh.DeletePeakFiles();
    // HoldWrites was not called on this set, so it has nothing in memory even for a small write.
    EXPECT_FALSE(fresh.HeldData().has_value());

    const auto held = files.HeldData(), heldPeaks = files.HeldPeaks();
    // Held or not is decided for data and peaks separately: the last row keeps its 4500 bytes of
    // data but not its 20800 bytes of peaks.
    ASSERT_EQ(held.has_value(), data.size() <= kLimit);
    // Given both ends, the comparison covers the lengths too, so held bytes left from an earlier
    // row would fail it.
    if (held) EXPECT_TRUE(std::equal(held->begin(), held->end(), data.begin(), data.end()));
    ASSERT_EQ(heldPeaks.has_value(), peakBytes.size() <= kLimit);
    if (heldPeaks) EXPECT_TRUE(std::equal(heldPeaks->begin(), heldPeaks->end(), peakBytes.begin(), peakBytes.end()));
  }
  files.DeleteDataFiles();
  files.DeletePeakFiles();
  // Checked through the saved paths, as the set forgets its names once the files are deleted.
  EXPECT_FALSE(std::filesystem::exists(dataPath));
  EXPECT_FALSE(std::filesystem::exists(peakPath));
}
