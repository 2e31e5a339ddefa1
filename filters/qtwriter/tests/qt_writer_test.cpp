// The QuickTime writer in graphs: push sources deliver ffmpeg-made RGB frames and PCM into the
// filter, and the movies it writes are read back with ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "com/memory_stream.h"
#include "dshow/format_blocks.h"
#include "filters/common/tests/graph_test_support.h"
#include "filters/media_common/tests/media_test_support.h"
#include "filters/media_common/tests/test_push_source.h"
#include "com/task_memory.h"
#include "filters/qtwriter/qt_writer_description.h"
#include "filters/qtwriter/qt_writer_filter.h"
#include "kernel/errors.h"
#include "kernel/time.h"

namespace {

using filtertest::Graph;
using mediatest::TestPushSource;
using vs::com::ComPtr;

constexpr int kWidth = 64, kHeight = 48;

// Widens one byte at a time, which is right for ASCII only; a path with other UTF-8 characters
// would turn into another name.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Reads up to the first character that is no digit, so a number followed by a comma or a newline
// is fine. Empty text gives 0.
int64_t Number(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

// Gives a test a new writer that is already in a graph but not connected. AddVideo and AddAudio
// decide which tracks the movie gets, Output names the file, and Run plays the graph to its end
// and stops it. Settings are changed after the Add calls, because the first PCM type the audio pin
// accepts sets the sound values.
class QtWriterTest : public filtertest::FilterTest {
 protected:
  void SetUp() override {
    FilterTest::SetUp();
    HRESULT hr = S_OK;
    writer = new QtWriterFilter(nullptr, &hr);
    ASSERT_EQ(hr, S_OK);
    graph = std::make_unique<Graph>();
    ASSERT_EQ(graph->Add(writer.Get(), u"writer"), S_OK);
  }
  void TearDown() override {
    // The graph goes first, while the filters it joins are still held here. Some tests call
    // TearDown and SetUp themselves, so everything SetUp makes has to be dropped here.
    graph.reset();
    video = audio = nullptr;
    writer = nullptr;
    FilterTest::TearDown();
  }
  // `frames` testsrc frames at `rate` as bottom-up BGR rows.
  void AddVideo(int frames, const char* rate, REFERENCE_TIME frameTime) {
    // ffmpeg writes rows from the top down and the RGB type counts them from the bottom up, hence
    // the vflip. The rate goes to ffmpeg and the frame time to the media type, so callers must
    // pass two values that agree, such as "25" and 400000 units of 100 ns.
    const std::string raw = mediatest::Ffmpeg("frames.bgr", "-f lavfi -i testsrc=size=64x48:rate=" + std::string(rate) +
                                                                " -frames:v " + std::to_string(frames) +
                                                                " -vf vflip -pix_fmt bgr24 -f rawvideo");
    ASSERT_FALSE(raw.empty());
    video = TestPushSource::Create(mediatest::VideoInfoType(MEDIASUBTYPE_RGB24, kWidth, kHeight, frameTime));
    // A row is 64 * 3 = 192 bytes, already a multiple of four, so ffmpeg's packed rows need no DIB
    // padding. A frame is 9216 bytes; another width could need padding here.
    video->AddFrames(mediatest::ReadBytes(raw), kWidth * kHeight * 3, frameTime);
    ASSERT_EQ(graph->Add(video->Filter(), u"video"), S_OK);
    ASSERT_EQ(graph->graph->ConnectDirect(video->Pin(), &writer->VideoPin(), nullptr), S_OK);
  }
  // 16-bit stereo 44100 Hz sine of `seconds`, in 0.1 s samples.
  void AddAudio(double seconds) {
    const std::string raw = mediatest::Ffmpeg("sound.pcm", "-f lavfi -i sine=frequency=440:sample_rate=44100 -ac 2 -t " +
                                                               std::to_string(seconds) + " -f s16le -c:a pcm_s16le");
    ASSERT_FALSE(raw.empty());
    audio = TestPushSource::Create(mediatest::PcmType(44100, 2, 16));
    const std::vector<BYTE> bytes = mediatest::ReadBytes(raw);
    // A tenth of a second is 4410 stereo frames of 4 bytes, which makes 17640 bytes.
    audio->AddFrames(bytes, 17640, UNITS / 10);
    // Counts one left and right pair as one frame, the same unit in which ffprobe gives the sound
    // track's duration_ts.
    audioFrames = bytes.size() / 4;
    ASSERT_EQ(graph->Add(audio->Filter(), u"audio"), S_OK);
    ASSERT_EQ(graph->graph->ConnectDirect(audio->Pin(), &writer->AudioPin(), nullptr), S_OK);
  }
  // Names the writer's file and returns the same path, so that the test can probe what was
  // written.
  std::string Output(const char* name) {
    const std::string path = vs::testing::TestPath(name);
    EXPECT_EQ(writer->SetFileName(Wide(path).c_str(), nullptr), S_OK);
    return path;
  }
  LONG Run(LONG_PTR* parameter = nullptr, DWORD timeoutMs = 60000) {
    // The tests look at the event itself and its parameter, so the graph manager is kept from
    // handling EC_COMPLETE on its own.
    graph->events->CancelDefaultHandling(EC_COMPLETE);
    EXPECT_EQ(graph->control->Run(), S_OK);
    LONG code = 0;
    EXPECT_EQ(graph->events->WaitForCompletion(timeoutMs, &code), S_OK);
    // Stopping here means that callers open the movie only after the graph has stopped.
    graph->control->Stop();
    LONG_PTR p = 0;
    // WaitForCompletion gives only the code, so the parameter is looked up by that code
    // afterwards. It stays 0 when no such event is found.
    graph->FindEvent(code, &p);
    if (parameter) *parameter = p;
    return code;
  }

  ComPtr<QtWriterFilter> writer;
  std::unique_ptr<Graph> graph;
  // Each stays null unless its Add helper ran, and the pin it would feed is then left unconnected.
  ComPtr<TestPushSource> video, audio;
  // The number of stereo frames the source delivers; tests expect the sound track to last exactly
  // as long.
  size_t audioFrames = 0;
};

TEST_F(QtWriterTest, DefaultSettingsWriteVideoAndSowtSoundWithExactNtscTiming) {
  // A frame of 1001/30000 s is 333666.67 units of 100 ns, so the type can carry only the rounded
  // 333667. The writer has to find the exact rate behind it.
  AddVideo(60, "30000/1001", 333667);
  AddAudio(2.0);
  const std::string movie = Output("default.mov");
  LONG_PTR parameter = -1;
  ASSERT_EQ(Run(&parameter), EC_COMPLETE);
  EXPECT_EQ(parameter, 0);
  // The 'twos' of the defaults was written as the input's own byte order.
  EXPECT_EQ(writer->GetSettings()->audioFormat, QtFourCc('s', 'o', 'w', 't'));
  // ffprobe prints a line for each stream in file order, so this also fixes that the sound track
  // comes before the video track.
  EXPECT_EQ(mediatest::Probe(movie, "stream=codec_name,codec_tag_string"), "pcm_s16le,sowt\nrpza,rpza");
  EXPECT_EQ(mediatest::Probe(movie, "stream=nb_frames", "-select_streams v"), "60");
  // 60 frames of 1001 ticks make 60060. Sixty times the rounded 333667 would be 20 units too long,
  // and that error must not reach the track.
  EXPECT_EQ(mediatest::Probe(movie, "stream=time_base,duration_ts", "-select_streams v"), "1/30000,60060");
  const int64_t soundSamples = Number(mediatest::Probe(movie, "stream=duration_ts", "-select_streams a"));
  // The sound ends within one frame of the video: 2 s of sound, 60 frames of 1001/30000 s.
  EXPECT_NEAR(static_cast<double>(soundSamples) / 44100.0, 60 * 1001 / 30000.0, 1001 / 30000.0);
  // No sample is cut off or added to make the sound match the 2.002 s of video.
  EXPECT_EQ(static_cast<size_t>(soundSamples), audioFrames);
  EXPECT_EQ(mediatest::DecodeErrors(movie), "");
}

TEST_F(QtWriterTest, EachCodecAndSoundFormatDecodesCleanly) {
  // The codec, sound format and sample size put into the writer's settings, then the codec names
  // ffprobe has to report for them.
  struct Case {
    CodecType codec;
    OSType sound;
    int16_t bits;
    const char* video;
    const char* audio;
  };
  const Case cases[] = {
      {QtFourCc('j', 'p', 'e', 'g'), QtFourCc('i', 'm', 'a', '4'), 16, "mjpeg", "adpcm_ima_qt"},
      {QtFourCc('p', 'n', 'g', ' '), QtFourCc('u', 'l', 'a', 'w'), 16, "png", "pcm_mulaw"},
      {QtFourCc('r', 'a', 'w', ' '), QtFourCc('i', 'n', '2', '4'), 24, "rawvideo", "pcm_s24be"},
      {QtFourCc('r', 'l', 'e', ' '), QtFourCc('f', 'l', '3', '2'), 32, "qtrle", "pcm_f32be"},
      {QtFourCc('m', 'p', '4', 'v'), QtFourCc('s', 'o', 'w', 't'), 16, "mpeg4", "pcm_s16le"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.video);
    // The framework makes the fixture once for the whole test, so each case replaces it by hand;
    // otherwise the writer would keep the settings and connections of the case before. The
    // framework's own TearDown cleans up after the last case.
    TearDown();
    SetUp();
    AddVideo(25, "25", 400000);
    AddAudio(1.0);
    // Both pins are connected by now. Set any earlier, the sample size could be overwritten when
    // the audio pin accepts its first PCM type.
    QtWriterSettings* settings = writer->GetSettings();
    settings->spatial.codecType = c.codec;
    settings->audioFormat = c.sound;
    settings->sampleSize = c.bits;
    const std::string movie = Output((std::string(c.video) + ".mov").c_str());
    ASSERT_EQ(Run(), EC_COMPLETE);
    EXPECT_EQ(mediatest::Probe(movie, "stream=codec_name"), std::string(c.audio) + "\n" + c.video);
    EXPECT_EQ(mediatest::Probe(movie, "stream=nb_frames", "-select_streams v"), "25");
    // 25 frames of 400000 units are exactly one second, so any rounding in the track's time scale
    // would show.
    EXPECT_EQ(mediatest::Probe(movie, "stream=duration", "-select_streams v"), "1.000000");
    EXPECT_EQ(mediatest::DecodeErrors(movie), "");
  }
}

TEST_F(QtWriterTest, AudioOnlyMovieHasNoVideoTrack) {
  AddAudio(1.5);
  const std::string movie = Output("sound.mov");
  ASSERT_EQ(Run(), EC_COMPLETE);
  EXPECT_EQ(mediatest::Probe(movie, "stream=codec_type"), "audio");
  // The sound is the only stream, so the probe needs no stream selection. 1.5 s at 44100 Hz are
  // 66150 frames.
  EXPECT_EQ(static_cast<size_t>(Number(mediatest::Probe(movie, "stream=duration_ts"))), audioFrames);
}

TEST_F(QtWriterTest, VideoOnlyMovieHasNoSoundTrack) {
  // The audio pin stays unconnected, and the run must still complete without waiting for sound.
  AddVideo(10, "25", 400000);
  const std::string movie = Output("picture.mov");
  ASSERT_EQ(Run(), EC_COMPLETE);
  EXPECT_EQ(mediatest::Probe(movie, "stream=codec_type"), "video");
}

// Holds both sources at chosen points, so that the writer meets a known number of queued sound
// entries when the first frame arrives. The order of packets in the finished file then shows
// whether it wrote sound ahead of the video.
TEST_F(QtWriterTest, AudioRunsOneFrameAheadOnlyWithTwoQueuedEntries) {
  struct Case {
    size_t queuedSound;  // sound entries delivered before the first frame
    int64_t soundFirst;  // sound samples in the file before the first frame
  };
  // At 25 frames a second one frame lasts 44100 / 25 = 1764 sound samples. Two queued entries put
  // that much sound before the first frame, one entry puts none.
  for (const Case& c : {Case{2, 1764}, Case{1, 0}}) {
    SCOPED_TRACE(c.queuedSound);
    TearDown();
    SetUp();
    AddVideo(25, "25", 400000);
    AddAudio(1.0);
    const std::string movie = Output("interleave.mov");
    // The video is held before its first frame and the sound after its first one or two samples,
    // so nothing more can arrive until Resume.
    video->StallAt(0);
    audio->StallAt(c.queuedSound);
    graph->events->CancelDefaultHandling(EC_COMPLETE);
    ASSERT_EQ(graph->control->Run(), S_OK);
    ASSERT_TRUE(audio->WaitDelivered(c.queuedSound, 10000));
    // Delivery only means that the samples were handed over; the pause gives the writer's worker
    // time to see them before any video comes.
    Sleep(200);
    video->Resume();
    // The worker has taken its first turns once the first frame is in.
    ASSERT_TRUE(video->WaitDelivered(2, 10000));
    // The sound stays held while the worker takes its first turns. Resumed earlier, more entries
    // could be queued and the one-entry case would no longer test what it says.
    Sleep(300);
    audio->Resume();
    LONG code = 0;
    ASSERT_EQ(graph->events->WaitForCompletion(60000, &code), S_OK);
    graph->control->Stop();
    ASSERT_EQ(code, EC_COMPLETE);
    // In file order: packets and their durations until the first frame; frames and sound alternate.
    const std::string packets = mediatest::Shell("ffprobe -v error -show_entries packet=codec_type,pos,duration -of csv=p=0 " +
                                                 movie + " | sort -t, -k3 -n");
    int64_t soundFirst = 0;
    int frames = 0, switches = 0;
    std::string previous;
    for (size_t at = 0; at < packets.size();) {
      // The last line may have no newline; min then ends it at the end of the text, and the next
      // start lies past the end, which stops the loop.
      const size_t end = std::min(packets.find('\n', at), packets.size());
      const std::string line = packets.substr(at, end - at);
      at = end + 1;
      const std::string type = line.substr(0, line.find(','));
      if (type == "video") ++frames;
      // The text after the first comma starts with the duration, and Number stops at the comma
      // behind it. For this PCM track the durations count samples, so the sum can be compared with
      // 1764.
      if (type == "audio" && frames == 0) soundFirst += Number(line.substr(line.find(',') + 1));
      if (!previous.empty() && type != previous) ++switches;
      previous = type;
    }
    EXPECT_EQ(soundFirst, c.soundFirst) << packets;
    EXPECT_EQ(frames, 25);
    // 25 frames and 25 pieces of sound in strict turn change type 49 times. Asking for 40 leaves
    // room at the ends but still rules out long runs of one kind.
    EXPECT_GE(switches, 40);
  }
}

TEST_F(QtWriterTest, StopInTheMiddleLeavesAPlayableMovie) {
  AddVideo(50, "25", 400000);
  AddAudio(2.0);
  // The source stops after 20 of its 50 frames, so the graph can't complete by itself and Stop
  // surely comes in the middle.
  video->StallAt(20);
  const std::string movie = Output("stopped.mov");
  graph->events->CancelDefaultHandling(EC_COMPLETE);
  ASSERT_EQ(graph->control->Run(), S_OK);
  ASSERT_TRUE(video->WaitDelivered(20, 10000));
  Sleep(300);
  ASSERT_EQ(graph->control->Stop(), S_OK);
  LONG_PTR parameter = 0;
  bool found = false;
  // The event need not be there when Stop returns, so it is looked for up to 50 times, 100 ms
  // apart, about 5 s in all.
  for (int i = 0; i < 50 && !found; ++i) {
    found = graph->FindEvent(EC_USERABORT, &parameter);
    if (!found) Sleep(100);
  }
  // Resumed before the assertion, because a failed ASSERT leaves the test at once and the source
  // would still be held.
  video->Resume();
  ASSERT_TRUE(found);
  EXPECT_EQ(parameter, E_ABORT);
  const int64_t frames = Number(mediatest::Probe(movie, "stream=nb_frames", "-select_streams v"));
  EXPECT_GT(frames, 0);
  // Only 20 frames were handed over, and some may still have been queued at the stop. The exact
  // count depends on timing, so only its limits are checked.
  EXPECT_LE(frames, 20);
  EXPECT_EQ(mediatest::DecodeErrors(movie), "");
}

TEST_F(QtWriterTest, APausedGraphQueuesPastTheBoundAndWritesItAllWhenRun) {
  AddAudio(3.0);  // 30 samples of 0.1 s
  const std::string movie = Output("paused.mov");
  // Pause may answer S_FALSE while the change of state is still under way, so any success code
  // will do.
  ASSERT_TRUE(SUCCEEDED(graph->control->Pause()));
  // Nothing is written before the run, and a queue past its 20 entries holds no paused source back.
  ASSERT_TRUE(audio->WaitDelivered(30, 5000));
  // All 30 queued samples have to come out, 10 more than the bound: 3 s, or 132300 frames.
  ASSERT_EQ(Run(), EC_COMPLETE);
  EXPECT_EQ(static_cast<size_t>(Number(mediatest::Probe(movie, "stream=duration_ts"))), audioFrames);
}

TEST_F(QtWriterTest, InputTypesAreCheckedAtConnection) {
  CMediaType rgb32 = mediatest::VideoInfoType(MEDIASUBTYPE_RGB32, kWidth, kHeight, 400000);
  EXPECT_EQ(writer->VideoPin().CheckMediaType(&rgb32), VFW_E_TYPE_NOT_ACCEPTED);
  CMediaType info2 = mediatest::VideoInfoType(MEDIASUBTYPE_RGB24, kWidth, kHeight, 400000);
  // Only the format type changes and the block behind it stays as it was, so the refusal must come
  // from the format type.
  info2.SetFormatType(&FORMAT_VideoInfo2);
  EXPECT_EQ(writer->VideoPin().CheckMediaType(&info2), VFW_E_TYPE_NOT_ACCEPTED);
  // A frame time of 0 gives no frame rate, so the type is refused although its subtype and size
  // are fine.
  CMediaType still = mediatest::VideoInfoType(MEDIASUBTYPE_RGB24, kWidth, kHeight, 0);
  EXPECT_EQ(writer->VideoPin().CheckMediaType(&still), VFW_E_TYPE_NOT_ACCEPTED);
  CMediaType good = mediatest::VideoInfoType(MEDIASUBTYPE_RGB24, kWidth, kHeight, 400000);
  EXPECT_EQ(writer->VideoPin().CheckMediaType(&good), S_OK);

  CMediaType floatSound = mediatest::PcmType(48000, 2, 32);
  // The tag alone is changed in a PCM format, so the pin has to look at it and not just at the
  // sizes. Its answer differs from the video pin's, E_INVALIDARG and not VFW_E_TYPE_NOT_ACCEPTED.
  reinterpret_cast<WAVEFORMATEX*>(floatSound.Format())->wFormatTag = WAVE_FORMAT_IEEE_FLOAT;
  EXPECT_EQ(writer->AudioPin().CheckMediaType(&floatSound), E_INVALIDARG);
  // The first PCM type sets the sound values; later ones leave them.
  CMediaType first = mediatest::PcmType(22050, 1, 8);
  EXPECT_EQ(writer->AudioPin().CheckMediaType(&first), S_OK);
  CMediaType second = mediatest::PcmType(48000, 2, 16);
  EXPECT_EQ(writer->AudioPin().CheckMediaType(&second), S_OK);
  // CheckMediaType changes the settings as a side effect. The refused float type came before the
  // 22050 Hz type and left no values behind, or these would not be the ones found.
  EXPECT_EQ(writer->GetSettings()->sampleRate, 22050);
  EXPECT_EQ(writer->GetSettings()->channels, 1);
  EXPECT_EQ(writer->GetSettings()->sampleSize, 8);

  EXPECT_EQ(writer->SetFileName(u"", nullptr), E_INVALIDARG);
  EXPECT_EQ(writer->SetFileName(nullptr, nullptr), E_POINTER);
  // 261 characters are one more than MAX_PATH, so the name is refused for its length before any
  // file is involved.
  EXPECT_EQ(writer->SetFileName(std::u16string(261, u'a').c_str(), nullptr), HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE));
}

TEST_F(QtWriterTest, SettingsPersistAndDamagedBlocksAreRefused) {
  QtWriterSettings* settings = writer->GetSettings();
  settings->spatial.codecType = QtFourCc('j', 'p', 'e', 'g');
  std::strcpy(settings->codecName, "Photo - JPEG");
  ComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.ReleaseAndGetAddressOf()), S_OK);
  ULARGE_INTEGER size{};
  ASSERT_EQ(writer->GetSizeMax(&size), S_OK);
  // The size announced and the size really written must agree, because a container reserves space
  // by the first.
  EXPECT_EQ(size.QuadPart, 320u);
  ASSERT_EQ(writer->Save(stream.Get(), TRUE), S_OK);
  STATSTG stat{};
  ASSERT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
  EXPECT_EQ(stat.cbSize.QuadPart, 320u);

  HRESULT hr = S_OK;
  ComPtr<QtWriterFilter> other = new QtWriterFilter(nullptr, &hr);
  ASSERT_EQ(hr, S_OK);
  LARGE_INTEGER zero{};
  // Save leaves the stream's position behind its data; Load reads from the current position, so it
  // has to be moved back.
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  ASSERT_EQ(other->Load(stream.Get()), S_OK);
  EXPECT_EQ(std::memcmp(other->GetSettings(), settings, sizeof(QtWriterSettings)), 0);

  struct Damage {
    const char* what;
    void (*apply)(QtWriterSettings&);
  };
  // No sound type was connected, so the three sound cases fill in all three values. Just one of
  // them is out of range each time, which ties the refusal to that value.
  const Damage damages[] = {
      {"unterminated name", [](QtWriterSettings& s) { std::memset(s.codecName, 'x', sizeof(s.codecName)); }},
      {"nine channels", [](QtWriterSettings& s) { s.channels = 9, s.sampleSize = 16, s.sampleRate = 44100; }},
      {"12-bit samples", [](QtWriterSettings& s) { s.channels = 2, s.sampleSize = 12, s.sampleRate = 44100; }},
      {"rate too high", [](QtWriterSettings& s) { s.channels = 2, s.sampleSize = 16, s.sampleRate = 192001; }},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    QtWriterSettings bad = *settings;
    d.apply(bad);
    ComPtr<IStream> saved;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, saved.ReleaseAndGetAddressOf()), S_OK);
    ASSERT_EQ(writer->Save(saved.Get(), FALSE), S_OK);
    LARGE_INTEGER at{};
    // The settings block starts at byte 24. Save first writes a valid stream and only the block is
    // then overwritten, so what stands before it is intact and cannot be the reason for the
    // refusal.
    at.QuadPart = 24;
    saved->Seek(at, STREAM_SEEK_SET, nullptr);
    saved->Write(&bad, sizeof(bad), nullptr);
    saved->Seek(zero, STREAM_SEEK_SET, nullptr);
    EXPECT_EQ(other->Load(saved.Get()), E_FAIL);
    // A refused load must leave the settings of the earlier good load as they were, with nothing
    // of the damaged block taken over.
    EXPECT_EQ(std::memcmp(other->GetSettings(), settings, sizeof(QtWriterSettings)), 0);
  }
}

