// MIDI through the ALSA sequencer: over a recording stand-in of the sequencer, the port list and its
// names, the subscriptions, and the byte and event conversions (which alsa-lib does without a
// device); then a loopback through the kernel's "Midi Through" port where the machine has one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>

#include "audio/alsa_seq.h"
#include "audio/midi.h"

namespace {

using vs::audio::PcmDirection;
using vs::audio::SeqPortInfo;

// Capabilities are seen from the port's owner: a port that others may read and subscribe to is an
// input device for us, and one they may write to is an output device.
constexpr unsigned kIn = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
constexpr unsigned kOut = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;

// What the stand-in sequencer holds and was asked.
struct FakeSequencer {
  // Held while pending is filled or drained; arrived is signalled under it, so Input() can sleep
  // until an event comes.
  std::mutex mutex;
  std::condition_variable arrived;
  std::vector<SeqPortInfo> ports;
  bool openFails = false;
  // Each successful Open() takes the next number, so tests can predict ids: 128 for the first
  // client, 129 for the second.
  int nextClient = 128;
  std::vector<std::string> calls;
  std::vector<snd_seq_event_t> sent;
  // Runs parallel to sent, with an empty entry for an event that is not a sysex. The event itself
  // only points at the sender's bytes, which need not outlive the call.
  std::vector<std::vector<BYTE>> sentData;
  std::deque<std::pair<snd_seq_event_t, std::vector<BYTE>>> pending;
};

class FakeSeam : public vs::audio::SeqSeam {
 public:
  explicit FakeSeam(FakeSequencer& s) : s_(s) {}
  int Open(std::string* why) override {
    std::lock_guard lock(s_.mutex);
    if (s_.openFails) {
      *why = "no sequencer here";
      return -ENOENT;
    }
    id_ = s_.nextClient++;
    return 0;
  }
  int ClientId() override { return id_; }
  std::vector<SeqPortInfo> Ports() override {
    std::lock_guard lock(s_.mutex);
    return s_.ports;
  }
  int CreatePort(const char* name, unsigned capability, int* port) override {
    std::lock_guard lock(s_.mutex);
    // Calls are logged as text so that a test can compare their order and arguments in one go. The
    // port number handed out is 0, which is why our own side appears as 128:0 or 129:0.
    s_.calls.push_back("create " + std::to_string(id_) + " " + name + " " + std::to_string(capability));
    *port = 0;
    return 0;
  }
  int SubscribeTo(int ours, int client, int port) override {
    std::lock_guard lock(s_.mutex);
    s_.calls.push_back("to " + std::to_string(id_) + ":" + std::to_string(ours) + " " + std::to_string(client) + ":" +
                       std::to_string(port));
    return 0;
  }
  int SubscribeFrom(int ours, int client, int port) override {
    std::lock_guard lock(s_.mutex);
    // The source is written first here and our own port second, the reverse of SubscribeTo.
    s_.calls.push_back("from " + std::to_string(client) + ":" + std::to_string(port) + " " + std::to_string(id_) + ":" +
                       std::to_string(ours));
    return 0;
  }
  int Output(const snd_seq_event_t& event) override {
    std::lock_guard lock(s_.mutex);
    s_.sent.push_back(event);
    // Copies the sysex bytes while the caller's memory is still valid.
    std::vector<BYTE> data;
    if (event.type == SND_SEQ_EVENT_SYSEX) {
      const auto* bytes = static_cast<const BYTE*>(event.data.ext.ptr);
      data.assign(bytes, bytes + event.data.ext.len);
    }
    s_.sentData.push_back(data);
    return 0;
  }
  // Returns 1 with an event, or 0 when none came within the time. The result of the wait is
  // ignored because the check of pending after it decides both cases.
  int Input(snd_seq_event_t* event, std::vector<BYTE>* data, int milliseconds) override {
    std::unique_lock lock(s_.mutex);
    s_.arrived.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return !s_.pending.empty(); });
    if (s_.pending.empty()) return 0;
    *event = s_.pending.front().first;
    *data = s_.pending.front().second;
    s_.pending.pop_front();
    return 1;
  }

 private:
  FakeSequencer& s_;
  int id_ = -1;
};

// Collects what an input port delivers. The callbacks may come from another thread than the
// test's, so they store under the mutex and wake WaitFor().
class Receiver : public vs::audio::MidiReceiver {
 public:
  void OnShortMessage(DWORD message) override {
    std::lock_guard lock(mutex);
    shorts.push_back(message);
    got.notify_all();
  }
  void OnLongMessage(const BYTE* bytes, size_t count) override {
    std::lock_guard lock(mutex);
    longs.emplace_back(bytes, bytes + count);
    got.notify_all();
  }
  // Waits (at most a generous while) until `count` messages came.
  bool WaitFor(size_t count) {
    std::unique_lock lock(mutex);
    // Counts short and long messages together, so the caller passes the sum of both kinds.
    return got.wait_for(lock, std::chrono::seconds(10), [&] { return shorts.size() + longs.size() >= count; });
  }
  std::mutex mutex;
  std::condition_variable got;
  std::vector<DWORD> shorts;
  std::vector<std::vector<BYTE>> longs;
};

class SeqTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A VS_AUDIO left in the environment could choose another back end than the sequencer.
    unsetenv("VS_AUDIO");
    // The factory captures the fixture, so TearDown() must replace it before the fixture is
    // destroyed.
    vs::audio::SetSeqSeamFactory([this] { return std::make_unique<FakeSeam>(seq_); });
    // Ports that qualify and ports that must be left out. As outputs 14:0, 20:0 and 28:0 remain;
    // as inputs 14:0, 20:0, 20:1 and 24:0. The system client's timer, the port marked NO_EXPORT
    // and the one without a subscription capability appear in neither list.
    seq_.ports = {
        {0, 0, "System", "Timer", kIn | kOut},
        {14, 0, "Midi Through", "Midi Through Port-0", kIn | kOut},
        {20, 0, "Surface", "Control", kIn | kOut},
        {20, 1, "Surface", "Control", kIn},  // a second port of the same name
        {24, 0, "Keys", "Out only", kIn},
        {24, 1, "Keys", "Hidden", kOut | SND_SEQ_PORT_CAP_NO_EXPORT},
        {24, 2, "Keys", "Not subscribable", SND_SEQ_PORT_CAP_WRITE},
        {28, 0, "Grand Appareil Électronique", "Sortie é", kOut},
    };
  }
  void TearDown() override { vs::audio::SetSeqSeamFactory({}); }
  static snd_seq_event_t Controller(int channel, int param, int value) {
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    snd_seq_ev_set_controller(&event, channel, param, value);
    return event;
  }
  // The event only points at the bytes, so the vector must outlive it and must not be resized
  // meanwhile.
  static snd_seq_event_t Sysex(std::vector<BYTE>& bytes) {
    snd_seq_event_t event;
    snd_seq_ev_clear(&event);
    snd_seq_ev_set_sysex(&event, static_cast<unsigned>(bytes.size()), bytes.data());
    return event;
  }
  // The payload travels beside the event, the way Input() hands it out; it stays empty for an
  // event without one.
  void Queue(const snd_seq_event_t& event, std::vector<BYTE> data = {}) {
    std::lock_guard lock(seq_.mutex);
    seq_.pending.emplace_back(event, std::move(data));
    seq_.arrived.notify_all();
  }
  FakeSequencer seq_;
};

TEST_F(SeqTest, PortsAreListedByDirectionAndNamedAsTheSequencerReportsThem) {
  // Names are cut to 31 bytes. "Midi Through:Midi Through Port-0" has 32, so its last digit goes,
  // and the accented letter, two bytes long, makes "Grand Appareil Électronique:So" exactly 31.
  const std::vector<std::string> outputs = vs::audio::SeqListMidiPorts(PcmDirection::Playback);
  EXPECT_EQ(outputs, (std::vector<std::string>{"Midi Through:Midi Through Port-", "Surface:Control",
                                               "Grand Appareil Électronique:So"}));
  // 31 bytes and the terminator fill the 32 characters of szPname.
  for (const std::string& name : outputs) EXPECT_LE(name.size(), 31u) << name;
  const std::vector<std::string> inputs = vs::audio::SeqListMidiPorts(PcmDirection::Capture);
  EXPECT_EQ(inputs, (std::vector<std::string>{"Midi Through:Midi Through Port-", "Surface:Control", "Surface:Control #2",
                                              "Keys:Out only"}));

  // A name cut on a whole character, and a cut name that meets another one.
  const std::vector<SeqPortInfo> clash = {{30, 0, "ÄÄÄÄÄÄÄÄÄÄÄÄÄÄ", "xéé", kOut}, {30, 1, "ÄÄÄÄÄÄÄÄÄÄÄÄÄÄ", "xéé", kOut}};
  const std::vector<std::string> names = vs::audio::SeqDeviceNames(clash);
  EXPECT_EQ(names[0], "ÄÄÄÄÄÄÄÄÄÄÄÄÄÄ:x");  // 30 bytes: a whole "é" would make 32
  // The suffix takes three bytes, so the name is cut back to its first 28, and 28 + 3 = 31.
  EXPECT_EQ(names[1], "ÄÄÄÄÄÄÄÄÄÄÄÄÄÄ #2");

  // The flat calls see the same devices.
  ASSERT_EQ(midiOutGetNumDevs(), 3u);
  MIDIOUTCAPSA caps{};
  // The device number is the position in the list of outputs above, so 1 is the second name.
  ASSERT_EQ(midiOutGetDevCapsA(1, &caps, sizeof(caps)), 0u);
  EXPECT_STREQ(caps.szPname, "Surface:Control");
  EXPECT_EQ(midiInGetNumDevs(), 4u);

  // The editor's own clients are no devices: a port of an open client of ours is left out.
  std::unique_ptr<vs::audio::MidiOutPort> out;
  ASSERT_EQ(vs::audio::SeqOpenMidiOut("Surface:Control", &out), 0u);
  // nextClient - 1 is the id handed out last, which makes this port belong to the output just
  // opened.
  seq_.ports.push_back({seq_.nextClient - 1, 0, "VelnorSound", "Output", kIn | kOut});
  EXPECT_EQ(vs::audio::SeqListMidiPorts(PcmDirection::Playback).size(), 3u);
  // With the output closed its id is no longer one of ours, so the same port now counts as a
  // device.
  out.reset();
  EXPECT_EQ(vs::audio::SeqListMidiPorts(PcmDirection::Playback).size(), 4u);

  // Without a sequencer there are no ports.
  seq_.openFails = true;
  EXPECT_TRUE(vs::audio::SeqListMidiPorts(PcmDirection::Playback).empty());
  EXPECT_EQ(midiInGetNumDevs(), 0u);
  // A missing sequencer has an error of its own; an unknown name under a working one gives
  // MMSYSERR_BADDEVICEID, as the next test checks.
  EXPECT_EQ(vs::audio::SeqOpenMidiOut("Surface:Control", &out), static_cast<MMRESULT>(MMSYSERR_NODRIVER));
}

