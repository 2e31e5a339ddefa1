// MIDI ports through the ALSA sequencer. The devices are the sequencer's ports of other clients:
// readable ports are inputs, writable ports outputs. An output is a port of a client of ours
// subscribed to the target; an input is a port subscribed from the source, with a thread that turns
// the events back into bytes. The sequencer itself is reached through a small seam, so that the
// naming, the subscriptions and the conversions can be tested without the kernel's sequencer.
#pragma once

#include <alsa/asoundlib.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/midi_port.h"
#include "kernel/types.h"

namespace vs::audio {

struct SeqPortInfo {
  int client = 0;
  int port = 0;
  std::string clientName;
  std::string portName;
  unsigned capability = 0;  // SND_SEQ_PORT_CAP_*
};

// One client of ours on the sequencer.
class VS_PLATFORM_API SeqSeam {
 public:
  virtual ~SeqSeam();
  // 0, or a negative error with `why` set.
  virtual int Open(std::string* why) = 0;
  virtual int ClientId() = 0;
  virtual std::vector<SeqPortInfo> Ports() = 0;
  virtual int CreatePort(const char* name, unsigned capability, int* port) = 0;
  // Our port's events go to the target.
  virtual int SubscribeTo(int ourPort, int client, int port) = 0;
  // The source's events come to our port.
  virtual int SubscribeFrom(int ourPort, int client, int port) = 0;
  virtual int Output(const snd_seq_event_t& event) = 0;
  // Waits up to `milliseconds` for one event: 1 with the event (and a system-exclusive event's
  // bytes in `data`), 0 when none came, negative on an error.
  virtual int Input(snd_seq_event_t* event, std::vector<BYTE>* data, int milliseconds) = 0;
};

using SeqSeamFactory = std::function<std::unique_ptr<SeqSeam>()>;
// Tests put a stand-in in place of the real sequencer; an empty factory restores it.
VS_PLATFORM_API void SetSeqSeamFactory(SeqSeamFactory factory);
VS_PLATFORM_API std::unique_ptr<SeqSeam> MakeAlsaSeqSeam();

// The ports' device names, in the sequencer's order: "client:port", cut to a product name's 31
// bytes on a whole UTF-8 character, with " #2" and so on when two names meet.
VS_PLATFORM_API std::vector<std::string> SeqDeviceNames(const std::vector<SeqPortInfo>& ports);

VS_PLATFORM_API std::vector<std::string> SeqListMidiPorts(PcmDirection direction);
VS_PLATFORM_API MMRESULT SeqOpenMidiOut(const std::string& name, std::unique_ptr<MidiOutPort>* port);
VS_PLATFORM_API MMRESULT SeqOpenMidiIn(const std::string& name, MidiReceiver* receiver, std::unique_ptr<MidiInPort>* port);

}  // namespace vs::audio
