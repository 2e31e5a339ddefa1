/*
 * Offers the ports of the ALSA sequencer as MIDI devices, found by name, and carries MIDI bytes to
 * and from them. Listing or opening starts with an OwnSeam, which opens a sequencer client through
 * the SeqSeam interface and records its id so that the process does not offer its own ports.
 * Opening then finds the named port, creates a port of its own and subscribes the two, in that
 * order. Output encodes bytes into events on the caller's thread; input runs a thread that decodes
 * events and calls the receiver under a lock. SetSeqSeamFactory replaces the real sequencer for
 * the seams opened after it.
 */
#include "audio/alsa_seq.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "audio/alsa_pcm.h"
#include "kernel/debug.h"

namespace vs::audio {
namespace {

// Leaves room for the terminating zero in a MAXPNAMELEN field.
constexpr size_t kNameBytes = MAXPNAMELEN - 1;
// The size of the coder's buffer; a system exclusive message longer than this leaves as several
// events.
constexpr size_t kEncoderBytes = 4096;
constexpr char kClientName[] = "VelnorSound";

// The clients this process has on the sequencer: they are not offered as devices.
struct OwnClients {
  std::mutex mutex;
  // A multiset, because seams from a factory may report the same id: with two seams on 128,
  // closing one must leave the other counted.
  std::multiset<int> ids;
};

// Built on first use, so it is ready even for callers that run during static initialisation.
OwnClients& Own() {
  static OwnClients own;
  return own;
}

std::mutex& FactoryMutex() {
  static std::mutex mutex;
  return mutex;
}

// Read and replaced under FactoryMutex; an empty factory means the real sequencer.
SeqSeamFactory& Factory() {
  static SeqSeamFactory factory;
  return factory;
}

// A seam opened and counted as one of ours for its life.
class OwnSeam {
 public:
  OwnSeam() = default;
  // A seam that did not open was not counted and has nothing to remove. Erasing through the
  // iterator takes out one entry, not all with that id.
  ~OwnSeam() {
    if (!seam_) return;
    std::lock_guard lock(Own().mutex);
    if (auto at = Own().ids.find(id_); at != Own().ids.end()) Own().ids.erase(at);
  }
  OwnSeam(const OwnSeam&) = delete;
  OwnSeam& operator=(const OwnSeam&) = delete;

  bool Open() {
    SeqSeamFactory factory;
    {
      std::lock_guard lock(FactoryMutex());
      // Copied, so the factory runs without the lock and may itself take time or call
      // SetSeqSeamFactory.
      factory = Factory();
    }
    std::unique_ptr<SeqSeam> seam = factory ? factory() : MakeAlsaSeqSeam();
    std::string why;
    if (!seam || seam->Open(&why) < 0) {
      OutputDebugStringA(("MIDI: no ALSA sequencer, so no MIDI ports (" + why + ")\n").c_str());
      return false;
    }
    id_ = seam->ClientId();
    {
      std::lock_guard lock(Own().mutex);
      Own().ids.insert(id_);
    }
    // Kept last, after the id is counted, so the destructor acts on a fully opened seam alone.
    seam_ = std::move(seam);
    return true;
  }
  SeqSeam* operator->() const { return seam_.get(); }

