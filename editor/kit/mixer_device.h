// The system mixer of one recording device: finds the destination line of a component type, lists
// the volume controls of that line and its sources and the items of its multiplexer, and reads and
// sets a volume control. A volume passes as one number: the left (or only) channel in the low 16
// bits, the right channel in the high 16 bits.
#pragma once

#include <vector>

#include "audio/mixer.h"

class MixerDevice {
 public:
  // The 84-byte record of one volume control.
  struct VolumeControl {
    DWORD deviceId;
    DWORD lineId;
    DWORD controlId;
    DWORD componentType;
    DWORD targetType;
    // The control's name for the destination's own controls, the source line's name for a
    // source's; terminated within its 64 bytes.
    CHAR name[MIXER_LONG_NAME_CHARS];
  };
  // The 68-byte record of one multiplexer item.
  struct MuxItem {
    DWORD state;  // nonzero: selected
    CHAR name[MIXER_LONG_NAME_CHARS];
  };

  MixerDevice() = default;
  virtual ~MixerDevice();
  MixerDevice(const MixerDevice&) = delete;
  MixerDevice& operator=(const MixerDevice&) = delete;

  // 0 when a destination of `componentType` was found, 1 when the mixer has none, else the
  // system's error; the mixer stays closed unless 0.
  MMRESULT Open(UINT mixerId, DWORD componentType, DWORD_PTR callback, DWORD_PTR instance, DWORD flags);
  void Close();
  bool IsOpen() const { return mixer_ != nullptr; }

  // 0, 1 when closed or without a usable multiplexer, else the system's error.
  MMRESULT ReadMuxItems();
  // 0, or 1 when closed.
  MMRESULT ReadVolumeControls();
  // The index of the control's record; -1 when none or closed.
  int FindControl(DWORD controlId) const;
  // 0; 1 when closed, not listed or not of the unsigned kind; else the system's error.
  MMRESULT SetControl(DWORD controlId, DWORD value);
  MMRESULT GetControl(DWORD controlId, DWORD* value);

  const std::vector<VolumeControl>& VolumeControls() const { return volumes_; }
  const std::vector<MuxItem>& MuxItems() const { return muxItems_; }
  const MIXERLINEA& Destination() const { return destination_; }
  const MIXERCAPSA& Caps() const { return caps_; }
  UINT DeviceId() const { return deviceId_; }

 private:
  // The control by id with its line's channel count; 0, or the system's error.
  MMRESULT DetailsFor(DWORD controlId, MIXERCONTROLA* control, DWORD* details);

  UINT deviceId_ = 0;
  HMIXER mixer_ = nullptr;
  MIXERCAPSA caps_{};
  MIXERLINEA destination_{};
  std::vector<VolumeControl> volumes_;
  std::vector<MuxItem> muxItems_;
};

static_assert(sizeof(MixerDevice::VolumeControl) == 84);
static_assert(sizeof(MixerDevice::MuxItem) == 68);

// The recording level control of the wave-input device `waveInDevice`: its mixer's selected
// multiplexer item, matched by name to a source's volume control. 0 and `*controlId` set, or 1
// when no item is selected or no control matches, or the error that stopped the search.
MMRESULT FindRecordingLevelControl(MixerDevice& mixer, UINT waveInDevice, HWND callback, DWORD* controlId);