TEST_F(QtWriterTest, UnknownCodecFailsTheRunWithAnErrorEvent) {
  AddVideo(5, "25", 400000);
  AddAudio(0.5);
  // Setting an unknown codec is not refused here; the failure shows only when the graph runs, as
  // EC_ERRORABORT with the failing HRESULT as its parameter.
  writer->GetSettings()->spatial.codecType = QtFourCc('c', 'd', 'x', '2');
  Output("unknown.mov");
  LONG_PTR parameter = 0;
  EXPECT_EQ(Run(&parameter), EC_ERRORABORT);
  EXPECT_TRUE(FAILED(static_cast<HRESULT>(parameter)));
}

TEST_F(QtWriterTest, FilterIsNotMadeWhereQuickTimeCannotStart) {
  vs::quicktime::SetInitializeFailure(-2093);
  HRESULT hr = S_OK;
  ComPtr<QtWriterFilter> failed = new QtWriterFilter(nullptr, &hr);
  // The forced failure is not tied to this filter object, so it is taken back before the check;
  // later tests could otherwise make no writer.
  vs::quicktime::SetInitializeFailure(noErr);
  // A constructor returns nothing, so the failure comes back through hr, as plain E_FAIL and not
  // as the number set above.
  EXPECT_EQ(hr, E_FAIL);
}

}  // namespace

