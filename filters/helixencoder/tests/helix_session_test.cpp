// The encoding session over the SDK beside the program, read through the SDK's call record: sample
// times, formats, passes, audiences, the SDK's folders, its events and its failures.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "filters/helixencoder/helix_encoding_session.h"
#include "filters/helixencoder/tests/helix_test_support.h"
#include "filters/media_common/tests/media_test_support.h"

namespace {

using helixtest::Find;
using helixtest::RecordLines;

// Each test gets a session with the SDK loaded, five audiences selected and an output name, and
// adds the formats it needs. A pass then runs PrepareSession, the Encode calls, the End calls and
// FinishPass.
class HelixSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The record starts before the SDK is loaded, as loading already writes lines to it.
    record = helixtest::StartRecord();
    ASSERT_EQ(session.LoadSdk(vs::testing::ProgramDir() + "/VsHelixEncoder.so"), S_OK);
    // The selection mixes both kinds: 0, 4 and 6 are CBR audiences, 8 and 13 are VBR ones.
    for (int index : {0, 4, 6, 8, 13}) session.SelectAudience(index);
    output = vs::testing::TestPath("out.rm");
    // The session gets the address, not a copy. A later change of the string counts for the next
    // start, and the string has to outlive the session.
    session.SetFileName(&output);
  }
  void Audio(DWORD rate, WORD channels) {
    session.SetAudioFormat(helixtest::Pcm(rate, channels));
    session.SetAudioPresent(1);
  }
  void Video(LONG width, LONG height, REFERENCE_TIME frameTime) {
    // The header is gone when this helper returns, so the session may not hold on to the pointer
    // it is given.
    const VIDEOINFOHEADER info = helixtest::Rgb24(width, height, frameTime);
    session.SetVideoFormat(reinterpret_cast<const BYTE*>(&info), sizeof info);
    session.SetVideoPresent(1);
  }
  std::string AudienceName(int index) {
    const char* name = nullptr;
    int vbr = 0, rate = 0;
    // A fatal check cannot be used in a function that returns a value, so a failed lookup goes on
    // and yields an empty name.
    EXPECT_EQ(session.GetAudienceInfo(index, &name, &vbr, &rate), S_OK);
    return name ? name : "";
  }

  std::string record;
  std::string output;
  HelixEncodingSession session;
};

TEST_F(HelixSessionTest, AudioTimesComeFromTheRunningFrameCount) {
  struct Case {
    size_t bytes;
    int buffers;
    std::vector<std::string> samples;
  };
  // The record gives start, end, flags and bytes. 17640 bytes are 4410 frames of 4 bytes, 100 ms
  // at 44100 Hz. 400 bytes are 100 frames or 2.27 ms, and each end is the start plus 2. The fifth
  // buffer starts at 400 / 44.1 = 9.07, so 9: adding up the shortened lengths would give 8 and
  // drift further with each buffer.
  const Case cases[] = {
      {17640, 3, {"sample audio 0 100 0 17640", "sample audio 100 200 0 17640", "sample audio 200 300 0 17640"}},
      {400, 5,
       {"sample audio 0 2 0 400", "sample audio 2 4 0 400", "sample audio 4 6 0 400", "sample audio 6 8 0 400",
        "sample audio 9 11 0 400"}},
  };
  // Both cases run on one session, so the second also shows that PrepareSession sets the frame
  // count back to 0.
  for (const Case& c : cases) {
    record = helixtest::StartRecord("record" + std::to_string(c.bytes) + ".txt");
    Audio(44100, 2);
    ASSERT_EQ(session.PrepareSession(), S_OK);
    const std::vector<BYTE> buffer = helixtest::Tone(c.bytes / 4, 2);
    for (int i = 0; i < c.buffers; ++i) ASSERT_EQ(session.EncodeAudio(buffer.data(), long(buffer.size())), S_OK);
    EXPECT_EQ(session.EndAudio(), S_OK);
    EXPECT_EQ(session.FinishPass(false), S_OK);
    std::vector<std::string> samples = RecordLines(record, "sample audio");
    // EndAudio sends a closing sample of its own, which is counted here and then left out of the
    // comparison.
    ASSERT_EQ(samples.size(), c.samples.size() + 1);
    samples.pop_back();
    EXPECT_EQ(samples, c.samples);
  }
}