TEST_F(SeqTest, OutputsSubscribeToTheTargetAndInputsFromTheSource) {
  std::unique_ptr<vs::audio::MidiOutPort> out;
  ASSERT_EQ(vs::audio::SeqOpenMidiOut("Midi Through:Midi Through Port-", &out), 0u);
  Receiver receiver;
  std::unique_ptr<vs::audio::MidiInPort> in;
  ASSERT_EQ(vs::audio::SeqOpenMidiIn("Surface:Control #2", &receiver, &in), 0u);
  // Our output port is created readable, because its subscribers read from it, and our input port
  // writable. "Surface:Control #2" must lead back to 20:1, the second port of that name.
  EXPECT_EQ(seq_.calls, (std::vector<std::string>{"create 128 Output " + std::to_string(SND_SEQ_PORT_CAP_READ), "to 128:0 14:0",
                                                  "create 129 Input " + std::to_string(SND_SEQ_PORT_CAP_WRITE),
                                                  "from 20:1 129:0"}));
  // This port exists but can only be read from, so it is not found among the outputs.
  EXPECT_EQ(vs::audio::SeqOpenMidiOut("Keys:Out only", &out), static_cast<MMRESULT>(MMSYSERR_BADDEVICEID));
  EXPECT_EQ(vs::audio::SeqOpenMidiIn("Unplugged", &receiver, &in), static_cast<MMRESULT>(MMSYSERR_BADDEVICEID));
}

