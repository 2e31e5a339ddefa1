// Used by the compression modules, the wave writer and the generator (modules/wave_acm, wav_writer, effects/generator).
// The audio compression manager: drivers that convert between wave formats, found through their
// format tags, and conversion streams that run them block by block.
#pragma once

#include "kernel/time.h"
#include "media/wave_format.h"

// ---- Multimedia results ----
#define MMSYSERR_NOERROR 0
#define MMSYSERR_ERROR 1
#define MMSYSERR_BADDEVICEID 2
#define MMSYSERR_NOTENABLED 3
#define MMSYSERR_ALLOCATED 4
#define MMSYSERR_INVALHANDLE 5
#define MMSYSERR_NODRIVER 6
#define MMSYSERR_NOMEM 7
#define MMSYSERR_NOTSUPPORTED 8
#define MMSYSERR_BADERRNUM 9
#define MMSYSERR_INVALFLAG 10
#define MMSYSERR_INVALPARAM 11
#define MMSYSERR_HANDLEBUSY 12

#define ACMERR_BASE 512
#define ACMERR_NOTPOSSIBLE (ACMERR_BASE + 0)
#define ACMERR_BUSY (ACMERR_BASE + 1)
#define ACMERR_UNPREPARED (ACMERR_BASE + 2)
#define ACMERR_CANCELED (ACMERR_BASE + 3)

// ---- Handles ----
struct HACMDRIVERID__;
struct HACMDRIVER__;
struct HACMSTREAM__;
struct HACMOBJ__;
using HACMDRIVERID = HACMDRIVERID__*;
using HACMDRIVER = HACMDRIVER__*;
using HACMSTREAM = HACMSTREAM__*;
using HACMOBJ = HACMOBJ__*;
using LPHACMDRIVERID = HACMDRIVERID*;
using LPHACMDRIVER = HACMDRIVER*;
using LPHACMSTREAM = HACMSTREAM*;

// ---- Metrics ----
#define ACM_METRIC_MAX_SIZE_FORMAT 50

// ---- Drivers ----
#define ACMDRIVERDETAILS_SUPPORTF_CODEC 0x00000001
#define ACMDRIVERDETAILS_SUPPORTF_CONVERTER 0x00000002
#define ACMDRIVERDETAILS_SUPPORTF_FILTER 0x00000004

// ---- Format tags ----
#define ACMFORMATTAGDETAILS_FORMATTAG_CHARS 48

struct ACMFORMATTAGDETAILSA {
  DWORD cbStruct;
  DWORD dwFormatTagIndex;
  DWORD dwFormatTag;
  DWORD cbFormatSize;  // largest format of the tag
  DWORD fdwSupport;
  DWORD cFormatTags;  // formats the driver lists for the tag
  CHAR szFormatTag[ACMFORMATTAGDETAILS_FORMATTAG_CHARS];
};
using ACMFORMATTAGDETAILS = ACMFORMATTAGDETAILSA;
using LPACMFORMATTAGDETAILSA = ACMFORMATTAGDETAILSA*;
using LPACMFORMATTAGDETAILS = ACMFORMATTAGDETAILSA*;

#define ACM_FORMATTAGDETAILSF_INDEX 0x00000000
#define ACM_FORMATTAGDETAILSF_FORMATTAG 0x00000001

using ACMFORMATTAGENUMCBA = BOOL (*)(HACMDRIVERID driverId, LPACMFORMATTAGDETAILSA details, DWORD_PTR instance,
                                     DWORD support);
using ACMFORMATTAGENUMCB = ACMFORMATTAGENUMCBA;

// ---- Formats ----
#define ACMFORMATDETAILS_FORMAT_CHARS 128

struct ACMFORMATDETAILSA {
  DWORD cbStruct;
  DWORD dwFormatIndex;
  DWORD dwFormatTag;
  DWORD fdwSupport;
  LPWAVEFORMATEX pwfx;
  DWORD cbwfx;  // bytes the caller's format block holds
  CHAR szFormat[ACMFORMATDETAILS_FORMAT_CHARS];
};
using ACMFORMATDETAILS = ACMFORMATDETAILSA;
using LPACMFORMATDETAILSA = ACMFORMATDETAILSA*;
using LPACMFORMATDETAILS = ACMFORMATDETAILSA*;

#define ACM_FORMATDETAILSF_FORMAT 0x00000001

using ACMFORMATENUMCBA = BOOL (*)(HACMDRIVERID driverId, LPACMFORMATDETAILSA details, DWORD_PTR instance,
                                  DWORD support);
using ACMFORMATENUMCB = ACMFORMATENUMCBA;

// Restrictions taken from the details' format, and the kind of enumeration.
#define ACM_FORMATENUMF_WFORMATTAG 0x00010000
#define ACM_FORMATENUMF_NCHANNELS 0x00020000
#define ACM_FORMATENUMF_NSAMPLESPERSEC 0x00040000
#define ACM_FORMATENUMF_WBITSPERSAMPLE 0x00080000
#define ACM_FORMATENUMF_CONVERT 0x00100000
#define ACM_FORMATENUMF_SUGGEST 0x00200000