TEST_F(HelixSessionTest, VideoTimesAndTheFrameRateComeFromTheFrameDuration) {
  // The duration is in units of 100 ns: 333667 is 33.3667 ms, and 10000000 / 333667 gives the rate
  // 29.97000003 expected below.
  Video(64, 48, 333667);
  session.twoPass = 0;
  ASSERT_EQ(session.PrepareSession(), S_OK);
  const std::vector<BYTE> frame = mediatest::BgrFrames(64, 48, 1);
  for (int i = 0; i < 4; ++i) ASSERT_EQ(session.EncodeVideo(frame.data(), long(frame.size())), S_OK);
  // Four frames last 133.47 ms, cut to 133. Four lengths cut to 33 each would give only 132.
  EXPECT_EQ(session.LastVideoEnd(), 133);
  EXPECT_EQ(session.EndVideo(), S_OK);
  session.FinishPass(false);
  const auto samples = RecordLines(record, "sample video");
  ASSERT_EQ(samples.size(), 5u);
  // The fourth frame starts at 3 * 33.3667 = 100.1 ms and carries 64 * 48 * 3 = 9216 bytes.
  EXPECT_EQ(samples[3], "sample video 100 133 0 9216");
  // EndVideo's closing sample has no bytes and no length, stands at the last end, and is marked by
  // flag 4.
  EXPECT_EQ(samples[4], "sample video 133 133 4 0");
  EXPECT_EQ(RecordLines(record, "format video rate"), std::vector<std::string>{"format video rate 29.97000003"});
  EXPECT_EQ(RecordLines(record, "format video size"), std::vector<std::string>{"format video size 64x48"});
}

TEST_F(HelixSessionTest, MonoIsLayoutFourAndStereoThree) {
  // Stereo comes twice on the same session: an unchanged format must still be given to the new
  // job.
  for (WORD channels : {1, 2, 2}) {
    record = helixtest::StartRecord("layout" + std::to_string(channels) + ".txt");
    Audio(48000, channels);
    ASSERT_EQ(session.PrepareSession(), S_OK);
    EXPECT_EQ(session.FinishPass(true), S_OK);
    EXPECT_EQ(RecordLines(record, "format audio layout"),
              std::vector<std::string>{channels == 1 ? "format audio layout 4" : "format audio layout 3"});
    EXPECT_EQ(RecordLines(record, "format audio sampleFormat"),
              std::vector<std::string>{"format audio sampleFormat 1032"});
  }
}

TEST_F(HelixSessionTest, TwoPassesFeedOneJobTwice) {
  Audio(44100, 2);
  Video(64, 48, 400000);
  session.twoPass = 1;
  const std::vector<BYTE> frame = mediatest::BgrFrames(64, 48, 1);
  const std::vector<BYTE> audio = helixtest::Tone(4410, 2);
  for (int pass = 1; pass <= 2; ++pass) {
    // Prepared before each pass, but only the first call starts a job. Both calls set the stream
    // times back to 0.
    ASSERT_EQ(session.PrepareSession(), S_OK) << pass;
    EXPECT_EQ(session.LastAudioEnd(), 0);
    EXPECT_EQ(session.LastVideoEnd(), 0);
    for (int i = 0; i < 5; ++i) {
      ASSERT_EQ(session.EncodeVideo(frame.data(), long(frame.size())), S_OK);
      // Audio goes with frames 0, 2 and 4, so a pass has 5 * 40 = 200 ms of video and 3 * 100 =
      // 300 ms of audio.
      if (i % 2 == 0) {
        ASSERT_EQ(session.EncodeAudio(audio.data(), long(audio.size())), S_OK);
      }
    }
    EXPECT_EQ(session.EndVideo(), S_OK);
    EXPECT_EQ(session.EndAudio(), S_OK);
    EXPECT_EQ(session.FinishPass(false), S_OK);
    // The counter is 1 between the passes and back to 0 once the second is finished, so the
    // session can tell which pass it is in.
    EXPECT_EQ(session.PassCounter(), pass == 1 ? 1 : 0);
  }
  const auto lines = RecordLines(record);
  const int start = Find(lines, "start");
  const int started = Find(lines, "event 0");
  const int passDone = Find(lines, "event 4");
  const int complete = Find(lines, "event 1");
  EXPECT_EQ(RecordLines(record, "start").size(), 1u);  // the second pass reuses the job
  EXPECT_NE(Find(lines, "set job enableTwoPass 1"), -1);
  // Event 0 is the start, 4 the end of a pass and 1 the end of the job. Find gives -1 for a
  // missing line, which breaks this chain too.
  ASSERT_TRUE(start >= 0 && started > start && passDone > started && complete > passDone);
  // The second pass starts from 0 again.
  EXPECT_GT(Find(lines, "sample video 0 40 0 9216", passDone), passDone);
  EXPECT_EQ(mediatest::Probe(output, "stream=codec_name"), "rv20\nac3");
  EXPECT_EQ(mediatest::Probe(output, "stream=width,height", "-select_streams v"), "64,48");
}

