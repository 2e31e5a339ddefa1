// The media control interface as far as CD audio devices ("cdaudio") use it: open by type with a
// drive letter as element, time formats, status of the disc and its tracks, device capabilities.
// The layer library that serves CD devices registers the handler; until then no device opens.
#pragma once

#include "kernel/types.h"

using MCIERROR = DWORD;
using MCIDEVICEID = UINT;

#define MCI_OPEN 0x0803u
#define MCI_CLOSE 0x0804u
#define MCI_GETDEVCAPS 0x080Bu
#define MCI_SET 0x080Du
#define MCI_STATUS 0x0814u

#define MCI_NOTIFY 0x00000001u
#define MCI_WAIT 0x00000002u
#define MCI_OPEN_SHAREABLE 0x00000100u
#define MCI_OPEN_ELEMENT 0x00000200u
#define MCI_OPEN_TYPE 0x00002000u
#define MCI_SET_TIME_FORMAT 0x00000400u
#define MCI_STATUS_ITEM 0x00000100u
#define MCI_GETDEVCAPS_ITEM 0x00000100u
#define MCI_TRACK 0x00000010u

#define MCI_STATUS_LENGTH 0x00000001u
#define MCI_STATUS_POSITION 0x00000002u
#define MCI_STATUS_NUMBER_OF_TRACKS 0x00000003u
#define MCI_STATUS_MEDIA_PRESENT 0x00000005u
#define MCI_STATUS_TIME_FORMAT 0x00000006u
#define MCI_CDA_STATUS_TYPE_TRACK 0x00004001u
#define MCI_CDA_TRACK_AUDIO 0x00000440u
#define MCI_CDA_TRACK_OTHER 0x00000441u

#define MCI_GETDEVCAPS_CAN_EJECT 0x00000007u
#define MCI_GETDEVCAPS_CAN_PLAY 0x00000008u

#define MCI_FORMAT_MILLISECONDS 0u
#define MCI_FORMAT_MSF 2u

#define MCI_MSF_MINUTE(msf) (static_cast<BYTE>(msf))
#define MCI_MSF_SECOND(msf) (static_cast<BYTE>(static_cast<DWORD>(msf) >> 8))
#define MCI_MSF_FRAME(msf) (static_cast<BYTE>(static_cast<DWORD>(msf) >> 16))
#define MCI_MAKE_MSF(m, s, f) (static_cast<DWORD>((m) | ((s) << 8) | ((f) << 16)))

#define MCIERR_BASE 256u
#define MCIERR_INVALID_DEVICE_ID (MCIERR_BASE + 1)
#define MCIERR_UNRECOGNIZED_KEYWORD (MCIERR_BASE + 3)
#define MCIERR_HARDWARE (MCIERR_BASE + 6)
#define MCIERR_INVALID_DEVICE_NAME (MCIERR_BASE + 7)
#define MCIERR_UNSUPPORTED_FUNCTION (MCIERR_BASE + 18)
#define MCIERR_MISSING_PARAMETER (MCIERR_BASE + 17)
#define MCIERR_DEVICE_NOT_READY (MCIERR_BASE + 20)
#define MCIERR_OUTOFRANGE (MCIERR_BASE + 26)
#define MCIERR_FLAGS_NOT_COMPATIBLE (MCIERR_BASE + 28)
#define MCIERR_BAD_TIME_FORMAT (MCIERR_BASE + 37)
#define MCIERR_NULL_PARAMETER_BLOCK (MCIERR_BASE + 41)

struct MCI_GENERIC_PARMS {
  DWORD_PTR dwCallback;
};

struct MCI_OPEN_PARMSA {
  DWORD_PTR dwCallback;
  MCIDEVICEID wDeviceID;
  LPCSTR lpstrDeviceType;
  LPCSTR lpstrElementName;
  LPCSTR lpstrAlias;
};

struct MCI_SET_PARMS {
  DWORD_PTR dwCallback;
  DWORD dwTimeFormat;
  DWORD dwAudio;
};

struct MCI_STATUS_PARMS {
  DWORD_PTR dwCallback;
  DWORD_PTR dwReturn;
  DWORD dwItem;
  DWORD dwTrack;
};

struct MCI_GETDEVCAPS_PARMS {
  DWORD_PTR dwCallback;
  DWORD dwReturn;
  DWORD dwItem;
};

namespace vs::kernel {
using MciHandler = MCIERROR (*)(MCIDEVICEID device, UINT message, DWORD_PTR flags, DWORD_PTR parameters);
// Returns the handler it replaces.
VS_PLATFORM_API MciHandler SetMciHandler(MciHandler handler);
}  // namespace vs::kernel

VS_API MCIERROR mciSendCommandA(MCIDEVICEID device, UINT message, DWORD_PTR flags, DWORD_PTR parameters);
