// The saved projects as a client plays them: opened through VsStreams' exports with the reader its
// extension chooses, rendered to the end, against the engine's own mix of the same document.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "editor/document/project_format.h"
#include "engine/core/engine_exports.h"
#include "engine/mixing/mixing_buffer.h"
#include "kernel/byte_reader.h"
#include "modules/testing/reader_support.h"
#include "project_file_support.h"

using namespace projtest;

namespace {

constexpr LONG kBlock = 4096;
constexpr LONG kTrackReaderKind = 2;

// The engine's mix of every audible track at its static values (no envelope curves, no master
// volume), blocks read from each track's sample source as the save job does.
std::vector<BYTE> EngineMix(TestDocument& doc, WORD channels) {
  IMultiTrack* multitrack = doc.GetMultiTrack();
  DWORD rate = 0;
  WORD bits = 0;
  LONG count = 0;
  int64_t length = 0;
  multitrack->GetSampleRate(&rate);
  multitrack->GetBitsPerSample(&bits);
  multitrack->GetTrackCount(&count);
  multitrack->GetLength(&length, 0);
  struct Feed {
    vs::com::ComPtr<ITrack> track;
    vs::com::ComPtr<ITrackSampleSource> source;
    LONG id = 0;
    WORD channels = 0;
    std::vector<BYTE> block;
  };
  const size_t sampleBytes = bits / 8u;
  std::vector<Feed> feeds(static_cast<size_t>(count));
  for (LONG i = 0; i < count; ++i) {
    Feed& feed = feeds[static_cast<size_t>(i)];
    multitrack->GetTrack(static_cast<DWORD>(i), feed.track.ReleaseAndGetAddressOf());
    feed.track->GetChannels(&feed.channels);
    feed.track->GetTrackId(&feed.id);
    feed.track->GetSampleSource(feed.source.ReleaseAndGetAddressOf(), kTrackReaderKind);
    int64_t all = 0, end = -1;
    feed.source->SetLoopRange(&all, &end);
    feed.source->SetLoopFlag(0);
    feed.source->Rewind();
    feed.block.assign(static_cast<size_t>(kBlock) * feed.channels * sampleBytes, 0);
  }
  vs::com::ComPtr<IMixingBuffer> mixing;
  EXPECT_EQ(VnCreateMixingBuffer(mixing.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(mixing->Prepare(multitrack, channels, bits, kBlock, TRUE, FALSE, kMixAudibleTracks, FALSE,
                            kTrackReaderKind),
            S_OK);
  std::vector<BYTE> out;
  std::vector<BYTE> block(static_cast<size_t>(kBlock) * channels * sampleBytes);
  for (int64_t done = 0; done < length;) {
    const LONG frames = static_cast<LONG>(std::min<int64_t>(kBlock, length - done));
    for (Feed& feed : feeds) {
      std::fill(feed.block.begin(), feed.block.end(), static_cast<BYTE>(bits == 8 ? 0x80 : 0));
      DWORD got = 0;
      feed.source->Read(feed.block.data(), static_cast<DWORD>(frames * feed.channels * sampleBytes), &got);
      mixing->SetSourceBuffer(feed.id, feed.block.data());
    }
    EXPECT_EQ(mixing->MixTracks(block.data(), frames), S_OK);
    out.insert(out.end(), block.begin(), block.begin() + static_cast<ptrdiff_t>(frames * channels * sampleBytes));
    done += frames;
  }
  return out;
}

// Picks the reader's output of `channels` channels at `bits` (float at 32).
bool ChooseOutput(IStreamReader* reader, WORD channels, WORD bits) {
  ISyncReader* sync = reader_test::Query<ISyncReader>(reader, "VNSYNCR ");
  const StreamFormat* formats = nullptr;
  LONG count = 0;
  sync->GetFormats(&formats, &count);
  bool found = false;
  for (LONG i = 0; i < count && !found; ++i) {
    const WaveFormat* wave = formats[i].Wave();
    if (wave->Channels() == channels && wave->BitsPerSample() == bits) {
      sync->SelectFormat(i);
      found = true;
    }
  }
  sync->Release();
  return found;
}

int32_t SampleAt(const std::vector<BYTE>& bytes, size_t index, WORD bits) {
  switch (bits) {
    case 8: return bytes[index] - 128;
    case 16: return static_cast<int16_t>(bytes[2 * index] | bytes[2 * index + 1] << 8);
    default: {
      float value;
      std::memcpy(&value, &bytes[4 * index], 4);
      return static_cast<int32_t>(value * 8388608.0f);  // in 24-bit steps
    }
  }
}

TrackSpec Track(WORD channels, int64_t frames, int64_t start, uint32_t seed, float volume, float pan) {
  TrackSpec t;
  t.channels = channels;
  t.frames = frames;
  t.start = start;
  t.seed = seed;
  t.volume = volume;
  t.pan = pan;
  return t;
}

struct RenderCase {
  const char* name;
  DWORD rate;
  WORD bits;
  bool surround;
  std::vector<TrackSpec> tracks;
  // Steps the two mixers may differ by, per sample.
  int32_t tolerance;
};

std::vector<RenderCase> Cases() {
  TrackSpec muted = Track(1, 700, 0, 9, 1.0f, 0.0f);
  muted.mute = true;
  muted.silenced = 1;  // what the document's mute sets in the engine
  TrackSpec lfe = Track(6, 1500, 0, 13, 1.0f, 0.0f);
  lfe.mask = 0x3F;
  lfe.filter = 1;
  lfe.cutoff = 120;
  // Generation 2 and 1 keep mono tracks at a volume and a pan; the reader's legacy mixer adds them
  // in the data's own format, clipped there, where the engine adds 20, 24 and 32 bits in float
  // lanes that do not clip: the wide documents' tracks on one side do not overlap.
  return {
      {"stereo and mono at 16 bits", 44100, 16, false,
       {Track(2, 3000, 0, 1, 1.0f, 0.0f), Track(1, 2000, 500, 2, 1.0f, -1.0f)}, 0},
      {"a muted track, 8 bits", 22050, 8, false, {Track(2, 1200, 0, 3, 1.0f, 0.0f), muted}, 0},
      // The reader adds 24-bit data in integer accumulators, the engine in float lanes: their
      // roundings of the same sum may part by one step.
      {"24 bits at 96 kHz", 96000, 24, false,
       {Track(2, 5000, 0, 4, 1.0f, 0.0f), Track(2, 3000, 5500, 5, 1.0f, 0.0f)}, 1},
      {"float at 48 kHz", 48000, 32, false, {Track(2, 2500, 0, 6, 1.0f, 0.0f), Track(1, 2500, 3000, 7, 1.0f, 1.0f)}, 1},
      {"5.1 with its LFE filter", 48000, 16, true, {lfe, Track(6, 1000, 200, 14, 1.0f, 0.0f)}, 0},
  };
}

class ProjectRender : public ::testing::Test {
 protected:
  reader_test::Streams streams;
};

TEST_F(ProjectRender, SavedProjectsPlayAsTheEngineMixesThem) {
  ASSERT_NE(streams.manager, nullptr);
  for (const RenderCase& c : Cases()) {
    for (LONG generation : {4, 2, 1}) {
      if (c.surround && generation != 4) continue;
      if (generation == 1 && (c.bits > 16 || c.rate > 48000)) continue;
      SCOPED_TRACE(std::string(c.name) + ", generation " + std::to_string(generation));
      DocSpec spec;
      spec.rate = c.rate;
      spec.bits = c.bits;
      spec.surround = c.surround;
      spec.tracks = c.tracks;
      if (generation != 4) {
        // Split channels come back as mono tracks panned hard left and right.
        for (TrackSpec& t : spec.tracks) {
          if (t.channels == 2) t.pan = 0.0f;
        }
      }
      TestDocument doc(c.rate, c.bits, c.surround);
      Build(doc, spec);
      const std::string path = PathFor("render.vls");
      ASSERT_EQ(SaveFrom(doc, path, generation), 1);
      const WORD channels = c.surround ? 6 : 2;
      const std::vector<BYTE> engine = EngineMix(doc, channels);

      reader_test::Opened opened;
      reader_test::Open(streams, path, opened);
      ASSERT_EQ(opened.result, S_OK);
      // The engine mixes 20 and 24 bits in float: the reader's float output is its counterpart.
      WORD bits = 0;
      doc.GetMultiTrack()->GetBitsPerSample(&bits);
      ASSERT_TRUE(ChooseOutput(opened.reader, channels, bits));
      HRESULT read = E_FAIL;
      const std::vector<BYTE> rendered = reader_test::ReadAll(streams, opened.reader, &read);
      EXPECT_TRUE(SUCCEEDED(read));
      ASSERT_EQ(rendered.size(), engine.size());
      const size_t samples = engine.size() / (bits / 8u);
      int32_t worst = 0;
      size_t at = 0;
      for (size_t i = 0; i < samples; ++i) {
        const int32_t difference = std::abs(SampleAt(rendered, i, bits) - SampleAt(engine, i, bits));
        if (difference > worst) {
          worst = difference;
          at = i;
        }
      }
      EXPECT_LE(worst, c.tolerance) << "sample " << at << " of " << samples;
    }
  }
}

// sox as an outside reference: its 24-bit stereo WAV, brought in through stream instances and saved
// in generation 4, is the track's payload as sox decodes it to raw.
TEST_F(ProjectRender, SoxTwentyFourBitsStayAsSoxDecodesThem) {
  const std::string wav = PathFor("t.wav");
  ASSERT_EQ(reader_test::Shell("sox -n -r 48000 -b 24 -c 2 " + wav + " synth 0.25 sine 440 sine 1000 gain -3"), 0);
  const std::vector<BYTE> raw = reader_test::SoxSamples(wav, "signed", 24);
  ASSERT_FALSE(raw.empty());
  // The WAV as VsStreams' reader delivers it in the engine's layout for 24 bits (float).
  std::vector<BYTE> floats;
  {
    reader_test::Opened opened;
    reader_test::Open(streams, wav, opened);
    ASSERT_EQ(opened.result, S_OK);
    ASSERT_TRUE(reader_test::Choose(opened.reader, 3, 32));
    floats = reader_test::ReadAll(streams, opened.reader);
  }
  ASSERT_EQ(floats.size(), raw.size() / 3 * 4);
  TestDocument doc(48000, 24, false);
  vs::com::ComPtr<ITrack> track;
  doc.GetMultiTrack()->CreateTrack(nullptr, 2, track.ReleaseAndGetAddressOf(), -1);
  auto instance = vs::editortest::MakeInstanceOf(floats, 2, 48000, 32);
  ASSERT_GE(track->InsertClip(vs::editortest::ClipOf(instance.Get(), 48000, 32).Get(), 0, 0), 0);
  const std::string path = PathFor("sox.vls");
  ASSERT_EQ(SaveFrom(doc, path, 4), 1);
  const std::vector<uint8_t> file = ReadBytes(path);
  const std::string bytes(file.begin(), file.end());
  const size_t data = bytes.find("TRKDATA ");
  ASSERT_NE(data, std::string::npos);
  const uint64_t size = vs::kernel::ByteReader(file).U64At(data + 8);
  ASSERT_EQ(size, raw.size());
  EXPECT_TRUE(std::equal(raw.begin(), raw.end(), file.begin() + static_cast<ptrdiff_t>(data + projfmt::kChunkHeaderBytes)));
  const size_t info = bytes.find("FILEINF4");
  ASSERT_NE(info, std::string::npos);
  projfmt::FileInfo4 record;
  record.Read(&file[info + projfmt::kChunkHeaderBytes], projfmt::FileInfo4::kBytes);
  EXPECT_EQ(record.declaredBits, 24u);
  EXPECT_EQ(record.storedBits, 24u);
  EXPECT_EQ(size, static_cast<uint32_t>(floats.size() / 4 * 3));  // three bytes a sample
}

}  // namespace