namespace {

// Takes over the text and frees it, so a caller must not use the pointer again. Null gives an
// empty string, and only ASCII characters keep their value.
std::string Narrow(LPWSTR text) {
  std::string out;
  for (LPWSTR p = text; p && *p; ++p) out.push_back(static_cast<char>(*p));
  CoTaskMemFree(text);
  return out;
}

// The dialog hook belongs to no fixture, so it is cleared after each test; otherwise it would
// answer the dialogs of the next one.
class QtWriterSettingsTest : public QtWriterTest {
 protected:
  void TearDown() override {
    vs::quicktime::SetCompressionDialogHook(nullptr);
    QtWriterTest::TearDown();
  }
};

TEST_F(QtWriterSettingsTest, DialogsSetTheBlockAndTheDescriptionNamesIt) {
  // Checking the type is enough to fill in the rate, size and channels; no source has to be
  // connected for the description.
  CMediaType pcm = mediatest::PcmType(44100, 2, 16);
  ASSERT_EQ(writer->AudioPin().CheckMediaType(&pcm), S_OK);
  LPWSTR text = nullptr;
  ASSERT_EQ(writer->GetDescription(&text), S_OK);
  EXPECT_EQ(Narrow(text), "Format: None\r\nRate: 44100\r\nSize: 16\r\nChannel: 2");

  // A cancelled dialog changes nothing.
  const QtWriterSettings before = *writer->GetSettings();
  vs::quicktime::SetCompressionDialogHook([](bool, vs::quicktime::DialogChoice&) { return false; });
  EXPECT_EQ(writer->ShowAudioSettingsDialog(), S_FALSE);
  char name[256] = {};
  EXPECT_EQ(writer->ShowVideoSettingsDialog(name), S_FALSE);
  EXPECT_EQ(std::memcmp(&before, writer->GetSettings(), sizeof(before)), 0);

  // 'twos' chosen is stored as 'sowt'; the rate, size and channels come back.
  vs::quicktime::SetCompressionDialogHook([](bool image, vs::quicktime::DialogChoice& c) {
    if (image) {
      c.spatial.codecType = QtFourCc('j', 'p', 'e', 'g');
      c.spatial.spatialQuality = 1023;
    } else {
      c.soundFormat = k16BitBigEndianFormat;
      // The dialog's rate is a 16.16 fixed-point number with the hertz in the upper half, so the
      // settings must hold 22050 again after the shift is undone.
      c.soundRate = 22050u << 16;
      c.soundSize = 16;
      c.soundChannels = 1;
    }
    return true;
  });
  EXPECT_EQ(writer->ShowAudioSettingsDialog(), S_OK);
  EXPECT_EQ(writer->GetSettings()->audioFormat, QtFourCc('s', 'o', 'w', 't'));
  EXPECT_EQ(writer->GetSettings()->sampleRate, 22050);
  EXPECT_EQ(writer->GetSettings()->channels, 1);
  EXPECT_EQ(writer->ShowVideoSettingsDialog(name), S_OK);
  EXPECT_STREQ(name, "Photo - JPEG");
  EXPECT_EQ(writer->GetSettings()->spatial.codecType, QtFourCc('j', 'p', 'e', 'g'));
  EXPECT_NE(writer->GetSettings()->spatial.codec, 0u);

  // The flag adds one more line at the end of the description; the ampersand is returned as part
  // of the text.
  writer->GetSettings()->noRecompression = 1;
  ASSERT_EQ(writer->GetDescription(&text), S_OK);
  EXPECT_EQ(Narrow(text), "Format: None\r\nRate: 22050\r\nSize: 16\r\nChannel: 1\r\nNo Recompre&ssion");
}

TEST_F(QtWriterSettingsTest, NamesOfQualitiesAndFormats) {
  struct Case {
    CodecQ quality;
    const char* name;
  };
  // The values checked are the named steps themselves, from 1024 down to 0, so 1023 and 1024 must
  // give different names.
  for (const Case& c : {Case{1024, "Suitable"}, Case{1023, "Best"}, Case{768, "High"}, Case{512, "Medium"}, Case{256, "Low"},
                        Case{0, "Least"}}) {
    EXPECT_EQ(QtWriterString(QualityNameId(c.quality)), c.name) << c.quality;
  }
  EXPECT_EQ(QtWriterString(SoundFormatNameId(QtFourCc('f', 'l', '6', '4'), true)), "64 bit Floating Point");
  // The same format has a name or none depending on the second argument alone, while 'ima4' is
  // known even with false.
  EXPECT_EQ(QtWriterString(SoundFormatNameId(QtFourCc('f', 'l', '6', '4'), false)), "Unknown");
  EXPECT_EQ(QtWriterString(SoundFormatNameId(QtFourCc('i', 'm', 'a', '4'), false)), "IMA 4:1");
  EXPECT_EQ(CodecDisplayName(*writer->GetSettings()), "video");
}

}  // namespace

