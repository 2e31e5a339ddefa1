// The surface's input dispatch over recording targets and an in-memory queue: the guards, the
// transport's answers, the tracks' buttons, the level scales and the coalescing of fader moves.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "editor/shell/controller_dispatch.h"

namespace {

// Feeds packed MIDI words to the dispatcher and compares the calls it makes, in order, with lists
// of strings. A word holds the status byte lowest, then control number and value, so Cc(21, 0) is
// 0x0015BF. Targets answers the dispatcher's questions from fields a test sets and logs the
// actions it is told to take, while Queue holds waiting messages the dispatcher may take out and
// post back. Most tests use Send, which starts a fresh log and dispatches directly; the coalescing
// tests fill the queue, dispatch one message and drain the rest. The shift state lasts from one
// message to the next within a test.
DWORD Cc(int d1, int d2) { return 0xBF | static_cast<DWORD>(d1) << 8 | static_cast<DWORD>(d2) << 16; }
// Track fader n (0-based) of the surface; 75 is the master.
DWORD Fader(int n, int value) { return Cc(n == 0 ? 64 : 64 + n, value); }

class Targets : public ControllerTargets {
 public:
  // These defaults let messages through, so a test changes only the condition it is about.
  bool modal = false, ready = true, input = true, controller = true;
  bool recording = false, paused = false, playing = false;
  HRESULT transportResult = S_OK;
  int strips = 4, selectedRows = 0;
  bool busy = false;
  // Sixteen entries against four strips: a track number past the strips can still be looked up,
  // but one above 15 may not, as the accessors index without a check.
  std::vector<int> flags = std::vector<int>(16, 0), selected = std::vector<int>(16, 0), channels = std::vector<int>(16, 2);
  std::vector<std::string> calls;

  bool InModalState() override { return modal; }
  bool DocumentReady() override { return ready; }
  bool InputOpen() override { return input; }
  bool HasController() override { return controller; }
  void Stop() override { calls.push_back("stop"); }
  void WindWhileHeld(int direction, int pressed) override {
    calls.push_back("wind " + std::to_string(direction) + " " + std::to_string(pressed));
  }
  bool IsRecording() override { return recording; }
  bool IsPaused() override { return paused; }
  bool IsPlaying() override { return playing; }
  HRESULT TogglePause() override { return Log("pause"); }
  HRESULT Play() override { return Log("play"); }
  HRESULT StartRecording() override { return Log("record"); }
  void SendLamp(int element, bool on) override { calls.push_back("lamp " + std::to_string(element) + (on ? " on" : " off")); }
  void ReportError(HRESULT error) override { calls.push_back("error " + std::to_string(error)); }
  int StripCount() override { return strips; }
  bool DocumentBusy() override { return busy; }
  bool TrackFlag(int track, DWORD flag) override { return (flags[static_cast<size_t>(track)] & static_cast<int>(flag)) != 0; }
  void SetTrackMute(int track, bool on) override { calls.push_back("mute " + std::to_string(track) + (on ? " on" : " off")); }
  void SetTrackRecord(int track, bool on) override { calls.push_back("arm " + std::to_string(track) + (on ? " on" : " off")); }
  bool TrackSelected(int track) override { return selected[static_cast<size_t>(track)] != 0; }
  int SelectedChannelRows() override { return selectedRows; }
  int TrackChannels(int track) override { return channels[static_cast<size_t>(track)]; }
  void SelectTrack(int track, bool on) override { calls.push_back("select " + std::to_string(track) + (on ? " on" : " off")); }
  void SetRecordLevel(int level) override { calls.push_back("record level " + std::to_string(level)); }
  void SetMasterLevel(int level) override { calls.push_back("master " + std::to_string(level)); }
  void SetFaderGain(int strip, float gain) override {
    // Logs the gain in ten-thousandths, so 1.5 reads 15000; the added 0.5 rounds, since the cast
    // alone would cut off a float that falls just short.
    calls.push_back("fader " + std::to_string(strip) + " " + std::to_string(static_cast<int>(gain * 10000 + 0.5f)));
  }
  void ExtendSelectionByKey(int forward) override { calls.push_back("jog " + std::to_string(forward)); }
  void OnControllerStateChanged() override { calls.push_back("follow"); }

