// The wrapper source at the head of real graphs: sox-made WAV, AIFF, AU and RAW files read through
// the stream manager's readers into the tracks writer or the capture renderer, against sox's decode.
#include <gtest/gtest.h>

#include <bitset>

#include "com/task_memory.h"
#include "common/settings/settings_values.h"
#include "filters/common/tests/capture_renderer.h"
#include "filters/common/tests/filter_test_support.h"
#include "filters/track_writer/tracks_writer_interface.h"
#include "filters/wrapper_source/wrapper_source_interface.h"
#include "modules/testing/chain_support.h"

namespace filtertest {
namespace {

// Each byte becomes one UTF-16 unit, which keeps the text right for ASCII paths only.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }
// sox's own decode to signed 16-bit samples is the reference the tests compare against. `input`
// carries the sox options that describe a headerless file and stays empty for files that describe
// themselves.
std::vector<BYTE> Decoded(const std::string& path, const std::string& input = "") {
  return chain_test::SoxSamples(path, "signed", 16, input);
}
std::vector<BYTE> FileBytes(const std::string& path) {
  const std::string text = vs::testing::ReadFile(path);
  return std::vector<BYTE>(text.begin(), text.end());
}
// One 16-bit sample out of interleaved frames, at byte (frame * channels + channel) * 2: frame 3,
// channel 1 of 6 lies at byte 38. There is no bounds check, so callers keep `frame` below the size
// divided by the frame size.
int16_t At(const std::vector<BYTE>& bytes, size_t frame, size_t channels, size_t channel) {
  int16_t v;
  std::memcpy(&v, bytes.data() + (frame * channels + channel) * 2, 2);
  return v;
}

// A RAW writer's settings container naming a layout of signed little-endian samples; counted.
IStreamObject* RawLayout(wave_test::Streams& streams, DWORD rate, WORD channels) {
  // Null when the class cannot be created, so a caller checks or uses it at once and releases it
  // when done.
  IStreamObject* container = streams.Create<IStreamObject>("VNRAWWC ");
  if (!container) return nullptr;
  IStreamAttributes* attributes = wave_test::Query<IStreamAttributes>(container, "VNATTR  ");
  WaveFormat layout;
  layout.SetPcm(rate, 16, channels);
  attributes->SetAttribute("RAW_Format", 3, layout.Bytes(), 18);
  // The file sox writes has no header, so the header size is 0 and the samples begin at the first
  // byte.
  DWORD zero = 0, one = 1;
  attributes->SetAttribute("RAW_HeaderSize", 1, &zero, 4);
  attributes->SetAttribute("RAW_DataType", 1, &one, 4);
  attributes->SetAttribute("RAW_OrderType", 1, &zero, 4);
  // The query took its own reference; giving it back leaves the caller with the one on the
  // container.
  attributes->Release();
  return container;
}

// A renderer that holds its second sample until a flush comes, so that a seek finds the source
// running in the middle of its data.
class GatedRenderer final : public CBaseRenderer {
 public:
  explicit GatedRenderer(HRESULT* hr) : CBaseRenderer(CLSID_CaptureRenderer, "gated renderer", nullptr, hr) {}
  HRESULT CheckMediaType(const CMediaType* mt) override {
    return mt->majortype == MEDIATYPE_Audio && mt->formattype == FORMAT_WaveFormatEx ? S_OK : E_FAIL;
  }
  // Without a clock the renderer takes samples as they arrive and does not wait for their time
  // stamps.
  HRESULT OnStartStreaming() override { return SetSyncSource(nullptr); }
  // Runs on the source's streaming thread. The data is copied before any wait, so the held sample
  // is already part of `bytes` when WaitForHeld returns.
  HRESULT DoRenderSample(IMediaSample* sample) override {
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    std::unique_lock guard(lock);
    bytes.insert(bytes.end(), data, data + sample->GetActualDataLength());
    ++samples;
    changed.notify_all();
    // The wait gives the lock up, so BeginFlush can take it to set `released`. The count passes 2
    // once and is not reset, so samples after the flush run through without stopping.
    if (samples == 2) changed.wait(guard, [&] { return released; });
    return S_OK;
  }
  // The streaming thread may be parked in DoRenderSample, and a flush cannot finish around a
  // receive that does not return. It is therefore let go first, and the base's flush follows.
  HRESULT BeginFlush() override {
    {
      std::lock_guard guard(lock);
      released = true;
    }
    changed.notify_all();
    return CBaseRenderer::BeginFlush();
  }
  // False when two samples have not come within ten seconds, so a source that delivers nothing
  // fails the test and does not hang it.
  bool WaitForHeld() {
    std::unique_lock guard(lock);
    return changed.wait_for(guard, std::chrono::seconds(10), [&] { return samples >= 2; });
  }

