/*
 * Wraps the Windows mixer API around one destination line and finds the level control that belongs
 * to a wave-input device. Open must succeed first: it stores the handle, the device id and the
 * destination line that the later reads start from. ReadVolumeControls then fills the list in
 * which SetControl and GetControl look up an id, so an id that was not listed is refused.
 * ReadMuxItems fills a separate list of item names and selection states. FindRecordingLevelControl
 * runs these steps in order and joins the two lists by name.
 */
#include "editor/kit/mixer_device.h"

#include <cstring>

#include "audio/wave_in.h"

namespace {

// Mixer calls take one handle type for several kinds of device, so the calls here pass
// MIXER_OBJECTF_HMIXER beside this cast to say which kind it is.
HMIXEROBJ Object(HMIXER mixer) { return reinterpret_cast<HMIXEROBJ>(mixer); }

// Names from the system are copied whole but always end within their field.
void CopyTerminated(CHAR (&to)[MIXER_LONG_NAME_CHARS], const CHAR* from) {
  // Reads the full 64 bytes whatever the name's length, so `from` must be a field of that size; a
  // name that fills it loses its last character.
  std::memcpy(to, from, MIXER_LONG_NAME_CHARS);
  to[MIXER_LONG_NAME_CHARS - 1] = 0;
}

MIXERLINEA NewLine() {
  MIXERLINEA line{};
  line.cbStruct = sizeof(line);
  return line;
}

// Every control of `line`; an empty list for a line without controls.
MMRESULT LineControls(HMIXER mixer, const MIXERLINEA& line, std::vector<MIXERCONTROLA>* controls) {
  // Sized from the line's own count, because the ALL query below fills cControls entries. Old
  // contents are dropped, so a caller can reuse one vector for several lines.
  controls->assign(line.cControls, MIXERCONTROLA{});
  if (line.cControls == 0) return MMSYSERR_NOERROR;
  for (MIXERCONTROLA& control : *controls) control.cbStruct = sizeof(control);
  MIXERLINECONTROLSA query{};
  query.cbStruct = sizeof(query);
  query.dwLineID = line.dwLineID;
  query.cControls = line.cControls;
  query.cbmxctrl = sizeof(MIXERCONTROLA);
  query.pamxctrl = controls->data();
  return mixerGetLineControlsA(Object(mixer), &query, MIXER_GETLINECONTROLSF_ALL | MIXER_OBJECTF_HMIXER);
}

MMRESULT ControlById(HMIXER mixer, DWORD controlId, MIXERCONTROLA* control) {
  *control = MIXERCONTROLA{};
  control->cbStruct = sizeof(*control);
  MIXERLINECONTROLSA query{};
  query.cbStruct = sizeof(query);
  query.dwControlID = controlId;
  query.cControls = 1;
  query.cbmxctrl = sizeof(MIXERCONTROLA);
  query.pamxctrl = control;
  return mixerGetLineControlsA(Object(mixer), &query, MIXER_GETLINECONTROLSF_ONEBYID | MIXER_OBJECTF_HMIXER);
}

}  // namespace

MixerDevice::~MixerDevice() { Close(); }

MMRESULT MixerDevice::Open(UINT mixerId, DWORD componentType, DWORD_PTR callback, DWORD_PTR instance, DWORD flags) {
  // Reopening is allowed: the earlier handle must be closed before mixer_ is overwritten, or it
  // would leak.
  Close();
  if (MMRESULT error = mixerOpen(&mixer_, mixerId, callback, instance, flags)) {
    mixer_ = nullptr;
    return error;
  }
  // `mixerId` can be a handle of another device, such as the wave handle from
  // FindRecordingLevelControl, so the real device number is asked from the open mixer.
  if (MMRESULT error = mixerGetID(Object(mixer_), &deviceId_, MIXER_OBJECTF_HMIXER)) {
    Close();
    return error;
  }
  if (MMRESULT error = mixerGetDevCapsA(deviceId_, &caps_, sizeof(caps_))) {
    Close();
    return error;
  }
  for (DWORD d = 0; d < caps_.cDestinations; ++d) {
    MIXERLINEA line = NewLine();
    line.dwDestination = d;
    if (MMRESULT error = mixerGetLineInfoA(Object(mixer_), &line, MIXER_GETLINEINFOF_DESTINATION | MIXER_OBJECTF_HMIXER)) {
      Close();
      return error;
    }
    if (line.dwComponentType == componentType) {
      destination_ = line;
      return MMSYSERR_NOERROR;
    }
  }
  Close();
  return 1;
}