 private:
  HRESULT Log(const char* what) {
    calls.push_back(what);
    return transportResult;
  }
};

class Queue : public MidiInputQueue {
 public:
  std::deque<Message> messages;
  // Leaves the queue empty, so the dispatcher must post back, in order, whatever is still to be
  // handled.
  std::vector<Message> TakeAll() override {
    std::vector<Message> all(messages.begin(), messages.end());
    messages.clear();
    return all;
  }
  void Post(const Message& message) override { messages.push_back(message); }
};

class DispatchTest : public ::testing::Test {
 protected:
  std::vector<std::string> Send(std::initializer_list<DWORD> messages) {
    // Only the log is cleared; the target fields and a held shift button carry over to the next
    // Send.
    targets.calls.clear();
    for (DWORD m : messages) dispatch.OnMidiData(1, m);
    return targets.calls;
  }
  // Dispatches what is queued, as the window's message loop would.
  void Drain() {
    while (!queue.messages.empty()) {
      // The message is copied and removed before it is dispatched, because handling a fader
      // empties and refills this same queue.
      const MidiInputQueue::Message m = queue.messages.front();
      queue.messages.pop_front();
      dispatch.OnMidiData(m.device, m.data);
    }
  }
  MidiPort port;
  Targets targets;
  Queue queue;
  // Declared last, so the port, targets and queue it is built from exist before it and outlive it.
  ControllerDispatch dispatch{port, targets, queue};
};

using Calls = std::vector<std::string>;

TEST_F(DispatchTest, TheGuardsDropTheMessage) {
  targets.modal = true;
  // The modal guard answers 1 where a handled message answers 0. The single "stop" in the log
  // comes from the second call.
  EXPECT_EQ(dispatch.OnMidiData(1, Cc(21, 0)), 1);
  targets.modal = false;
  EXPECT_EQ(dispatch.OnMidiData(1, Cc(21, 0)), 0);
  EXPECT_EQ(targets.calls, Calls{"stop"});
  for (bool* guard : {&targets.ready, &targets.input, &targets.controller}) {
    *guard = false;
    EXPECT_EQ(Send({Cc(21, 0), Fader(0, 9)}), Calls{});
    *guard = true;
  }
  // Undecodable: another channel, another status, an unbound control number.
  EXPECT_EQ(Send({0x0015B0, 0x7F3C90, Cc(16, 0), Cc(72, 5)}), Calls{});
  // Only the first "stop" counts: the modal message, the six stopped by the other guards and the
  // four undecodable ones are left out.
  EXPECT_EQ(dispatch.Dispatches(), 1u);
}

TEST_F(DispatchTest, TransportButtonsFollowTheTransportState) {
  EXPECT_EQ(Send({Cc(19, 127), Cc(19, 0), Cc(20, 127)}), (Calls{"wind -1 1", "wind -1 0", "wind 1 1"}));
  EXPECT_EQ(Send({Cc(22, 0)}), Calls{"play"});
  targets.playing = true;
  // While playing, the play button stops and the record button does nothing, hence one call for
  // two messages.
  EXPECT_EQ(Send({Cc(22, 0), Cc(23, 0)}), Calls{"stop"});
  targets.playing = false;
  targets.recording = true;
  EXPECT_EQ(Send({Cc(22, 0), Cc(23, 0)}), Calls{});
  targets.paused = true;
  // Control 22 resumes a paused recording through the pause toggle and relights its own lamp,
  // element 3.
  EXPECT_EQ(Send({Cc(22, 0)}), (Calls{"pause", "lamp 3 on"}));
  targets.recording = targets.paused = false;
  // An engine failure is reported; a success code is not.
  targets.transportResult = static_cast<HRESULT>(0x83EA0068);
  EXPECT_EQ(Send({Cc(23, 0)}), (Calls{"record", "error " + std::to_string(static_cast<HRESULT>(0x83EA0068))}));
  // 1 is a success code other than S_OK, so comparing with S_OK instead of testing the sign would
  // wrongly report it.
  targets.transportResult = 1;
  EXPECT_EQ(Send({Cc(22, 0)}), Calls{"play"});
}

TEST_F(DispatchTest, TrackButtonsActOnTracksWithStrips) {
  targets.flags[1] = 2;
  targets.flags[2] = 16;
  // Tracks 4 and 8 lie past the four strips and are dropped. Track 1 has flag 2 set, so its button
  // turns mute off.
  EXPECT_EQ(Send({Cc(0, 0), Cc(1, 0), Cc(3, 0), Cc(4, 0), Cc(8, 0)}), (Calls{"mute 0 on", "mute 1 off", "mute 3 on"}));
  // While control 41 is held, 32 and up arm tracks instead of selecting them. The closing Cc(41,
  // 0) matters: without it the presses below would still arm.
  EXPECT_EQ(Send({Cc(41, 127), Cc(34, 0), Cc(33, 0), Cc(38, 0), Cc(41, 0)}), (Calls{"arm 2 off", "arm 1 on"}));
  // The only selected track stays selected; with more rows selected it is deselected.
  targets.selected[1] = 1;
  // Track 1 has 2 channels, so 2 selected rows are all its own and it stays selected; 3 rows mean
  // something else is selected too, and it can be deselected.
  targets.selectedRows = 2;
  EXPECT_EQ(Send({Cc(33, 0), Cc(32, 0)}), Calls{"select 0 on"});
  targets.selectedRows = 3;
  EXPECT_EQ(Send({Cc(33, 0)}), Calls{"select 1 off"});
  targets.busy = true;
  EXPECT_EQ(Send({Cc(32, 0)}), Calls{});
  // The jog control still works while the document is busy; 10 is below the split at 64 and gives
  // 0, 100 gives 1.
  EXPECT_EQ(Send({Cc(96, 10), Cc(96, 100)}), (Calls{"jog 0", "jog 1"}));
}

TEST_F(DispatchTest, LevelsScaleTheControllerValue) {
  // 64 * 10000 / 127 is 5039.37, cut to 5039.
  EXPECT_EQ(Send({Cc(75, 127), Cc(75, 0), Cc(75, 64)}), (Calls{"master 10000", "master 0", "master 5039"}));
  targets.recording = true;
  EXPECT_EQ(Send({Cc(75, 127)}), Calls{"record level 10000"});
  // Recording redirects only the master; track faders still set gains, up to 1.5, and each is
  // followed by a state change call.
  EXPECT_EQ(Send({Fader(0, 127), Fader(3, 0)}), (Calls{"fader 0 15000", "follow", "fader 3 0", "follow"}));
  targets.strips = 3;
  EXPECT_EQ(Send({Fader(3, 5)}), Calls{});
  EXPECT_EQ(ControllerDispatch::FaderLevel(127), 15000);
  EXPECT_EQ(ControllerDispatch::MasterLevel(127), 10000);
}

TEST_F(DispatchTest, AFaderBurstIsCoalescedAroundOtherButtons) {
  // Fader 3 moves, a mute press in the middle, fader 1 once, an unbound message.
  for (DWORD m : {Fader(3, 10), Fader(3, 20), Cc(2, 0), Fader(1, 50), Fader(3, 30), Cc(16, 0), Fader(3, 40)})
    queue.Post({7, m});
  targets.calls.clear();
  dispatch.OnMidiData(7, Fader(3, 1));
  // The first fader message took the newest of its kind to the end of the queue.
  ASSERT_EQ(queue.messages.size(), 4u);
  EXPECT_EQ(queue.messages[0].data, Cc(2, 0));
  EXPECT_EQ(queue.messages[1].data, Fader(1, 50));
  EXPECT_EQ(queue.messages[2].data, Cc(16, 0));
  EXPECT_EQ(queue.messages[3].data, Fader(3, 40));
  EXPECT_EQ(queue.messages[3].device, 7u);
  Drain();
  // The value 1 is applied at once, as 15000 / 127 = 118, then 50 gives 5905 and 40 gives 4724.
  // The unbound message adds nothing.
  const Calls expected = {"fader 3 118", "follow", "mute 2 on", "fader 1 5905", "follow", "fader 3 4724", "follow"};
  EXPECT_EQ(targets.calls, expected);
}

TEST_F(DispatchTest, TheScanLeavesTheShiftButtonToItsOwnMessage) {
  // A select press queued before a shift press is a select, not a record arm.
  for (DWORD m : {Cc(32, 0), Cc(41, 127), Cc(32, 0)}) queue.Post({1, m});
  targets.calls.clear();
  // Handling this fader scans the queue, shift press included. If the scan changed the shift
  // state, the first Cc(32, 0) would come out as "arm 0 on".
  dispatch.OnMidiData(1, Fader(0, 0));
  Drain();
  EXPECT_EQ(targets.calls, (Calls{"fader 0 0", "follow", "select 0 on", "arm 0 on"}));
}

}  // namespace
