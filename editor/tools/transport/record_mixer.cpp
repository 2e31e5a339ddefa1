#include "editor/tools/transport/record_mixer.h"

#include <cstdlib>
#include <cstring>

bool NullRecordMixer::GetSources(std::vector<std::string>* names, std::vector<bool>* selected) {
  *names = {"Line", "Microphone"};
  *selected = {selected_ == 0, selected_ == 1};
  return true;
}

bool NullRecordMixer::GetVolumeControls(std::vector<Control>* controls) {
  *controls = {{1, "Line"}, {2, "Microphone"}};
  return true;
}

bool NullRecordMixer::ReadControl(DWORD id, DWORD* value) {
  if (id < 1 || id > 2) return false;
  *value = values_[id - 1];
  return true;
}

bool NullRecordMixer::WriteControl(DWORD id, DWORD value) {
  if (id < 1 || id > 2) return false;
  values_[id - 1] = value;
  return true;
}

std::unique_ptr<RecordSourceMixer> OpenRecordMixer(const std::string& device) {
  (void)device;
  const char* audio = std::getenv("VS_AUDIO");
  if (audio && std::strncmp(audio, "null", 4) == 0) return std::make_unique<NullRecordMixer>();
  return nullptr;
}
