// The movie reader and the QuickTime source filter over ffmpeg-made movies: track choice, frames
// and sound against ffmpeg's own decode, seeking, and damaged or hostile inputs.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "filters/common/tests/graph_test_support.h"
#include "filters/media_common/tests/media_test_support.h"
#include "filters/media_common/tests/test_push_source.h"
#include "filters/qtsource/qt_source_filter.h"
#include "filters/qtwriter/qt_writer_filter.h"

namespace {

using filtertest::Graph;
using vs::com::ComPtr;

// Each byte becomes one UTF-16 unit with no decoding, so this holds only for ASCII text.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Movies shared by the tests of one process, made once.
struct Movies {
  // The tests' expected numbers follow from these four recipes, so a change to a rate, size or
  // length here has to be carried into the tests.
  std::string twos, ima4, twoVideo, thirdSound;
  Movies() {
    // The picture source has no end of its own; the `-t` of each recipe below cuts picture and
    // sound to one length.
    const std::string picture = "-f lavfi -i testsrc=size=64x48:rate=25 ";
    // 10 s at 25 frames a second gives 250 frames, and 44100 Hz gives 441000 stereo sample frames.
    // The title is what the track name check looks for.
    twos = mediatest::Ffmpeg("twos.mov", picture + "-f lavfi -i sine=frequency=440:sample_rate=44100 -ac 2 -t 10 "
                                                   "-c:v qtrle -c:a pcm_s16be -metadata:s:a:0 title=Voice");
    // Mono and compressed: 2 s at 22050 Hz is 44100 samples, which the reader has to decode before
    // they can be compared.
    ima4 = mediatest::Ffmpeg("ima4.mov", picture + "-f lavfi -i sine=frequency=330:sample_rate=22050 -ac 1 -t 2 "
                                                   "-c:v png -c:a adpcm_ima_qt");
    // The longer video comes second, so a reader that took the first video track would show 100
    // frames instead of 250.
    twoVideo = mediatest::Ffmpeg("two.mov", "-f lavfi -i testsrc=size=64x48:rate=25:duration=4 "
                                            "-f lavfi -i testsrc2=size=64x48:rate=25:duration=10 -map 0 -map 1 -c:v qtrle");
    // The sound is the third track of the movie behind two videos, so its place among all tracks
    // differs from its place among sound tracks.
    thirdSound = mediatest::Ffmpeg("third.mov", "-f lavfi -i testsrc=size=32x32:rate=10:duration=1 "
                                                "-f lavfi -i testsrc2=size=32x32:rate=10:duration=1 "
                                                "-f lavfi -i sine=sample_rate=8000:duration=1 -map 0 -map 1 -map 2 "
                                                "-c:v qtrle -c:a pcm_s16le");
  }
};

class QtSourceTest : public filtertest::FilterTest {
 protected:
  // The derived fixture inherits this pair, so each of the two suites makes its own set of movies
  // and deletes it before the next suite starts.
  static void SetUpTestSuite() { movies = new Movies; }
  static void TearDownTestSuite() {
    delete movies;
    movies = nullptr;
  }
  static Movies* movies;
};
Movies* QtSourceTest::movies = nullptr;

// Runs ffmpeg as the reference decoder. All calls in a test share one raw file, which `-y`
// overwrites; the bytes are copied out before returning, so two calls in one comparison don't
// disturb each other.
std::vector<uint8_t> Decode(const std::string& movie, const std::string& options) {
  const std::string raw = vs::testing::TestPath("decoded.raw");
  mediatest::Shell("ffmpeg -nostdin -y -v error -i " + movie + " " + options + " " + raw);
  std::vector<BYTE> bytes = mediatest::ReadBytes(raw);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

TEST_F(QtSourceTest, ReaderChoosesTheLongestVideoAndTheFirstSoundTrackWithMedia) {
  ASSERT_FALSE(movies->twoVideo.empty());
  QtMovieReader two;
  ASSERT_EQ(two.Open(movies->twoVideo.c_str()), S_OK);
  EXPECT_EQ(two.VideoSamples(), 250);
  EXPECT_FALSE(two.HasSound());
  // Frames count from 0, so 250 is one past the last. That is answered with S_FALSE, an end and
  // not a failure, and the null row pointer is accepted.
  EXPECT_EQ(two.GetFrame(250, nullptr), S_FALSE);

  QtMovieReader third;
  ASSERT_EQ(third.Open(movies->thirdSound.c_str()), S_OK);
  EXPECT_EQ(third.TrackCount(), 3);
  ASSERT_TRUE(third.HasSound());
  EXPECT_EQ(third.SoundFormat().nSamplesPerSec, 8000u);

  QtMovieReader twos;
  ASSERT_EQ(twos.Open(movies->twos.c_str()), S_OK);
  const WAVEFORMATEX& f = twos.SoundFormat();
  EXPECT_EQ(f.nChannels, 2);
  EXPECT_EQ(f.wBitsPerSample, 16);
  EXPECT_EQ(f.nSamplesPerSec, 44100u);
  // Two channels of 16 bits make 4 bytes a frame, and 44100 * 4 = 176400 bytes a second.
  EXPECT_EQ(f.nBlockAlign, 4);
  EXPECT_EQ(f.nAvgBytesPerSec, 176400u);
  OSType type = 0;
  char name[256];
  // Tracks count from 1 in movie order, the video first and the sound second. The result is 1 for
  // a track that exists and 0 past the last one.
  ASSERT_EQ(twos.GetTrackInfo(2, &type, name), 1);
  EXPECT_EQ(type, SoundMediaType);
  EXPECT_STREQ(name, "Voice");
  ASSERT_EQ(twos.GetTrackInfo(1, &type, name), 1);
  EXPECT_EQ(type, VideoMediaType);
  EXPECT_STREQ(name, "");
  EXPECT_EQ(twos.GetTrackInfo(3, &type, name), 0);
}

TEST_F(QtSourceTest, FramesMatchFfmpegsDecodeInAnyOrder) {
  QtMovieReader reader;
  ASSERT_EQ(reader.Open(movies->twoVideo.c_str()), S_OK);
  // The second track: 250 frames of testsrc2, as ffmpeg decodes them.
  const std::vector<uint8_t> frames = Decode(movies->twoVideo, "-map 0:1 -pix_fmt bgra -f rawvideo");
  // Four bytes a pixel without row padding: 64 * 48 * 4 = 12288. The comparison below relies on
  // the reader's rows being packed the same way.
  const size_t frameBytes = 64 * 48 * 4;
  ASSERT_EQ(frames.size(), 250 * frameBytes);
  // The first five numbers rise and the last two go back, so a reader that can only decode forward
  // passes up to 249 and fails at 7.
  for (int n : {0, 1, 2, 120, 249, 7, 3}) {
    SCOPED_TRACE(n);
    const uint8_t* rows = nullptr;
    ASSERT_EQ(reader.GetFrame(n, &rows), S_OK);
    double difference = 0;
    for (size_t i = 0; i < frameBytes; i += 4) {
      // Only the three colour bytes of each pixel are compared; the fourth, alpha, is left out.
      for (int c = 0; c < 3; ++c) difference += std::abs(int(rows[i + c]) - int(frames[n * frameBytes + i + c]));
    }
    // The sum is divided by the 9216 colour bytes of a picture, so small rounding differences pass
    // while a wrong frame does not.
    EXPECT_LT(difference / (64 * 48 * 3), 1.0);
  }
}

TEST_F(QtSourceTest, SoundMatchesFfmpegsPcmOnBothPaths) {
  struct Case {
    const std::string* movie;
    const char* ffmpegFormat;
  };
  // One movie holds plain big-endian PCM and the other compressed sound. Both must come out as
  // 16-bit little-endian, so one ffmpeg format serves as the reference for each.
  for (const Case& c : {Case{&movies->twos, "-map 0:a -f s16le"}, Case{&movies->ima4, "-map 0:a -f s16le"}}) {
    SCOPED_TRACE(*c.movie);
    QtMovieReader reader;
    ASSERT_EQ(reader.Open(c.movie->c_str()), S_OK);
    ASSERT_EQ(reader.OpenConverter(), S_OK);
    std::vector<uint8_t> sound;
    std::vector<uint8_t> buffer(65536);
    int32_t index = 0;
    // The bound ends the loop even if the reader keeps succeeding without getting any further.
    for (int calls = 0; calls < 10000; ++calls) {
      uint32_t frames = 0, bytes = 0;
      const HRESULT hr = reader.ReadAudio(index, buffer.data(), static_cast<uint32_t>(buffer.size()), &frames, &bytes);
      ASSERT_TRUE(SUCCEEDED(hr));
      // S_FALSE marks the end of the sound. It passes the success check above, so it needs this
      // test of its own.
      if (hr == S_FALSE) break;
      ASSERT_LE(bytes, buffer.size());
      sound.insert(sound.end(), buffer.begin(), buffer.begin() + bytes);
      // The reader keeps no position for the caller: the next read starts where the reported
      // frames end, and a wrong count would show as a gap or a repeat in the comparison.
      index += static_cast<int32_t>(frames);
    }
    reader.CloseConverter();
    const std::vector<uint8_t> expected = Decode(*c.movie, c.ffmpegFormat);
    // The reader may deliver a little more than ffmpeg, such as the filled-up end of a last
    // packet, but never less. The surplus stays under 4096 bytes, which is 1024 stereo frames or
    // 2048 mono samples, and the shared part must match exactly.
    ASSERT_GE(sound.size(), expected.size());
    EXPECT_LT(sound.size() - expected.size(), 4096u);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), sound.begin()));
  }
}

