// The channel transform between the graph source and the tracks writer, and its type checks.
#include <gtest/gtest.h>

#include "filters/channel_filter/channel_transform_interface.h"
#include "filters/common/tests/capture_renderer.h"
#include "filters/common/tests/filter_test_support.h"
#include "filters/graph_source/graph_source_interface.h"
#include "filters/track_writer/tracks_writer_interface.h"

namespace filtertest {
namespace {

// Each test starts with its own transform and control interface, set up before anything is
// connected, so a test can choose the mask first and build the graph afterwards.
class ChannelTransformTest : public FilterTest {
 protected:
  void SetUp() override {
    FilterTest::SetUp();
    transform = transformLib.Create(CLSID_ChannelTransform);
    ASSERT_TRUE(transform);
    ASSERT_EQ(transform.As(&control), S_OK);
  }
  // The graph is released before the fixture's references to the transform, and both before the
  // base fixture is torn down.
  void TearDown() override {
    graph.reset();
    control = nullptr;
    transform = nullptr;
    FilterTest::TearDown();
  }
  // Graph source playing one track of `channels` into the transform and `sink`.
  void Build(Song& song, IBaseFilter* sink) {
    source = PlayingSource(sourceLib, song.multitrack.Get()).filter;
    graph = std::make_unique<Graph>();
    // Connecting the chain asks the transform for its output type, which is when the mask takes
    // effect. A test that needs a certain mask must therefore set it before calling Build.
    ASSERT_EQ(graph->Chain({source.Get(), transform.Get(), sink}), S_OK);
  }
  // Needs a connected output pin. The format is read into a WaveFormat before FreeMediaType
  // releases the block that pbFormat points to.
  WaveFormat OutputFormat() {
    AM_MEDIA_TYPE mt{};
    EXPECT_EQ(PinOf(transform.Get(), PINDIR_OUTPUT)->ConnectionMediaType(&mt), S_OK);
    const WaveFormat format = WaveFormat::FromBytes(mt.pbFormat, mt.cbFormat);
    FreeMediaType(mt);
    return format;
  }
  ALLOCATOR_PROPERTIES InputAllocator() {
    ComPtr<IMemInputPin> in;
    EXPECT_EQ(PinOf(transform.Get(), PINDIR_INPUT).As(&in), S_OK);
    ComPtr<IMemAllocator> allocator;
    EXPECT_EQ(in->GetAllocator(allocator.ReleaseAndGetAddressOf()), S_OK);
    ALLOCATOR_PROPERTIES props{};
    allocator->GetProperties(&props);
    return props;
  }

