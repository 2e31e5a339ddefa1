// The DV multiplexer in graphs: push sources deliver ffmpeg-made DV frames and PCM into the filter,
// and the files it writes are walked chunk by chunk and read back with ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "com/task_memory.h"
#include "dshow/format_blocks.h"
#include "filters/common/tests/graph_test_support.h"
#include "filters/dvmux/dv_mux_filter.h"
#include "filters/dvmux/tests/avi_chunks.h"
#include "filters/media_common/tests/media_test_support.h"
#include "filters/media_common/tests/test_push_source.h"
#include "kernel/errors.h"

namespace {

using filtertest::Graph;
using mediatest::PushSample;
using mediatest::TestPushSource;
using vs::com::ComPtr;

// One DV system: the ffmpeg settings that produce it, and the frame duration (100 ns units) and
// fixed frame size used to cut the raw stream into samples.
struct Standard {
  const char* name;
  int width, height;
  const char* rate;
  const char* pixels;
  REFERENCE_TIME frameTime;
  size_t frameBytes;
};
// 10000000 * 1001 / 30000 is 333666.67, rounded up to 333667.
constexpr Standard kNtsc{"ntsc", 720, 480, "30000/1001", "yuv411p", 333667, 120000};
constexpr Standard kPal{"pal", 720, 576, "25", "yuv420p", 400000, 144000};

// Widens byte by byte, which is right for ASCII text; a multi-byte UTF-8 character would become
// several wrong units.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Holds one mux in one graph. A test calls AddVideo and AddAudio to queue and connect sources,
// Output to name the file, then Run; tests with several cases call TearDown and SetUp between them
// to start with a fresh filter.
class DvMuxTest : public filtertest::FilterTest {
 protected:
  // The mux joins the graph here because AddVideo and AddAudio connect straight to its pins.
  void SetUp() override {
    FilterTest::SetUp();
    HRESULT hr = S_OK;
    mux = new DvMuxFilter(nullptr, &hr);
    ASSERT_EQ(hr, S_OK);
    graph = std::make_unique<Graph>();
    ASSERT_EQ(graph->Add(mux.Get(), u"mux"), S_OK);
  }
  // The graph goes first, so it drops its filters before the fixture's own references to them are
  // released; the base class finishes last.
  void TearDown() override {
    graph.reset();
    video = audio = nullptr;
    mux = nullptr;
    FilterTest::TearDown();
  }
  // DV frames of `seconds` made by ffmpeg, queued in a video source.
  void AddVideo(const Standard& s, double seconds, size_t repeat = 1) {
    const std::string dv = mediatest::Ffmpeg(std::string(s.name) + ".dv",
                                             "-f lavfi -i testsrc=size=" + std::to_string(s.width) + "x" +
                                                 std::to_string(s.height) + ":rate=" + s.rate + " -t " +
                                                 std::to_string(seconds) + " -pix_fmt " + s.pixels + " -c:v dvvideo -f dv");
    ASSERT_FALSE(dv.empty());
    video = TestPushSource::Create(mediatest::VideoInfoType(MEDIASUBTYPE_dvsd, s.width, s.height, s.frameTime));
    const std::vector<BYTE> bytes = mediatest::ReadBytes(dv);
    video->AddFrames(bytes, s.frameBytes, s.frameTime);
    // Whole frames in one pass, for example 25 for one second of PAL.
    frames = bytes.size() / s.frameBytes;
    // The repeat period is the length of one pass, 25 * 400000 = one second for PAL, so `frames`
    // may be multiplied by `repeat` just after this call.
    video->SetRepeat(repeat, static_cast<REFERENCE_TIME>(frames) * s.frameTime);
    frames *= repeat;
    ASSERT_EQ(graph->Add(video->Filter(), u"video"), S_OK);
    ASSERT_EQ(graph->graph->ConnectDirect(video->Pin(), &mux->VideoPin(), nullptr), S_OK);
  }
  // 48 kHz 16-bit stereo silence-free PCM of `seconds`, in 100 ms samples.
  void AddAudio(double seconds, size_t repeat = 1) {
    const std::string raw = mediatest::Ffmpeg("pcm.raw", "-f lavfi -i sine=frequency=440:sample_rate=48000 -ac 2 -t " +
                                                             std::to_string(seconds) + " -f s16le -c:a pcm_s16le");
    ASSERT_FALSE(raw.empty());
    audio = TestPushSource::Create(mediatest::PcmType(48000, 2, 16));
    const std::vector<BYTE> bytes = mediatest::ReadBytes(raw);
    audio->AddFrames(bytes, 19200, UNITS / 10);
    // Dividing first counts whole 100 ms pieces: 192000 bytes are 10 pieces of 4800 blocks, 48000
    // in all. A block is 4 bytes, one 16-bit value for each of two channels.
    audioBlocks = bytes.size() / 19200 * 4800 * repeat;
    audio->SetRepeat(repeat, static_cast<REFERENCE_TIME>(bytes.size() / 19200) * (UNITS / 10));
    ASSERT_EQ(graph->Add(audio->Filter(), u"audio"), S_OK);
    ASSERT_EQ(graph->graph->ConnectDirect(audio->Pin(), &mux->AudioPin(), nullptr), S_OK);
  }
  // Gives the mux its file name, so it has to be called before Run; the returned path is for
  // reading the file back.
  std::string Output(const char* name) {
    const std::string path = vs::testing::TestPath(name);
    EXPECT_EQ(mux->SetFileName(Wide(path).c_str(), nullptr), S_OK);
    return path;
  }
  // Runs to the end: the completion code and its first parameter.
  LONG Run(LONG_PTR* parameter = nullptr, DWORD timeoutMs = 60000) {
    // The filter's own completion event, with its parameter.
    graph->events->CancelDefaultHandling(EC_COMPLETE);
    EXPECT_EQ(graph->control->Run(), S_OK);
    LONG code = 0;
    // The wait yields the event code but not its parameters, so FindEvent looks the event up
    // afterwards. On a timeout the code stays 0.
    EXPECT_EQ(graph->events->WaitForCompletion(timeoutMs, &code), S_OK);
    graph->control->Stop();
    LONG_PTR p = 0;
    graph->FindEvent(code, &p);
    if (parameter) *parameter = p;
    return code;
  }
  // Keeps the video and audio data chunks in file order and drops headers and indexes, so that the
  // interleave can be compared by position.
  std::vector<std::string> DataIds(const std::vector<dvtest::Chunk>& chunks) {
    std::vector<std::string> ids;
    for (const dvtest::Chunk& c : chunks) {
      if (c.id == "00db" || c.id == "01wb") ids.push_back(c.id);
    }
    return ids;
  }