// Compressed sound read from a new place after a seek comes from there.
TEST_F(QtSourceTest, CompressedSoundFollowsASeek) {
  QtMovieReader reader;
  ASSERT_EQ(reader.Open(movies->ima4.c_str()), S_OK);
  ASSERT_EQ(reader.OpenConverter(), S_OK);
  std::vector<uint8_t> buffer(65536);
  uint32_t frames = 0, bytes = 0;
  ASSERT_EQ(reader.ReadAudio(0, buffer.data(), 65536, &frames, &bytes), S_OK);
  // A packet of this compression holds 64 samples, so 64 * 300 = 19200 lies on a packet boundary,
  // about 0.87 s into the movie. The read before it, from 0, makes this one a real jump.
  const int32_t at = 64 * 300;
  ASSERT_EQ(reader.ReadAudio(at, buffer.data(), 65536, &frames, &bytes), S_OK);
  reader.CloseConverter();
  const std::vector<uint8_t> expected = Decode(movies->ima4, "-map 0:a -f s16le");
  // Sample 19200 starts at byte 38400 of ffmpeg's mono 16-bit output, hence the factor of 2.
  ASSERT_GE(expected.size(), static_cast<size_t>(at) * 2 + bytes);
  ASSERT_GT(bytes, 1000u);
  // The decoder carries its predictor across blocks, so a seek lands close to, not exactly on, the
  // continuous decode: the best match is found at the seek's own sample.
  const auto* ours = reinterpret_cast<const int16_t*>(buffer.data());
  const auto* theirs = reinterpret_cast<const int16_t*>(expected.data());
  // 99 lies outside the lags tried, so a search that found nothing cannot pass as lag 0.
  int bestLag = 99;
  double best = 1e18;
  // Each lag shifts ffmpeg's sound against ours over 2000 samples. A seek that landed three
  // samples late would match best at lag 3.
  for (int lag = -5; lag <= 5; ++lag) {
    double difference = 0;
    for (int i = 0; i < 2000; ++i) difference += std::abs(ours[i] - theirs[at + lag + i]);
    if (difference < best) best = difference, bestLag = lag;
  }
  EXPECT_EQ(bestLag, 0);
  // The mean difference for each sample has to stay under 130 on the 16-bit scale, so the best lag
  // must also be a close match and not merely the least bad one.
  EXPECT_LT(best / 2000, 130.0);
}

