// Open MIDI devices behind their handles: an output that sends short and long messages, and an
// input that hands what its port receives to the owner while started.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>

#include "audio/midi.h"
#include "audio/midi_port.h"
#include "audio/wave_callback.h"
#include "kernel/handles.h"

namespace vs::audio {

class MidiOutDevice : public kernel::KernelObject {
 public:
  MidiOutDevice(std::unique_ptr<MidiOutPort> port, const WaveCallback& callback);
  kernel::ObjectKind Kind() const override { return kernel::ObjectKind::Other; }
  bool ClosedByCloseHandle() const override { return false; }

  void Begin(HANDLE self);
  MMRESULT Short(DWORD message);
  MMRESULT Long(MIDIHDR* header);
  MMRESULT Reset();
  void Close();

 private:
  std::unique_ptr<MidiOutPort> port_;
  const WaveCallback callback_;
  HANDLE self_ = nullptr;
  std::mutex mutex_;
  BYTE runningStatus_ = 0;
};

class MidiInDevice : public kernel::KernelObject, private MidiReceiver {
 public:
  explicit MidiInDevice(const WaveCallback& callback);
  ~MidiInDevice() override;
  kernel::ObjectKind Kind() const override { return kernel::ObjectKind::Other; }
  bool ClosedByCloseHandle() const override { return false; }

  // The port is opened with this device as its receiver.
  MMRESULT Open(const std::string& name);
  void Begin(HANDLE self);
  MMRESULT Add(MIDIHDR* header);
  MMRESULT Start();
  MMRESULT Stop();
  MMRESULT Reset();
  // MIDIERR_STILLPLAYING while buffers are queued.
  MMRESULT Close();

 private:
  void OnShortMessage(DWORD message) override;
  void OnLongMessage(const BYTE* bytes, size_t count) override;
  DWORD MillisecondsLocked() const;

  const WaveCallback callback_;
  std::unique_ptr<MidiInPort> port_;
  HANDLE self_ = nullptr;
  std::mutex mutex_;
  std::deque<MIDIHDR*> queue_;
  bool started_ = false;
  std::chrono::steady_clock::time_point startedAt_{};
};

}  // namespace vs::audio