 private:
  std::unique_ptr<SeqSeam> seam_;
  int id_ = -1;
};

// A port must allow both the transfer and the subscription in the wanted direction: one with
// SND_SEQ_PORT_CAP_READ but without SND_SEQ_PORT_CAP_SUBS_READ is not offered for capture. The
// names are the port's view, so playback needs a port that can be written to.
bool Offered(const SeqPortInfo& port, PcmDirection direction) {
  if (port.client == SND_SEQ_CLIENT_SYSTEM) return false;
  {
    std::lock_guard lock(Own().mutex);
    if (Own().ids.count(port.client)) return false;
  }
  if (port.capability & SND_SEQ_PORT_CAP_NO_EXPORT) return false;
  const unsigned wanted = direction == PcmDirection::Capture ? SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ
                                                             : SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
  return (port.capability & wanted) == wanted;
}

// At most `bytes` bytes of `text`, never splitting a UTF-8 character.
std::string Cut(const std::string& text, size_t bytes) {
  if (text.size() <= bytes) return text;
  // Steps back while the first byte cut off continues a character: a string of one letter and a
  // two-byte character, cut to 2 bytes, keeps just the letter.
  size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// The ports offered in `direction` and their names.
bool Offer(OwnSeam& seam, PcmDirection direction, std::vector<SeqPortInfo>* ports, std::vector<std::string>* names) {
  // ports and names end up the same length and in the same order, which FindPort uses to get from
  // a name to its port.
  ports->clear();
  for (const SeqPortInfo& port : seam->Ports())
    if (Offered(port, direction)) ports->push_back(port);
  *names = SeqDeviceNames(*ports);
  return true;
}

// Owns one alsa-lib converter between MIDI bytes and sequencer events. coder is null if it could
// not be made, and its users check that before use.
struct MidiEventCoder {
  snd_midi_event_t* coder = nullptr;
  MidiEventCoder() {
    if (snd_midi_event_new(kEncoderBytes, &coder) < 0) coder = nullptr;
    // Turns off running status, so each decoded message begins with its status byte, which Deliver
    // needs to find its length.
    if (coder) snd_midi_event_no_status(coder, 1);
  }
  ~MidiEventCoder() {
    if (coder) snd_midi_event_free(coder);
  }
  MidiEventCoder(const MidiEventCoder&) = delete;
  MidiEventCoder& operator=(const MidiEventCoder&) = delete;
};

class SeqMidiOut : public MidiOutPort {
 public:
  SeqMidiOut(std::unique_ptr<OwnSeam> seam, int port) : seam_(std::move(seam)), port_(port) {}
  // The encoder keeps its state between calls, so a message may be split over several: 90 3C gives
  // no event yet, and a following 40 completes the note. The lock keeps bytes of concurrent calls
  // from mixing.
  MMRESULT Send(const BYTE* bytes, size_t count) override {
    std::lock_guard lock(mutex_);
    if (!encoder_.coder) return MMSYSERR_NOMEM;
    for (size_t i = 0; i < count; ++i) {
      snd_seq_event_t event;
      snd_seq_ev_clear(&event);
      const int done = snd_midi_event_encode_byte(encoder_.coder, bytes[i], &event);
      if (done < 0) return MMSYSERR_INVALPARAM;
      if (done == 0) continue;
      // Sent from our port to whoever is subscribed to it, without a queue. It goes out before the
      // next byte is encoded, because a system exclusive event points into the encoder's buffer.
      snd_seq_ev_set_source(&event, static_cast<unsigned char>(port_));
      snd_seq_ev_set_subs(&event);
      snd_seq_ev_set_direct(&event);
      if ((*seam_)->Output(event) < 0) return MMSYSERR_ERROR;
    }
    return MMSYSERR_NOERROR;
  }

 private:
  std::mutex mutex_;
  std::unique_ptr<OwnSeam> seam_;
  int port_;
  MidiEventCoder encoder_;
};

// Reads the sequencer on its own thread from construction to destruction; Start and Stop merely
// decide whether events are passed on. The receiver is called with mutex_ held, so it must not
// call Start or Stop from a callback.
class SeqMidiIn : public MidiInPort {
 public:
  SeqMidiIn(std::unique_ptr<OwnSeam> seam, MidiReceiver* receiver) : seam_(std::move(seam)), receiver_(receiver) {
    // Started in the body, when all the members Run uses have been built.
    thread_ = std::thread([this] { Run(); });
  }
  ~SeqMidiIn() override {
    quit_ = true;
    // Joined before the members are destroyed. Run looks at quit_ at least after each 50 ms wait
    // for input, so this is short unless the receiver blocks.
    thread_.join();
  }
  MMRESULT Start() override {
    std::lock_guard lock(mutex_);
    started_ = true;
    return MMSYSERR_NOERROR;
  }
  MMRESULT Stop() override {
    // Delivery holds the lock, so no delivery is under way once this returns.
    std::lock_guard lock(mutex_);
    started_ = false;
    // Drops a half-received long message, so its rest is not joined to what comes after the next
    // Start.
    sysex_.clear();
    return MMSYSERR_NOERROR;
  }

 private:
  void Run() {
    std::vector<BYTE> data;
    while (!quit_) {
      snd_seq_event_t event;
      const int got = (*seam_)->Input(&event, &data, 50);
      if (got < 0) {
        usleep(50000);  // a sequencer that failed: try again rather than spin
        continue;
      }
      if (got == 0) continue;
      Deliver(event, data);
    }
  }

  void Deliver(const snd_seq_event_t& event, const std::vector<BYTE>& data) {
    std::lock_guard lock(mutex_);
    // Events that arrive while stopped are still read and then dropped here, so they do not pile
    // up and appear at the next Start.
    if (!started_ || !decoder_.coder) return;
    if (event.type == SND_SEQ_EVENT_SYSEX) {
      // A long message may come in several events: it is handed over whole, from F0 to F7.
      for (BYTE b : data) {
        if (b == 0xF0) sysex_.clear();
        // Bytes before the first F0, such as the tail of a message begun before Start, are
        // skipped.
        if (sysex_.empty() && b != 0xF0) continue;
        sysex_.push_back(b);
        if (b == 0xF7) {
          receiver_->OnLongMessage(sysex_.data(), sysex_.size());
          sysex_.clear();
        }
      }
      return;
    }
    unsigned char bytes[16];
    const long count = snd_midi_event_decode(decoder_.coder, bytes, sizeof(bytes), &event);
    if (count <= 0) return;  // clients coming and going and the like are no MIDI
    // One event may decode to several messages, so the bytes are split by length. An unknown
    // status or a cut-off message ends the loop.
    for (long i = 0; i < count;) {
      const size_t length = MidiMessageLength(bytes[i]);
      if (length == 0 || i + static_cast<long>(length) > count) break;
      DWORD message = 0;
      // The status goes in the lowest byte: 90 3C 40 becomes 0x00403C90.
      for (size_t b = 0; b < length; ++b) message |= DWORD{bytes[i + static_cast<long>(b)]} << (8 * b);
      receiver_->OnShortMessage(message);
      i += static_cast<long>(length);
    }
  }

  std::unique_ptr<OwnSeam> seam_;
  MidiReceiver* receiver_;
  MidiEventCoder decoder_;
  std::mutex mutex_;
  bool started_ = false;
  std::vector<BYTE> sysex_;
  std::atomic<bool> quit_{false};
  std::thread thread_;
};

// The sequencer itself.
class AlsaSeqSeam : public SeqSeam {
 public:
  ~AlsaSeqSeam() override {
    if (seq_) snd_seq_close(seq_);
  }
  int Open(std::string* why) override {
    RouteAlsaErrors();
    const int error = snd_seq_open(&seq_, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
    if (error < 0) {
      // Keeps the destructor from closing a handle that was not opened.
      seq_ = nullptr;
      *why = snd_strerror(error);
      return error;
    }
    snd_seq_set_client_name(seq_, kClientName);
    return 0;
  }
  int ClientId() override { return snd_seq_client_id(seq_); }
  std::vector<SeqPortInfo> Ports() override {
    std::vector<SeqPortInfo> ports;
    snd_seq_client_info_t* client = nullptr;
    snd_seq_port_info_t* port = nullptr;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    // -1 makes the query begin with the first client; the port query below is reset the same way
    // for each client.
    snd_seq_client_info_set_client(client, -1);
    while (snd_seq_query_next_client(seq_, client) >= 0) {
      const int id = snd_seq_client_info_get_client(client);
      if (snd_seq_client_info_get_pid(client) == getpid()) continue;  // another client of this process
      snd_seq_port_info_set_client(port, id);
      snd_seq_port_info_set_port(port, -1);
      while (snd_seq_query_next_port(seq_, port) >= 0) {
        SeqPortInfo info;
        info.client = id;
        info.port = snd_seq_port_info_get_port(port);
        info.clientName = snd_seq_client_info_get_name(client);
        info.portName = snd_seq_port_info_get_name(port);
        info.capability = snd_seq_port_info_get_capability(port);
        ports.push_back(info);
      }
    }
    return ports;
  }
  int CreatePort(const char* name, unsigned capability, int* port) override {
    const int made = snd_seq_create_simple_port(seq_, name, capability,
                                                SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (made < 0) return made;
    *port = made;
    return 0;
  }
  int SubscribeTo(int ourPort, int client, int port) override { return snd_seq_connect_to(seq_, ourPort, client, port); }
  int SubscribeFrom(int ourPort, int client, int port) override { return snd_seq_connect_from(seq_, ourPort, client, port); }
  int Output(const snd_seq_event_t& event) override {
    // alsa-lib wants a pointer it may write through. The copy is shallow, so a long message's
    // bytes must stay in place until the call returns.
    snd_seq_event_t copy = event;
    const int result = snd_seq_event_output_direct(seq_, &copy);
    return result < 0 ? result : 0;
  }
  // Returns 1 with an event, 0 when there is none within the time, or a negative error. The bytes
  // of a system exclusive message come back in data, which is empty for other events.
  int Input(snd_seq_event_t* event, std::vector<BYTE>* data, int milliseconds) override {
    snd_seq_event_t* received = nullptr;
    int result = snd_seq_event_input(seq_, &received);
    // The handle is non-blocking, so the wait is done with poll, and only when nothing is already
    // buffered.
    if (result == -EAGAIN) {
      const int count = snd_seq_poll_descriptors_count(seq_, POLLIN);
      std::vector<pollfd> fds(static_cast<size_t>(std::max(count, 1)));
      const int filled = snd_seq_poll_descriptors(seq_, fds.data(), static_cast<unsigned>(fds.size()), POLLIN);
      if (poll(fds.data(), static_cast<nfds_t>(filled), milliseconds) <= 0) return 0;
      result = snd_seq_event_input(seq_, &received);
      if (result == -EAGAIN) return 0;
    }
    if (result < 0 || !received) return result == -ENOSPC ? 0 : result;  // an overrun loses events, not the port
    *event = *received;
    data->clear();
    if (received->type == SND_SEQ_EVENT_SYSEX && received->data.ext.ptr) {
      const auto* bytes = static_cast<const BYTE*>(received->data.ext.ptr);
      // Copied, because the pointer leads into the sequencer's input buffer, which the next read
      // may overwrite.
      data->assign(bytes, bytes + received->data.ext.len);
    }
    return 1;
  }

 private:
  snd_seq_t* seq_ = nullptr;
};

// Builds the names afresh with the same rules as the listing, so a name from SeqListMidiPorts
// finds its port as long as the ports have not changed.
bool FindPort(OwnSeam& seam, PcmDirection direction, const std::string& name, SeqPortInfo* found) {
  std::vector<SeqPortInfo> ports;
  std::vector<std::string> names;
  Offer(seam, direction, &ports, &names);
  const auto at = std::find(names.begin(), names.end(), name);
  if (at == names.end()) return false;
  *found = ports[static_cast<size_t>(at - names.begin())];
  return true;
}

}  // namespace

SeqSeam::~SeqSeam() = default;

// Seams already open stay as they are; the factory is consulted at each OwnSeam::Open.
void SetSeqSeamFactory(SeqSeamFactory factory) {
  std::lock_guard lock(FactoryMutex());
  Factory() = std::move(factory);
}

std::unique_ptr<SeqSeam> MakeAlsaSeqSeam() { return std::make_unique<AlsaSeqSeam>(); }

// Gives one name per port, in order, no two alike. The second of two ports called Synth:Out
// becomes Synth:Out #2, and a third #3.
std::vector<std::string> SeqDeviceNames(const std::vector<SeqPortInfo>& ports) {
  std::vector<std::string> names;
  for (const SeqPortInfo& port : ports) {
    const std::string base = port.clientName + ":" + port.portName;
    std::string name = Cut(base, kNameBytes);
    for (int n = 2; std::find(names.begin(), names.end(), name) != names.end(); ++n) {
      const std::string suffix = " #" + std::to_string(n);
      // The base is cut again to make room for the suffix, which would otherwise be lost on a long
      // name: with a limit of 31 bytes, #2 and its space leave 28.
      name = Cut(base, kNameBytes - suffix.size()) + suffix;
    }
    names.push_back(name);
  }
  return names;
}

// Opens a client just for the query and closes it on return. Without a sequencer the list is
// empty.
std::vector<std::string> SeqListMidiPorts(PcmDirection direction) {
  OwnSeam seam;
  if (!seam.Open()) return {};
  std::vector<SeqPortInfo> ports;
  std::vector<std::string> names;
  Offer(seam, direction, &ports, &names);
  return names;
}

MMRESULT SeqOpenMidiOut(const std::string& name, std::unique_ptr<MidiOutPort>* port) {
  auto seam = std::make_unique<OwnSeam>();
  if (!seam->Open()) return MMSYSERR_NODRIVER;
  SeqPortInfo target;
  if (!FindPort(*seam, PcmDirection::Playback, name, &target)) return MMSYSERR_BADDEVICEID;
  int ours = 0;
  // Capabilities say what others may do with our port: the target reads from it. Without the SUBS
  // flag, other programs cannot subscribe to it themselves.
  if ((*seam)->CreatePort("Output", SND_SEQ_PORT_CAP_READ, &ours) < 0) return MMSYSERR_ERROR;
  if ((*seam)->SubscribeTo(ours, target.client, target.port) < 0) return MMSYSERR_ALLOCATED;
  *port = std::make_unique<SeqMidiOut>(std::move(seam), ours);
  return MMSYSERR_NOERROR;
}

// The receiver is kept as a plain pointer and called from the input thread, so it must outlive the
// port.
MMRESULT SeqOpenMidiIn(const std::string& name, MidiReceiver* receiver, std::unique_ptr<MidiInPort>* port) {
  auto seam = std::make_unique<OwnSeam>();
  if (!seam->Open()) return MMSYSERR_NODRIVER;
  SeqPortInfo source;
  if (!FindPort(*seam, PcmDirection::Capture, name, &source)) return MMSYSERR_BADDEVICEID;
  int ours = 0;
  if ((*seam)->CreatePort("Input", SND_SEQ_PORT_CAP_WRITE, &ours) < 0) return MMSYSERR_ERROR;
  // Subscribed before SeqMidiIn is made, so a failure returns without a thread having been
  // started.
  if ((*seam)->SubscribeFrom(ours, source.client, source.port) < 0) return MMSYSERR_ALLOCATED;
  *port = std::make_unique<SeqMidiIn>(std::move(seam), receiver);
  return MMSYSERR_NOERROR;
}

}  // namespace vs::audio