// Fields of the destination format that bind the suggestion.
#define ACM_FORMATSUGGESTF_WFORMATTAG 0x00010000
#define ACM_FORMATSUGGESTF_NCHANNELS 0x00020000
#define ACM_FORMATSUGGESTF_NSAMPLESPERSEC 0x00040000
#define ACM_FORMATSUGGESTF_WBITSPERSAMPLE 0x00080000
#define ACM_FORMATSUGGESTF_TYPEMASK 0x00FF0000

// ---- Streams ----
struct WAVEFILTER;
using LPWAVEFILTER = WAVEFILTER*;

#define ACM_STREAMOPENF_QUERY 0x00000001
#define ACM_STREAMOPENF_ASYNC 0x00000002
#define ACM_STREAMOPENF_NONREALTIME 0x00000004

#define ACM_STREAMSIZEF_SOURCE 0x00000000
#define ACM_STREAMSIZEF_DESTINATION 0x00000001

#define ACM_STREAMCONVERTF_BLOCKALIGN 0x00000004
#define ACM_STREAMCONVERTF_START 0x00000010
#define ACM_STREAMCONVERTF_END 0x00000020

#define ACMSTREAMHEADER_STATUSF_DONE 0x00010000
#define ACMSTREAMHEADER_STATUSF_PREPARED 0x00020000
#define ACMSTREAMHEADER_STATUSF_INQUEUE 0x00100000

struct ACMSTREAMHEADER {
  DWORD cbStruct;
  DWORD fdwStatus;
  DWORD_PTR dwUser;
  LPBYTE pbSrc;
  DWORD cbSrcLength;
  DWORD cbSrcLengthUsed;
  DWORD_PTR dwSrcUser;
  LPBYTE pbDst;
  DWORD cbDstLength;
  DWORD cbDstLengthUsed;
  DWORD_PTR dwDstUser;
  DWORD dwReservedDriver[10];
};
using LPACMSTREAMHEADER = ACMSTREAMHEADER*;

// ---- Functions ----
// `object` is null (the whole manager), a driver id or an open driver.
VS_API MMRESULT acmMetrics(HACMOBJ object, UINT metric, LPVOID value);

VS_API MMRESULT acmDriverOpen(LPHACMDRIVER driver, HACMDRIVERID driverId, DWORD flags);
VS_API MMRESULT acmDriverClose(HACMDRIVER driver, DWORD flags);

// Each tag is reported once, by the first driver that has it (or only the given driver's tags).
VS_API MMRESULT acmFormatTagEnumA(HACMDRIVER driver, LPACMFORMATTAGDETAILSA details, ACMFORMATTAGENUMCBA callback,
                                  DWORD_PTR instance, DWORD flags);
VS_API MMRESULT acmFormatTagEnum(HACMDRIVER driver, LPACMFORMATTAGDETAILSA details, ACMFORMATTAGENUMCBA callback,
                                 DWORD_PTR instance, DWORD flags);
VS_API MMRESULT acmFormatTagDetailsA(HACMDRIVER driver, LPACMFORMATTAGDETAILSA details, DWORD flags);
VS_API MMRESULT acmFormatTagDetails(HACMDRIVER driver, LPACMFORMATTAGDETAILSA details, DWORD flags);

// The details' format block receives each enumerated format in turn; with ACM_FORMATENUMF_CONVERT or
// _SUGGEST it holds the source on entry, and holds it again on return.
VS_API MMRESULT acmFormatEnumA(HACMDRIVER driver, LPACMFORMATDETAILSA details, ACMFORMATENUMCBA callback,
                               DWORD_PTR instance, DWORD flags);
VS_API MMRESULT acmFormatEnum(HACMDRIVER driver, LPACMFORMATDETAILSA details, ACMFORMATENUMCBA callback,
                              DWORD_PTR instance, DWORD flags);
VS_API MMRESULT acmFormatDetailsA(HACMDRIVER driver, LPACMFORMATDETAILSA details, DWORD flags);
VS_API MMRESULT acmFormatDetails(HACMDRIVER driver, LPACMFORMATDETAILSA details, DWORD flags);
VS_API MMRESULT acmFormatSuggest(HACMDRIVER driver, LPWAVEFORMATEX source, LPWAVEFORMATEX destination,
                                 DWORD destinationSize, DWORD flags);

// Conversions run synchronously; no filters exist.
VS_API MMRESULT acmStreamOpen(LPHACMSTREAM stream, HACMDRIVER driver, LPWAVEFORMATEX source,
                              LPWAVEFORMATEX destination, LPWAVEFILTER filter, DWORD_PTR callback,
                              DWORD_PTR instance, DWORD flags);
VS_API MMRESULT acmStreamClose(HACMSTREAM stream, DWORD flags);
VS_API MMRESULT acmStreamSize(HACMSTREAM stream, DWORD input, LPDWORD output, DWORD flags);
VS_API MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, LPACMSTREAMHEADER header, DWORD flags);
VS_API MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, LPACMSTREAMHEADER header, DWORD flags);
// Whole blocks only; a partial last block waits for more source or for ACM_STREAMCONVERTF_END, which
// converts it padded with silence.
VS_API MMRESULT acmStreamConvert(HACMSTREAM stream, LPACMSTREAMHEADER header, DWORD flags);
