/*
 * Switches a control surface's lamps over MIDI output and turns its control changes into element
 * numbers. Lamp messages come from two static tables and go through SendLongMessage, which lists a
 * heap copy in pending_ until OnLongMessageDone or CloseOut frees it. Decode numbers buttons like
 * the lamp rows, so a button's element can be handed to SendControlMessage to light its lamp.
 * Nothing locks pending_, so sending, completion and closing belong on one thread.
 */
#include "editor/kit/controller_port.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

namespace {

using LampTable = std::array<std::array<BYTE, MidiPort::kMessageSize>, MidiPort::kLampCount>;

// Rows by element: 0-4 transport, 5-20 mute, 21-36 select, 37-52 record lamps of tracks 0-15.
// The off table differs from the on table in the mute lamps of tracks 8-15 and in rows 50, 51.
LampTable MakeLamps(bool on) {
  LampTable table{};
  // Only group, lamp and value vary; 0xF0 and 0xF7 frame the system-exclusive message.
  auto set = [&](int row, BYTE group, BYTE lamp) {
    table[static_cast<size_t>(row)] = {0xF0, 0x4E, 0x00, 0x12, group, lamp, static_cast<BYTE>(on ? 0x7F : 0x00), 0xF7};
  };
  const BYTE transport[5] = {0x15, 0x13, 0x14, 0x16, 0x17};
  for (int i = 0; i < 5; ++i) set(i, 0x01, transport[i]);
  for (int i = 0; i < 8; ++i) set(5 + i, 0x02, static_cast<BYTE>(i));
  // Track 9 is row 14: switched on it is group 0x13 lamp 1, switched off group 0x02 lamp 9. An off
  // message therefore can't be made by clearing the value byte of the on message.
  for (int i = 0; i < 8; ++i) on ? set(13 + i, 0x13, static_cast<BYTE>(i)) : set(13 + i, 0x02, static_cast<BYTE>(8 + i));
  for (int i = 0; i < 16; ++i) set(21 + i, 0x03, static_cast<BYTE>(i));
  for (int i = 0; i < 13; ++i) set(37 + i, 0x04, static_cast<BYTE>(i));
  set(50, 0x04, on ? 0x0E : 0x0D);
  set(51, 0x04, on ? 0x0D : 0x0E);
  set(52, 0x04, 0x0F);
  return table;
}

const LampTable kOnLamps = MakeLamps(true);
const LampTable kOffLamps = MakeLamps(false);

constexpr DWORD kInBufferSize = 4096;

}  // namespace

MidiPort::~MidiPort() {
  CloseOut();
  CloseIn();
}

BOOL MidiPort::GetOutDeviceName(UINT device, char name[MAXPNAMELEN]) {
  MIDIOUTCAPSA caps{};
  // Other errors still return TRUE; the zeroed caps then gives an empty name unless the driver
  // filled it.
  if (midiOutGetDevCapsA(device, &caps, sizeof(caps)) == MMSYSERR_BADDEVICEID) return FALSE;
  std::memcpy(name, caps.szPname, MAXPNAMELEN);
  name[MAXPNAMELEN - 1] = 0;
  return TRUE;
}

BOOL MidiPort::GetInDeviceName(UINT device, char name[MAXPNAMELEN]) {
  MIDIINCAPSA caps{};
  if (midiInGetDevCapsA(device, &caps, sizeof(caps)) == MMSYSERR_BADDEVICEID) return FALSE;
  std::memcpy(name, caps.szPname, MAXPNAMELEN);
  name[MAXPNAMELEN - 1] = 0;
  return TRUE;
}

