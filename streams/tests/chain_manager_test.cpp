// The chain manager as VsStreams loads it, with the WAV modules of the program folder: chains from
// files into files, checked with sox, and the notifications a window gets.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "common/results.h"
#include "common/stream/chain_manager_interface.h"
#include "common/stream/source_info_interface.h"
#include "common/stream/stream_writer.h"
#include "modules/wav_reader/tests/wave_test_support.h"
#include "user/messages.h"
#include "user/windows.h"

namespace {

using namespace wave_test;

constexpr UINT kNotify = WM_USER + 7;
constexpr StreamId kBlank;
constexpr StreamId kWavWriter("VNWAVW  ");
constexpr StreamId kClassPcmConverterId("VNPCMC  ");

std::string Made(const std::string& name) { return vs::testing::TestPath(name); }

// Runs `command` in a shell and returns what it prints. Error output is dropped and trailing line
// breaks are cut, so that an answer compares equal to plain text such as "44100". A pipe that
// can't be opened gives an empty string, the same as a command that prints nothing.
std::string Output(const std::string& command) {
  std::string text;
  if (std::FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof(buffer), pipe)) text += buffer;
    pclose(pipe);
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The 16-bit samples of a WAV file, as sox reads them.
std::vector<int16_t> SoxSamples(const std::string& path) {
  const std::string raw = path + ".raw";
  // sox writes headerless 16-bit data beside the source file, so files of other bit depths come
  // back as 16-bit samples too. If sox fails the vector is empty, which the caller notices by
  // checking the size.
  if (Shell("sox '" + path + "' -t raw -e signed -b 16 '" + raw + "'") != 0) return {};
  return Samples16(ReadBytes(raw));
}

// Gives each test a fresh chain manager, the builder interface queried from it, and a window for
// notifications. `heard` collects the notification codes in order of arrival, so a test that runs
// twice has to clear it in between.
class ChainManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(streams.manager, nullptr);
    manager = streams.Create<IChainManager>("VNMANG  ");
    ASSERT_NE(manager, nullptr);
    builder = Query<IChainBuilder>(manager, "VNMANAD ");
    ASSERT_NE(builder, nullptr);
    // SetUp runs for every test, but a window class name can be registered only once per process.
    // The static keeps the result of that single registration for the later tests.
    static const bool registered = [] {
      WNDCLASS wc{};
      wc.lpfnWndProc = &DefWindowProc;
      wc.lpszClassName = "VsChainTestWindow";
      return RegisterClass(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    // A message-only window is never shown and still has a queue for posted messages, which is all
    // the notifications need.
    window = CreateWindowEx(0, "VsChainTestWindow", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override {
    // The builder holds a reference of its own and goes first, so that the manager's Release can
    // reach 0. A reference that a test forgets to give back shows up here as a failure.
    if (builder) builder->Release();
    if (manager) EXPECT_EQ(manager->Release(), 0);
    if (window) DestroyWindow(window);
  }

  // Waits for the notification `code`; every notification seen on the way is kept.
  bool WaitFor(LONG code, int seconds = 30) {
    // One deadline covers the whole wait. Each pass computes the time left from it, so a stream of
    // other messages can't extend the limit.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      MSG msg{};
      // The queue is drained before waiting, because MsgWaitForMultipleObjects wakes for new input
      // and not for messages already looked at. On a match the loop returns at once and leaves
      // later messages queued for the next call.
      while (PeekMessage(&msg, window, 0, 0, PM_REMOVE)) {
        if (msg.message != kNotify) continue;
        // 77 is the value the tests pass to SetNotifyWindow, and it has to come back unchanged
        // with each notification.
        EXPECT_EQ(msg.lParam, 77);
        heard.push_back(static_cast<LONG>(msg.wParam));
        if (static_cast<LONG>(msg.wParam) == code) return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left.count()), QS_ALLINPUT);
    }
  }

  // Sets the WAV writer's format as the editor does: through its settings page's container.
  HRESULT SetWriterFormat(const WaveFormat& format) {
    // The path goes from the manager to the writer's settings page, from there to the settings
    // object, and then to its attribute interface. Each step yields a reference that is released
    // below, on the failing path too. This needs a built chain: without one GetWriterSettings
    // fails and its result is returned as it is.
    void* page = nullptr;
    HRESULT result = manager->GetWriterSettings(&page);
    if (FAILED(result)) return result;
    auto* settingsPage = static_cast<IWriterSettingsPage*>(page);
    IStreamObject* settings = nullptr;
    settingsPage->GetSettings(&settings);
    IStreamAttributes* attributes = Query<IStreamAttributes>(settings, "VNATTR  ");
    result = attributes ? attributes->SetAttribute("Wave_Format", kAttributeBytes, format.Bytes(),
                                                   static_cast<LONG>(format.GetSize()))
                        : E_FAIL;
    if (attributes) attributes->Release();
    if (settings) settings->Release();
    settingsPage->Release();
    return result;
  }

  // Lists the class ids in member order, so a test can check both which members a chain has and
  // where they stand. The member pointers are only read, and no reference is given back for them.
  std::vector<StreamId> MemberClasses() {
    std::vector<StreamId> ids;
    for (LONG i = 0; i < manager->GetMemberCount(); ++i) ids.push_back(StreamId::FromValue(manager->GetMember(i)->GetClassId()));
    return ids;
  }

  Streams streams;
  IChainManager* manager = nullptr;
  IChainBuilder* builder = nullptr;
  HWND window = nullptr;
  std::vector<LONG> heard;
};

TEST_F(ChainManagerTest, AnEmptyManagerAnswersWithoutAChain) {
  EXPECT_EQ(manager->GetPositionMs(), 0);
  EXPECT_EQ(manager->GetDurationMs(), 0);
  EXPECT_EQ(manager->GetState(), 0u);
  EXPECT_EQ(manager->Run(), E_FAIL);
  EXPECT_EQ(manager->Seek(10), E_FAIL);
  EXPECT_EQ(manager->SetNotifyWindow(window, kNotify, 77), E_FAIL);
  EXPECT_EQ(manager->Reserved1(0), E_FAIL);
  EXPECT_EQ(manager->Reserved21(), 0);
  EXPECT_EQ(manager->ForwardOption(1), 0);
  EXPECT_EQ(manager->IsVbr(), 0u);
  void* out = nullptr;
  LONG start = 0;
  EXPECT_EQ(manager->FindMember(kCategoryWriter.lo, kCategoryWriter.hi, &out, &start), E_FAIL);
  EXPECT_EQ(manager->GetMember(0), nullptr);
  // The worker is a member of a built chain, as the conversion test shows, so an empty manager has
  // none to offer.
  EXPECT_EQ(manager->QueryInterface(kClassWorker.lo, kClassWorker.hi, &out), E_NOINTERFACE);
  void* writerSettings = nullptr;
  EXPECT_EQ(manager->GetWriterSettings(&writerSettings), E_FAIL);
  // The run lock is a plain part of the manager: no reference, no class, every request granted.
  ASSERT_EQ(manager->QueryInterface(kInterfaceRunLock.lo, kInterfaceRunLock.hi, &out), S_OK);
  auto* lock = static_cast<IStreamRunLock*>(out);
  // The 32-bit value has its top bit set and is made signed before it is widened. The expected id
  // is therefore negative; without the inner cast the comparison would be against a positive
  // number.
  EXPECT_EQ(static_cast<int64_t>(lock->GetClassId()), static_cast<int64_t>(static_cast<int32_t>(0x83EA006A)));
  EXPECT_EQ(lock->Lock(-1), S_OK);
  EXPECT_EQ(lock->Unlock(), S_OK);
  EXPECT_EQ(lock->GetValue(), 0u);
  ASSERT_EQ(manager->QueryInterface(kCategoryBase.lo, kCategoryBase.hi, &out), S_OK);
  EXPECT_EQ(out, manager);
  // Pays back the base interface query just above. The run lock query added no reference, so a
  // second Release here would upset the count that TearDown expects.
  manager->Release();
}

TEST_F(ChainManagerTest, ConvertsAWavFileAndNotifiesTheWindow) {
  const std::string in = Made("in.wav");
  const std::string out = Made("out.wav");
  // 1.5 s at 48000 Hz makes 72000 frames, with a different tone in each channel. Rate, bit depth
  // and channel count all differ from the target format set below, so the converter has to change
  // all three.
  ASSERT_EQ(Shell("sox -n -r 48000 -b 24 -c 2 '" + in + "' synth 1.5 sine 440 sine 1000 gain -3"), 0);
  // The blank reader id leaves the choice of reader to the manager, which has to find the WAV
  // reader from the file. The writer is named outright.
  ASSERT_EQ(manager->Build(kBlank.lo, kBlank.hi, in.c_str(), kWavWriter.lo, kWavWriter.hi, out.c_str()), S_OK);
  // Reader, writer, worker, control and converter, joined reader, converter, writer.
  const std::vector<StreamId> members = MemberClasses();
  ASSERT_EQ(members.size(), 5u);
  EXPECT_EQ(members[0], StreamId("VNWAVR  "));
  EXPECT_EQ(members[1], kWavWriter);
  EXPECT_EQ(members[2], kClassWorker);
  EXPECT_EQ(members[3], kWavWriter);  // the writer's control
  EXPECT_EQ(members[4], StreamId("VNPCMC  "));
  void* found = nullptr;
  LONG start = 0;
  ASSERT_EQ(manager->FindMember(kCategoryWriter.lo, kCategoryWriter.hi, &found, &start), S_OK);
  // `start` goes in as the first index to look at and comes out one past the match. The writer is
  // member 1, so the search from 0 leaves 2, and the next search goes on from there.
  EXPECT_EQ(start, 2);
  static_cast<IStreamObject*>(found)->Release();
  ASSERT_EQ(manager->FindMember(kInterfaceControl.lo, kInterfaceControl.hi, &found, &start), S_OK);
  static_cast<IStreamObject*>(found)->Release();
  // With five members the last index is 4, so a search from 5 has nothing left to look at,
  // although the chain does hold a writer.
  start = 5;
  EXPECT_EQ(manager->FindMember(kCategoryWriter.lo, kCategoryWriter.hi, &found, &start), E_FAIL);
  // One chain per manager.
  EXPECT_EQ(manager->Build(kBlank.lo, kBlank.hi, in.c_str(), kWavWriter.lo, kWavWriter.hi, out.c_str()), E_FAIL);

  // The format is set between Build and Run: before Build there is no writer to ask for settings,
  // and the run is what writes the file in that format.
  WaveFormat target;
  target.SetPcm(44100, 16, 1);
  ASSERT_EQ(SetWriterFormat(target), S_OK);
  // The duration is that of the source, 72000 frames / 48000 Hz = 1500 ms, and the new target rate
  // doesn't change it.
  EXPECT_EQ(manager->GetDurationMs(), 1500);
  ASSERT_EQ(manager->SetNotifyWindow(window, kNotify, 77), S_OK);
  ASSERT_EQ(manager->Run(), S_OK);
  ASSERT_TRUE(WaitFor(VLS_S_END_OF_STREAM)) << heard.size();
  EXPECT_EQ(heard.front(), VLS_S_RUNNING);
  // The position may differ from the full 1500 ms by up to 30 ms at the end of the stream.
  EXPECT_NEAR(manager->GetPositionMs(), 1500, 30);
  // Message 0 takes the place of kNotify before the chain is taken down, and WaitFor would skip
  // it. The output file is examined only after Reset has emptied the member list.
  ASSERT_EQ(manager->SetNotifyWindow(window, 0, 0), S_OK);
  ASSERT_EQ(manager->Reset(), S_OK);
  EXPECT_EQ(manager->GetMemberCount(), 0);

  EXPECT_EQ(Output("soxi -r '" + out + "'"), "44100");
  EXPECT_EQ(Output("soxi -c '" + out + "'"), "1");
  EXPECT_EQ(Output("soxi -b '" + out + "'"), "16");
  // Every frame: ceil(72000 x 441 / 480).
  EXPECT_EQ(Output("soxi -s '" + out + "'"), "66150");
  // Against sox's own conversion of the same file.
  const std::string reference = Made("reference.wav");
  // The reference goes through the same steps, a rate change and a mix of both channels into one,
  // so the two results can be compared sample by sample.
  ASSERT_EQ(Shell("sox '" + in + "' -r 44100 -b 16 -c 1 '" + reference + "' rate -v remix -"), 0);
  const std::vector<int16_t> ours = SoxSamples(out);
  const std::vector<int16_t> theirs = SoxSamples(reference);
  ASSERT_EQ(ours.size(), 66150u);
  // The 99 can't pass the check below, so a lag of 0 has to come from BestSnr itself. It means
  // that the conversion adds no delay against the reference.
  int lag = 99;
  EXPECT_GT(BestSnr(theirs, ours, 1, 2, &lag), 45.0);
  EXPECT_EQ(lag, 0);
}

TEST_F(ChainManagerTest, SeekBeforeRunAndStopWhileRunning) {
  const std::string in = Made("long.wav");
  const std::string out = Made("seeked.wav");
  // Four seconds at 44100 Hz are 176400 frames. The seek to 3000 ms skips 132300 of them and
  // leaves 44100, the frame count expected of the first output file.
  ASSERT_EQ(Shell("sox -n -r 44100 -b 16 -c 2 '" + in + "' synth 4 sine 300"), 0);
  ASSERT_EQ(manager->Build(kBlank.lo, kBlank.hi, in.c_str(), kWavWriter.lo, kWavWriter.hi, out.c_str()), S_OK);
  ASSERT_EQ(manager->SetNotifyWindow(window, kNotify, 77), S_OK);
  // The seek reaches the reader through the writer before anything runs.
  ASSERT_EQ(manager->Seek(3000), S_OK);
  ASSERT_EQ(manager->Run(), S_OK);
  ASSERT_TRUE(WaitFor(VLS_S_END_OF_STREAM));
  EXPECT_NE(std::find(heard.begin(), heard.end(), VLS_S_RUNNING), heard.end());
  ASSERT_EQ(manager->Reset(), S_OK);
  EXPECT_EQ(Output("soxi -s '" + out + "'"), "44100");

  // Run and stop at once: the window hears both, and the file is whole up to where it stopped.
  const std::string stopped = Made("stopped.wav");
  // A second Build is accepted because Reset emptied the manager. The notification window has to
  // be set again as well, since that call fails without a chain.
  ASSERT_EQ(manager->Build(kBlank.lo, kBlank.hi, in.c_str(), kWavWriter.lo, kWavWriter.hi, stopped.c_str()), S_OK);
  ASSERT_EQ(manager->SetNotifyWindow(window, kNotify, 77), S_OK);
  // Drops the codes of the first run, so that `heard.front()` below belongs to this one.
  heard.clear();
  ASSERT_EQ(manager->Run(), S_OK);
  ASSERT_EQ(manager->Stop(), S_OK);
  ASSERT_TRUE(WaitFor(VLS_S_STOPPED));
  EXPECT_EQ(heard.front(), VLS_S_RUNNING);
  ASSERT_EQ(manager->Reset(), S_OK);
  const std::string frames = Output("soxi -s '" + stopped + "'");
  ASSERT_FALSE(frames.empty());
  // How far the worker gets before Stop depends on timing, so only the upper limit is fixed: the
  // whole source of 176400 frames. An early stop with few frames passes as well.
  EXPECT_LE(std::stol(frames), 4 * 44100);
}

TEST_F(ChainManagerTest, ProtectedSourcesAndMissingRenderersFailAndLeaveNothing) {
  WaveFormat format;
  format.SetPcm(44100, 16, 2);
  // A source built by the test stands in for a file reader and carries the protected flag in its
  // stream format. It is set through the builder, which is why Build gets a null input path below.
  TestSource source(streams, format, kStreamFormatProtected);
  ASSERT_EQ(builder->SetReader(static_cast<IStreamNode*>(&source)), S_OK);
  const std::string out = Made("protected.wav");
  EXPECT_EQ(manager->Build(kBlank.lo, kBlank.hi, nullptr, kWavWriter.lo, kWavWriter.hi, out.c_str()), VLS_E_PROTECTED_FORMAT);
  EXPECT_EQ(manager->GetMemberCount(), 0);
  // The failed Build removes its members but keeps the reader that was set by hand. GetReader adds
  // a reference, and it is released right after the comparison.
  IStreamObject* reader = nullptr;
  ASSERT_EQ(builder->GetReader(&reader), S_OK);
  EXPECT_EQ(reader, static_cast<IStreamNode*>(&source));
  reader->Release();
  // `source` lives on the stack of this test, so the builder must let go of it before the scope
  // ends. Clearing it also makes the calls below open their reader from the path.
  ASSERT_EQ(builder->SetReader(nullptr), S_OK);

  // Playback needs the wave output renderer, which no module registers.
  const std::string in = Made("short.wav");
  ASSERT_EQ(Shell("sox -n -r 22050 -b 16 -c 1 '" + in + "' synth 0.1 sine 300"), 0);
  EXPECT_EQ(manager->Open(in.c_str(), ""), VLS_E_CLASS_NOT_REGISTERED);
  EXPECT_EQ(manager->GetMemberCount(), 0);
  void* made = nullptr;
  EXPECT_EQ(builder->OpenWriter(nullptr, kBlank.lo, kBlank.hi, &made), VLS_E_CLASS_NOT_REGISTERED);
  // A missing file is the reader's failure.
  EXPECT_LT(manager->Build(kBlank.lo, kBlank.hi, Made("none.wav").c_str(), kWavWriter.lo, kWavWriter.hi, out.c_str()), 0);
  EXPECT_EQ(manager->GetMemberCount(), 0);
}

TEST_F(ChainManagerTest, HandBuiltChainsAndSourceInfo) {
  const std::string in = Made("hand.wav");
  ASSERT_EQ(Shell("sox -n -r 44100 -b 16 -c 2 '" + in + "' synth 0.2 sine 300"), 0);
  void* made = nullptr;
  // Builds by hand what Build does in one call: create the objects, add them as members, set the
  // reader and connect the pins. `made` is reused, so each object is cast to its own pointer
  // before the next call overwrites it.
  ASSERT_EQ(builder->OpenReader(in.c_str(), kBlank.lo, kBlank.hi, &made), S_OK);
  auto* reader = static_cast<IStreamReader*>(made);
  ASSERT_EQ(builder->CreateObject(kClassPcmConverterId.lo, kClassPcmConverterId.hi, &made), S_OK);
  auto* converter = static_cast<IStreamNode*>(made);
  ASSERT_EQ(builder->AddMember(reader), S_OK);
  ASSERT_EQ(builder->AddMember(converter), S_OK);
  ASSERT_EQ(builder->SetReader(reader), S_OK);
  EXPECT_EQ(builder->Connect(reader, converter), S_OK);
  // No free pins are left between them.
  EXPECT_EQ(builder->Connect(reader, converter), E_FAIL);
  EXPECT_EQ(builder->GetMemberCount(), 2);
  // Without a writer there is nothing to run.
  EXPECT_EQ(builder->PrepareRun(), S_OK);
  EXPECT_EQ(manager->Run(), E_FAIL);
  // With null as the first argument the answer describes the reader already set, and it matches
  // what sox wrote: 44100 Hz and two channels.
  ISourceInfo* info = nullptr;
  ASSERT_EQ(manager->GetSourceInfo(nullptr, &info), S_OK);
  EXPECT_EQ(info->GetSamplerate(), 44100);
  EXPECT_EQ(info->GetChannels(), 2);
  info->Release();
  ASSERT_EQ(builder->RemoveMember(converter), S_OK);
  // The converter has already left the list, so a second removal finds nothing. Index 1 fails for
  // a similar reason: the reader alone is left, at index 0.
  EXPECT_EQ(builder->RemoveMember(converter), E_FAIL);
  EXPECT_EQ(builder->RemoveMemberAt(1), E_FAIL);
  EXPECT_EQ(builder->GetMemberCount(), 1);
  ASSERT_EQ(manager->Reset(), S_OK);
  // Reset drops the reader given to SetReader too, not just the members, so GetReader has nothing
  // to return.
  IStreamObject* none = nullptr;
  EXPECT_EQ(builder->GetReader(&none), E_FAIL);
}

}  // namespace