  ComPtr<DvMuxFilter> mux;
  std::unique_ptr<Graph> graph;
  ComPtr<TestPushSource> video, audio;
  // Totals over all repeats, as the finished file should hold them; audioBlocks counts 4-byte
  // stereo blocks.
  size_t frames = 0;
  size_t audioBlocks = 0;
};

// Checks that a frame is followed by the audio that falls due with it, and that the headers agree
// with the data.
TEST_F(DvMuxTest, InterleavesFramesWithTheAudioDue) {
  struct Case {
    Standard standard;
    std::vector<uint32_t> blocks;  // of the first ten audio chunks
  };
  // An NTSC frame lasts 48000 * 1001 / 30000 = 1601.6 audio blocks. The running total is rounded
  // down: 1601, 3203, 4804, 6406, 8008, which gives steps of 1601, 1602, 1601, 1602, 1602 and
  // repeats every five frames. PAL divides evenly, 48000 / 25 = 1920.
  const Case cases[] = {
      {kNtsc, {1601, 1602, 1601, 1602, 1602, 1601, 1602, 1601, 1602, 1602}},
      {kPal, std::vector<uint32_t>(10, 1920)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.standard.name);
    // The fixture has already set up once, so each case tears down first; the calls stay paired
    // with the final TearDown.
    TearDown();
    SetUp();
    AddVideo(c.standard, 1);
    AddAudio(1);
    const std::string out = Output((std::string(c.standard.name) + ".avi").c_str());
    LONG_PTR parameter = -1;
    ASSERT_EQ(Run(&parameter), EC_COMPLETE);
    EXPECT_EQ(parameter, 0);
    const std::string file = vs::testing::ReadFile(out);
    const auto chunks = dvtest::Chunks(file);
    const auto ids = DataIds(chunks);
    // Must stop the test here, since the loop below indexes the first 20 entries.
    ASSERT_GE(ids.size(), 20u);
    for (size_t i = 0; i < 20; ++i) EXPECT_EQ(ids[i], i % 2 ? "01wb" : "00db") << i;
    std::vector<uint32_t> blocks;
    for (const dvtest::Chunk& ch : chunks) {
      // Chunk sizes are in bytes; 4 bytes make one stereo block.
      if (ch.id == "01wb" && blocks.size() < 10) blocks.push_back(ch.size / 4);
    }
    EXPECT_EQ(blocks, c.blocks);
    // The handler is the subtype's, the frame total agrees everywhere.
    const dvtest::Chunk* strh = dvtest::Find(chunks, "strh");
    // The 8 bytes skipped are the chunk's id and size. The stream header then starts with its
    // type, "vids", and its handler, "dvsd".
    EXPECT_EQ(file.substr(strh->offset + 8, 8), "vidsdvsd");
    // The stream length lies 32 bytes into the header, after the start field; for video it counts
    // frames.
    EXPECT_EQ(dvtest::U32(file, strh->offset + 8 + 32), frames);
    EXPECT_EQ(dvtest::U32(file, dvtest::Find(chunks, "dmlh")->offset + 8), frames);
    EXPECT_EQ(mediatest::Probe(out, "stream=codec_name"), "dvvideo\npcm_s16le");
    EXPECT_EQ(mediatest::DecodeErrors(out), "");
    const std::string duration = mediatest::Probe(out, "format=duration");
    // The tolerance is needed because NTSC frames do not fill a second exactly: 30 of them last
    // 1.001 s.
    EXPECT_NEAR(std::stod(duration), 1.0, 0.05) << duration;
  }
}

// The run ends when both streams have ended, without waiting out the idle passes.
TEST_F(DvMuxTest, AudioBeyondTheLastFrameIsWrittenAndTheRunEndsWithTheStreams) {
  // Ten PAL frames against one second of audio leave 0.6 s of sound with no frame to go with it.
  AddVideo(kPal, 0.4);
  AddAudio(1);
  const std::string out = Output("tail.avi");
  const auto start = std::chrono::steady_clock::now();
  LONG_PTR parameter = -1;
  ASSERT_EQ(Run(&parameter), EC_COMPLETE);
  EXPECT_EQ(parameter, 0);
  // Wall-clock bound on the whole run, setup of the graph excluded.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(600));
  const std::string file = vs::testing::ReadFile(out);
  const auto chunks = dvtest::Chunks(file);
  uint64_t bytes = 0;
  for (const dvtest::Chunk& c : chunks) {
    if (c.id == "01wb") bytes += c.size;
  }
  EXPECT_EQ(bytes / 4, audioBlocks);
  // The video stream has a "strh" chunk as well, so the audio one is picked by the type at the
  // start of its data.
  const dvtest::Chunk* audioHeader = nullptr;
  for (const dvtest::Chunk& c : chunks) {
    if (c.id == "strh" && file.substr(c.offset + 8, 4) == "auds") audioHeader = &c;
  }
  ASSERT_NE(audioHeader, nullptr);
  // For PCM the stream length counts blocks, so it must equal the data bytes divided by 4.
  EXPECT_EQ(dvtest::U32(file, audioHeader->offset + 8 + 32), audioBlocks);
  EXPECT_EQ(mediatest::DecodeErrors(out), "");
}

// A source that goes silent without ending must not hang the run: it ends as an abort, and the
// file is still completed and decodes.
TEST_F(DvMuxTest, AStalledInputEndsTheRunWithWhatWasWritten) {
  AddVideo(kPal, 0.4);
  // The video source delivers its 0.4 s and then never signals the end, while two seconds of audio
  // keep the other input supplied.
  video->SetEndOfStream(false);
  AddAudio(2);
  const std::string out = Output("stalled.avi");
  LONG_PTR parameter = 0;
  ASSERT_EQ(Run(&parameter), EC_ERRORABORT);
  EXPECT_EQ(parameter, E_ABORT);
  EXPECT_EQ(mediatest::Probe(out, "stream=codec_name"), "dvvideo\npcm_s16le");
  EXPECT_EQ(mediatest::DecodeErrors(out), "");
}

// Stopping early is reported as a user abort, and the partial file must still be playable.
TEST_F(DvMuxTest, StopInTheMiddleFinishesTheFile) {
  AddVideo(kPal, 1, 30);
  AddAudio(1, 30);
  const std::string out = Output("stopped.avi");
  ASSERT_EQ(graph->control->Run(), S_OK);
  // Waits until data has really flowed; 40 is far below the 750 frames queued, so the stop falls
  // in mid-stream.
  ASSERT_TRUE(video->WaitDelivered(40, 20000));
  EXPECT_EQ(graph->control->Stop(), S_OK);
  LONG_PTR parameter = 0;
  EXPECT_TRUE(graph->FindEvent(EC_USERABORT, &parameter));
  EXPECT_EQ(parameter, E_ABORT);
  const auto chunks = dvtest::Chunks(vs::testing::ReadFile(out));
  EXPECT_GT(dvtest::Count(chunks, "00db"), 0);
  // Fewer frames than were queued shows that the stop cut the run short.
  EXPECT_LT(static_cast<size_t>(dvtest::Count(chunks, "00db")), frames);
  EXPECT_EQ(mediatest::DecodeErrors(out), "");
}

TEST_F(DvMuxTest, RunsAgainAfterAStop) {
  // The sources deliver while the graph pauses, before the filter runs: nothing may be refused then.
  AddVideo(kPal, 1);
  AddAudio(1);
  const std::string out = Output("again.avi");
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    ASSERT_EQ(Run(), EC_COMPLETE);
    // The count equals one run's frames both times, so the second run replaces the first file's
    // content and does not append to it.
    EXPECT_EQ(static_cast<size_t>(dvtest::Count(dvtest::Chunks(vs::testing::ReadFile(out)), "00db")), frames);
  }
}