namespace {

template <class Caps, class Read>
BOOL FindDevice(const char* name, short* device, UINT count, Read read) {
  *device = -1;
  for (UINT i = 0; i < count; ++i) {
    Caps caps{};
    if (read(i, &caps) == MMSYSERR_BADDEVICEID) break;
    // The terminator is compared too, so a name that merely begins with the device's name is no
    // match.
    if (std::strncmp(caps.szPname, name, MAXPNAMELEN) == 0) {
      *device = static_cast<short>(i);
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace

BOOL MidiPort::FindOutDevice(const char* name, short* device) {
  return FindDevice<MIDIOUTCAPSA>(name, device, midiOutGetNumDevs(),
                                  [](UINT i, MIDIOUTCAPSA* caps) { return midiOutGetDevCapsA(i, caps, sizeof(*caps)); });
}

BOOL MidiPort::FindInDevice(const char* name, short* device) {
  return FindDevice<MIDIINCAPSA>(name, device, midiInGetNumDevs(),
                                 [](UINT i, MIDIINCAPSA* caps) { return midiInGetDevCapsA(i, caps, sizeof(*caps)); });
}

MMRESULT MidiPort::OpenOut(HWND callback, UINT device) {
  // Pending headers were prepared on the old handle, so they must be released before out_ is
  // overwritten.
  CloseOut();
  outDevice_ = device;
  return midiOutOpen(&out_, device, reinterpret_cast<DWORD_PTR>(callback), 0, CALLBACK_WINDOW);
}

MMRESULT MidiPort::OpenIn(HWND callback, UINT device) {
  CloseIn();
  inDevice_ = device;
  if (MMRESULT error = midiInOpen(&in_, device, reinterpret_cast<DWORD_PTR>(callback), 0, CALLBACK_WINDOW)) {
    // CloseIn takes a non-null in_ to mean that inHeader_ exists as well.
    in_ = nullptr;
    return error;
  }
  // A header is kept but never queued: the surface's system-exclusive input is not read.
  inHeader_ = static_cast<MIDIHDR*>(std::calloc(1, sizeof(MIDIHDR)));
  inHeader_->lpData = static_cast<LPSTR>(std::calloc(1, kInBufferSize));
  inHeader_->dwBufferLength = kInBufferSize;
  midiInStart(in_);
  return MMSYSERR_NOERROR;
}

void MidiPort::FreeHeader(MIDIHDR* header) {
  std::free(header->lpData);
  std::free(header);
}

void MidiPort::CloseOut() {
  if (!out_) return;
  for (int row = 0; row < kLampCount; ++row) SendLongMessage(kOffLamps[static_cast<size_t>(row)].data(), kMessageSize);
  // The reset makes the driver give back unfinished buffers; one still queued can't be unprepared
  // or freed.
  midiOutReset(out_);
  for (MIDIHDR* header : pending_) {
    midiOutUnprepareHeader(out_, header, sizeof(MIDIHDR));
    FreeHeader(header);
  }
  pending_.clear();
  midiOutClose(out_);
  out_ = nullptr;
}

void MidiPort::CloseIn() {
  if (!in_) return;
  midiInStop(in_);
  midiInReset(in_);
  midiInUnprepareHeader(in_, inHeader_, sizeof(MIDIHDR));
  FreeHeader(inHeader_);
  inHeader_ = nullptr;
  midiInClose(in_);
  in_ = nullptr;
}

// The driver reads the buffer after this returns, so the bytes are copied and the caller's array
// may go at once.
MMRESULT MidiPort::SendLongMessage(const BYTE* bytes, DWORD count) {
  if (!out_) return MMSYSERR_NOERROR;
  auto* header = static_cast<MIDIHDR*>(std::calloc(1, sizeof(MIDIHDR)));
  header->lpData = static_cast<LPSTR>(std::malloc(std::max<DWORD>(count, 1)));
  std::memcpy(header->lpData, bytes, count);
  header->dwBufferLength = count;
  midiOutPrepareHeader(out_, header, sizeof(MIDIHDR));
  // Listed before the send, so the completion notice finds the header however soon it comes.
  pending_.push_back(header);
  return midiOutLongMsg(out_, header, sizeof(MIDIHDR));
}

BOOL MidiPort::OnLongMessageDone(MIDIHDR* header) {
  auto found = std::find(pending_.begin(), pending_.end(), header);
  // An address not in the list is turned away without being read, such as a notice arriving after
  // CloseOut emptied it.
  if (found == pending_.end()) return FALSE;
  pending_.erase(found);
  midiOutUnprepareHeader(out_, header, sizeof(MIDIHDR));
  FreeHeader(header);
  return TRUE;
}

// The pointer leads into a static table and stays valid; `element` must be 0 to 52, which is not
// checked here.
const BYTE* MidiPort::LampMessage(int element, bool on) {
  return (on ? kOnLamps : kOffLamps)[static_cast<size_t>(element)].data();
}

MMRESULT MidiPort::SendControlMessage(WORD element, int on) {
  if (element >= kLampCount) return MMSYSERR_INVALPARAM;
  // Only the low 16 bits count: 0x10000 switches the lamp off.
  return SendLongMessage(LampMessage(element, (on & 0xFFFF) != 0), kMessageSize);
}

MMRESULT MidiPort::AllLampsOff() {
  MMRESULT result = MMSYSERR_NOERROR;
  for (int row = 0; row < kLampCount; ++row) result = SendLongMessage(LampMessage(row, false), kMessageSize);
  return result;
}

MMRESULT MidiPort::TrackLampsOff() {
  MMRESULT result = MMSYSERR_NOERROR;
  // Row 5 is the first mute lamp, just past the transport rows.
  for (int row = 5; row < kLampCount; ++row) result = SendLongMessage(LampMessage(row, false), kMessageSize);
  return result;
}

void MidiPort::Decoder::Decode(DWORD message, int* element, int* value) {
  *element = -1;
  // Other messages leave *value untouched, so callers must test the element first.
  if ((message & 0xFF) != 0xBF) return;
  const int d1 = static_cast<int>((message >> 8) & 0xFF);
  const int d2 = static_cast<int>((message >> 16) & 0xFF);
  *value = d2;
  // Controller 66 gives element 103; 72 to 74 and 76 to 78 set *value but keep element -1.
  if (d1 >= 0x40 && d1 <= 0x4F) {
    // Faders: 100 the master, 101 and up the tracks.
    if (d1 == 64 || d1 == 79) *element = 101;
    else if (d1 >= 65 && d1 <= 71) *element = d1 + 37;
    else if (d1 == 75) *element = 100;
  } else if (d1 == 96) {
    *element = d2 < 64 ? 200 : 201;  // the jog, one step back or forward
  } else if (d2 == 0) {
    // Most buttons yield an element only at value 0. Controller 32 gives 21, the select row of
    // track 0, or 37, its record row, while shift is set.
    if (d1 <= 15) *element = d1 + 5;
    else if (d1 == 19 || d1 == 20) {
      *element = d1 - 18;
      *value = 0;
    } else if (d1 == 21) *element = 0;
    else if (d1 == 22) *element = 3;
    else if (d1 == 23) *element = 4;
    else if (d1 >= 32 && d1 <= 39) *element = shift ? d1 + 5 : d1 - 11;
    else if (d1 == 41) shift = 0;
  } else if (d2 == 127) {
    // Controllers 19 and 20 report both states, as elements 1 and 2 with *value 1 here and 0
    // above.
    if (d1 == 19 || d1 == 20) {
      *element = d1 - 18;
      *value = 1;
    } else if (d1 == 41) {
      // Shift yields no element itself; it holds until controller 41 arrives with value 0.
      shift = 1;
    }
  }
}