// Drops only the handle. The lists and destination_ keep their last contents, and the checks of
// mixer_ stop the other methods from acting on them. A new Open does not refresh the lists either.
void MixerDevice::Close() {
  if (mixer_) mixerClose(mixer_);
  mixer_ = nullptr;
}

// Reads the item names first and their states second. A failure in the second part leaves the
// names listed with state 0, so the list is complete only after a result of 0.
MMRESULT MixerDevice::ReadMuxItems() {
  muxItems_.clear();
  if (!mixer_) return 1;
  std::vector<MIXERCONTROLA> controls;
  if (LineControls(mixer_, destination_, &controls) != MMSYSERR_NOERROR) return 1;
  const MIXERCONTROLA* mux = nullptr;
  for (const MIXERCONTROLA& control : controls) {
    if (control.dwControlType == MIXERCONTROL_CONTROLTYPE_MUX) {
      mux = &control;
      break;
    }
  }
  if (!mux) return 1;
  MIXERCONTROLA control;
  // This 0 comes with an empty list, so a caller must still check that it finds a selected item.
  if (ControlById(mixer_, mux->dwControlID, &control) != MMSYSERR_NOERROR) return 0;
  // A uniform control holds one set of values for all channels. With 3 items it gives 1 * 3 = 3
  // entries; without the flag, a stereo line gives 2 * 3 = 6.
  const DWORD channels = (control.fdwControl & MIXERCONTROL_CONTROLF_UNIFORM) ? 1 : destination_.cChannels;
  const DWORD items = (control.fdwControl & MIXERCONTROL_CONTROLF_MULTIPLE) ? control.cMultipleItems : 1;
  const DWORD count = channels * items;
  if (count == 0) return 1;

  std::vector<MIXERCONTROLDETAILS_LISTTEXTA> texts(count);
  MIXERCONTROLDETAILS details{};
  details.cbStruct = sizeof(details);
  details.dwControlID = control.dwControlID;
  details.cChannels = channels;
  // The system expects 0 here for a control without multiple items, although `items` counts it as
  // one entry.
  details.cMultipleItems = (control.fdwControl & MIXERCONTROL_CONTROLF_MULTIPLE) ? control.cMultipleItems : 0;
  details.cbDetails = sizeof(MIXERCONTROLDETAILS_LISTTEXTA);
  details.paDetails = texts.data();
  if (MMRESULT error = mixerGetControlDetailsA(Object(mixer_), &details, MIXER_GETCONTROLDETAILSF_LISTTEXT | MIXER_OBJECTF_HMIXER))
    return error;
  for (const MIXERCONTROLDETAILS_LISTTEXTA& text : texts) {
    MuxItem item{};
    CopyTerminated(item.name, text.szName);
    muxItems_.push_back(item);
  }
  if ((control.dwControlType & MIXERCONTROL_CT_UNITS_MASK) != MIXERCONTROL_CT_UNITS_BOOLEAN) return 1;
  std::vector<MIXERCONTROLDETAILS_BOOLEAN> states(count);
  details.cbDetails = sizeof(MIXERCONTROLDETAILS_BOOLEAN);
  details.paDetails = states.data();
  if (MMRESULT error = mixerGetControlDetailsA(Object(mixer_), &details, MIXER_GETCONTROLDETAILSF_VALUE | MIXER_OBJECTF_HMIXER))
    return error;
  // Both vectors hold `count` entries in the same order, so index i means the same item in each.
  for (size_t i = 0; i < muxItems_.size(); ++i) muxItems_[i].state = static_cast<DWORD>(states[i].fValue);
  return MMSYSERR_NOERROR;
}

