// The external control surface's MIDI output and input. Both are opened with a window as callback
// window, so what the surface sends and the returned long messages arrive as window messages on
// the GUI thread. The surface's lamps are switched by eight-byte system-exclusive messages.
#pragma once

#include <vector>

#include "audio/midi.h"
#include "kernel/types.h"

class MidiPort {
 public:
  static constexpr int kLampCount = 53;
  static constexpr int kMessageSize = 8;

  MidiPort() = default;
  virtual ~MidiPort();
  MidiPort(const MidiPort&) = delete;
  MidiPort& operator=(const MidiPort&) = delete;

  // 0 only when the number names no device.
  static BOOL GetOutDeviceName(UINT device, char name[MAXPNAMELEN]);
  static BOOL GetInDeviceName(UINT device, char name[MAXPNAMELEN]);
  // The first device whose name equals `name` exactly; -1 and 0 when none does.
  static BOOL FindOutDevice(const char* name, short* device);
  static BOOL FindInDevice(const char* name, short* device);

  bool IsOutOpen() const { return out_ != nullptr; }
  bool IsInOpen() const { return in_ != nullptr; }
  MMRESULT OpenOut(HWND callback, UINT device);
  MMRESULT OpenIn(HWND callback, UINT device);
  // Darkens the surface first.
  void CloseOut();
  void CloseIn();

  // 0 without an output. A message whose send failed stays pending until the output closes.
  MMRESULT SendLongMessage(const BYTE* bytes, DWORD count);
  // 1 when `header` was one of ours; it is freed.
  BOOL OnLongMessageDone(MIDIHDR* header);
  MMRESULT SendControlMessage(WORD element, int on);
  MMRESULT AllLampsOff();
  // The transport lamps keep their state.
  MMRESULT TrackLampsOff();

  // Element and value of a control change on channel 16; element -1 for anything else. The
  // shift button's state is kept across calls.
  void DecodeControl(DWORD message, int* element, int* value) { decoder_.Decode(message, element, value); }
  struct Decoder {
    BOOL shift = 0;
    void Decode(DWORD message, int* element, int* value);
  };
  Decoder DecoderState() const { return decoder_; }

  // The lamp message of `element`.
  static const BYTE* LampMessage(int element, bool on);
  size_t PendingCount() const { return pending_.size(); }
  BOOL Shifted() const { return decoder_.shift; }

 private:
  static void FreeHeader(MIDIHDR* header);

  std::vector<MIDIHDR*> pending_;
  HMIDIOUT out_ = nullptr;
  UINT outDevice_ = 0;
  MIDIHDR* inHeader_ = nullptr;
  HMIDIIN in_ = nullptr;
  UINT inDevice_ = 0;
  Decoder decoder_;
};
