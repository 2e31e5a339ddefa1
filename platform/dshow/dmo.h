// DirectX media objects: in-place stream processors (IMediaObject) found through the registry by
// category and media type, and the registration of one.
//
// A DMO is HKEY_CLASSES_ROOT\DirectShow\MediaObjects\{clsid} (default value its name; "InputTypes"
// and "OutputTypes" as pairs of 16-byte GUIDs; "Keyed" when keyed), listed under
// ...\MediaObjects\Categories\{category}\{clsid}.
#pragma once

#include "com/unknown.h"
#include "dshow/media_types.h"

using DMO_MEDIA_TYPE = AM_MEDIA_TYPE;

struct DMO_PARTIAL_MEDIATYPE {
  GUID type;
  GUID subtype;
};

inline constexpr GUID DMOCATEGORY_AUDIO_EFFECT = {0xF3602B3F, 0x0592, 0x48DF, {0xA4, 0xCD, 0x67, 0x47, 0x21, 0xE7, 0xEB, 0xEB}};
inline constexpr IID IID_IMediaObject = {0xD8AD0F58, 0x5494, 0x4102, {0x97, 0xC5, 0xEC, 0x79, 0x8E, 0x59, 0xBC, 0xF4}};
inline constexpr IID IID_IMediaBuffer = {0x59EFF8B9, 0x938C, 0x4A26, {0x82, 0xF2, 0x95, 0xCB, 0x84, 0xCD, 0xC8, 0x37}};
inline constexpr IID IID_IEnumDMO = {0x2C3CD98A, 0x2BFA, 0x4A53, {0x9C, 0x27, 0x52, 0x49, 0xBA, 0x64, 0xBA, 0x0F}};

#define DMO_E_INVALIDSTREAMINDEX HR(0x80040201)
#define DMO_E_INVALIDTYPE HR(0x80040202)
#define DMO_E_TYPE_NOT_SET HR(0x80040203)
#define DMO_E_NOTACCEPTING HR(0x80040204)
#define DMO_E_TYPE_NOT_ACCEPTED HR(0x80040205)
#define DMO_E_NO_MORE_ITEMS HR(0x80040206)

#define DMO_REGISTERF_IS_KEYED 0x1
#define DMO_ENUMF_INCLUDE_KEYED 0x1

#define DMO_SET_TYPEF_TEST_ONLY 0x1
#define DMO_SET_TYPEF_CLEAR 0x2
#define DMO_INPUT_STATUSF_ACCEPT_DATA 0x1
#define DMO_INPUT_DATA_BUFFERF_SYNCPOINT 0x1
#define DMO_INPUT_DATA_BUFFERF_TIME 0x2
#define DMO_INPUT_DATA_BUFFERF_TIMELENGTH 0x4
#define DMO_OUTPUT_DATA_BUFFERF_SYNCPOINT 0x1
#define DMO_OUTPUT_DATA_BUFFERF_TIME 0x2
#define DMO_OUTPUT_DATA_BUFFERF_TIMELENGTH 0x4
#define DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE 0x01000000
#define DMO_PROCESS_OUTPUT_DISCARD_WHEN_NO_BUFFER 0x1

struct IMediaBuffer : IUnknown {
  STDMETHOD(SetLength)(DWORD length) = 0;
  STDMETHOD(GetMaxLength)(DWORD* maxLength) = 0;
  STDMETHOD(GetBufferAndLength)(BYTE** buffer, DWORD* length) = 0;
};
VS_INTERFACE_IID(IMediaBuffer, IID_IMediaBuffer);

struct DMO_OUTPUT_DATA_BUFFER {
  IMediaBuffer* pBuffer;
  DWORD dwStatus;
  REFERENCE_TIME rtTimestamp;
  REFERENCE_TIME rtTimelength;
};