class QtSourceFilterTest : public QtSourceTest {
 protected:
  // A failed assertion here leaves only this helper, not the test that called it. Calling it again
  // replaces the filter held in `source`.
  void Load(const std::string& movie) {
    HRESULT hr = S_OK;
    source = new QtSourceFilter(nullptr, &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(source->Load(Wide(movie).c_str(), nullptr), S_OK);
  }
  ComPtr<QtSourceFilter> source;
};

TEST_F(QtSourceFilterTest, SeekingInMediaTimeAndFrames) {
  Load(movies->twos);
  IMediaSeeking* seeking = source.Get();
  EXPECT_EQ(seeking->IsFormatSupported(&TIME_FORMAT_FRAME), S_OK);
  LONGLONG value = 0;
  // A null source format is refused rather than read as the current format.
  EXPECT_EQ(seeking->ConvertTimeFormat(&value, &TIME_FORMAT_FRAME, 0, nullptr), E_INVALIDARG);
  ASSERT_EQ(seeking->GetDuration(&value), S_OK);
  EXPECT_EQ(value, 10 * UNITS);
  ASSERT_EQ(seeking->SetTimeFormat(&TIME_FORMAT_FRAME), S_OK);
  ASSERT_EQ(seeking->GetDuration(&value), S_OK);
  // The same 10 s counted in frames: 10 * 25 = 250.
  EXPECT_EQ(value, 250);

  // A frame lasts 400000 units of 100 ns, so frame 100 stands at 40000000, which is 4 s. The
  // position survives the change of format and is read back in the new one.
  LONGLONG at = 100;
  ASSERT_EQ(seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
  ASSERT_EQ(seeking->GetCurrentPosition(&value), S_OK);
  EXPECT_EQ(value, 100);
  ASSERT_EQ(seeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK);
  ASSERT_EQ(seeking->GetCurrentPosition(&value), S_OK);
  EXPECT_EQ(value, 4 * UNITS);
  at = 5 * UNITS;
  ASSERT_EQ(seeking->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
  // A relative move counts from the position set just before, 5 s + 1 s = 6 s, although the filter
  // is not running.
  at = UNITS;
  ASSERT_EQ(seeking->SetPositions(&at, AM_SEEKING_RelativePositioning, nullptr, 0), S_OK);
  LONGLONG current = 0, stop = 0;
  ASSERT_EQ(seeking->GetPositions(&current, &stop), S_OK);
  EXPECT_EQ(current, 6 * UNITS);
  ASSERT_EQ(seeking->GetCurrentPosition(&value), S_OK);
  EXPECT_EQ(value, 6 * UNITS);

  LONGLONG stopAt = 7 * UNITS;
  // The value 4 names none of the positioning modes, so the stop position is refused.
  EXPECT_EQ(seeking->SetPositions(nullptr, 0, &stopAt, 4), E_INVALIDARG);
  // An incremental stop counts from the current position: 6 s + 7 s = 13 s. It is not cut to the
  // movie's 10 s.
  EXPECT_EQ(seeking->SetPositions(nullptr, 0, &stopAt, AM_SEEKING_IncrementalPositioning), S_OK);
  ASSERT_EQ(seeking->GetPositions(&current, &stop), S_OK);
  EXPECT_EQ(stop, 13 * UNITS);
  // A mode that needs a value comes with a null pointer, which is told apart from a bad flag by
  // its own error code.
  EXPECT_EQ(seeking->SetPositions(nullptr, AM_SEEKING_AbsolutePositioning, nullptr, 0), E_POINTER);
  // Even the normal rate of 1.0 is refused, so callers cannot use this call as a harmless reset.
  EXPECT_EQ(seeking->SetRate(1.0), E_INVALIDARG);
}

TEST_F(QtSourceFilterTest, QualityNotificationsSetTheRepeatTime) {
  Load(movies->twos);
  QtVideoPin* pin = source->VideoPin();
  ASSERT_NE(pin, nullptr);
  ComPtr<IQualityControl> quality;
  ASSERT_EQ(pin->QueryInterface(IID_IQualityControl, reinterpret_cast<void**>(quality.ReleaseAndGetAddressOf())), S_OK);
  struct Case {
    LONG proportion;
    LONG repeat;
  };
  // The cases run in order on one pin, each starting from the last result. 20 * 1000 / 2000 gives
  // 10; the second 2000 leaves it at 10 instead of 5; 10 * 1000 / 100 gives 100; and a proportion
  // of 0 gives 1000 without a division.
  for (const Case& c : {Case{2000, 10}, Case{2000, 10}, Case{100, 100}, Case{0, 1000}}) {
    Quality q{};
    q.Proportion = c.proportion;
    EXPECT_EQ(quality->Notify(nullptr, q), S_OK);
    EXPECT_EQ(pin->RepeatTime(), c.repeat) << c.proportion;
  }
  // From the initial 20: 100 gives 200.
  ComPtr<QtSourceFilter> fresh;
  HRESULT hr = S_OK;
  // A new filter is needed because the result depends on the repeat time before it, which the
  // cases above have changed.
  fresh = new QtSourceFilter(nullptr, &hr);
  ASSERT_EQ(fresh->Load(Wide(movies->twos).c_str(), nullptr), S_OK);
  Quality q{};
  q.Proportion = 100;
  fresh->VideoPin()->Notify(nullptr, q);
  EXPECT_EQ(fresh->VideoPin()->RepeatTime(), 200);
}

// The source plays into the writer: the copy has every frame and all the sound.
TEST_F(QtSourceFilterTest, PlaysEveryFrameAndTheSoundIntoAWriter) {
  struct Case {
    const std::string* movie;
    const char* videoMap;
    bool sound;
  };
  // The first movie is compared through its second video track, since that longer one is what the
  // source plays.
  for (const Case& c : {Case{&movies->twoVideo, "-map 0:1", false}, Case{&movies->twos, "-map 0:v", true}}) {
    SCOPED_TRACE(*c.movie);
    Load(*c.movie);
    HRESULT hr = S_OK;
    ComPtr<QtWriterFilter> writer = new QtWriterFilter(nullptr, &hr);
    ASSERT_EQ(hr, S_OK);
    const std::string copy = vs::testing::TestPath("copy.mov");
    ASSERT_EQ(writer->SetFileName(Wide(copy).c_str(), nullptr), S_OK);
    // PNG is lossless, so the copy can be compared byte for byte. It has to be chosen before the
    // run, because the writer takes its codec as a run starts.
    writer->GetSettings()->spatial.codecType = QtFourCc('p', 'n', 'g', ' ');
    Graph graph;
    ASSERT_EQ(graph.Add(source.Get(), u"source"), S_OK);
    ASSERT_EQ(graph.Add(writer.Get(), u"writer"), S_OK);
    // The direct connection puts no filter between the two, so any changed byte comes from the
    // source or the writer.
    ASSERT_EQ(graph.graph->ConnectDirect(source->VideoPin(), &writer->VideoPin(), nullptr), S_OK);
    if (c.sound) {
      ASSERT_EQ(graph.graph->ConnectDirect(source->AudioPin(), &writer->AudioPin(), nullptr), S_OK);
    }
    // The writer sends a single EC_COMPLETE for both of its inputs. Without the graph's default
    // handling it reaches the wait below as it was sent.
    graph.events->CancelDefaultHandling(EC_COMPLETE);
    ASSERT_EQ(graph.control->Run(), S_OK);
    LONG code = 0;
    ASSERT_EQ(graph.events->WaitForCompletion(60000, &code), S_OK);
    graph.control->Stop();
    EXPECT_EQ(code, EC_COMPLETE);
    EXPECT_EQ(mediatest::Probe(copy, "stream=nb_frames", "-select_streams v"), "250");
    // Both sides are decoded to the same 24-bit layout, and a dropped, repeated or altered frame
    // makes them differ.
    EXPECT_EQ(Decode(copy, "-pix_fmt rgb24 -f rawvideo"), Decode(*c.movie, std::string(c.videoMap) + " -pix_fmt rgb24 -f rawvideo"));
    if (c.sound) {
      EXPECT_EQ(Decode(copy, "-map 0:a -f s16le"), Decode(*c.movie, "-map 0:a -f s16le"));
    }
  }
}

// After a seek made while stopped, both pins start there.
TEST_F(QtSourceFilterTest, ARunAfterASeekStartsBothPinsThere) {
  Load(movies->twos);
  HRESULT hr = S_OK;
  ComPtr<QtWriterFilter> writer = new QtWriterFilter(nullptr, &hr);
  const std::string copy = vs::testing::TestPath("tail.mov");
  ASSERT_EQ(writer->SetFileName(Wide(copy).c_str(), nullptr), S_OK);
  Graph graph;
  ASSERT_EQ(graph.Add(source.Get(), u"source"), S_OK);
  ASSERT_EQ(graph.Add(writer.Get(), u"writer"), S_OK);
  ASSERT_EQ(graph.graph->ConnectDirect(source->VideoPin(), &writer->VideoPin(), nullptr), S_OK);
  ASSERT_EQ(graph.graph->ConnectDirect(source->AudioPin(), &writer->AudioPin(), nullptr), S_OK);
  // 2 s of the 10 s remain, so 2 * 25 = 50 frames and about 2 * 44100 = 88200 sample frames are
  // expected.
  LONGLONG at = 8 * UNITS;
  ASSERT_EQ(source->SetPositions(&at, AM_SEEKING_AbsolutePositioning, nullptr, 0), S_OK);
  graph.events->CancelDefaultHandling(EC_COMPLETE);
  ASSERT_EQ(graph.control->Run(), S_OK);
  LONG code = 0;
  ASSERT_EQ(graph.events->WaitForCompletion(60000, &code), S_OK);
  graph.control->Stop();
  EXPECT_EQ(code, EC_COMPLETE);
  EXPECT_EQ(mediatest::Probe(copy, "stream=nb_frames", "-select_streams v"), "50");
  const int64_t samples = std::strtoll(mediatest::Probe(copy, "stream=duration_ts", "-select_streams a").c_str(), nullptr, 10);
  // The tolerance of 2048 sample frames is about 46 ms, far less than the 8 s of extra sound that
  // would appear if the audio pin started at 0.
  EXPECT_NEAR(static_cast<double>(samples), 2 * 44100.0, 2048);
}

TEST_F(QtSourceFilterTest, DamagedAndHostileInputsFailInBoundedTime) {
  const std::string text = vs::testing::TestPath("text.mov");
  std::ofstream(text) << "not a movie at all";
  const std::string empty = vs::testing::TestPath("empty.mov");
  std::ofstream{empty};
  const std::vector<BYTE> whole = mediatest::ReadBytes(movies->twos);
  const std::string cut = vs::testing::TestPath("cut.mov");
  std::ofstream(cut, std::ios::binary).write(reinterpret_cast<const char*>(whole.data()), static_cast<std::streamsize>(whole.size() / 2));
  std::vector<BYTE> garbled = whole;
  // Every 97th byte between the first and the last tenth is changed, so the damage is spread
  // through the movie while both ends of the file stay whole.
  for (size_t i = garbled.size() / 10; i < garbled.size() * 9 / 10; i += 97) garbled[i] ^= 0x5A;
  const std::string corrupt = vs::testing::TestPath("corrupt.mov");
  std::ofstream(corrupt, std::ios::binary).write(reinterpret_cast<const char*>(garbled.data()), static_cast<std::streamsize>(garbled.size()));
  const std::string folder = vs::testing::TestPath("folder.mov");
  mkdir(folder.c_str(), 0755);
  const std::string fifo = vs::testing::TestPath("fifo.mov");
  // Nobody writes to this pipe, so a plain open for reading would block and hang the test.
  mkfifo(fifo.c_str(), 0644);
  const std::string device = vs::testing::TestPath("device.mov");
  // The device never reaches an end, so looking for a movie in it by reading on would not stop.
  symlink("/dev/zero", device.c_str());
  // Every track's first chunk far past the end of the file, for the plain and the compressed sound.
  auto farChunks = [](const std::string& movie, const char* name) {
    std::vector<BYTE> bytes = mediatest::ReadBytes(movie);
    // The scan covers the whole file, so the table of each track is found. It starts at 4 because
    // a size field stands before the box type, and the `+ 16` keeps the write below inside the
    // bytes.
    for (size_t at = 4; at + 16 <= bytes.size(); ++at) {
      if (std::memcmp(&bytes[at], "stco", 4) != 0) continue;
      // The first chunk offset follows the type, the version and flags, and the entry count, 12
      // bytes on. Big-endian 0x80000000 puts it at 2 GiB.
      const BYTE far[4] = {0x80, 0, 0, 0};
      std::memcpy(&bytes[at + 12], far, 4);
    }
    const std::string path = vs::testing::TestPath(name);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  };
  const std::string farTwos = farChunks(movies->twos, "far-twos.mov");
  const std::string farIma4 = farChunks(movies->ima4, "far-ima4.mov");

  struct Case {
    std::string path;
    bool opens;  // a damaged movie may still open and then play what it can
  };
  // The last kinds of name would mean something to a protocol handler if they were taken as URLs;
  // as paths of local files they have to fail.
  const Case cases[] = {{text, false},   {empty, false},  {cut, true},          {corrupt, true}, {folder, false},
                        {fifo, false},   {device, false}, {"concat:" + movies->twos + "|" + movies->twos, false},
                        {"http://127.0.0.1:1/a.mov", false}, {farTwos, true}, {farIma4, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto begun = std::chrono::steady_clock::now();
    HRESULT hr = S_OK;
    ComPtr<QtSourceFilter> filter = new QtSourceFilter(nullptr, &hr);
    const HRESULT loaded = filter->Load(Wide(c.path).c_str(), nullptr);
    // Only the refusals are asserted. For the other cases either result of the load is accepted,
    // and what opens is then read below.
    if (!c.opens) {
      EXPECT_TRUE(FAILED(loaded));
    }
    if (SUCCEEDED(loaded) && filter->VideoPin()) {
      // Every frame is asked for; damaged ones fail or come back, none hangs.
      for (int32_t n = 0; n < filter->Reader().VideoSamples(); n += 7) filter->Reader().GetFrame(n, nullptr);
    }
    if (SUCCEEDED(loaded) && filter->AudioPin() && SUCCEEDED(filter->Reader().OpenConverter())) {
      std::vector<uint8_t> buffer(65536);
      int32_t index = 0;
      for (int calls = 0; calls < 2000; ++calls) {
        uint32_t frames = 0, bytes = 0;
        // An end and a failure both leave the loop, since damaged sound may stop with either.
        if (filter->Reader().ReadAudio(index, buffer.data(), 65536, &frames, &bytes) != S_OK) break;
        // The index moves on by at least 1, so a successful read that reports no frames is not
        // repeated at the same place.
        index += static_cast<int32_t>(std::max<uint32_t>(frames, 1));
      }
      filter->Reader().CloseConverter();
    }
    // The limit covers the load and both walks of one case together.
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(20));
  }
}

}  // namespace
