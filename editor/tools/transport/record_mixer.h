// The recording device's system mixer as the controller reads it. Under VS_AUDIO=null the input
// has a null mixer: two sources ("Line", selected, and "Microphone"), each with a volume control.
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

// The mixer of the wave-in device whose name is `device` (the default one when empty or unknown):
// the null mixer under the null audio devices; none where the system mixer is not reachable.
std::unique_ptr<RecordSourceMixer> OpenRecordMixer(const std::string& device);