struct IMediaObject : IUnknown {
  STDMETHOD(GetStreamCount)(DWORD* inputs, DWORD* outputs) = 0;
  STDMETHOD(GetInputStreamInfo)(DWORD stream, DWORD* flags) = 0;
  STDMETHOD(GetOutputStreamInfo)(DWORD stream, DWORD* flags) = 0;
  // DMO_E_NO_MORE_ITEMS past the last type; a null type only asks whether the index exists.
  STDMETHOD(GetInputType)(DWORD stream, DWORD index, DMO_MEDIA_TYPE* mt) = 0;
  STDMETHOD(GetOutputType)(DWORD stream, DWORD index, DMO_MEDIA_TYPE* mt) = 0;
  STDMETHOD(SetInputType)(DWORD stream, const DMO_MEDIA_TYPE* mt, DWORD flags) = 0;
  STDMETHOD(SetOutputType)(DWORD stream, const DMO_MEDIA_TYPE* mt, DWORD flags) = 0;
  STDMETHOD(GetInputCurrentType)(DWORD stream, DMO_MEDIA_TYPE* mt) = 0;
  STDMETHOD(GetOutputCurrentType)(DWORD stream, DMO_MEDIA_TYPE* mt) = 0;
  STDMETHOD(GetInputSizeInfo)(DWORD stream, DWORD* size, DWORD* maxLookahead, DWORD* alignment) = 0;
  STDMETHOD(GetOutputSizeInfo)(DWORD stream, DWORD* size, DWORD* alignment) = 0;
  STDMETHOD(GetInputMaxLatency)(DWORD stream, REFERENCE_TIME* latency) = 0;
  STDMETHOD(SetInputMaxLatency)(DWORD stream, REFERENCE_TIME latency) = 0;
  STDMETHOD(Flush)() = 0;
  STDMETHOD(Discontinuity)(DWORD stream) = 0;
  STDMETHOD(AllocateStreamingResources)() = 0;
  STDMETHOD(FreeStreamingResources)() = 0;
  STDMETHOD(GetInputStatus)(DWORD stream, DWORD* flags) = 0;
  // S_FALSE when the buffer gave no output to collect.
  STDMETHOD(ProcessInput)(DWORD stream, IMediaBuffer* buffer, DWORD flags, REFERENCE_TIME time,
                          REFERENCE_TIME length) = 0;
  STDMETHOD(ProcessOutput)(DWORD flags, DWORD count, DMO_OUTPUT_DATA_BUFFER* buffers, DWORD* status) = 0;
  STDMETHOD(Lock)(LONG lock) = 0;
};
VS_INTERFACE_IID(IMediaObject, IID_IMediaObject);

struct IEnumDMO : IUnknown {
  // Each name is in task memory (the caller frees it); `names` may be null.
  STDMETHOD(Next)(DWORD count, CLSID* clsids, WCHAR** names, DWORD* fetched) = 0;
  STDMETHOD(Skip)(DWORD count) = 0;
  STDMETHOD(Reset)() = 0;
  STDMETHOD(Clone)(IEnumDMO** clone) = 0;
};
VS_INTERFACE_IID(IEnumDMO, IID_IEnumDMO);

// A DMO's parameters: their count and description, and their current values as floats.
using MP_DATA = float;
using MP_TIMEDATA = DWORD;
enum MP_TYPE { MPT_INT, MPT_FLOAT, MPT_BOOL, MPT_ENUM, MPT_MAX };
enum MP_CURVE_TYPE { MP_CURVE_JUMP = 0x1, MP_CURVE_LINEAR = 0x2, MP_CURVE_SQUARE = 0x4, MP_CURVE_INVSQUARE = 0x8, MP_CURVE_SINE = 0x10 };
using MP_CAPS = DWORD;

struct MP_PARAMINFO {
  MP_TYPE mpType;
  MP_CAPS mopCaps;
  MP_DATA mpdMinValue;
  MP_DATA mpdMaxValue;
  MP_DATA mpdNeutralValue;
  WCHAR szUnitText[32];
  WCHAR szLabel[32];
};

struct MP_ENVELOPE_SEGMENT {
  REFERENCE_TIME rtStart;
  REFERENCE_TIME rtEnd;
  MP_DATA valStart;
  MP_DATA valEnd;
  MP_CURVE_TYPE iCurve;
  DWORD flags;
};

