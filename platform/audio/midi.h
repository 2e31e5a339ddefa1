// MIDI in and out: short messages and system-exclusive buffers through the back end's MIDI ports.
// The null back end has one output and one input, joined: what any null output sends, every started
// null input receives.
#pragma once

#include "audio/wave_types.h"

#define MIDIERR_UNPREPARED 64
#define MIDIERR_STILLPLAYING 65
#define MIDIERR_NOMAP 66
#define MIDIERR_NOTREADY 67
#define MIDIERR_NODEVICE 68
#define MIDIERR_INVALIDSETUP 69
#define MIDIERR_BADOPENMODE 70
#define MIDIERR_DONT_CONTINUE 71

#define MIDI_MAPPER (static_cast<UINT>(-1))

#define MHDR_DONE 0x00000001
#define MHDR_PREPARED 0x00000002
#define MHDR_INQUEUE 0x00000004

// Callback messages, and the window messages they become with CALLBACK_WINDOW or CALLBACK_THREAD.
#define MM_MIM_OPEN 0x3C1
#define MM_MIM_CLOSE 0x3C2
#define MM_MIM_DATA 0x3C3
#define MM_MIM_LONGDATA 0x3C4
#define MM_MIM_ERROR 0x3C5
#define MM_MIM_LONGERROR 0x3C6
#define MM_MOM_OPEN 0x3C7
#define MM_MOM_CLOSE 0x3C8
#define MM_MOM_DONE 0x3C9
#define MIM_OPEN MM_MIM_OPEN
#define MIM_CLOSE MM_MIM_CLOSE
#define MIM_DATA MM_MIM_DATA
#define MIM_LONGDATA MM_MIM_LONGDATA
#define MIM_ERROR MM_MIM_ERROR
#define MIM_LONGERROR MM_MIM_LONGERROR
#define MOM_OPEN MM_MOM_OPEN
#define MOM_CLOSE MM_MOM_CLOSE
#define MOM_DONE MM_MOM_DONE

#define MOD_MIDIPORT 1
#define MIDICAPS_VOLUME 0x0001

struct MIDIHDR {
  LPSTR lpData;
  DWORD dwBufferLength;
  DWORD dwBytesRecorded;
  DWORD_PTR dwUser;
  DWORD dwFlags;
  MIDIHDR* lpNext;
  DWORD_PTR reserved;
  DWORD dwOffset;
  DWORD_PTR dwReserved[8];
};
using LPMIDIHDR = MIDIHDR*;

struct MIDIOUTCAPSA {
  WORD wMid;
  WORD wPid;
  MMVERSION vDriverVersion;
  CHAR szPname[MAXPNAMELEN];
  WORD wTechnology;
  WORD wVoices;
  WORD wNotes;
  WORD wChannelMask;
  DWORD dwSupport;
};
using LPMIDIOUTCAPSA = MIDIOUTCAPSA*;

struct MIDIINCAPSA {
  WORD wMid;
  WORD wPid;
  MMVERSION vDriverVersion;
  CHAR szPname[MAXPNAMELEN];
  DWORD dwSupport;
};
using LPMIDIINCAPSA = MIDIINCAPSA*;

struct HMIDIOUT__;
using HMIDIOUT = HMIDIOUT__*;
using LPHMIDIOUT = HMIDIOUT*;
struct HMIDIIN__;
using HMIDIIN = HMIDIIN__*;
using LPHMIDIIN = HMIDIIN*;

VS_API UINT midiOutGetNumDevs();
VS_API MMRESULT midiOutGetDevCapsA(UINT_PTR deviceId, LPMIDIOUTCAPSA caps, UINT size);
VS_API MMRESULT midiOutGetErrorTextA(MMRESULT error, LPSTR text, UINT size);
VS_API MMRESULT midiOutOpen(LPHMIDIOUT device, UINT deviceId, DWORD_PTR callback, DWORD_PTR instance, DWORD flags);
VS_API MMRESULT midiOutClose(HMIDIOUT device);
// Status in bits 0-7, the data bytes above it; the number of bytes follows from the status.
VS_API MMRESULT midiOutShortMsg(HMIDIOUT device, DWORD message);
VS_API MMRESULT midiOutPrepareHeader(HMIDIOUT device, LPMIDIHDR header, UINT size);
VS_API MMRESULT midiOutUnprepareHeader(HMIDIOUT device, LPMIDIHDR header, UINT size);
// Sends the buffer (a system-exclusive message); MOM_DONE follows once it is sent.
VS_API MMRESULT midiOutLongMsg(HMIDIOUT device, LPMIDIHDR header, UINT size);
// Turns every note off on every channel.
VS_API MMRESULT midiOutReset(HMIDIOUT device);

VS_API UINT midiInGetNumDevs();
VS_API MMRESULT midiInGetDevCapsA(UINT_PTR deviceId, LPMIDIINCAPSA caps, UINT size);
VS_API MMRESULT midiInGetErrorTextA(MMRESULT error, LPSTR text, UINT size);
// MIM_DATA carries the short message as param1 and the milliseconds since the start as param2.
VS_API MMRESULT midiInOpen(LPHMIDIIN device, UINT deviceId, DWORD_PTR callback, DWORD_PTR instance, DWORD flags);
VS_API MMRESULT midiInClose(HMIDIIN device);
VS_API MMRESULT midiInPrepareHeader(HMIDIIN device, LPMIDIHDR header, UINT size);
VS_API MMRESULT midiInUnprepareHeader(HMIDIIN device, LPMIDIHDR header, UINT size);
// Queues a buffer for system-exclusive input; it returns with MIM_LONGDATA.
VS_API MMRESULT midiInAddBuffer(HMIDIIN device, LPMIDIHDR header, UINT size);
VS_API MMRESULT midiInStart(HMIDIIN device);
VS_API MMRESULT midiInStop(HMIDIIN device);
// Stops input and returns every queued buffer.
VS_API MMRESULT midiInReset(HMIDIIN device);