namespace {

// The packets of a movie's video as size and checksum lines.
std::string VideoPackets(const std::string& movie) {
  // With -c copy the checksums are those of the coded packets. awk keeps the size and hash columns
  // and drops the times, so movies with different time scales can be compared.
  return mediatest::Shell("ffmpeg -nostdin -v error -i " + movie +
                          " -map 0:v -c copy -f framemd5 - | grep -v '^#' | awk -F, '{print $5 $6}'");
}

TEST_F(QtWriterTest, SourceMovieVideoIsCopiedOrRecompressed) {
  // Track 0 lasts 1 s and track 1 lasts 2 s, with different pictures, so taking the wrong track
  // would show in both length and checksums.
  const std::string source = mediatest::Ffmpeg("source.mov", "-f lavfi -i testsrc=size=64x48:rate=25:duration=1 "
                                                             "-f lavfi -i testsrc2=size=64x48:rate=25:duration=2 "
                                                             "-map 0 -map 1 -c:v qtrle");
  const std::string soundOnly = mediatest::Ffmpeg("soundonly.mov", "-f lavfi -i sine=duration=1 -c:a pcm_s16le");
  ASSERT_FALSE(source.empty());
  // A movie without video is refused, and the writer must still accept another one afterwards.
  EXPECT_EQ(writer->SetSourceMovie(soundOnly.c_str()), E_FAIL);
  ASSERT_EQ(writer->SetSourceMovie(source.c_str()), S_OK);
  // The longer track is the source; its settings are taken, so nothing is recompressed.
  EXPECT_EQ(writer->GetSettings()->spatial.codecType, QtFourCc('r', 'l', 'e', ' '));
  LONGLONG duration = 0;
  ASSERT_EQ(writer->GetSourceDuration(&duration), S_OK);
  // The source lasts 2 s, so this duration counts 100000 units a second, not the 10000000 of
  // REFERENCE_TIME.
  EXPECT_EQ(duration, 200000);
  // Only the sound comes through the graph. The video pin stays unconnected and the frames are
  // read from the source movie.
  AddAudio(2.0);
  const std::string copied = Output("copied.mov");
  ASSERT_EQ(Run(), EC_COMPLETE);
  EXPECT_EQ(mediatest::Probe(copied, "stream=codec_name"), "pcm_s16le\nqtrle");
  const std::string expected = mediatest::Shell("ffmpeg -nostdin -v error -i " + source +
                                                " -map 0:1 -c copy -f framemd5 - | grep -v '^#' | awk -F, '{print $5 $6}'");
  EXPECT_EQ(VideoPackets(copied), expected);
  EXPECT_EQ(mediatest::Probe(copied, "stream=nb_frames", "-select_streams v"), "50");

  // Another codec makes the frames go through the compressor.
  writer->GetSettings()->spatial.codecType = QtFourCc('p', 'n', 'g', ' ');
  // The same writer and graph run a second time, so a new name keeps the first movie from being
  // written over.
  const std::string recompressed = Output("recompressed.mov");
  audio->SetRepeat(1, 0);
  ASSERT_EQ(Run(), EC_COMPLETE);
  EXPECT_EQ(mediatest::Probe(recompressed, "stream=codec_name", "-select_streams v"), "png");
  EXPECT_EQ(mediatest::Probe(recompressed, "stream=nb_frames", "-select_streams v"), "50");
  const std::string a = mediatest::Shell("ffmpeg -nostdin -v error -i " + recompressed + " -map 0:v -pix_fmt rgb24 -f md5 -");
  const std::string b = mediatest::Shell("ffmpeg -nostdin -v error -i " + source + " -map 0:1 -pix_fmt rgb24 -f md5 -");
  // The packets differ now, so the decoded pictures are compared. Run-length and PNG coding both
  // lose nothing, so the checksums must be equal.
  EXPECT_EQ(a, b);
}

}  // namespace