inline constexpr IID IID_IMediaParamInfo = {0x6D6CBB60, 0xA223, 0x44AA, {0x84, 0x2F, 0xA2, 0xF0, 0x67, 0x50, 0xBE, 0x6D}};
inline constexpr IID IID_IMediaParams = {0x6D6CBB61, 0xA223, 0x44AA, {0x84, 0x2F, 0xA2, 0xF0, 0x67, 0x50, 0xBE, 0x6E}};

struct IMediaParamInfo : IUnknown {
  STDMETHOD(GetParamCount)(DWORD* count) = 0;
  STDMETHOD(GetParamInfo)(DWORD index, MP_PARAMINFO* info) = 0;
  // The text is in task memory; the caller frees it.
  STDMETHOD(GetParamText)(DWORD index, WCHAR** text) = 0;
  STDMETHOD(GetNumTimeFormats)(DWORD* count) = 0;
  STDMETHOD(GetSupportedTimeFormat)(DWORD index, GUID* format) = 0;
  STDMETHOD(GetCurrentTimeFormat)(GUID* format, MP_TIMEDATA* data) = 0;
};
VS_INTERFACE_IID(IMediaParamInfo, IID_IMediaParamInfo);

struct IMediaParams : IUnknown {
  STDMETHOD(GetParam)(DWORD index, MP_DATA* value) = 0;
  STDMETHOD(SetParam)(DWORD index, MP_DATA value) = 0;
  STDMETHOD(AddEnvelope)(DWORD index, DWORD segmentCount, MP_ENVELOPE_SEGMENT* segments) = 0;
  STDMETHOD(FlushEnvelope)(DWORD index, REFERENCE_TIME start, REFERENCE_TIME end) = 0;
  STDMETHOD(SetTimeFormat)(GUID format, MP_TIMEDATA data) = 0;
};
VS_INTERFACE_IID(IMediaParams, IID_IMediaParams);

// Writes (or replaces) a DMO's registration; keyed with DMO_REGISTERF_IS_KEYED.
VS_API HRESULT DMORegister(LPCWSTR name, REFCLSID clsid, REFGUID category, DWORD flags, DWORD inputTypeCount,
                           const DMO_PARTIAL_MEDIATYPE* inputTypes, DWORD outputTypeCount,
                           const DMO_PARTIAL_MEDIATYPE* outputTypes);
// Removes the DMO from the category (GUID_NULL: from every one) and its own entry.
VS_API HRESULT DMOUnregister(REFCLSID clsid, REFGUID category);
// The DMOs of a category (GUID_NULL: of all) that take one of the input types and give one of the
// output types (GUID_NULL members match any); keyed ones only with DMO_ENUMF_INCLUDE_KEYED.
VS_API HRESULT DMOEnum(REFGUID category, DWORD flags, DWORD inputTypeCount, const DMO_PARTIAL_MEDIATYPE* inputTypes,
                       DWORD outputTypeCount, const DMO_PARTIAL_MEDIATYPE* outputTypes, IEnumDMO** monikers);
// The registered name, at most 80 characters with the terminator.
VS_API HRESULT DMOGetName(REFCLSID clsid, WCHAR name[80]);

// Media types for DMOs: formats in task memory, as AM_MEDIA_TYPE's.
VS_API HRESULT MoInitMediaType(DMO_MEDIA_TYPE* mt, DWORD formatBytes);
VS_API HRESULT MoFreeMediaType(DMO_MEDIA_TYPE* mt);
VS_API HRESULT MoCopyMediaType(DMO_MEDIA_TYPE* target, const DMO_MEDIA_TYPE* source);
VS_API HRESULT MoCreateMediaType(DMO_MEDIA_TYPE** mt, DWORD formatBytes);
VS_API HRESULT MoDeleteMediaType(DMO_MEDIA_TYPE* mt);
VS_API HRESULT MoDuplicateMediaType(DMO_MEDIA_TYPE** target, const DMO_MEDIA_TYPE* source);