TEST_F(SeqTest, BytesBecomeEventsAndEventsBytes) {
  std::unique_ptr<vs::audio::MidiOutPort> out;
  ASSERT_EQ(vs::audio::SeqOpenMidiOut("Surface:Control", &out), 0u);
  // Four messages in one call: a controller on channel 16 (BF 20 00), a note on (90 3C 40), a
  // sysex of eight bytes at offsets 6 to 13, and a controller on channel 1 (B0 07 64). Each must
  // become an event of its own.
  const BYTE bytes[] = {0xBF, 0x20, 0x00, 0x90, 0x3C, 0x40, 0xF0, 0x4E, 0x00, 0x12, 0x13, 0x00, 0x7F, 0xF7, 0xB0, 0x07, 0x64};
  ASSERT_EQ(out->Send(bytes, sizeof(bytes)), 0u);
  ASSERT_EQ(seq_.sent.size(), 4u);
  EXPECT_EQ(seq_.sent[0].type, SND_SEQ_EVENT_CONTROLLER);
  // The event counts channels from 0, so status BF gives 15.
  EXPECT_EQ(seq_.sent[0].data.control.channel, 15);
  EXPECT_EQ(seq_.sent[0].data.control.param, 0x20u);
  EXPECT_EQ(seq_.sent[1].type, SND_SEQ_EVENT_NOTEON);
  EXPECT_EQ(seq_.sent[1].data.note.note, 0x3C);
  EXPECT_EQ(seq_.sent[2].type, SND_SEQ_EVENT_SYSEX);
  EXPECT_EQ(seq_.sentData[2], std::vector<BYTE>(bytes + 6, bytes + 14));
  EXPECT_EQ(seq_.sent[3].data.control.value, 0x64);
  // The events go to whoever subscribed to our port rather than to a fixed address, and past the
  // queues, so that they are delivered at once.
  for (const snd_seq_event_t& event : seq_.sent) {
    EXPECT_EQ(event.dest.client, SND_SEQ_ADDRESS_SUBSCRIBERS);
    EXPECT_EQ(event.queue, SND_SEQ_QUEUE_DIRECT);
  }

  Receiver receiver;
  std::unique_ptr<vs::audio::MidiInPort> in;
  ASSERT_EQ(vs::audio::SeqOpenMidiIn("Surface:Control", &receiver, &in), 0u);
  ASSERT_EQ(in->Start(), 0u);
  // Only the second part ends in F7, so the input has to hold the first back until the rest
  // arrives.
  std::vector<BYTE> first = {0xF0, 0x4E, 0x00, 0x12}, second = {0x02, 0x08, 0x00, 0xF7};
  snd_seq_event_t client;
  snd_seq_ev_clear(&client);
  client.type = SND_SEQ_EVENT_CLIENT_START;
  Queue(Controller(15, 0x20, 0));
  Queue(client);  // clients coming and going are no MIDI
  Queue(Sysex(first), first);
  Queue(Sysex(second), second);  // one long message in two events
  snd_seq_event_t note;
  snd_seq_ev_clear(&note);
  snd_seq_ev_set_noteon(&note, 2, 60, 100);
  Queue(note);
  // Five events are queued but only three messages come out: the controller, the joined sysex and
  // the note. The client event yields nothing.
  ASSERT_TRUE(receiver.WaitFor(3));
  ASSERT_EQ(in->Stop(), 0u);
  // A stopped input delivers nothing: the event is taken and dropped before the port goes.
  Queue(Controller(0, 1, 2));
  // Waits up to about ten seconds for the input to take the event. Closing the port earlier could
  // leave it unread, and the test would not show that a stopped input drops it.
  for (int i = 0; i < 10000; ++i) {
    {
      std::lock_guard lock(seq_.mutex);
      if (seq_.pending.empty()) break;
    }
    usleep(1000);
  }
  // The port goes first, so no further callback can touch the receiver while its vectors are read
  // without the lock.
  in.reset();
  // Status in the low byte: the controller is BF 20 00, and the note on channel 3 is 92 3C 64,
  // that is note 60 at velocity 100. The controller queued after the stop would have been
  // 0x0201B0.
  EXPECT_EQ(receiver.shorts, (std::vector<DWORD>{0x0020BF, 0x643C92}));
  ASSERT_EQ(receiver.longs.size(), 1u);
  EXPECT_EQ(receiver.longs[0], (std::vector<BYTE>{0xF0, 0x4E, 0x00, 0x12, 0x02, 0x08, 0x00, 0xF7}));
}

TEST(SeqLoopback, ThroughTheKernelsMidiThroughPort) {
  if (access("/dev/snd/seq", R_OK | W_OK) != 0) {
    GTEST_SKIP() << "no /dev/snd/seq on this machine: the kernel's sequencer (modprobe snd-seq-dummy) is needed";
  }
  unsetenv("VS_AUDIO");
  vs::audio::SetSeqSeamFactory({});
  // The name as the port list gives it, cut to 31 bytes and so without the final 0.
  const std::string through = "Midi Through:Midi Through Port-";
  const auto outputs = vs::audio::SeqListMidiPorts(PcmDirection::Playback);
  if (std::find(outputs.begin(), outputs.end(), through) == outputs.end()) {
    GTEST_SKIP() << "the sequencer has no \"Midi Through Port-0\"";
  }
  Receiver receiver;
  std::unique_ptr<vs::audio::MidiInPort> in;
  ASSERT_EQ(vs::audio::SeqOpenMidiIn(through, &receiver, &in), 0u);
  // The input is subscribed and started before anything is sent, since the through port does not
  // keep events for later subscribers.
  ASSERT_EQ(in->Start(), 0u);
  std::unique_ptr<vs::audio::MidiOutPort> out;
  ASSERT_EQ(vs::audio::SeqOpenMidiOut(through, &out), 0u);
  const BYTE bytes[] = {0xBF, 0x13, 0x7F, 0xF0, 0x4E, 0x00, 0x12, 0x13, 0x00, 0x7F, 0xF7};
  ASSERT_EQ(out->Send(bytes, sizeof(bytes)), 0u);
  // One short message and one sysex make two. They are compared separately below, so their order
  // relative to each other is not checked.
  ASSERT_TRUE(receiver.WaitFor(2));
  in->Stop();
  EXPECT_EQ(receiver.shorts, std::vector<DWORD>{0x7F13BF});
  ASSERT_EQ(receiver.longs.size(), 1u);
  EXPECT_EQ(receiver.longs[0], std::vector<BYTE>(bytes + 3, bytes + 11));
}

}  // namespace
