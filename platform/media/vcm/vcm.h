// Used by the video compression filter (filters/vcmencoder).
// The video compression manager: compressors found by type and four-character code, opened as
// handles and driven by messages. The built-in compressors are libavcodec encoders fed with 24-bit
// RGB; a program may install a compressor of its own as a driver function.
#pragma once

#include "kernel/mmio.h"
#include "kernel/types.h"
#include "media/bitmap_header.h"

struct HIC__;
using HIC = HIC__*;
struct HDRVR__;
using HDRVR = HDRVR__*;

using DRIVERPROC = LRESULT (*)(DWORD_PTR driverId, HDRVR driver, UINT message, LPARAM param1, LPARAM param2);

// ---- Driver messages ----
#define DRV_OPEN 0x0003
#define DRV_CLOSE 0x0004

// ---- Types, modes and flags ----
inline constexpr FOURCC ICTYPE_VIDEO = mmioFOURCC('v', 'i', 'd', 'c');
#define ICMODE_COMPRESS 1
#define ICMODE_DECOMPRESS 2
#define ICMODE_QUERY 4
#define ICINSTALL_FUNCTION 0x0001
#define ICCOMPRESS_KEYFRAME 0x00000001
#define AVIIF_KEYFRAME 0x00000010
#define ICQUALITY_LOW 0
#define ICQUALITY_HIGH 10000
#define ICQUALITY_DEFAULT (-1)
#define ICMF_CONFIGURE_QUERY 0x00000001
#define ICMF_ABOUT_QUERY 0x00000001
#define VIDCF_QUALITY 0x0001
#define VIDCF_TEMPORAL 0x0004
#define VIDCF_FASTTEMPORALC 0x0020

// ---- Messages ----
#define ICM_USER 0x4000
#define ICM_RESERVED 0x5000
#define ICM_GETINFO (ICM_RESERVED + 2)
#define ICM_CONFIGURE (ICM_RESERVED + 10)
#define ICM_ABOUT (ICM_RESERVED + 11)
#define ICM_GETDEFAULTQUALITY (ICM_RESERVED + 30)
#define ICM_COMPRESS_GET_FORMAT (ICM_USER + 4)
#define ICM_COMPRESS_GET_SIZE (ICM_USER + 5)
#define ICM_COMPRESS_QUERY (ICM_USER + 6)
#define ICM_COMPRESS_BEGIN (ICM_USER + 7)
#define ICM_COMPRESS (ICM_USER + 8)
#define ICM_COMPRESS_END (ICM_USER + 9)
#define ICM_GETDEFAULTKEYFRAMERATE (ICM_USER + 42)

// ---- Results ----
#define ICERR_OK 0
#define ICERR_UNSUPPORTED (-1)
#define ICERR_BADFORMAT (-2)
#define ICERR_MEMORY (-3)
#define ICERR_INTERNAL (-4)
#define ICERR_BADFLAGS (-5)
#define ICERR_BADPARAM (-6)
#define ICERR_BADSIZE (-7)
#define ICERR_BADHANDLE (-8)
#define ICERR_ERROR (-100)

struct ICINFO {
  DWORD dwSize;
  DWORD fccType;
  DWORD fccHandler;
  DWORD dwFlags;
  DWORD dwVersion;
  DWORD dwVersionICM;
  WCHAR szName[16];
  WCHAR szDescription[128];
  WCHAR szDriver[128];
};
static_assert(sizeof(ICINFO) == 568);

// What DRV_OPEN's second parameter points to.
struct ICOPEN {
  DWORD dwSize;
  DWORD fccType;
  DWORD fccHandler;
  DWORD dwVersion;
  DWORD dwFlags;
  LRESULT dwError;
  void* pV1Reserved;
  void* pV2Reserved;
  DWORD dnDevNode;
};

// What ICM_COMPRESS's first parameter points to (the second is its size).
struct ICCOMPRESS {
  DWORD dwFlags;
  BITMAPINFOHEADER* lpbiOutput;
  void* lpOutput;
  BITMAPINFOHEADER* lpbiInput;
  void* lpInput;
  DWORD* lpckid;
  DWORD* lpdwFlags;
  LONG lFrameNum;
  DWORD dwFrameSize;  // the largest compressed frame wanted, 0 for no limit
  DWORD dwQuality;
  BITMAPINFOHEADER* lpbiPrev;
  void* lpPrev;
};

// Null when no compressor of that type and code opens in `mode`.
VS_API HIC ICOpen(DWORD fccType, DWORD fccHandler, UINT mode);
VS_API LRESULT ICClose(HIC hic);
// The bytes of `info` filled, 0 for an unknown handle.
VS_API LRESULT ICGetInfo(HIC hic, ICINFO* info, DWORD size);
VS_API LRESULT ICSendMessage(HIC hic, UINT message, DWORD_PTR param1, DWORD_PTR param2);
VS_API DWORD ICCompress(HIC hic, DWORD flags, BITMAPINFOHEADER* outputFormat, void* output,
                        BITMAPINFOHEADER* inputFormat, void* input, DWORD* chunkId, DWORD* returnedFlags,
                        LONG frameNumber, DWORD frameSize, DWORD quality, BITMAPINFOHEADER* previousFormat,
                        void* previous);
// A compressor of the program's own (ICINSTALL_FUNCTION: `param` is its DRIVERPROC); it is found
// before the built-in one of the same code.
VS_API BOOL ICInstall(DWORD fccType, DWORD fccHandler, LPARAM param, LPSTR description, UINT flags);
VS_API BOOL ICRemove(DWORD fccType, DWORD fccHandler, UINT flags);
