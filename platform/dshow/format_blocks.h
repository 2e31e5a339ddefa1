// Video and MPEG format blocks of media types, and the DV identifiers. The records keep their
// little-endian layout of the format block bytes; sizes are checked below.
#pragma once

#include <cstddef>

#include "dshow/media_types.h"
#include "kernel/rect.h"
#include "media/bitmap_header.h"

inline constexpr GUID FORMAT_DvInfo = {0x05589F84, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};

// DV video subtypes: SD 525/625, HD, SD long play, 25 and 50 Mbit/s.
inline constexpr GUID MEDIASUBTYPE_dvsd = VS_FOURCC_GUID(0x64737664);  // 'dvsd'
inline constexpr GUID MEDIASUBTYPE_dvhd = VS_FOURCC_GUID(0x64687664);  // 'dvhd'
inline constexpr GUID MEDIASUBTYPE_dvsl = VS_FOURCC_GUID(0x6C737664);  // 'dvsl'
inline constexpr GUID MEDIASUBTYPE_dv25 = VS_FOURCC_GUID(0x35327664);  // 'dv25'
inline constexpr GUID MEDIASUBTYPE_dv50 = VS_FOURCC_GUID(0x30357664);  // 'dv50'

struct VIDEOINFOHEADER {
  RECT rcSource;
  RECT rcTarget;
  DWORD dwBitRate;
  DWORD dwBitErrorRate;
  REFERENCE_TIME AvgTimePerFrame;
  BITMAPINFOHEADER bmiHeader;
};

struct VIDEOINFOHEADER2 {
  RECT rcSource;
  RECT rcTarget;
  DWORD dwBitRate;
  DWORD dwBitErrorRate;
  REFERENCE_TIME AvgTimePerFrame;
  DWORD dwInterlaceFlags;
  DWORD dwCopyProtectFlags;
  DWORD dwPictAspectRatioX;
  DWORD dwPictAspectRatioY;
  DWORD dwControlFlags;
  DWORD dwReserved2;
  BITMAPINFOHEADER bmiHeader;
};

// The sequence header follows the record: cbSequenceHeader bytes from bSequenceHeader.
struct MPEG1VIDEOINFO {
  VIDEOINFOHEADER hdr;
  DWORD dwStartTimeCode;
  DWORD cbSequenceHeader;
  BYTE bSequenceHeader[1];
};

struct MPEG2VIDEOINFO {
  VIDEOINFOHEADER2 hdr;
  DWORD dwStartTimeCode;
  DWORD cbSequenceHeader;
  DWORD dwProfile;
  DWORD dwLevel;
  DWORD dwFlags;
  DWORD dwSequenceHeader[1];
};

// A format block's length for a sequence header of `bytes`.
constexpr ULONG Mpeg1VideoInfoSize(DWORD bytes) { return offsetof(MPEG1VIDEOINFO, bSequenceHeader) + bytes; }
constexpr ULONG Mpeg2VideoInfoSize(DWORD bytes) { return offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + bytes; }

#define WAVE_FORMAT_MPEG 0x0050
#define ACM_MPEG_LAYER1 0x0001
#define ACM_MPEG_LAYER2 0x0002
#define ACM_MPEG_LAYER3 0x0004
#define ACM_MPEG_STEREO 0x0001
#define ACM_MPEG_JOINTSTEREO 0x0002
#define ACM_MPEG_DUALCHANNEL 0x0004
#define ACM_MPEG_SINGLECHANNEL 0x0008

#pragma pack(push, 1)
struct MPEG1WAVEFORMAT {
  WAVEFORMATEX wfx;
  WORD fwHeadLayer;
  DWORD dwHeadBitrate;
  WORD fwHeadMode;
  WORD fwHeadModeExt;
  WORD wHeadEmphasis;
  WORD fwHeadFlags;
  DWORD dwPTSLow;
  DWORD dwPTSHigh;
};
#pragma pack(pop)

// The DV stream's auxiliary source and control packs (FORMAT_DvInfo).
struct DVINFO {
  DWORD dwDVAAuxSrc;
  DWORD dwDVAAuxCtl;
  DWORD dwDVAAuxSrc1;
  DWORD dwDVAAuxCtl1;
  DWORD dwDVVAuxSrc;
  DWORD dwDVVAuxCtl;
  DWORD dwDVReserved[2];
};

static_assert(sizeof(VIDEOINFOHEADER) == 88 && offsetof(VIDEOINFOHEADER, bmiHeader) == 48);
static_assert(sizeof(VIDEOINFOHEADER2) == 112 && offsetof(VIDEOINFOHEADER2, bmiHeader) == 72);
static_assert(offsetof(MPEG1VIDEOINFO, bSequenceHeader) == 96);
static_assert(offsetof(MPEG2VIDEOINFO, dwSequenceHeader) == 132);
static_assert(sizeof(MPEG1WAVEFORMAT) == 40);
static_assert(sizeof(DVINFO) == 32);
