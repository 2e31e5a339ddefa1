// One open MIDI port of a back end, as the MIDI devices drive it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "audio/pcm_stream.h"

namespace vs::audio {

// Where an input port delivers what it receives; called on the port's delivering thread.
class MidiReceiver {
 public:
  virtual ~MidiReceiver() = default;
  // Status in bits 0-7, data bytes above.
  virtual void OnShortMessage(DWORD message) = 0;
  virtual void OnLongMessage(const BYTE* bytes, size_t count) = 0;
};

class MidiOutPort {
 public:
  virtual ~MidiOutPort() = default;
  // Complete messages: short ones or one system-exclusive message.
  virtual MMRESULT Send(const BYTE* bytes, size_t count) = 0;
};

class MidiInPort {
 public:
  virtual ~MidiInPort() = default;
  // Delivery to the receiver runs between these; Stop returns once no delivery is in progress.
  virtual MMRESULT Start() = 0;
  virtual MMRESULT Stop() = 0;
};

// Ports of one direction (Playback: outputs, Capture: inputs).
std::vector<std::string> ListMidiPorts(PcmDirection direction);
MMRESULT OpenMidiOut(const std::string& name, std::unique_ptr<MidiOutPort>* port);
MMRESULT OpenMidiIn(const std::string& name, MidiReceiver* receiver, std::unique_ptr<MidiInPort>* port);

// Bytes of the message a status byte starts (0 for a data byte or a system-exclusive start).
size_t MidiMessageLength(BYTE status);

}  // namespace vs::audio
