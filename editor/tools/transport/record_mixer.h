// The recording device's system mixer as the controller reads it: over the shell's mixer device in
// the program, and a plain in-memory one ("Line", selected, and "Microphone") for the tests.
#pragma once

#include <memory>
#include <string>

#include "editor/tools/transport/transport_links.h"

class NullRecordMixer final : public RecordSourceMixer {
 public:
  bool GetSources(std::vector<std::string>* names, std::vector<bool>* selected) override;
  bool GetVolumeControls(std::vector<Control>* controls) override;
  bool ReadControl(DWORD id, DWORD* value) override;
  bool WriteControl(DWORD id, DWORD value) override;
  void Select(int source) { selected_ = source; }
  DWORD Value(DWORD id) const { return id >= 1 && id <= 2 ? values_[id - 1] : 0; }

 private:
  int selected_ = 0;
  DWORD values_[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
};

// The wave-in device whose product name equals `device` in its first 32 characters; the wave mapper
// when it is empty or names none.
UINT FindWaveInDevice(const std::string& device);
// The mixer of that device's wave-input destination, reporting changes to `notify`; none when it
// cannot be opened.
std::unique_ptr<RecordSourceMixer> OpenRecordMixer(const std::string& device, HWND notify);
