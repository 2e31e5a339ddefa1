/*
 * Answers the controller's questions about recording sources and volumes, either from memory or
 * from a system mixer. OpenRecordMixer opens the wave input just long enough to identify its
 * mixer, then returns a SystemRecordMixer that keeps the mixer device open by itself. That class
 * copies the device's items into plain lists and reduces its result codes to true or false.
 */
#include "editor/tools/transport/record_mixer.h"

#include <cstring>

#include "audio/mixer.h"
#include "audio/wave_in.h"
#include "editor/kit/mixer_device.h"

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
  // Ids start at 1 and the array at 0, so id 2 reads values_[1]; id 0 would wrap to a huge index
  // without this check.
  if (id < 1 || id > 2) return false;
  *value = values_[id - 1];
  return true;
}

bool NullRecordMixer::WriteControl(DWORD id, DWORD value) {
  if (id < 1 || id > 2) return false;
  values_[id - 1] = value;
  return true;
}

namespace {

class SystemRecordMixer final : public RecordSourceMixer {
 public:
  MixerDevice device;
  bool GetSources(std::vector<std::string>* names, std::vector<bool>* selected) override {
    // Returning before the lists are cleared leaves the caller's contents untouched on failure.
    if (device.ReadMuxItems() != MMSYSERR_NOERROR) return false;
    names->clear();
    selected->clear();
    for (const MixerDevice::MuxItem& item : device.MuxItems()) {
      // The bounded length keeps a name that fills its whole field, with no terminating zero, from
      // being read past its end.
      names->emplace_back(item.name, strnlen(item.name, MIXER_LONG_NAME_CHARS));
      selected->push_back(item.state != 0);
    }
    return true;
  }
  bool GetVolumeControls(std::vector<Control>* controls) override {
    if (device.ReadVolumeControls() != MMSYSERR_NOERROR) return false;
    controls->clear();
    for (const MixerDevice::VolumeControl& c : device.VolumeControls()) {
      controls->push_back(Control{c.controlId, std::string(c.name, strnlen(c.name, MIXER_LONG_NAME_CHARS))});
    }
    return true;
  }
  bool ReadControl(DWORD id, DWORD* value) override { return device.GetControl(id, value) == MMSYSERR_NOERROR; }
  bool WriteControl(DWORD id, DWORD value) override { return device.SetControl(id, value) == MMSYSERR_NOERROR; }
};

}  // namespace

UINT FindWaveInDevice(const std::string& device) {
  if (device.empty()) return WAVE_MAPPER;
  const UINT count = waveInGetNumDevs();
  for (UINT i = 0; i < count; ++i) {
    WAVEINCAPSA caps{};
    // A device whose capabilities cannot be read is skipped. The first match wins, so of two
    // devices with the same name the lower index is used.
    if (waveInGetDevCapsA(i, &caps, sizeof caps) == MMSYSERR_NOERROR &&
        std::strncmp(caps.szPname, device.c_str(), 32) == 0) {
      return i;
    }
  }
  return WAVE_MAPPER;
}

std::unique_ptr<RecordSourceMixer> OpenRecordMixer(const std::string& device, HWND notify) {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = 44100;
  format.wBitsPerSample = 16;
  // Two channels of 16 bits make 2 * 16 / 8 = 4 bytes a frame, and 44100 * 4 = 176400 bytes a
  // second; the three fields have to change together.
  format.nBlockAlign = 4;
  format.nAvgBytesPerSec = 176400;
  HWAVEIN wave = nullptr;
  if (waveInOpen(&wave, FindWaveInDevice(device), &format, 0, 0, CALLBACK_NULL) != MMSYSERR_NOERROR) return nullptr;
  auto mixer = std::make_unique<SystemRecordMixer>();
  // The wave handle stands in for a mixer number here, as MIXER_OBJECTF_HWAVEIN says, so the input
  // must still be open at this call.
  const MMRESULT opened = mixer->device.Open(static_cast<UINT>(reinterpret_cast<UINT_PTR>(wave)),
                                             MIXERLINE_COMPONENTTYPE_DST_WAVEIN, reinterpret_cast<DWORD_PTR>(notify), 0,
                                             MIXER_OBJECTF_HWAVEIN | (notify ? CALLBACK_WINDOW : CALLBACK_NULL));
  // Closed before the result is checked, so both the failure and the success path release the
  // input.
  waveInClose(wave);
  if (opened != MMSYSERR_NOERROR) return nullptr;
  return mixer;
}