  std::mutex lock;
  std::condition_variable changed;
  std::vector<BYTE> bytes;
  int samples = 0;
  bool released = false;
};

// Holds one source filter through three of its interfaces, plus the graph it currently runs in.
// Members are destroyed in reverse order, so the interface pointers declared after the libraries
// are released while the libraries still stand.
class WrapperSourceTest : public FilterTest {
 protected:
  void SetUp() override {
    FilterTest::SetUp();
    ASSERT_NE(streams.manager, nullptr);
    NewSource();
  }
  void TearDown() override {
    graph.reset();
    source = nullptr;
    control = nullptr;
    FilterTest::TearDown();
  }
  // A fresh filter, so that the reader class, channel settings and loaded file of an earlier case
  // do not carry over. All three pointers move to the new object together.
  void NewSource() {
    source = sourceLib.Create(CLSID_WrapperSource);
    ASSERT_TRUE(source);
    ASSERT_EQ(source.As(&file), S_OK);
    ASSERT_EQ(source.As(&control), S_OK);
  }
  HRESULT Load(const std::string& path) { return file->Load(Wide(path).c_str(), nullptr); }
  // The source into the tracks writer, run to the end: what the writer stored.
  std::vector<BYTE> WriteThrough(WAVEFORMATEX* format = nullptr) {
    ComPtr<IBaseFilter> writerFilter = writerLib.Create(CLSID_TracksWriter);
    ComPtr<ITracksWriter> writer;
    EXPECT_EQ(writerFilter.As(&writer), S_OK);
    graph = std::make_unique<Graph>();
    EXPECT_EQ(graph->Chain({source.Get(), writerFilter.Get()}), S_OK);
    EXPECT_EQ(graph->RunToEnd(), EC_COMPLETE);
    // Format and file name are asked while the writer is still connected; the graph is let go
    // before the file is read back.
    if (format) writer->GetFormat(format);
    char name[MAX_PATH + 1] = {};
    EXPECT_GT(writer->GetDataFileName(name, sizeof name), 0);
    graph.reset();
    return FileBytes(name);
  }
  // Connects without running: the buffer size is settled when the pins connect, so the allocator
  // of the renderer's input pin already holds what the source negotiated.
  ALLOCATOR_PROPERTIES ConnectedBuffers(IBaseFilter* renderer) {
    graph = std::make_unique<Graph>();
    EXPECT_EQ(graph->Chain({source.Get(), renderer}), S_OK);
    ComPtr<IMemInputPin> in;
    EXPECT_EQ(PinOf(renderer, PINDIR_INPUT).As(&in), S_OK);
    ComPtr<IMemAllocator> allocator;
    EXPECT_EQ(in->GetAllocator(allocator.ReleaseAndGetAddressOf()), S_OK);
    ALLOCATOR_PROPERTIES props{};
    allocator->GetProperties(&props);
    graph.reset();
    return props;
  }

