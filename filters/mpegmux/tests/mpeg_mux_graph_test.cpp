// The MPEG muxer in graphs of push sources with ffmpeg-made elementary streams; ffprobe and ffmpeg
// read what it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "filters/mpegmux/tests/mpeg_mux_test_support.h"

namespace mpegtest {
namespace {

class MpegMuxGraphTest : public filtertest::FilterTest {};

void Sleep(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Whether this process still holds `path` open.
bool HeldOpen(const std::string& path) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
    std::error_code e;
    if (std::filesystem::read_symlink(entry.path(), e).string() == path) return true;
  }
  return false;
}


// The codecs ffprobe finds, sorted.
std::string Codecs(const std::string& path) {
  std::istringstream lines(
      mediatest::Shell("ffprobe -v error -show_entries stream=codec_name -of default=nw=1:nk=1 " + path + " 2>/dev/null"));
  std::vector<std::string> names;
  for (std::string line; std::getline(lines, line);) names.push_back(line);
  std::sort(names.begin(), names.end());
  std::string text;
  for (const std::string& n : names) text += (text.empty() ? "" : " ") + n;
  return text;
}

// Packets (frames) of one stream, and its duration.
int Frames(const std::string& path, const char* stream) {
  const std::string text = mediatest::Shell("ffprobe -v error -select_streams " + std::string(stream) +
                                            " -count_packets -show_entries stream=nb_read_packets -of csv=p=0 " + path);
  return text.empty() ? -1 : std::stoi(text);
}
double Duration(const std::string& path, const char* stream) {
  const std::string text = mediatest::Probe(path, "stream=duration", std::string("-select_streams ") + stream);
  return text.empty() || text == "N/A" ? -1 : std::stod(text);
}

TEST_F(MpegMuxGraphTest, WritesSystemAndProgramStreamsThatReadBack) {
  struct Case {
    const char* name;
    int kind;
    const char* audio;
    const char* codecs;
  };
  const Case cases[] = {
      {"mpeg1.mpg", 1, "mp2", "mp2 mpeg1video"},
      {"mpeg2.mpg", 2, "mp2", "mp2 mpeg2video"},
      {"mpeg2ac3.mpg", 2, "ac3", "ac3 mpeg2video"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string v = Video(std::string(c.name) + ".es", c.kind, 4);
    const std::string a = Audio(std::string(c.name) + "." + c.audio, c.audio, 4);
    ASSERT_FALSE(v.empty() || a.empty());
    MuxGraph g;
    g.AddVideo(VideoType(c.kind, 400000, 2000000), v);
    g.AddAudio(std::string(c.audio) == "ac3" ? Ac3Type(192000) : Mp2Type(192000), a);
    const std::string out = g.Output(c.name);
    ASSERT_EQ(g.Run(), EC_COMPLETE);
    g.graph.reset();
    EXPECT_EQ(Codecs(out), c.codecs);
    EXPECT_EQ(mediatest::DecodeErrors(out), "");
    // Every frame of the inputs, and their length within a frame.
    const int videoFrames = Frames(v, "v"), audioFrames = Frames(a, "a");
    const double audioFrame = std::string(c.audio) == "ac3" ? 0.032 : 0.024;
    EXPECT_EQ(Frames(out, "v"), videoFrames);
    EXPECT_EQ(Frames(out, "a"), audioFrames);
    // ffprobe ends a duration at the last stamped packet, and which packets carry a stamp depends on
    // how the samples arrived (a packet that completes a split header carries none): within two
    // frames.
    EXPECT_NEAR(Duration(out, "v"), videoFrames * 0.04, 2 * 0.04 + 0.0001);
    EXPECT_NEAR(Duration(out, "a"), audioFrames * audioFrame, 2 * audioFrame + 0.0001);
    const std::string file = vs::testing::ReadFile(out);
    ASSERT_GE(file.size(), 4u);
    EXPECT_EQ(file.substr(file.size() - 4), std::string("\x00\x00\x01\xB9", 4));
  }
}

// The most stream time by which one stream's stamped packets run ahead of the other's, walking the
// file in order: a demuxer reads this far ahead to find both streams' units.
double MostLead(const std::string& path) {
  std::istringstream lines(mediatest::Probe(path, "packet=codec_type,dts_time", "-show_packets"));
  double last[2] = {0, 0}, most = 0;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string type, time;
    std::getline(fields, type, ',');
    std::getline(fields, time, ',');
    if (time.empty() || time == "N/A") continue;
    const int k = type == "video";
    last[k] = std::stod(time);
    most = std::max(most, last[k] - last[1 - k]);
  }
  return most;
}

// A source that delivers late, however late, holds the other back by stream time: the file stays
// interleaved and both streams are found at its start.
TEST_F(MpegMuxGraphTest, AnInputThatDeliversLateStillInterleaves) {
  const std::string v = Video("late.m2v", 2, 4);
  const std::string a = Audio("late.mp2", "mp2", 4);
  ASSERT_FALSE(v.empty() || a.empty());
  for (const bool videoLate : {true, false}) {
    SCOPED_TRACE(videoLate ? "video late" : "audio late");
    MuxGraph g;
    g.AddVideo(VideoType(2, 400000, 2000000), v);
    g.AddAudio(Mp2Type(192000), a);
    const std::string out = g.Output(videoLate ? "late_video.mpg" : "late_audio.mpg");
    TestPushSource* late = videoLate ? g.video.Get() : g.audio.Get();
    // Longer than the whole of the other stream takes to arrive.
    late->StallAt(0);
    ASSERT_TRUE(SUCCEEDED(g.graph->control->Run()));
    Sleep(1000);
    late->Resume();
    ASSERT_EQ(g.Run(), EC_COMPLETE);
    g.graph.reset();
    EXPECT_EQ(Codecs(out), "mp2 mpeg2video");
    EXPECT_EQ(Frames(out, "v"), Frames(v, "v"));
    EXPECT_EQ(Frames(out, "a"), Frames(a, "a"));
    // The muxer's half second of lead, a 4096-byte audio sample (0.17 s) and the packets that the
    // writer holds back until a packet's worth is queued.
    EXPECT_LT(MostLead(out), 1.0);
  }
}

TEST_F(MpegMuxGraphTest, OneInputAloneEndsTheStream) {
  const std::string v = Video("alone.m2v", 2, 1);
  const std::string a = Audio("alone.mp2", "mp2", 1);
  {
    MuxGraph g;
    g.AddVideo(VideoType(2, 400000, 2000000), v);
    const std::string out = g.Output("video_only.mpg");
    ASSERT_EQ(g.Run(10000), EC_COMPLETE);
    g.graph.reset();
    EXPECT_EQ(Codecs(out), "mpeg2video");
  }
  {
    MuxGraph g;
    g.AddAudio(Mp2Type(192000), a);
    const std::string out = g.Output("audio_only.mpg");
    ASSERT_EQ(g.Run(10000), EC_COMPLETE);
    g.graph.reset();
    EXPECT_EQ(Codecs(out), "mp2");
    EXPECT_EQ(mediatest::DecodeErrors(out), "");
  }
}

// Samples of a few bytes are staged until a frame or picture is whole: every frame reaches the file.
TEST_F(MpegMuxGraphTest, SamplesOfAFewBytesStillMakeTheWholeStream) {
  const std::string v = mediatest::Ffmpeg("tiny.m1v", "-f lavfi -i testsrc=size=64x48:rate=25 -frames:v 3 -c:v mpeg1video -f mpeg1video");
  const std::string mp2 = mediatest::Ffmpeg("tiny.mp2", "-f lavfi -i sine=sample_rate=48000 -ac 2 -frames:a 2 -c:a mp2 -b:a 192k -f mp2");
  const std::string ac3 = mediatest::Ffmpeg("tiny.ac3", "-f lavfi -i sine=sample_rate=48000 -ac 2 -frames:a 2 -c:a ac3 -b:a 192k -f ac3");
  ASSERT_FALSE(v.empty() || mp2.empty() || ac3.empty());
  struct Case {
    const char* audio;
    size_t chunk;
  };
  const Case cases[] = {{"mp2", 1}, {"mp2", 8}, {"ac3", 3}};
  for (const Case& c : cases) {
    const bool isAc3 = std::string(c.audio) == "ac3";
    SCOPED_TRACE(std::string(c.audio) + " in samples of " + std::to_string(c.chunk));
    MuxGraph g;
    g.AddVideo(VideoType(isAc3 ? 2 : 1, 400000, 200000, 64, 48), v, c.chunk);
    g.AddAudio(isAc3 ? Ac3Type(192000) : Mp2Type(192000), isAc3 ? ac3 : mp2, c.chunk);
    const std::string out = g.Output(std::string("tiny_") + c.audio + std::to_string(c.chunk) + ".mpg");
    ASSERT_EQ(g.Run(10000), EC_COMPLETE);
    g.graph.reset();
    EXPECT_EQ(Frames(out, "v"), 3);
    EXPECT_EQ(Frames(out, "a"), 2);
  }
}

TEST_F(MpegMuxGraphTest, StopInTheMiddleWritesWhatIsQueuedAndClosesTheFile) {
  const std::string v = Video("stop.m2v", 2, 4);
  const std::string a = Audio("stop.mp2", "mp2", 4);
  MuxGraph g;
  g.AddVideo(VideoType(2, 400000, 2000000), v);
  g.AddAudio(Mp2Type(192000), a);
  const std::string out = g.Output("stop.mpg");
  // Both sources stall halfway through their 4096-byte samples.
  const size_t videoHalf = mediatest::ReadBytes(v).size() / 8192, audioHalf = mediatest::ReadBytes(a).size() / 8192;
  g.video->StallAt(videoHalf);
  g.audio->StallAt(audioHalf);
  ASSERT_TRUE(SUCCEEDED(g.graph->control->Run()));
  ASSERT_TRUE(g.video->WaitDelivered(videoHalf, 20000));
  ASSERT_TRUE(g.audio->WaitDelivered(audioHalf, 20000));
  Sleep(200);
  EXPECT_TRUE(HeldOpen(out));
  ASSERT_TRUE(SUCCEEDED(g.graph->control->Stop()));
  EXPECT_FALSE(HeldOpen(out));
  const auto size = std::filesystem::file_size(out);
  EXPECT_GT(size, mediatest::ReadBytes(v).size() / 4);
  Sleep(200);
  EXPECT_EQ(std::filesystem::file_size(out), size);
  // Both streams up to where they stalled.
  const std::string streams = mediatest::Probe(out, "stream=codec_name");
  EXPECT_NE(streams.find("mpeg2video"), std::string::npos);
  EXPECT_NE(streams.find("mp2"), std::string::npos);
}

}  // namespace
}  // namespace mpegtest