TEST_F(HelixSessionTest, TwoPassesWithoutVideoAreOne) {
  Audio(44100, 1);
  session.twoPass = 1;
  ASSERT_EQ(session.PrepareSession(), S_OK);
  // PrepareSession itself clears the field when there is no video, so the caller reads the real
  // number of passes from it afterwards.
  EXPECT_EQ(session.twoPass, 0);
  const std::vector<BYTE> audio = helixtest::Tone(44100, 1);
  ASSERT_EQ(session.EncodeAudio(audio.data(), long(audio.size())), S_OK);
  EXPECT_EQ(session.EndAudio(), S_OK);
  EXPECT_EQ(session.FinishPass(false), S_OK);
  EXPECT_EQ(session.PassCounter(), 0);
  EXPECT_EQ(RecordLines(record, "set job enableTwoPass").size(), 0u);
  EXPECT_NE(Find(RecordLines(record), "event 1"), -1);
  EXPECT_EQ(mediatest::Probe(output, "stream=codec_name,sample_rate,channels"), "ac3,44100,1");
}

TEST_F(HelixSessionTest, TheVbrSettingChoosesWhichSelectedAudiencesAreAdded) {
  struct Case {
    int vbr;
    std::vector<int> selection;
    std::vector<int> added;
  };
  // The VBR flag filters the selection and does not change it: the same five give 0, 4 and 6
  // without it and 8 and 13 with it. In the last case the selection has CBR audiences only, so
  // none is left to add.
  const Case cases[] = {{0, {0, 4, 6, 8, 13}, {0, 4, 6}}, {1, {0, 4, 6, 8, 13}, {8, 13}}, {1, {0, 4}, {}}};
  for (const Case& c : cases) {
    record = helixtest::StartRecord("vbr" + std::to_string(c.vbr) + std::to_string(c.selection.size()) + ".txt");
    Audio(44100, 2);
    session.vbr = c.vbr;
    // The fixture's selection and that of the case before would otherwise be added to this one.
    session.ClearAudiences();
    for (int index : c.selection) session.SelectAudience(index);
    std::vector<std::string> expected;
    for (int index : c.added) expected.push_back("add audience " + AudienceName(index));
    const auto started = std::chrono::steady_clock::now();
    // Without an audience the SDK reports an error, which ends the wait for its start.
    EXPECT_EQ(session.PrepareSession(), c.added.empty() ? E_FAIL : S_OK);
    // The bound tells a reported error from a wait that runs out.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
    // Called even after a failed start, so the next case begins with the session cleared.
    session.FinishPass(true);
    EXPECT_EQ(RecordLines(record, "add audience"), expected);
  }
}

TEST_F(HelixSessionTest, VideoStreamsOfTheAudiencesGetTheCodecSettings) {
  Video(64, 48, 400000);
  session.videoCodec = 1;
  session.ClearAudiences();
  // One CBR audience alone, so that the record holds a single set of stream settings and their
  // order can be compared exactly.
  session.SelectAudience(4);
  ASSERT_EQ(session.PrepareSession(), S_OK);
  session.FinishPass(true);
  const std::vector<std::string> expected = {"set stream codecName rv9", "set stream maxStartupLatency 4.00000000",
                                             "set stream maxKeyFrameInterval 10.00000000",
                                             "set stream encodingComplexity high"};
  EXPECT_EQ(RecordLines(record, "set stream"), expected);
}

TEST_F(HelixSessionTest, TheSdkComesFromTheToolsFolderBesideTheLibrary) {
  namespace fs = std::filesystem;
  const std::string folder = vs::testing::TestPath("sdk");
  fs::create_directories(folder + "/tools");
  fs::copy_file(vs::testing::ProgramDir() + "/tools/encsession.so", folder + "/tools/encsession.so");
  record = helixtest::StartRecord("access.txt");
  // A second session, as the fixture's has already loaded the SDK from the program's folder. The
  // record was restarted just before, so it holds this load only.
  HelixEncodingSession other;
  ASSERT_EQ(other.LoadSdk(folder + "/VsHelixEncoder.so"), S_OK);
  const std::vector<std::string> entries = {"DT_Plugins=" + folder + "/plugins", "DT_Codecs=" + folder + "/codecs",
                                            "DT_EncSDK=" + folder + "/tools", "DT_Common=" + folder + "/common"};
  std::vector<std::string> expected;
  std::string block;
  for (const std::string& e : entries) {
    expected.push_back("access " + e);
    // Each entry ends with a NUL, and one more NUL after the last closes the block, as in a
    // Windows environment block.
    block += e + '\0';
  }
  EXPECT_EQ(RecordLines(record, "access"), expected);
  const std::vector<char>& env = other.EnvironmentBlock();
  ASSERT_EQ(env.size(), 2048u);
  // The explicit length keeps the NULs inside the block in the comparison, along with the closing
  // one. The rest of the 2048 characters is not looked at.
  EXPECT_EQ(std::string(env.data(), block.size() + 1), block + '\0');
}