  // The libraries are declared ahead of the interface pointers. Members are destroyed in reverse
  // order, so the pointers are released while the libraries that made the objects still exist.
  FilterLibrary transformLib{"VsChannelFilter"};
  FilterLibrary sourceLib{"VsGraphSource"};
  FilterLibrary writerLib{"VsTrackWriter"};
  ComPtr<IBaseFilter> transform;
  ComPtr<IChannelTransform> control;
  ComPtr<IBaseFilter> source;
  std::unique_ptr<Graph> graph;
};

// Mask 0x37 leaves out bit 3, Low Frequency. Each channel carries its own frequency, so a dropped,
// swapped or shifted channel shows up in the sample comparison.
TEST_F(ChannelTransformTest, SelectsFiveOfSixChannelsIntoTheWriter) {
  Song song(16, 6);
  song.Add(Tone("six.wav", 6, 0.5, 16, "sine 100 sine 200 sine 300 sine 400 sine 500 sine 600"));
  ASSERT_EQ(control->SetChannelMask(0x37), S_OK);
  ComPtr<IBaseFilter> writerFilter = writerLib.Create(CLSID_TracksWriter);
  ComPtr<ITracksWriter> writer;
  ASSERT_EQ(writerFilter.As(&writer), S_OK);
  Build(song, writerFilter.Get());
  const WaveFormat out = OutputFormat();
  EXPECT_EQ(out.Channels(), 5);
  EXPECT_EQ(out.ChannelMask(), 0x37u);
  ALLOCATOR_PROPERTIES outProps{};
  ComPtr<IMemInputPin> writerIn;
  ASSERT_EQ(PinOf(writerFilter.Get(), PINDIR_INPUT).As(&writerIn), S_OK);
  ComPtr<IMemAllocator> allocator;
  ASSERT_EQ(writerIn->GetAllocator(allocator.ReleaseAndGetAddressOf()), S_OK);
  allocator->GetProperties(&outProps);
  // The allocator between the transform and the writer must be the input's scaled by 5/6, in the
  // same divide-first order as DecideBufferSize, or rounding could make the two differ.
  EXPECT_EQ(outProps.cbBuffer, InputAllocator().cbBuffer / 6 * 5);

  ASSERT_EQ(graph->RunToEnd(), EC_COMPLETE);
  char name[MAX_PATH + 1] = {};
  ASSERT_GT(writer->GetDataFileName(name, sizeof name), 0);
  const std::string data = vs::testing::ReadFile(name);
  const WavData& wav = song.data[0];
  // Ten bytes per frame are five channels of 16 bits. The exact match also shows that the writer's
  // data file holds samples alone, with no header.
  ASSERT_EQ(data.size(), static_cast<size_t>(wav.Frames() * 10));
  // The source channel expected at each output position: after channel 3 is dropped, channels 4
  // and 5 move down to positions 3 and 4.
  const int kept[5] = {0, 1, 2, 4, 5};
  for (int64_t f = 0; f < wav.Frames(); ++f) {
    for (int c = 0; c < 5; ++c) {
      int16_t v;
      std::memcpy(&v, data.data() + (f * 5 + c) * 2, 2);
      ASSERT_EQ(v, wav.Sample16(f, kept[c])) << f << " " << c;
    }
  }
}

TEST_F(ChannelTransformTest, SpreadsFiveChannelsOrPassesThemUnchanged) {
  // The five-channel input comes from a first transform that keeps five of six.
  struct Case {
    int channels;
    DWORD firstMask;  // 0: no first transform
    DWORD mask;
    WORD wantChannels;
    std::vector<int> positions;  // the track channel at each output position, -1 silence
  };
  // The rows cover the branches of MakeOutput. Five channels under the full mask expand, with
  // silence at position 3; five under 0x07 are cut to three; six under the full mask have equal
  // counts and pass. Stereo is below six but outside the range of 3 to 5, so it passes too.
  const Case cases[] = {
      {6, 0x37, 0x80000000u, 6, {0, 1, 2, -1, 4, 5}},
      {6, 0x37, 0x07, 3, {0, 1, 2}},
      {6, 0, 0x80000000u, 6, {0, 1, 2, 3, 4, 5}},
      {2, 0, 0x80000000u, 2, {0, 1}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    // A fresh transform for each case keeps the mask and connections of the previous one from
    // carrying over.
    transform = transformLib.Create(CLSID_ChannelTransform);
    ASSERT_EQ(transform.As(&control), S_OK);
    ASSERT_EQ(control->SetChannelMask(c.mask), S_OK);
    Song song(16, c.channels > 2 ? 6 : 2);
    std::string wave;
    // Gives channel i a sine of 100 * (i + 1), so two channels yield "sine 100 sine 200".
    for (int i = 0; i < c.channels; ++i) wave += (i ? " sine " : "sine ") + std::to_string(100 * (i + 1));
    song.Add(Tone("w" + std::to_string(n++) + ".wav", c.channels, 0.2, 16, wave));
    source = PlayingSource(sourceLib, song.multitrack.Get()).filter;
    Held<CaptureRenderer> sink;
    graph = std::make_unique<Graph>();
    if (c.firstMask) {
      // The first transform's output names its speakers as 0x37, and that is how the second one
      // knows that the gap lies at position 3 and not at the end.
      ComPtr<IBaseFilter> first = transformLib.Create(CLSID_ChannelTransform);
      ComPtr<IChannelTransform> firstControl;
      ASSERT_EQ(first.As(&firstControl), S_OK);
      ASSERT_EQ(firstControl->SetChannelMask(c.firstMask), S_OK);
      ASSERT_EQ(graph->Chain({source.Get(), first.Get(), transform.Get(), sink.Filter()}), S_OK);
    } else {
      ASSERT_EQ(graph->Chain({source.Get(), transform.Get(), sink.Filter()}), S_OK);
    }
    EXPECT_EQ(sink->format.Channels(), c.wantChannels);
    ASSERT_EQ(graph->RunToEnd(), EC_COMPLETE);
    const WavData& wav = song.data[0];
    ASSERT_EQ(sink->bytes.size(), static_cast<size_t>(wav.Frames() * c.wantChannels * 2));
    for (int64_t f = 0; f < wav.Frames(); ++f) {
      for (int p = 0; p < c.wantChannels; ++p) {
        int16_t v;
        std::memcpy(&v, &sink->bytes[(f * c.wantChannels + p) * 2], 2);
        // Silence in 16-bit samples is exactly 0, so a position without a source is compared with
        // that.
        ASSERT_EQ(v, c.positions[p] < 0 ? 0 : wav.Sample16(f, c.positions[p])) << f << " " << p;
      }
    }
  }
}

// Checks acceptance by format tag and by the presence of a format block, then that the output pin
// lists exactly one type.
TEST_F(ChannelTransformTest, RefusesOtherTypesAndOffersOneOutputType) {
  ComPtr<IPin> in = PinOf(transform.Get(), PINDIR_INPUT);
  struct Case {
    WORD tag;
    bool format;
    HRESULT want;
  };
  const Case cases[] = {
      {WAVE_FORMAT_PCM, true, S_OK},
      {WAVE_FORMAT_IEEE_FLOAT, true, S_OK},
      {WAVE_FORMAT_EXTENSIBLE, true, S_OK},
      {0x0055, true, VFW_E_TYPE_NOT_ACCEPTED},
      {WAVE_FORMAT_PCM, false, VFW_E_TYPE_NOT_ACCEPTED},
  };
  for (const Case& c : cases) {
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Audio);
    mt.SetSubtype(&MEDIASUBTYPE_PCM);
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    WaveFormat format;
    format.SetPcm(44100, 16, 2);
    format.SetFormatTag(c.tag);
    // 18 bytes are a WAVEFORMATEX with its size field, above the filter's minimum of 16. The
    // extensible row thus carries no extension and is still accepted, since only the tag is
    // examined. Without this call pbFormat stays null.
    if (c.format) mt.SetFormat(format.Bytes(), 18);
    // Only acceptance is compared; the particular failure code in `want` isn't checked.
    EXPECT_EQ(in->QueryAccept(&mt) == S_OK, c.want == S_OK) << c.tag;
  }
  Song song;
  song.Add(Tone("st.wav", 2, 0.1));
  Held<CaptureRenderer> sink;
  Build(song, sink.Filter());
  ComPtr<IEnumMediaTypes> types;
  ASSERT_EQ(PinOf(transform.Get(), PINDIR_OUTPUT)->EnumMediaTypes(types.ReleaseAndGetAddressOf()), S_OK);
  AM_MEDIA_TYPE* mts[2] = {};
  ULONG got = 0;
  // Asking for two types yields one and S_FALSE, because GetMediaType answers VFW_S_NO_MORE_ITEMS
  // from position 1 on.
  EXPECT_EQ(types->Next(2, mts, &got), S_FALSE);
  EXPECT_EQ(got, 1u);
  // The caller owns the types that Next hands out.
  for (ULONG i = 0; i < got; ++i) DeleteMediaType(mts[i]);
}

}  // namespace
}  // namespace filtertest
