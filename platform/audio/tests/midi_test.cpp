/*
 * Runs the flat MIDI calls against the null back end, where whatever is sent to output 0 comes in
 * at input 0. Ports opens both with one window for callbacks, so every notification lands in the
 * test thread's message queue; Waiting() empties that queue and Only() picks one kind of message
 * from the result. The tests look at the queue right after a call without waiting, so they rely on
 * the notifications being posted before the call returns.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/midi.h"
#include "audio/tests/audio_test_support.h"
#include "user/messages.h"

namespace {

using namespace vs::audio::testing;

// Takes the messages waiting for this thread.
std::vector<MSG> Waiting() {
  // Takes messages of every kind off the queue, so a test that checks two kinds must keep the
  // result and filter it twice.
  std::vector<MSG> out;
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) out.push_back(msg);
  return out;
}

std::vector<MSG> Only(const std::vector<MSG>& all, UINT message) {
  std::vector<MSG> out;
  for (const MSG& m : all) {
    if (m.message == message) out.push_back(m);
  }
  return out;
}

// The editor's use: both ports with the main window as callback window.
struct Ports {
  // Opening leaves an MM_MIM_OPEN and an MM_MOM_OPEN in the queue; tests that do not check them
  // call Waiting() once to clear them.
  Ports() {
    UseBackend("null");
    window = CreateMessageWindow();
    EXPECT_EQ(midiInOpen(&in, 0, reinterpret_cast<DWORD_PTR>(window), 0, CALLBACK_WINDOW), 0u);
    EXPECT_EQ(midiOutOpen(&out, 0, reinterpret_cast<DWORD_PTR>(window), 0, CALLBACK_WINDOW), 0u);
  }
  ~Ports() {
    // The ports close before the window because they were opened with it as the target of their
    // notifications.
    midiOutClose(out);
    midiInClose(in);
    DestroyWindow(window);
  }
  HWND window = nullptr;
  HMIDIIN in = nullptr;
  HMIDIOUT out = nullptr;
};

TEST(Midi, ShortMessagesReachAStartedInputOnly) {
  Ports ports;
  ASSERT_NE(ports.in, nullptr);
  ASSERT_NE(ports.out, nullptr);
  std::vector<MSG> opened = Waiting();
  EXPECT_EQ(Only(opened, MM_MIM_OPEN).size(), 1u);
  EXPECT_EQ(Only(opened, MM_MOM_OPEN).size(), 1u);

  // The low byte is the status and the data bytes follow upwards: 0x007F13BF is BF 13 7F.
  ASSERT_EQ(midiOutShortMsg(ports.out, 0x007F13BF), 0u);
  EXPECT_TRUE(Only(Waiting(), MM_MIM_DATA).empty()) << "delivered before the start";

  ASSERT_EQ(midiInStart(ports.in), 0u);
  ASSERT_EQ(midiOutShortMsg(ports.out, 0x007F13BF), 0u);  // control change, channel 16
  ASSERT_EQ(midiOutShortMsg(ports.out, 0x00000014), 0u);  // running status: the same control, value 0
  ASSERT_EQ(midiOutShortMsg(ports.out, 0x000040C0), 0u);  // program change: two bytes
  std::vector<MSG> data = Only(Waiting(), MM_MIM_DATA);
  ASSERT_EQ(data.size(), 3u);
  EXPECT_EQ(data[0].lParam, 0x007F13BF);
  // The first byte sent, 0x14, is below 0x80 and so is data. The output puts the remembered status
  // BF in front, and the input sees the complete message BF 14 00.
  EXPECT_EQ(data[1].lParam, 0x000014BF);
  EXPECT_EQ(data[2].lParam, 0x000040C0);
  EXPECT_EQ(data[0].wParam, reinterpret_cast<WPARAM>(ports.in));
  EXPECT_EQ(data[0].hwnd, ports.window);

  ASSERT_EQ(midiInStop(ports.in), 0u);
  ASSERT_EQ(midiOutShortMsg(ports.out, 0x007F13BF), 0u);
  EXPECT_TRUE(Only(Waiting(), MM_MIM_DATA).empty()) << "delivered after the stop";
  EXPECT_EQ(midiOutShortMsg(ports.out, 0x00000000), 0u) << "running status survives a stopped input";
}

TEST(Midi, LongMessagesComeBackDoneAndFillQueuedInputBuffers) {
  Ports ports;
  Waiting();
  std::vector<char> inputData(64, 0);
  MIDIHDR inputHeader{};
  inputHeader.lpData = inputData.data();
  inputHeader.dwBufferLength = 64;
  // A header must be prepared before it is queued, and it stays prepared when it comes back: the
  // second midiInAddBuffer below needs no new call.
  ASSERT_EQ(midiInPrepareHeader(ports.in, &inputHeader, sizeof(inputHeader)), 0u);
  ASSERT_EQ(midiInAddBuffer(ports.in, &inputHeader, sizeof(inputHeader)), 0u);
  ASSERT_EQ(midiInStart(ports.in), 0u);

  const char lamp[] = {'\xF0', '\x4E', '\x00', '\x12', '\x13', '\x00', '\x7F', '\xF7'};
  std::vector<char> message(lamp, lamp + sizeof(lamp));
  MIDIHDR header{};
  header.lpData = message.data();
  header.dwBufferLength = static_cast<DWORD>(message.size());
  // The refused send must leave no trace, since exactly one MM_MOM_DONE is expected below.
  EXPECT_EQ(midiOutLongMsg(ports.out, &header, sizeof(header)), static_cast<MMRESULT>(MIDIERR_UNPREPARED));
  ASSERT_EQ(midiOutPrepareHeader(ports.out, &header, sizeof(header)), 0u);
  ASSERT_EQ(midiOutLongMsg(ports.out, &header, sizeof(header)), 0u);
  // Drained once and filtered twice, because the same send yields both the output's and the
  // input's notification.
  std::vector<MSG> all = Waiting();
  std::vector<MSG> done = Only(all, MM_MOM_DONE);
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done[0].lParam, reinterpret_cast<LPARAM>(&header));
  EXPECT_TRUE(header.dwFlags & MHDR_DONE);
  std::vector<MSG> received = Only(all, MM_MIM_LONGDATA);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].lParam, reinterpret_cast<LPARAM>(&inputHeader));
  ASSERT_EQ(inputHeader.dwBytesRecorded, sizeof(lamp));
  EXPECT_EQ(std::memcmp(inputData.data(), lamp, sizeof(lamp)), 0);
  // MHDR_DONE set and MHDR_INQUEUE clear means the driver has let go of the buffer and the test
  // may read or requeue it.
  EXPECT_EQ(inputHeader.dwFlags & (MHDR_DONE | MHDR_INQUEUE), static_cast<DWORD>(MHDR_DONE));
  EXPECT_EQ(midiOutUnprepareHeader(ports.out, &header, sizeof(header)), 0u);

  // A queued buffer keeps the input from closing until a reset returns it.
  ASSERT_EQ(midiInAddBuffer(ports.in, &inputHeader, sizeof(inputHeader)), 0u);
  EXPECT_EQ(midiInUnprepareHeader(ports.in, &inputHeader, sizeof(inputHeader)),
            static_cast<MMRESULT>(MIDIERR_STILLPLAYING));
  EXPECT_EQ(midiInClose(ports.in), static_cast<MMRESULT>(MIDIERR_STILLPLAYING));
  // The reset hands the queued buffer back through the same MM_MIM_LONGDATA message, with zero
  // bytes recorded to show that it carries no data.
  ASSERT_EQ(midiInReset(ports.in), 0u);
  EXPECT_EQ(Only(Waiting(), MM_MIM_LONGDATA).size(), 1u);
  EXPECT_EQ(inputHeader.dwBytesRecorded, 0u);
  EXPECT_EQ(midiInUnprepareHeader(ports.in, &inputHeader, sizeof(inputHeader)), 0u);
}

TEST(Midi, ResetTurnsEveryChannelsNotesOff) {
  Ports ports;
  ASSERT_EQ(midiInStart(ports.in), 0u);
  Waiting();
  ASSERT_EQ(midiOutReset(ports.out), 0u);
  std::vector<MSG> data = Only(Waiting(), MM_MIM_DATA);
  // One message for each channel: controller 0x7B, all notes off, with value 0. Channel 15 gives
  // 0x007BB0 | 15 = 0x007BBF, the bytes BF 7B 00.
  ASSERT_EQ(data.size(), 16u);
  for (size_t channel = 0; channel < 16; ++channel) {
    EXPECT_EQ(data[channel].lParam, static_cast<LPARAM>(0x007BB0 | channel));
  }
}

TEST(Midi, DevicesCapabilitiesAndErrors) {
  UseBackend("null");
  ASSERT_EQ(midiOutGetNumDevs(), 1u);
  ASSERT_EQ(midiInGetNumDevs(), 1u);
  MIDIOUTCAPSA outCaps{};
  ASSERT_EQ(midiOutGetDevCapsA(0, &outCaps, sizeof(outCaps)), 0u);
  EXPECT_STREQ(outCaps.szPname, "Null");
  EXPECT_EQ(outCaps.wTechnology, MOD_MIDIPORT);
  MIDIINCAPSA inCaps{};
  ASSERT_EQ(midiInGetDevCapsA(0, &inCaps, sizeof(inCaps)), 0u);
  EXPECT_STREQ(inCaps.szPname, "Null");
  EXPECT_EQ(midiOutGetDevCapsA(1, &outCaps, sizeof(outCaps)), static_cast<MMRESULT>(MMSYSERR_BADDEVICEID));
  // A size one byte short of the structure is refused.
  EXPECT_EQ(midiInGetDevCapsA(0, &inCaps, sizeof(inCaps) - 1), static_cast<MMRESULT>(MMSYSERR_INVALPARAM));

  HMIDIOUT out = nullptr;
  EXPECT_EQ(midiOutOpen(&out, 1, 0, 0, CALLBACK_NULL), static_cast<MMRESULT>(MMSYSERR_BADDEVICEID));
  // CALLBACK_WINDOW with a null window has nowhere to send its messages.
  EXPECT_EQ(midiOutOpen(&out, 0, 0, 0, CALLBACK_WINDOW), static_cast<MMRESULT>(MMSYSERR_INVALPARAM));
  ASSERT_EQ(midiOutOpen(&out, 0, 0, 0, CALLBACK_NULL), 0u);
  // The port has just been opened and has no status to reuse, so a message that starts with a data
  // byte cannot be completed.
  EXPECT_EQ(midiOutShortMsg(out, 0x00000040), static_cast<MMRESULT>(MMSYSERR_INVALPARAM)) << "data without a status";
  EXPECT_EQ(midiOutClose(out), 0u);
  EXPECT_EQ(midiOutShortMsg(out, 0x007F13BF), static_cast<MMRESULT>(MMSYSERR_INVALHANDLE));
  EXPECT_EQ(midiInStart(reinterpret_cast<HMIDIIN>(out)), static_cast<MMRESULT>(MMSYSERR_INVALHANDLE));

  char text[MAXERRORLENGTH];
  ASSERT_EQ(midiOutGetErrorTextA(MIDIERR_STILLPLAYING, text, sizeof(text)), 0u);
  // Only a telling word is compared, which leaves the rest of the wording free to change.
  EXPECT_NE(std::string(text).find("queued"), std::string::npos);
  ASSERT_EQ(midiOutGetErrorTextA(MMSYSERR_BADDEVICEID, text, sizeof(text)), 0u);
  EXPECT_NE(std::string(text).find("does not exist"), std::string::npos);
  EXPECT_EQ(midiInGetErrorTextA(999, text, sizeof(text)), static_cast<MMRESULT>(MMSYSERR_BADERRNUM));
}

}  // namespace
