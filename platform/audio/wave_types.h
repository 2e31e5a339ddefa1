// Records, flags and result codes shared by the WaveOut and WaveIn calls.
#pragma once

#include "com/guid.h"
#include "kernel/time.h"
#include "kernel/types.h"
#include "media/wave_format.h"

// ---- Results (MMRESULT) ----
#define MMSYSERR_NOERROR 0
#define MMSYSERR_ERROR 1
#define MMSYSERR_BADDEVICEID 2
#define MMSYSERR_NOTENABLED 3
#define MMSYSERR_ALLOCATED 4
#define MMSYSERR_INVALHANDLE 5
// Also what a write returns once the stream has failed and the device counts as lost.
#define MMSYSERR_NODRIVER 6
#define MMSYSERR_NOMEM 7
#define MMSYSERR_NOTSUPPORTED 8
#define MMSYSERR_BADERRNUM 9
#define MMSYSERR_INVALFLAG 10
#define MMSYSERR_INVALPARAM 11
#define MMSYSERR_HANDLEBUSY 12
#define MMSYSERR_NODRIVERCB 20
#define WAVERR_BADFORMAT 32
// Returned for writing a header that is already queued, and for closing a device whose queue is
// not empty.
#define WAVERR_STILLPLAYING 33
#define WAVERR_UNPREPARED 34
#define WAVERR_SYNC 35

#define MAXERRORLENGTH 256
// The size includes the terminating null, so a device name has at most 31 characters.
#define MAXPNAMELEN 32

// ---- Formats: the wave format records are the media layer's ----
// Sub-formats of the extensible form: the plain tag in the first field.
inline constexpr GUID KSDATAFORMAT_SUBTYPE_PCM = {
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
// Differs from the PCM identifier only in the first field, 3 instead of 1.
inline constexpr GUID KSDATAFORMAT_SUBTYPE_IEEE_FLOAT = {
    0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// ---- Buffers ----
struct WAVEHDR {
  // The device keeps the header's address and reads the samples from here chunk by chunk, so both
  // must stay valid and unchanged until the header comes back as done.
  LPSTR lpData;
  DWORD dwBufferLength;
  DWORD dwBytesRecorded;
  DWORD_PTR dwUser;
  // Shared between owner and device: while the header is queued, the device changes these bits
  // from its own thread.
  DWORD dwFlags;
  DWORD dwLoops;
  WAVEHDR* lpNext;
  DWORD_PTR reserved;
};
using LPWAVEHDR = WAVEHDR*;
using PWAVEHDR = WAVEHDR*;

#define WHDR_DONE 0x00000001
// Required for a write. Queueing and completion touch only the done and in-queue bits, so a
// prepared header can be written again without being prepared anew.
#define WHDR_PREPARED 0x00000002
#define WHDR_BEGINLOOP 0x00000004
#define WHDR_ENDLOOP 0x00000008
// Set when a write accepts the header, and cleared in the same assignment that sets WHDR_DONE.
#define WHDR_INQUEUE 0x00000010

// ---- Positions ----
#define TIME_MS 0x0001
#define TIME_SAMPLES 0x0002
#define TIME_BYTES 0x0004

// wType says which union member is meant; they all share the same 32 bits. A frame count at 44100
// Hz passes that range after about 27 hours, while VsWaveOutGetPlayedFrames gives 64 bits.
struct MMTIME {
  UINT wType;
  union {
    DWORD ms;
    DWORD sample;
    DWORD cb;
    DWORD ticks;
  } u;
};
using LPMMTIME = MMTIME*;

// ---- Opening ----
#define WAVE_MAPPER (static_cast<UINT>(-1))
#define WAVE_FORMAT_QUERY 0x0001
#define WAVE_ALLOWSYNC 0x0002
#define WAVE_MAPPED 0x0004

// The kinds are values, not separate bits: CALLBACK_FUNCTION equals CALLBACK_WINDOW and
// CALLBACK_TASK combined. Mask the flags and compare the whole result rather than testing single
// bits.
#define CALLBACK_TYPEMASK 0x00070000
#define CALLBACK_NULL 0x00000000
#define CALLBACK_WINDOW 0x00010000
#define CALLBACK_TASK 0x00020000
// The same value as CALLBACK_TASK, so a switch cannot have a case for both.
#define CALLBACK_THREAD CALLBACK_TASK
#define CALLBACK_FUNCTION 0x00030000
#define CALLBACK_EVENT 0x00050000

// Callback messages, and the window messages they become with CALLBACK_WINDOW or CALLBACK_THREAD.
#define MM_WOM_OPEN 0x3BB
#define MM_WOM_CLOSE 0x3BC
#define MM_WOM_DONE 0x3BD
#define MM_WIM_OPEN 0x3BE
#define MM_WIM_CLOSE 0x3BF
#define MM_WIM_DATA 0x3C0
#define WOM_OPEN MM_WOM_OPEN
#define WOM_CLOSE MM_WOM_CLOSE
#define WOM_DONE MM_WOM_DONE
#define WIM_OPEN MM_WIM_OPEN
#define WIM_CLOSE MM_WIM_CLOSE
#define WIM_DATA MM_WIM_DATA

// ---- Capabilities ----
#define WAVE_FORMAT_1M08 0x00000001
#define WAVE_FORMAT_1S08 0x00000002
#define WAVE_FORMAT_1M16 0x00000004
#define WAVE_FORMAT_1S16 0x00000008
#define WAVE_FORMAT_2M08 0x00000010
#define WAVE_FORMAT_2S08 0x00000020
#define WAVE_FORMAT_2M16 0x00000040
#define WAVE_FORMAT_2S16 0x00000080
#define WAVE_FORMAT_4M08 0x00000100
#define WAVE_FORMAT_4S08 0x00000200
#define WAVE_FORMAT_4M16 0x00000400
#define WAVE_FORMAT_4S16 0x00000800

#define WAVECAPS_PITCH 0x0001
#define WAVECAPS_PLAYBACKRATE 0x0002
#define WAVECAPS_VOLUME 0x0004
#define WAVECAPS_LRVOLUME 0x0008
#define WAVECAPS_SYNC 0x0010
// The one support bit waveOutGetDevCapsA reports, so callers see no volume, pitch or rate control.
#define WAVECAPS_SAMPLEACCURATE 0x0020

using MMVERSION = UINT;

struct WAVEOUTCAPSA {
  WORD wMid;
  WORD wPid;
  MMVERSION vDriverVersion;
  CHAR szPname[MAXPNAMELEN];
  DWORD dwFormats;
  WORD wChannels;
  WORD wReserved1;
  DWORD dwSupport;
};
using LPWAVEOUTCAPSA = WAVEOUTCAPSA*;

// Matches the output record up to wReserved1 but has no dwSupport, so the two sizes differ.
struct WAVEINCAPSA {
  WORD wMid;
  WORD wPid;
  MMVERSION vDriverVersion;
  CHAR szPname[MAXPNAMELEN];
  DWORD dwFormats;
  WORD wChannels;
  WORD wReserved1;
};
using LPWAVEINCAPSA = WAVEINCAPSA*;

// Declared but never defined: the distinct pointer types let the compiler reject an input handle
// passed to an output call.
struct HWAVEOUT__;
using HWAVEOUT = HWAVEOUT__*;
using LPHWAVEOUT = HWAVEOUT*;
struct HWAVEIN__;
using HWAVEIN = HWAVEIN__*;
using LPHWAVEIN = HWAVEIN*;

using WAVECALLBACK = void(CALLBACK*)(HANDLE device, UINT message, DWORD_PTR instance, DWORD_PTR param1,
                                     DWORD_PTR param2);