MMRESULT MixerDevice::ReadVolumeControls() {
  volumes_.clear();
  if (!mixer_) return 1;
  auto add = [this](const MIXERLINEA& line, const std::vector<MIXERCONTROLA>& controls, bool source) {
    for (const MIXERCONTROLA& control : controls) {
      if (control.dwControlType != MIXERCONTROL_CONTROLTYPE_VOLUME) continue;
      VolumeControl record{};
      record.deviceId = deviceId_;
      record.lineId = line.dwLineID;
      record.controlId = control.dwControlID;
      record.componentType = line.dwComponentType;
      record.targetType = line.Target.dwType;
      // A source is listed under its line's name because that is what FindRecordingLevelControl
      // compares with the multiplexer item names.
      CopyTerminated(record.name, source ? line.szName : control.szName);
      volumes_.push_back(record);
    }
  };
  std::vector<MIXERCONTROLA> controls;
  if (LineControls(mixer_, destination_, &controls) == MMSYSERR_NOERROR) add(destination_, controls, false);
  for (DWORD s = 0; s < destination_.cConnections; ++s) {
    MIXERLINEA line = NewLine();
    line.dwDestination = destination_.dwDestination;
    line.dwSource = s;
    // A source that cannot be queried is skipped, so one failing line does not hide the others and
    // the result stays 0.
    if (mixerGetLineInfoA(Object(mixer_), &line, MIXER_GETLINEINFOF_SOURCE | MIXER_OBJECTF_HMIXER) != MMSYSERR_NOERROR) continue;
    if (LineControls(mixer_, line, &controls) == MMSYSERR_NOERROR) add(line, controls, true);
  }
  return MMSYSERR_NOERROR;
}

int MixerDevice::FindControl(DWORD controlId) const {
  if (!mixer_) return -1;
  for (size_t i = 0; i < volumes_.size(); ++i)
    if (volumes_[i].controlId == controlId) return static_cast<int>(i);
  return -1;
}

// Finds the line through the listed record, then reads line and control anew to compute how many
// values a transfer holds: 2 for a plain stereo volume, 1 for a uniform one.
MMRESULT MixerDevice::DetailsFor(DWORD controlId, MIXERCONTROLA* control, DWORD* details) {
  const int index = FindControl(controlId);
  if (index < 0) return 1;
  MIXERLINEA line = NewLine();
  line.dwLineID = volumes_[static_cast<size_t>(index)].lineId;
  if (MMRESULT error = mixerGetLineInfoA(Object(mixer_), &line, MIXER_GETLINEINFOF_LINEID | MIXER_OBJECTF_HMIXER)) return error;
  // Leaves *details unwritten; both callers start their count at 0 and take that as nothing to do.
  if (ControlById(mixer_, controlId, control) != MMSYSERR_NOERROR) return 0;
  if ((control->dwControlType & MIXERCONTROL_CT_UNITS_MASK) != MIXERCONTROL_CT_UNITS_UNSIGNED) return 1;
  const DWORD channels = (control->fdwControl & MIXERCONTROL_CONTROLF_UNIFORM) ? 1 : line.cChannels;
  *details = channels * ((control->fdwControl & MIXERCONTROL_CONTROLF_MULTIPLE) ? control->cMultipleItems : 1);
  return *details == 0 ? 1 : MMSYSERR_NOERROR;
}

MMRESULT MixerDevice::SetControl(DWORD controlId, DWORD value) {
  if (!mixer_) return 1;
  MIXERCONTROLA control;
  DWORD count = 0;
  // A control that cannot be read again leaves the level as it is and is no failure.
  if (MMRESULT result = DetailsFor(controlId, &control, &count); result != MMSYSERR_NOERROR || count == 0) return result;
  std::vector<MIXERCONTROLDETAILS_UNSIGNED> values(count);
  if (count == 1) {
    values[0].dwValue = value & 0xFFFF;
  } else {
    // Even entries take the low word and odd ones the high word: 0x80004000 on a stereo control
    // sets left to 0x4000 and right to 0x8000.
    for (DWORD i = 0; i + 1 < count; i += 2) {
      values[i].dwValue = value & 0xFFFF;
      values[i + 1].dwValue = value >> 16;
    }
  }
  MIXERCONTROLDETAILS details{};
  details.cbStruct = sizeof(details);
  details.dwControlID = controlId;
  // Undoes the multiplication in DetailsFor to get the channels back. The divisor cannot be 0,
  // since the count would then be 0 and the method would have returned above.
  details.cChannels = (control.fdwControl & MIXERCONTROL_CONTROLF_MULTIPLE) ? count / control.cMultipleItems : count;
  details.cMultipleItems = (control.fdwControl & MIXERCONTROL_CONTROLF_MULTIPLE) ? control.cMultipleItems : 0;
  details.cbDetails = sizeof(MIXERCONTROLDETAILS_UNSIGNED);
  details.paDetails = values.data();
  return mixerSetControlDetails(Object(mixer_), &details, MIXER_SETCONTROLDETAILSF_VALUE | MIXER_OBJECTF_HMIXER);
}

