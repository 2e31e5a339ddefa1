// The flat MIDI calls: argument checks, then the device object behind the handle.
#include <cstring>
#include <new>

#include "audio/midi.h"
#include "audio/midi_devices.h"
#include "audio/wave_common.h"

using vs::audio::MidiInDevice;
using vs::audio::MidiOutDevice;
using vs::audio::PcmDirection;

namespace {

// Returns a shared pointer, so the device object outlives the call in progress even if another
// thread closes the handle meanwhile. Callers take an empty result as MMSYSERR_INVALHANDLE.
template <typename T>
std::shared_ptr<T> Lookup(void* device) {
  return vs::kernel::HandleTable::Instance().Get<T>(device);
}

// A device id is an index into a port list that is read anew on each call, so the same id can name
// another port once the list changes.
bool PortName(PcmDirection direction, UINT deviceId, std::string* name) {
  std::vector<std::string> ports = vs::audio::ListMidiPorts(direction);
  // MIDI_MAPPER is the largest UINT and would fail the range check, so it is first mapped to port
  // 0. With no ports, 0 >= 0 still makes the call fail.
  if (deviceId == MIDI_MAPPER) deviceId = 0;
  if (deviceId >= ports.size()) return false;
  *name = ports[deviceId];
  return true;
}

MMRESULT FillName(PcmDirection direction, UINT_PTR deviceId, CHAR* out) {
  std::string name;
  // The id is pointer-sized here, so the range is checked before the cast: on a 64-bit build
  // 0x100000001 would otherwise be cut to 1 and name the wrong port.
  if (deviceId > 0xFFFFFFFFu || !PortName(direction, static_cast<UINT>(deviceId), &name)) return MMSYSERR_BADDEVICEID;
  // Clearing the whole field first and copying at most MAXPNAMELEN - 1 bytes keeps the name
  // terminated; a longer name is cut.
  std::memset(out, 0, MAXPNAMELEN);
  std::memcpy(out, name.c_str(), std::min<size_t>(name.size(), MAXPNAMELEN - 1));
  return MMSYSERR_NOERROR;
}

MMRESULT CheckHeader(const MIDIHDR* header, UINT size) {
  // A null data pointer is accepted only with a length of zero. A larger size than the structure
  // passes, a smaller one does not.
  if (!header || size < sizeof(MIDIHDR) || (!header->lpData && header->dwBufferLength > 0)) return MMSYSERR_INVALPARAM;
  return MMSYSERR_NOERROR;
}

MMRESULT Prepare(MIDIHDR* header, UINT size) {
  if (MMRESULT result = CheckHeader(header, size)) return result;
  // Preparing only sets a flag, so doing it twice is harmless and the other flags are kept.
  header->dwFlags |= MHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT Unprepare(MIDIHDR* header, UINT size) {
  if (MMRESULT result = CheckHeader(header, size)) return result;
  // A queued buffer is still in the device's use, so it stays prepared and the caller must not
  // free it until it has been returned.
  if (header->dwFlags & MHDR_INQUEUE) return MIDIERR_STILLPLAYING;
  header->dwFlags &= ~MHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT MidiErrorText(MMRESULT error, LPSTR text, UINT size) {
  const char* message = nullptr;
  // Only the MIDI codes are worded here; the default case hands everything else, with the same
  // buffer, to the text function shared with the wave calls.
  switch (error) {
    case MIDIERR_UNPREPARED: message = "The MIDI buffer has not been prepared."; break;
    case MIDIERR_STILLPLAYING: message = "The MIDI buffer is still queued on the device."; break;
    case MIDIERR_NOMAP: message = "There is no MIDI map."; break;
    case MIDIERR_NOTREADY: message = "The MIDI port is busy sending data."; break;
    case MIDIERR_NODEVICE: message = "The MIDI device of the current setup does not exist."; break;
    case MIDIERR_INVALIDSETUP: message = "The MIDI setup is damaged."; break;
    case MIDIERR_BADOPENMODE: message = "The MIDI device does not support this open mode."; break;
    default: return vs::audio::ErrorText(error, text, size);
  }
  if (!text || size == 0) return MMSYSERR_INVALPARAM;
  // Text that does not fit is cut, not refused: a size of 10 gives nine characters and the
  // terminator.
  size_t length = std::min<size_t>(std::strlen(message), size - 1);
  std::memcpy(text, message, length);
  text[length] = '\0';
  return MMSYSERR_NOERROR;
}

}  // namespace

// The valid ids run from 0 to one less than this count, apart from MIDI_MAPPER.
VS_API UINT midiOutGetNumDevs() { return static_cast<UINT>(vs::audio::ListMidiPorts(PcmDirection::Playback).size()); }

VS_API MMRESULT midiOutGetDevCapsA(UINT_PTR deviceId, LPMIDIOUTCAPSA caps, UINT size) {
  if (!caps || size < sizeof(MIDIOUTCAPSA)) return MMSYSERR_INVALPARAM;
  // Filled in a local first, so the caller's structure is untouched when the id is bad.
  MIDIOUTCAPSA result{};
  if (MMRESULT error = FillName(PcmDirection::Playback, deviceId, result.szPname)) return error;
  result.vDriverVersion = 0x0100;
  result.wTechnology = MOD_MIDIPORT;
  // One bit for each of the 16 MIDI channels.
  result.wChannelMask = 0xFFFF;
  *caps = result;
  return MMSYSERR_NOERROR;
}

VS_API MMRESULT midiOutGetErrorTextA(MMRESULT error, LPSTR text, UINT size) { return MidiErrorText(error, text, size); }

VS_API MMRESULT midiOutOpen(LPHMIDIOUT device, UINT deviceId, DWORD_PTR callback, DWORD_PTR instance, DWORD flags) {
  if (!device) return MMSYSERR_INVALPARAM;
  *device = nullptr;
  vs::audio::WaveCallback notify;
  // The callback arguments are checked before a port is opened, so a bad request never touches the
  // device.
  if (MMRESULT error = vs::audio::WaveCallback::Make(flags, callback, instance, &notify)) return error;
  std::string name;
  if (!PortName(PcmDirection::Playback, deviceId, &name)) return MMSYSERR_BADDEVICEID;
  std::unique_ptr<vs::audio::MidiOutPort> port;
  if (MMRESULT error = vs::audio::OpenMidiOut(name, &port)) return error;
  std::shared_ptr<MidiOutDevice> object;
  try {
    // The device object takes over the port; from here on the port's lifetime is that of the
    // object.
    object = std::make_shared<MidiOutDevice>(std::move(port), notify);
  } catch (const std::bad_alloc&) {
    return MMSYSERR_NOMEM;
  }
  HANDLE handle = vs::kernel::HandleTable::Instance().Insert(object);
  if (!handle) return MMSYSERR_NOMEM;
  // Begin needs the handle, so it can run only after the insertion. The caller's variable is still
  // null while it runs and is set afterwards.
  object->Begin(handle);
  *device = static_cast<HMIDIOUT>(handle);
  return MMSYSERR_NOERROR;
}

VS_API MMRESULT midiOutClose(HMIDIOUT device) {
  auto object = Lookup<MidiOutDevice>(device);
  if (!object) return MMSYSERR_INVALHANDLE;
  // The handle goes first, so no new call can find the device while it closes; the local shared
  // pointer keeps the object alive for Close.
  vs::kernel::HandleTable::Instance().Remove(device);
  object->Close();
  return MMSYSERR_NOERROR;
}

VS_API MMRESULT midiOutShortMsg(HMIDIOUT device, DWORD message) {
  auto object = Lookup<MidiOutDevice>(device);
  // The message is passed on packed: 0x00643C90 holds the status byte 90, then the data bytes 3C
  // and 64.
  return object ? object->Short(message) : MMSYSERR_INVALHANDLE;
}

VS_API MMRESULT midiOutPrepareHeader(HMIDIOUT device, LPMIDIHDR header, UINT size) {
  // The device only has to exist; preparing works on the header alone and leaves the device
  // unchanged.
  if (!Lookup<MidiOutDevice>(device)) return MMSYSERR_INVALHANDLE;
  return Prepare(header, size);
}

VS_API MMRESULT midiOutUnprepareHeader(HMIDIOUT device, LPMIDIHDR header, UINT size) {
  if (!Lookup<MidiOutDevice>(device)) return MMSYSERR_INVALHANDLE;
  return Unprepare(header, size);
}

VS_API MMRESULT midiOutLongMsg(HMIDIOUT device, LPMIDIHDR header, UINT size) {
  auto object = Lookup<MidiOutDevice>(device);
  if (!object) return MMSYSERR_INVALHANDLE;
  // The handle is checked before the header, so a call with both wrong reports the handle. Long
  // can then rely on a header that is not null.
  if (MMRESULT error = CheckHeader(header, size)) return error;
  return object->Long(header);
}

VS_API MMRESULT midiOutReset(HMIDIOUT device) {
  auto object = Lookup<MidiOutDevice>(device);
  return object ? object->Reset() : MMSYSERR_INVALHANDLE;
}

// Inputs are numbered in a list of their own, so the same id can name different ports for input
// and output.
VS_API UINT midiInGetNumDevs() { return static_cast<UINT>(vs::audio::ListMidiPorts(PcmDirection::Capture).size()); }

VS_API MMRESULT midiInGetDevCapsA(UINT_PTR deviceId, LPMIDIINCAPSA caps, UINT size) {
  if (!caps || size < sizeof(MIDIINCAPSA)) return MMSYSERR_INVALPARAM;
  MIDIINCAPSA result{};
  if (MMRESULT error = FillName(PcmDirection::Capture, deviceId, result.szPname)) return error;
  result.vDriverVersion = 0x0100;
  *caps = result;
  return MMSYSERR_NOERROR;
}

VS_API MMRESULT midiInGetErrorTextA(MMRESULT error, LPSTR text, UINT size) { return MidiErrorText(error, text, size); }

VS_API MMRESULT midiInOpen(LPHMIDIIN device, UINT deviceId, DWORD_PTR callback, DWORD_PTR instance, DWORD flags) {
  if (!device) return MMSYSERR_INVALPARAM;
  *device = nullptr;
  vs::audio::WaveCallback notify;
  if (MMRESULT error = vs::audio::WaveCallback::Make(flags, callback, instance, &notify)) return error;
  std::string name;
  if (!PortName(PcmDirection::Capture, deviceId, &name)) return MMSYSERR_BADDEVICEID;
  std::shared_ptr<MidiInDevice> object;
  try {
    // Unlike an output, the input object is made before its port and opens the port itself in
    // Open.
    object = std::make_shared<MidiInDevice>(notify);
  } catch (const std::bad_alloc&) {
    return MMSYSERR_NOMEM;
  }
  // No handle exists yet, so on failure the local shared pointer drops the object and the caller's
  // variable stays null.
  if (MMRESULT error = object->Open(name)) return error;
  HANDLE handle = vs::kernel::HandleTable::Instance().Insert(object);
  if (!handle) return MMSYSERR_NOMEM;
  object->Begin(handle);
  *device = static_cast<HMIDIIN>(handle);
  return MMSYSERR_NOERROR;
}

VS_API MMRESULT midiInClose(HMIDIIN device) {
  auto object = Lookup<MidiInDevice>(device);
  if (!object) return MMSYSERR_INVALHANDLE;
  // Closing an input can be refused, so the handle is removed only after success; after an error
  // it stays valid and the caller can try again. An output does these two steps in the opposite
  // order.
  if (MMRESULT error = object->Close()) return error;
  vs::kernel::HandleTable::Instance().Remove(device);
  return MMSYSERR_NOERROR;
}

VS_API MMRESULT midiInPrepareHeader(HMIDIIN device, LPMIDIHDR header, UINT size) {
  if (!Lookup<MidiInDevice>(device)) return MMSYSERR_INVALHANDLE;
  return Prepare(header, size);
}

VS_API MMRESULT midiInUnprepareHeader(HMIDIIN device, LPMIDIHDR header, UINT size) {
  if (!Lookup<MidiInDevice>(device)) return MMSYSERR_INVALHANDLE;
  return Unprepare(header, size);
}

VS_API MMRESULT midiInAddBuffer(HMIDIIN device, LPMIDIHDR header, UINT size) {
  auto object = Lookup<MidiInDevice>(device);
  if (!object) return MMSYSERR_INVALHANDLE;
  if (MMRESULT error = CheckHeader(header, size)) return error;
  // The header itself is handed over, not a copy made here, so it must stay in place until the
  // device returns it with MIM_LONGDATA.
  return object->Add(header);
}

VS_API MMRESULT midiInStart(HMIDIIN device) {
  auto object = Lookup<MidiInDevice>(device);
  return object ? object->Start() : MMSYSERR_INVALHANDLE;
}

VS_API MMRESULT midiInStop(HMIDIIN device) {
  auto object = Lookup<MidiInDevice>(device);
  return object ? object->Stop() : MMSYSERR_INVALHANDLE;
}

VS_API MMRESULT midiInReset(HMIDIIN device) {
  auto object = Lookup<MidiInDevice>(device);
  return object ? object->Reset() : MMSYSERR_INVALHANDLE;
}
