// The control surface's port over the null MIDI ports, whose output reaches every started null
// input: the lamp messages it sends, the darkening on close, and the decoder's element numbers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include "editor/kit/controller_port.h"
#include "ui/ui_start.h"
#include "user/windows.h"

namespace {

using Bytes = std::vector<BYTE>;

// Runs the port against the null MIDI devices and compares the exact bytes that come out. Surface
// is a listening input whose callback collects short and long messages, and the fixture supplies a
// hidden window that receives the port's done and input messages. The lamp tests start the
// listener first, then open the port and send, and compare what arrived with the eight-byte
// messages built here, whose seventh byte is 0x7F for lit and 0x00 for dark. The last test opens
// no device and checks the decoder, which remembers the shift button between messages.
Bytes Lamp(BYTE group, BYTE lamp, BYTE value) { return {0xF0, 0x4E, 0x00, 0x12, group, lamp, value, 0xF7}; }

// What the port's output sends, as a null input with queued buffers receives it.
class Surface {
 public:
  // Buffers are not queued again after use, so 400 is the most long messages one Surface can
  // receive; clearing longs does not win any back.
  Surface() : buffers_(400) {
    short device = -1;
    // EXPECT is used because the ASSERT macros return from the function, which a constructor does
    // not allow.
    EXPECT_TRUE(MidiPort::FindInDevice("Null", &device));
    EXPECT_EQ(midiInOpen(&in_, static_cast<UINT>(device), reinterpret_cast<DWORD_PTR>(&Received),
                         reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    // The driver keeps the addresses of these headers and bytes, so the vector must not be resized
    // once they are queued.
    for (Buffer& b : buffers_) {
      b.header.lpData = b.bytes;
      b.header.dwBufferLength = sizeof(b.bytes);
      midiInPrepareHeader(in_, &b.header, sizeof(MIDIHDR));
      midiInAddBuffer(in_, &b.header, sizeof(MIDIHDR));
    }
    midiInStart(in_);
  }
  ~Surface() {
    // The reset hands back the buffers still queued; they cannot be unprepared, nor the device
    // closed, while the driver holds them.
    midiInReset(in_);
    for (Buffer& b : buffers_) midiInUnprepareHeader(in_, &b.header, sizeof(MIDIHDR));
    midiInClose(in_);
  }
  std::vector<DWORD> shorts;
  std::vector<Bytes> longs;

 private:
  struct Buffer {
    MIDIHDR header{};
    char bytes[16] = {};
  };
  static void Received(HMIDIIN, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
    auto* self = reinterpret_cast<Surface*>(instance);
    // The driver may call from a thread of its own, so appending is done under the lock.
    std::lock_guard lock(self->mutex_);
    if (message == MM_MIM_DATA) self->shorts.push_back(static_cast<DWORD>(param1));
    if (message == MM_MIM_LONGDATA) {
      auto* header = reinterpret_cast<MIDIHDR*>(param1);
      // A buffer handed back by the reset carries no bytes and is not a message.
      if (header->dwBytesRecorded) self->longs.emplace_back(header->lpData, header->lpData + header->dwBytesRecorded);
    }
  }
  std::mutex mutex_;
  std::vector<Buffer> buffers_;
  HMIDIIN in_ = nullptr;
};

class ControllerPortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both variables must be set before StartUi, since Qt chooses its platform plugin when the
    // application object is created.
    setenv("VS_AUDIO", "null", 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ASSERT_TRUE(vs::ui::StartUi());
    window_ = CreateWindowEx(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(window_);
  }
  void TearDown() override {
    DestroyWindow(window_);
    vs::ui::StopUi();
  }
  short OutDevice() {
    short device = 0;
    EXPECT_TRUE(MidiPort::FindOutDevice("Null", &device));
    return device;
  }
  HWND window_ = nullptr;
};

TEST_F(ControllerPortTest, DevicesAreFoundByTheirExactName) {
  // Starts at a value no lookup here should give, so the 0 shows that the result was written; a
  // failed lookup writes -1.
  short device = 7;
  EXPECT_TRUE(MidiPort::FindOutDevice("Null", &device));
  EXPECT_EQ(device, 0);
  EXPECT_TRUE(MidiPort::FindInDevice("Null", &device));
  EXPECT_EQ(device, 0);
  EXPECT_FALSE(MidiPort::FindOutDevice("null", &device));
  EXPECT_EQ(device, -1);
  EXPECT_FALSE(MidiPort::FindInDevice("Null ", &device));
  EXPECT_EQ(device, -1);
  char name[MAXPNAMELEN] = {};
  EXPECT_TRUE(MidiPort::GetOutDeviceName(0, name));
  EXPECT_STREQ(name, "Null");
  EXPECT_FALSE(MidiPort::GetInDeviceName(5, name));
}

TEST_F(ControllerPortTest, LampMessagesReachTheSurface) {
  Surface surface;
  MidiPort port;
  // Closed: nothing is sent and the send answers 0.
  EXPECT_EQ(port.SendControlMessage(13, 1), MMSYSERR_NOERROR);
  EXPECT_TRUE(surface.longs.empty());
  ASSERT_EQ(port.OpenOut(window_, static_cast<UINT>(OutDevice())), MMSYSERR_NOERROR);
  EXPECT_TRUE(port.IsOutOpen());
  EXPECT_EQ(port.SendControlMessage(13, 1), MMSYSERR_NOERROR);
  EXPECT_EQ(port.SendControlMessage(13, 0), MMSYSERR_NOERROR);
  // Only the low half of the flag counts.
  EXPECT_EQ(port.SendControlMessage(50, 0x10000), MMSYSERR_NOERROR);
  EXPECT_EQ(port.SendControlMessage(50, 1), MMSYSERR_NOERROR);
  EXPECT_EQ(port.SendControlMessage(0, 1), MMSYSERR_NOERROR);
  // Lighting and darkening may use different addresses, not just different values: 13 lights with
  // 0x13, 0x00 but darkens with 0x02, 0x08, and 50 switches from 0x0D to 0x0E.
  const std::vector<Bytes> expected = {Lamp(0x13, 0x00, 0x7F), Lamp(0x02, 0x08, 0x00), Lamp(0x04, 0x0D, 0x00),
                                       Lamp(0x04, 0x0E, 0x7F), Lamp(0x01, 0x15, 0x7F)};
  EXPECT_EQ(surface.longs, expected);
  EXPECT_TRUE(surface.shorts.empty());
  // Each sent message is held until its done message returns it.
  EXPECT_EQ(port.PendingCount(), 5u);
  MIDIHDR stranger{};
  // A header the port did not send is refused and leaves the count alone.
  EXPECT_FALSE(port.OnLongMessageDone(&stranger));
  MSG msg;
  int done = 0;
  while (PeekMessage(&msg, window_, MM_MOM_DONE, MM_MOM_DONE, PM_REMOVE))
    done += port.OnLongMessageDone(reinterpret_cast<MIDIHDR*>(msg.lParam));
  EXPECT_EQ(done, 5);
  EXPECT_EQ(port.PendingCount(), 0u);
}

TEST_F(ControllerPortTest, ClosingAndReopeningDarkenTheSurface) {
  Surface surface;
  MidiPort port;
  ASSERT_EQ(port.OpenOut(window_, static_cast<UINT>(OutDevice())), MMSYSERR_NOERROR);
  port.SendControlMessage(3, 1);
  // Opening again without a close makes OpenOut end the earlier connection itself, and that sends
  // the dark messages counted next.
  ASSERT_EQ(port.OpenOut(window_, static_cast<UINT>(OutDevice())), MMSYSERR_NOERROR);
  ASSERT_EQ(surface.longs.size(), 1u + MidiPort::kLampCount);
  for (int row = 0; row < MidiPort::kLampCount; ++row) {
    // Index 0 holds the message that lit the lamp, so the row's dark message stands one further
    // on.
    const Bytes& sent = surface.longs[static_cast<size_t>(row) + 1];
    EXPECT_EQ(sent, Bytes(MidiPort::LampMessage(row, false), MidiPort::LampMessage(row, false) + 8)) << row;
    EXPECT_EQ(sent[6], 0x00) << row;
  }
  // The close released every held message; the new connection holds none.
  EXPECT_EQ(port.PendingCount(), 0u);
  surface.longs.clear();
  EXPECT_EQ(port.TrackLampsOff(), MMSYSERR_NOERROR);
  // The list is not cleared again below, so the counts add up: 48 track lamps, 53 for all lamps,
  // and another 53 from the close.
  EXPECT_EQ(surface.longs.size(), 48u);
  EXPECT_EQ(surface.longs.front(), Lamp(0x02, 0x00, 0x00));
  EXPECT_EQ(port.AllLampsOff(), MMSYSERR_NOERROR);
  EXPECT_EQ(surface.longs.size(), 48u + 53u);
  EXPECT_EQ(surface.longs[48], Lamp(0x01, 0x15, 0x00));
  port.CloseOut();
  EXPECT_FALSE(port.IsOutOpen());
  EXPECT_EQ(surface.longs.size(), 48u + 53u + 53u);
}

TEST_F(ControllerPortTest, TheInputDeliversToTheCallbackWindow) {
  MidiPort port;
  short device = -1;
  ASSERT_TRUE(MidiPort::FindInDevice("Null", &device));
  EXPECT_EQ(port.OpenIn(nullptr, static_cast<UINT>(device)), MMSYSERR_INVALPARAM);
  EXPECT_FALSE(port.IsInOpen());
  ASSERT_EQ(port.OpenIn(window_, static_cast<UINT>(device)), MMSYSERR_NOERROR);
  EXPECT_TRUE(port.IsInOpen());
  HMIDIOUT out = nullptr;
  // A plain output is opened beside the port, so only the port's input is under test.
  ASSERT_EQ(midiOutOpen(&out, 0, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
  midiOutShortMsg(out, 0x404BBF);
  MSG msg{};
  // Nothing waits between sending and peeking: the message must already be in the window's queue
  // when midiOutShortMsg returns.
  ASSERT_TRUE(PeekMessage(&msg, window_, MM_MIM_DATA, MM_MIM_DATA, PM_REMOVE));
  EXPECT_EQ(msg.lParam, 0x404BBF);
  port.CloseIn();
  EXPECT_FALSE(port.IsInOpen());
  midiOutShortMsg(out, 0x404BBF);
  midiOutClose(out);
  EXPECT_FALSE(PeekMessage(&msg, window_, MM_MIM_DATA, MM_MIM_DATA, PM_REMOVE));
}

TEST(ControllerDecode, ElementsAndValues) {
  MidiPort port;
  struct Case {
    DWORD message;
    int element, value;  // value -2: left as it was
    BOOL shiftAfter;
  };
  // The order of the rows matters, because one port decodes them all. 0x7F29BF presses shift, so
  // 0x20 gives 37 instead of 21, 16 higher, until 0x0029BF releases it.
  const Case cases[] = {
      {0x0020BF, 21, 0, 0},     {0x7F29BF, -1, 127, 1},  {0x0020BF, 37, 0, 1},    {0x0027BF, 44, 0, 1},
      {0x0029BF, -1, 0, 0},     {0x0020BF, 21, 0, 0},    {0x7F13BF, 1, 1, 0},     {0x0013BF, 1, 0, 0},
      {0x4013BF, -1, 64, 0},    {0x7F14BF, 2, 1, 0},     {0x3F60BF, 200, 63, 0},  {0x4060BF, 201, 64, 0},
      {0x1248BF, -1, 0x12, 0},  {0x6407B0, -1, -2, 0},   {0x7F40BF, 101, 127, 0}, {0x104FBF, 101, 16, 0},
      {0x0141BF, 102, 1, 0},    {0x0047BF, 108, 0, 0},   {0x504BBF, 100, 80, 0},  {0x0000BF, 5, 0, 0},
      {0x000FBF, 20, 0, 0},     {0x0015BF, 0, 0, 0},     {0x0016BF, 3, 0, 0},     {0x0017BF, 4, 0, 0},
      {0x0010BF, -1, 0, 0},     {0x7F15BF, -1, 127, 0},  {0x0128BF, -1, 1, 0},    {0x00FF90, -1, -2, 0},
  };
  for (const Case& c : cases) {
    // The decoder must overwrite 99 in every row, with -1 for no element, but leaves the value at
    // -2 when the status byte is not 0xBF.
    int element = 99, value = -2;
    port.DecodeControl(c.message, &element, &value);
    EXPECT_EQ(element, c.element) << std::hex << c.message;
    EXPECT_EQ(value, c.value) << std::hex << c.message;
    EXPECT_EQ(port.Shifted(), c.shiftAfter) << std::hex << c.message;
  }
}

}  // namespace
