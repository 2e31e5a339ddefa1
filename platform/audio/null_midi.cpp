// The null MIDI ports: one output and one input joined by a bus, so that what a null output sends
// every started null input receives.
#include <algorithm>
#include <mutex>

#include "audio/alsa_seq.h"
#include "audio/midi_port.h"
#include "audio/null_devices.h"

namespace vs::audio {
namespace {

const char kNullPort[] = "Null";

// Joins null outputs to started null inputs. The list holds plain pointers that the bus does not
// own, so a receiver must be removed before it is destroyed. Callbacks run on the sender's thread
// with mutex_ held; as that mutex is not recursive, a callback must not send on a null output or
// start or stop a null input.
class NullMidiBus {
 public:
  static NullMidiBus& Instance() {
    static NullMidiBus bus;
    return bus;
  }
  void Add(MidiReceiver* receiver) {
    std::lock_guard lock(mutex_);
    receivers_.push_back(receiver);
  }
  void Remove(MidiReceiver* receiver) {
    std::lock_guard lock(mutex_);
    receivers_.erase(std::remove(receivers_.begin(), receivers_.end(), receiver), receivers_.end());
  }
  void Send(const BYTE* bytes, size_t count) {
    // Delivery holds the lock, so a receiver that is removed gets nothing afterwards.
    std::lock_guard lock(mutex_);
    // Cuts the buffer into messages: 90 3C 40 F8 is delivered as a three-byte message and then a
    // one-byte one.
    for (size_t i = 0; i < count;) {
      if (bytes[i] == 0xF0) {
        size_t end = i;
        while (end < count && bytes[end] != 0xF7) ++end;
        // Takes in the closing F7. When there is none, end already equals count and the minimum
        // keeps it there, so the unfinished message is delivered as it stands.
        end = std::min(end + 1, count);
        for (MidiReceiver* r : receivers_) r->OnLongMessage(bytes + i, end - i);
        i = end;
        continue;
      }
      size_t length = MidiMessageLength(bytes[i]);
      // A data byte where a status is expected, or a message cut short, ends the walk and drops
      // the rest. Running status is therefore not understood here.
      if (length == 0 || i + length > count) break;
      DWORD message = 0;
      // The status goes in the lowest byte: 90 3C 40 becomes 0x00403C90.
      for (size_t b = 0; b < length; ++b) message |= DWORD{bytes[i + b]} << (8 * b);
      for (MidiReceiver* r : receivers_) r->OnShortMessage(message);
      i += length;
    }
  }

 private:
  std::mutex mutex_;
  std::vector<MidiReceiver*> receivers_;
};

class NullMidiOut : public MidiOutPort {
 public:
  MMRESULT Send(const BYTE* bytes, size_t count) override {
    NullMidiBus::Instance().Send(bytes, count);
    return MMSYSERR_NOERROR;
  }
};

class NullMidiIn : public MidiInPort {
 public:
  explicit NullMidiIn(MidiReceiver* receiver) : receiver_(receiver) {}
  // Takes the receiver off the bus before this object goes; it does nothing if the port was never
  // started.
  ~NullMidiIn() override { NullMidiIn::Stop(); }
  MMRESULT Start() override {
    std::lock_guard lock(mutex_);
    // A repeated Start must not add the receiver again, or it would get each message twice.
    if (!started_) NullMidiBus::Instance().Add(receiver_);
    started_ = true;
    return MMSYSERR_NOERROR;
  }
  MMRESULT Stop() override {
    std::lock_guard lock(mutex_);
    if (started_) NullMidiBus::Instance().Remove(receiver_);
    started_ = false;
    return MMSYSERR_NOERROR;
  }

 private:
  MidiReceiver* receiver_;
  std::mutex mutex_;
  bool started_ = false;
};

}  // namespace

// Length in bytes with the status included. Zero means there is no fixed length to step by: a data
// byte, or F0, whose end Send finds by looking for F7.
size_t MidiMessageLength(BYTE status) {
  if (status < 0x80) return 0;
  if (status < 0xC0 || (status >= 0xE0 && status < 0xF0)) return 3;
  if (status < 0xE0) return 2;
  switch (status) {
    case 0xF0:
      return 0;
    case 0xF1:
    case 0xF3:
      return 2;
    case 0xF2:
      return 3;
    default:
      return 1;
  }
}

std::vector<std::string> ListMidiPorts(PcmDirection direction) {
  if (CurrentBackend() != AudioBackend::Alsa) {
    if (NullHidden(direction == PcmDirection::Playback ? VS_NULL_MIDI_OUT : VS_NULL_MIDI_IN)) return {};
    return {kNullPort};
  }
  return SeqListMidiPorts(direction);
}

MMRESULT OpenMidiOut(const std::string& name, std::unique_ptr<MidiOutPort>* port) {
  if (CurrentBackend() == AudioBackend::Alsa) return SeqOpenMidiOut(name, port);
  // On this failure *port is left as it was.
  if (name != kNullPort) return MMSYSERR_BADDEVICEID;
  *port = std::make_unique<NullMidiOut>();
  return MMSYSERR_NOERROR;
}

MMRESULT OpenMidiIn(const std::string& name, MidiReceiver* receiver, std::unique_ptr<MidiInPort>* port) {
  if (CurrentBackend() == AudioBackend::Alsa) return SeqOpenMidiIn(name, receiver, port);
  if (name != kNullPort) return MMSYSERR_BADDEVICEID;
  *port = std::make_unique<NullMidiIn>(receiver);
  return MMSYSERR_NOERROR;
}

}  // namespace vs::audio