// Covers a plain AVI, one split into several RIFF lists, and one cut off at a size limit. The
// small limits bring both effects about with a single second of video.
TEST_F(DvMuxTest, OpenDmlOffAndRiffListsAndTheSizeLimit) {
  struct Case {
    const char* name;
    bool openDml;
    DvMuxWorker::Limits limits;
    LONG_PTR parameter;
    int avix;
  };
  // One second is about 3.8 MB, so lists of 1000000 bytes give the first RIFF and three "AVIX"
  // ones. When the size limit ends the file, the run still completes but its parameter is 1.
  const Case cases[] = {
      {"plain", false, {}, 0, 0},
      {"split", true, {1000000, 2146435748}, 0, 3},
      {"limited", false, {1069158304, 1000000}, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ComPtr<IDvMuxOptions> options;
    ASSERT_EQ(mux.As(&options), S_OK);
    // Options and limits belong to this filter instance, so they are set again after each SetUp
    // and before the run.
    ASSERT_EQ(options->SetOpenDml(c.openDml), S_OK);
    mux->Worker().SetLimits(c.limits);
    AddVideo(kNtsc, 1);
    AddAudio(1);
    const std::string out = Output((std::string(c.name) + ".avi").c_str());
    LONG_PTR parameter = -1;
    ASSERT_EQ(Run(&parameter), EC_COMPLETE);
    EXPECT_EQ(parameter, c.parameter);
    const auto chunks = dvtest::Chunks(vs::testing::ReadFile(out));
    EXPECT_EQ(dvtest::Count(chunks, "RIFF", "AVIX"), c.avix);
    EXPECT_EQ(dvtest::Count(chunks, "idx1"), 1);
    // With OpenDML on, each of the two streams has its own "indx"; the old-style "idx1" is there
    // once in either mode.
    EXPECT_EQ(dvtest::Count(chunks, "indx"), c.openDml ? 2 : 0);
    EXPECT_EQ(dvtest::Count(chunks, "LIST", "odml"), c.openDml ? 1 : 0);
    const size_t written = static_cast<size_t>(dvtest::Count(chunks, "00db"));
    // A limited file has no fixed frame count, so for it just the upper bound on the next line
    // applies; the other cases must hold all frames.
    EXPECT_EQ(written, c.parameter ? written : frames);
    EXPECT_LT(written, frames + 1);
    // -count_frames decodes the stream to count it, which checks the chunk walk independently of
    // the header totals.
    EXPECT_EQ(mediatest::Probe(out, "stream=nb_read_frames", "-count_frames -select_streams v"), std::to_string(written));
    EXPECT_EQ(mediatest::DecodeErrors(out), "");
  }
}

TEST_F(DvMuxTest, RefusesWhatItCannotWrite) {
  // Types.
  CMediaType adpcm = mediatest::PcmType(48000, 2, 16);
  // Only the tag changes, so the refusal below comes from the tag and not from the rate, channels
  // or bits.
  reinterpret_cast<WAVEFORMATEX*>(adpcm.Format())->wFormatTag = 2;
  EXPECT_EQ(mux->AudioPin().CheckMediaType(&adpcm), E_INVALIDARG);
  CMediaType pcm = mediatest::PcmType(48000, 2, 16);
  EXPECT_EQ(mux->AudioPin().CheckMediaType(&pcm), S_OK);
  // A frame duration of 0 is refused even though the subtype is fine.
  CMediaType noTime = mediatest::VideoInfoType(MEDIASUBTYPE_dvsd, 720, 480, 0);
  EXPECT_EQ(mux->VideoPin().CheckMediaType(&noTime), VFW_E_TYPE_NOT_ACCEPTED);
  CMediaType mpeg = mediatest::VideoInfoType(MEDIASUBTYPE_MPEG2_VIDEO, 720, 480, 333667);
  EXPECT_EQ(mux->VideoPin().CheckMediaType(&mpeg), VFW_E_TYPE_NOT_ACCEPTED);
  for (const GUID& dv : {MEDIASUBTYPE_dvsd, MEDIASUBTYPE_dvhd, MEDIASUBTYPE_dvsl, MEDIASUBTYPE_dv25, MEDIASUBTYPE_dv50}) {
    CMediaType ok = mediatest::VideoInfoType(dv, 720, 480, 333667);
    EXPECT_EQ(mux->VideoPin().CheckMediaType(&ok), S_OK);
  }
  // Neither pin is connected here and the graph has not run, so an end of stream is answered with
  // S_FALSE.
  EXPECT_EQ(mux->VideoPin().EndOfStream(), S_FALSE);
  EXPECT_EQ(mux->AudioPin().EndOfStream(), S_FALSE);

  // Names.
  LPWSTR name = reinterpret_cast<LPWSTR>(1);
  EXPECT_EQ(mux->GetCurFile(&name, nullptr), S_OK);
  EXPECT_EQ(name, nullptr);
  EXPECT_EQ(mux->SetFileName(nullptr, nullptr), E_POINTER);
  // 261 characters fail on length; 260 pass that check and are refused as a name instead.
  EXPECT_EQ(mux->SetFileName(Wide(std::string(261, 'a')).c_str(), nullptr), HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE));
  EXPECT_EQ(mux->SetFileName(Wide(std::string(260, 'a')).c_str(), nullptr), HRESULT_FROM_WIN32(ERROR_INVALID_NAME));
  EXPECT_EQ(mux->SetFileName(u"out.avi", nullptr), S_OK);
  AM_MEDIA_TYPE type;
  ASSERT_EQ(mux->GetCurFile(&name, &type), S_OK);
  EXPECT_EQ(std::u16string(name), u"out.avi");
  EXPECT_EQ(type.majortype, GUID_NULL);
  // The returned name is a task-memory copy that the caller must free.
  CoTaskMemFree(name);

  // One pass-through answers every seeking request.
  ComPtr<IMediaSeeking> first, second;
  ASSERT_EQ(mux.As(&first), S_OK);
  ASSERT_EQ(mux.As(&second), S_OK);
  EXPECT_EQ(first.Get(), second.Get());
}

// Starting succeeds even with an unusable path, as Run expects S_OK from the graph; the failure
// then arrives as EC_ERRORABORT with the HRESULT as its parameter.
TEST_F(DvMuxTest, RunFailuresArriveAsEvents) {
  struct Case {
    const char* name;
    std::string path;
    HRESULT code;
  };
  const Case cases[] = {
      {"no path", "", E_INVALIDARG},
      {"missing folder", vs::testing::TestPath("missing/x.avi"), HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    AddVideo(kPal, 0.2);
    // The empty path stands for never calling SetFileName at all.
    if (!c.path.empty()) ASSERT_EQ(mux->SetFileName(Wide(c.path).c_str(), nullptr), S_OK);
    LONG_PTR parameter = 0;
    ASSERT_EQ(Run(&parameter), EC_ERRORABORT);
    EXPECT_EQ(parameter, c.code);
  }
  // The failed run must not have created the folder.
  EXPECT_FALSE(std::filesystem::exists(vs::testing::TestPath("missing")));
}

}  // namespace