  wave_test::Streams streams;
  FilterLibrary sourceLib{"VsSourceFilter"};
  FilterLibrary writerLib{"VsTrackWriter"};
  ComPtr<IBaseFilter> source;
  ComPtr<IFileSourceFilter> file;
  ComPtr<IWrapperSource> control;
  std::unique_ptr<Graph> graph;
};

// The same sound passes through four containers and must come out byte for byte as sox decodes it.
// The vector comparison covers the length too, so lost or added frames at the end also fail.
TEST_F(WrapperSourceTest, ReadsEachFileTypeBitExactIntoTheTracksWriter) {
  const std::string wav = Tone("in.wav", 2, 0.9, 16, "sine 440 sine 660 vol 0.7");
  struct Case {
    const char* name;
    const char* reader;  // blank: chosen by the extension
  };
  const Case cases[] = {{"in.wav", "        "}, {"in.aif", "        "}, {"in.au", "        "}, {"in.raw", "VNRAWR  "}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = vs::testing::TestPath(c.name);
    if (path != wav) {
      ASSERT_EQ(chain_test::Output("sox " + wav + " " + path + " && echo ok"), "ok");
    }
    NewSource();
    const StreamId reader = StreamId::FromText(c.reader);
    // The reader class has to be set before Load, which builds the chain with it. Eight blanks are
    // not a known reader, so they leave the choice to the chain.
    ASSERT_EQ(control->SetReaderClass(reader.lo, reader.hi), S_OK);
    ASSERT_EQ(Load(path), S_OK);
    if (std::string(c.name) == "in.raw") {
      IStreamObject* layout = RawLayout(streams, 44100, 2);
      // The layout goes in after Load, because the reader that takes it exists only once the chain
      // is built.
      ASSERT_EQ(control->SetRawConfig(layout), S_OK);
      layout->Release();
    }
    const std::string rawInput = std::string(c.name) == "in.raw" ? "-t raw -r 44100 -c 2 -e signed -b 16 -L" : "";
    WAVEFORMATEX format{};
    EXPECT_EQ(WriteThrough(&format), Decoded(path, rawInput));
    EXPECT_EQ(format.nChannels, 2);
    EXPECT_EQ(format.nSamplesPerSec, 44100u);
  }
}

TEST_F(WrapperSourceTest, FourChannelsAreWidenedToSixUnlessKept) {
  const std::string four = Tone("four.wav", 4, 0.3, 16, "sine 100 sine 200 sine 300 sine 400");
  const std::vector<BYTE> input = Decoded(four);
  // A frame of four 16-bit channels takes 8 bytes; widened to six channels it takes 12.
  const size_t frames = input.size() / 8;
  for (LONG keep : {0, 1}) {
    SCOPED_TRACE(keep);
    NewSource();
    // Load reads this flag when it settles the output format, so it is set first.
    ASSERT_EQ(control->SetKeepChannels(keep), S_OK);
    ASSERT_EQ(Load(four), S_OK);
    WaveFormat sourceFormat;
    ASSERT_EQ(control->GetSourceFormat(&sourceFormat), S_OK);
    EXPECT_EQ(sourceFormat.Channels(), 4);
    WAVEFORMATEX format{};
    const std::vector<BYTE> out = WriteThrough(&format);
    if (keep) {
      EXPECT_EQ(format.nChannels, 4);
      EXPECT_EQ(out, input);
      continue;
    }
    ASSERT_EQ(format.nChannels, 6);
    ASSERT_EQ(out.size(), frames * 12);
    // The source's channels take the positions its mask names; the others are silent.
    const DWORD mask = sourceFormat.FormatTag() == kWaveFormatExtensible ? sourceFormat.ChannelMask() : 0x33;
    // from[p] is the input channel expected at output position p, or -1 for silence. Mask 0x33 has
    // bits 0, 1, 4 and 5 set, which gives {0, 1, -1, -1, 2, 3}: positions 2 and 3 stay silent.
    std::vector<int> from(6, -1);
    for (int p = 0, c = 0; p < 6; ++p) {
      if (mask & (1u << p)) from[p] = c++;
    }
    for (size_t f = 0; f < frames; f += 97) {
      for (int p = 0; p < 6; ++p) {
        ASSERT_EQ(At(out, f, 6, p), from[p] < 0 ? 0 : At(input, f, 4, from[p])) << f << " " << p;
      }
    }
  }
}

// The reordering needs all three conditions at once: an AIFF reader, six channels and assignment
// mode 6. Both the stored table and the mode are in place before Load, which reads them.
TEST_F(WrapperSourceTest, SixChannelAiffFollowsTheChannelAssignment) {
  const std::string wav = Tone("six.wav", 6, 0.3, 16, "sine 100 sine 200 sine 300 sine 400 sine 500 sine 600");
  const std::string aiff = vs::testing::TestPath("six.aif");
  ASSERT_EQ(chain_test::Output("sox " + wav + " " + aiff + " && echo ok"), "ok");
  const std::vector<BYTE> input = Decoded(aiff);
  const BYTE assign[6] = {1, 0, 2, 3, 4, 5};
  ASSERT_TRUE(WriteSettingBinary("Settings", "AiffChannelAssign", assign, 6));
  ASSERT_EQ(control->SetChannelAssignMode(6), S_OK);
  ASSERT_EQ(Load(aiff), S_OK);
  const std::vector<BYTE> out = WriteThrough();
  // Overwritten as soon as the output is in hand, so that a failed assertion on the output does
  // not leave the table behind for later tests.
  WriteSettingBinary("Settings", "AiffChannelAssign", nullptr, 0);
  ASSERT_EQ(out.size(), input.size());
  const size_t frames = input.size() / 12;
  for (size_t f = 0; f < frames; f += 53) {
    // A swap of two channels is its own inverse, so the expected result is the same whichever way
    // the table is read.
    EXPECT_EQ(At(out, f, 6, 0), At(input, f, 6, 1));
    EXPECT_EQ(At(out, f, 6, 1), At(input, f, 6, 0));
    for (int c = 2; c < 6; ++c) EXPECT_EQ(At(out, f, 6, c), At(input, f, 6, c));
  }
}

TEST_F(WrapperSourceTest, BuffersHoldWholeFrames) {
  struct Case {
    int channels;
    const char* wave;
    LONG bytes;
  };
  // Six 16-bit channels make frames of 12 bytes: 1365 of them fit in 16384, which gives 16380.
  // Stereo frames of 4 bytes divide 16384 evenly.
  const Case cases[] = {{6, "sine 100 sine 200 sine 300 sine 400 sine 500 sine 600", 16380}, {2, "sine 300", 16384}};
  for (const Case& c : cases) {
    NewSource();
    ASSERT_EQ(Load(Tone("b" + std::to_string(c.channels) + ".wav", c.channels, 0.2, 16, c.wave)), S_OK);
    Held<CaptureRenderer> capture;
    const ALLOCATOR_PROPERTIES props = ConnectedBuffers(capture.Filter());
    EXPECT_EQ(props.cbBuffer, c.bytes) << c.channels;
    EXPECT_EQ(props.cBuffers, 1);
  }
}

TEST_F(WrapperSourceTest, RawInterfacesFollowTheReader) {
  const std::string wav = Tone("plain.wav", 2, 0.2);
  ASSERT_EQ(Load(wav), S_OK);
  ComPtr<IWrapperRawFormat> raw;
  // The chain chose a WAV reader here, and the filter offers the RAW and project interfaces only
  // for their own readers.
  EXPECT_EQ(source.As(&raw), E_NOINTERFACE);
  ComPtr<IWrapperProjectFile> project;
  EXPECT_EQ(source.As(&project), E_NOINTERFACE);
  DWORD low = 0, high = 0;
  ASSERT_EQ(control->GetReaderClass(&low, &high), S_OK);
  EXPECT_EQ(StreamId(low, high), StreamId("VNWAVR  "));

  const std::string path = vs::testing::TestPath("layout.raw");
  ASSERT_EQ(chain_test::Output("sox " + wav + " -t raw " + path + " && echo ok"), "ok");
  NewSource();
  const StreamId reader("VNRAWR  ");
  control->SetReaderClass(reader.lo, reader.hi);
  ASSERT_EQ(Load(path), S_OK);
  ASSERT_EQ(source.As(&raw), S_OK);
  // A chain is loaded by now, so the call gets past that check and is refused for its null result
  // pointer, before a dialog could open.
  EXPECT_EQ(raw->ApplyRawFormat(0, 0, nullptr), E_INVALIDARG);
  // A RAW writer's container with another layout: the offered type follows it.
  IStreamObject* container = RawLayout(streams, 22050, 1);
  ASSERT_NE(container, nullptr);
  ComPtr<IWrapperStream> stream;
  ASSERT_EQ(source.As(&stream), S_OK);
  EXPECT_EQ(control->SetRawConfig(container), S_OK);
  container->Release();
  // Zeroed because GetMediaType frees whatever format block the structure holds before it copies
  // into it.
  AM_MEDIA_TYPE mt{};
  ASSERT_EQ(stream->GetMediaType(&mt), S_OK);
  const WaveFormat offered = WaveFormat::FromBytes(mt.pbFormat, mt.cbFormat);
  EXPECT_EQ(offered.SamplesPerSec(), 22050u);
  EXPECT_EQ(offered.Channels(), 1);
  FreeMediaType(mt);
}

TEST_F(WrapperSourceTest, ASeekWhileRunningRestartsFromTheStartOfTheData) {
  const std::string wav = Tone("seek.wav", 2, 1.0, 16, "sine 440 sine 660 vol 0.6");
  const std::vector<BYTE> whole = Decoded(wav);
  ASSERT_EQ(Load(wav), S_OK);
  Held<GatedRenderer> gate;
  graph = std::make_unique<Graph>();
  ASSERT_EQ(graph->Chain({source.Get(), gate.Filter()}), S_OK);
  ASSERT_TRUE(SUCCEEDED(graph->control->Run()));
  // One second of 16-bit stereo at 44100 Hz is 176400 bytes, nearly eleven buffers, so at the
  // second one the source is still in the middle of its data.
  ASSERT_TRUE(gate->WaitForHeld());
  LONGLONG start = 0;
  // The seek flushes the graph, and that flush is what releases the held sample.
  ASSERT_TRUE(SUCCEEDED(graph->seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr,
                                                     AM_SEEKING_NoPositioning)));
  LONG code = 0;
  ASSERT_EQ(graph->events->WaitForCompletion(20000, &code), S_OK);
  EXPECT_EQ(code, EC_COMPLETE);
  graph->control->Stop();
  graph.reset();
  // What came before the seek, then the whole of the data again.
  std::lock_guard guard(gate->lock);
  ASSERT_GT(gate->bytes.size(), whole.size());
  EXPECT_TRUE(std::equal(whole.begin(), whole.end(), gate->bytes.end() - static_cast<ptrdiff_t>(whole.size())));
  // The two buffers delivered before the seek hold 16384 bytes each and must be the start of the
  // same data.
  EXPECT_TRUE(std::equal(gate->bytes.begin(), gate->bytes.begin() + 2 * 16384, whole.begin()));
}

TEST_F(WrapperSourceTest, NamesAndBadFiles) {
  // A non-null start value shows that GetCurFile itself writes the null when no file is loaded.
  LPWSTR name = reinterpret_cast<LPWSTR>(1);
  EXPECT_EQ(file->GetCurFile(&name, nullptr), S_OK);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(file->Load(nullptr, nullptr), E_POINTER);
  const std::string folder = vs::testing::TestPath("");
  auto named = [&](size_t length) { return std::string(length, 'n'); };
  // 259 letters and the terminator make 260 bytes, so the length is accepted and the call fails
  // for another reason. 260 letters fail on the terminator, 261 already on the length of the wide
  // name.
  EXPECT_NE(file->Load(Wide(named(259)).c_str(), nullptr), E_INVALIDARG);
  EXPECT_EQ(file->Load(Wide(named(260)).c_str(), nullptr), E_INVALIDARG);
  EXPECT_EQ(file->Load(Wide(named(261)).c_str(), nullptr), E_INVALIDARG);
  // No audio: the reader's refusal.
  const std::string text = vs::testing::TestPath("text.wav");
  vs::testing::WriteFile(text, "this is no sound file at all, only words");
  NewSource();
  EXPECT_LT(Load(text), 0);
  // A WAV cut short ends where its data end.
  const std::string whole = Tone("whole.wav", 2, 0.5);
  std::vector<BYTE> bytes = FileBytes(whole);
  // An odd number is cut off, so the file ends inside a frame while its header still announces the
  // full length.
  bytes.resize(bytes.size() - 10001);
  const std::string cut = vs::testing::TestPath("cut.wav");
  vs::testing::WriteFile(cut, std::string(bytes.begin(), bytes.end()));
  NewSource();
  ASSERT_EQ(Load(cut), S_OK);
  const std::vector<BYTE> out = WriteThrough();
  const std::vector<BYTE> expected = Decoded(whole);
  // 44 bytes of header come off and the rest is rounded down to whole 4-byte frames. With 88200
  // bytes of data, 78199 remain after the cut and 78196 are expected.
  ASSERT_EQ(out.size(), (bytes.size() - 44) / 4 * 4);
  EXPECT_TRUE(std::equal(out.begin(), out.end(), expected.begin()));
}

}  // namespace
}  // namespace filtertest