TEST_F(HelixSessionTest, AMissingSdkOrOneWithoutItsEntriesFails) {
  namespace fs = std::filesystem;
  const std::string empty = vs::testing::TestPath("nosdk");
  fs::create_directories(empty);
  HelixEncodingSession missing;
  EXPECT_EQ(missing.LoadSdk(empty + "/VsHelixEncoder.so"), E_FAIL);
  const std::string other = vs::testing::TestPath("othersdk");
  fs::create_directories(other + "/tools");
  // A real library that loads but has none of the SDK's entries, so the failure must come from
  // looking them up, not from the loading.
  fs::copy_file(vs::testing::ProgramDir() + "/VsVideoGrab.so", other + "/tools/encsession.so");
  HelixEncodingSession wrong;
  EXPECT_EQ(wrong.LoadSdk(other + "/VsHelixEncoder.so"), E_FAIL);
}

TEST_F(HelixSessionTest, AnErrorOfTheSdkEndsTheWaits) {
  // An output in a folder that does not exist: the start fails.
  output = vs::testing::TestPath("missing/folder/out.rm");
  Audio(44100, 2);
  EXPECT_EQ(session.PrepareSession(), E_FAIL);
  EXPECT_NE(Find(RecordLines(record), "event 3"), -1);
  // A frame shorter than its format fails in the middle of a pass; the finish does not hang.
  output = vs::testing::TestPath("short.rm");
  // The first half left audio switched on, and this pass sends none.
  session.SetAudioPresent(0);
  Video(64, 48, 400000);
  session.twoPass = 0;
  ASSERT_EQ(session.PrepareSession(), S_OK);
  const std::vector<BYTE> frame = mediatest::BgrFrames(64, 48, 1);
  // 100 bytes stand in for a frame of 9216, so the SDK reports an error while the job is running.
  EXPECT_EQ(session.EncodeVideo(frame.data(), 100), E_FAIL);
  const auto started = std::chrono::steady_clock::now();
  // FinishPass normally waits for the SDK's end event, which does not come after the failure. The
  // error has to release that wait.
  EXPECT_EQ(session.FinishPass(false), S_OK);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

// Drives the sink by hand, without the SDK, to show which event codes move the flags the session
// waits on.
TEST(HelixEventSinkTest, OnlyStartPassDoneAndCompleteSetFlags) {
  vs::com::ComPtr<HelixEventSink> sink;
  // The new object already counts one reference. Attach takes it over, where an assignment would
  // add a second and leak the sink.
  sink.Attach(new HelixEventSink);
  for (ULONG code : {2u, 5u, 7u}) sink->OnEvent(code, 0, 0, nullptr);
  EXPECT_FALSE(sink->Started() || sink->PassDone() || sink->Complete() || sink->Failed());
  sink->OnEvent(0, 0, 0, nullptr);
  EXPECT_TRUE(sink->Started());
  sink->OnEvent(4, 0, 0, nullptr);
  EXPECT_TRUE(sink->PassDone());
  // The end of a pass is not the end of the job, or a two-pass job would be taken for finished
  // after its first pass.
  EXPECT_FALSE(sink->Complete());
  sink->OnEvent(1, 0, 0, nullptr);
  EXPECT_TRUE(sink->Complete());
  void* object = nullptr;
  EXPECT_EQ(sink->QueryInterface(IID_IUnknown, &object), E_FAIL);
  EXPECT_EQ(sink->QueryInterface(IID_IHelixEventSink, nullptr), E_POINTER);
  ASSERT_EQ(sink->QueryInterface(IID_IHelixEventSink, &object), S_OK);
  // The successful query added a reference to a raw pointer, which has to be given back here.
  static_cast<IHelixEventSink*>(object)->Release();
}

}  // namespace