// Packs the levels in the form SetControl takes. A single value is copied to both halves by the
// factor 65537, so 0x1234 reads as 0x12341234. When the control cannot be read again, the result
// is 0 and *value is left untouched.
MMRESULT MixerDevice::GetControl(DWORD controlId, DWORD* value) {
  if (!mixer_) return 1;
  MIXERCONTROLA control;
  DWORD count = 0;
  if (MMRESULT result = DetailsFor(controlId, &control, &count); result != MMSYSERR_NOERROR || count == 0) return result;
  std::vector<MIXERCONTROLDETAILS_UNSIGNED> values(count);
  MIXERCONTROLDETAILS details{};
  details.cbStruct = sizeof(details);
  details.dwControlID = controlId;
  details.cChannels = (control.fdwControl & MIXERCONTROL_CONTROLF_MULTIPLE) ? count / control.cMultipleItems : count;
  details.cMultipleItems = (control.fdwControl & MIXERCONTROL_CONTROLF_MULTIPLE) ? control.cMultipleItems : 0;
  details.cbDetails = sizeof(MIXERCONTROLDETAILS_UNSIGNED);
  details.paDetails = values.data();
  if (MMRESULT error = mixerGetControlDetailsA(Object(mixer_), &details, MIXER_GETCONTROLDETAILSF_VALUE | MIXER_OBJECTF_HMIXER))
    return error;
  *value = count == 1 ? (values[0].dwValue & 0xFFFF) * 65537 : (values[0].dwValue & 0xFFFF) | (values[1].dwValue << 16);
  return MMSYSERR_NOERROR;
}

MMRESULT FindRecordingLevelControl(MixerDevice& mixer, UINT waveInDevice, HWND callback, DWORD* controlId) {
  WAVEFORMATEX format{};
  format.wFormatTag = WAVE_FORMAT_PCM;
  format.nChannels = 2;
  format.nSamplesPerSec = 44100;
  format.wBitsPerSample = 16;
  // Two channels of 16 bits make 4 bytes per frame, and 44100 * 4 = 176400 bytes per second. A
  // device that refuses this format ends the search at waveInOpen.
  format.nBlockAlign = 4;
  format.nAvgBytesPerSec = 176400;
  HWAVEIN wave = nullptr;
  if (MMRESULT error = waveInOpen(&wave, waveInDevice, &format, 0, 0, CALLBACK_NULL)) return error;
  const MMRESULT opened =
      mixer.Open(static_cast<UINT>(reinterpret_cast<UINT_PTR>(wave)), MIXERLINE_COMPONENTTYPE_DST_WAVEIN,
                 reinterpret_cast<DWORD_PTR>(callback), 0, MIXER_OBJECTF_HWAVEIN | (callback ? CALLBACK_WINDOW : CALLBACK_NULL));
  // The wave handle serves only to name the mixer, which has its own handle by now. It is closed
  // before the result is checked, so a failed Open does not leak it.
  waveInClose(wave);
  if (opened) return opened;
  if (MMRESULT error = mixer.ReadMuxItems()) return error;
  const MixerDevice::MuxItem* selected = nullptr;
  for (const MixerDevice::MuxItem& item : mixer.MuxItems()) {
    if (item.state) {
      selected = &item;
      break;
    }
  }
  if (!selected) return 1;
  mixer.ReadVolumeControls();
  for (const MixerDevice::VolumeControl& record : mixer.VolumeControls()) {
    // The first match wins, and the destination's own controls stand before the sources in the
    // list. The mixer stays open, so the found id can go straight to SetControl or GetControl.
    if (std::strncmp(record.name, selected->name, MIXER_LONG_NAME_CHARS) == 0) {
      *controlId = record.controlId;
      return MMSYSERR_NOERROR;
    }
  }
  return 1;
}
