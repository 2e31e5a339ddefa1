// Used by the Windows Media reader and writer modules (modules/rd_wma, modules/wr_wma).
// The Windows Media Format run time of the layer: COM-style readers, writers, profiles, codec
// information and the metadata editor, over the layer's ASF parser, the codec library's decoders
// and standard encoder, and TagLib. Only what the system's modules call is declared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "com/unknown.h"
#include "kernel/types.h"


// ---- Results of the run time's own facility ----
inline constexpr HRESULT NS_E_FILE_NOT_FOUND = static_cast<HRESULT>(0xC00D001Au);
inline constexpr HRESULT NS_E_FILE_OPEN_FAILED = static_cast<HRESULT>(0xC00D001Du);
inline constexpr HRESULT NS_E_INVALID_DATA = static_cast<HRESULT>(0xC00D002Fu);
inline constexpr HRESULT NS_E_INVALID_REQUEST = static_cast<HRESULT>(0xC00D002Bu);
inline constexpr HRESULT NS_E_PROTECTED_CONTENT = static_cast<HRESULT>(0xC00D0BBDu);
inline constexpr HRESULT NS_E_NO_CODEC = static_cast<HRESULT>(0xC00D0BC3u);
inline constexpr HRESULT NS_E_INVALID_OUTPUT_FORMAT = static_cast<HRESULT>(0xC00D0B69u);
inline constexpr HRESULT NS_E_INVALID_INPUT_FORMAT = static_cast<HRESULT>(0xC00D0BB8u);
inline constexpr HRESULT NS_E_PROFILE_NOT_FOUND = static_cast<HRESULT>(0xC00D0BC9u);
inline constexpr HRESULT NS_E_UNSUPPORTED_PROPERTY = static_cast<HRESULT>(0xC00D0BCDu);
inline constexpr HRESULT NS_E_INVALID_STREAM = static_cast<HRESULT>(0xC00D0B72u);
inline constexpr HRESULT NS_E_NOT_CONFIGURED = static_cast<HRESULT>(0xC00D0019u);
inline constexpr HRESULT ASF_E_NOTFOUND = static_cast<HRESULT>(0xC00D07F0u);

enum WMT_STATUS : int32_t {
  WMT_ERROR = 0,
  WMT_OPENED = 1,
  WMT_BUFFERING_START = 2,
  WMT_BUFFERING_STOP = 3,
  WMT_EOF = 4,
  WMT_END_OF_FILE = 4,
  WMT_MISSING_CODEC = 10,
  WMT_STARTED = 11,
  WMT_STOPPED = 12,
  WMT_CLOSED = 13,
};

enum WMT_ATTR_DATATYPE : int32_t {
  WMT_TYPE_DWORD = 0,
  WMT_TYPE_STRING = 1,
  WMT_TYPE_BINARY = 2,
  WMT_TYPE_BOOL = 3,
  WMT_TYPE_QWORD = 4,
  WMT_TYPE_WORD = 5,
  WMT_TYPE_GUID = 6,
};

enum WMT_VERSION : int32_t { WMT_VER_9_0 = 0x00090000 };

enum WMT_CODEC_INFO_TYPE : int32_t { WMT_CODECINFO_AUDIO = 0, WMT_CODECINFO_VIDEO = 1, WMT_CODECINFO_UNKNOWN = -1 };

// A media type as the run time hands it out: GetMediaType writes the record followed by its format
// block into the caller's buffer and points pbFormat at that block.
struct WM_MEDIA_TYPE {
  GUID majortype;
  GUID subtype;
  BOOL bFixedSizeSamples;
  BOOL bTemporalCompression;
  ULONG lSampleSize;
  GUID formattype;
  IUnknown* pUnk;
  ULONG cbFormat;
  BYTE* pbFormat;
};

inline constexpr GUID WMMEDIATYPE_Audio = {0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID WMMEDIATYPE_Video = {0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID WMMEDIASUBTYPE_PCM = {0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
inline constexpr GUID WMFORMAT_WaveFormatEx = {0x05589F81, 0xC356, 0x11CE, {0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}};
// The standard codec; the other codecs' sub-types share its last eleven bytes.
inline constexpr GUID WMMEDIASUBTYPE_WMAudioV8 = {0x00000161, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

// ---- Interfaces ----
struct INSSBuffer : IUnknown {
  STDMETHOD(GetLength)(DWORD* length) = 0;
  STDMETHOD(SetLength)(DWORD length) = 0;  // E_INVALIDARG beyond the maximum
  STDMETHOD(GetMaxLength)(DWORD* length) = 0;
  STDMETHOD(GetBuffer)(BYTE** buffer) = 0;
  STDMETHOD(GetBufferAndLength)(BYTE** buffer, DWORD* length) = 0;
};

struct IWMMediaProps : IUnknown {
  STDMETHOD(GetType)(GUID* type) = 0;
  // With a null type *size gets the bytes needed; ASF_E_BUFFERTOOSMALL-like E_INVALIDARG when short.
  STDMETHOD(GetMediaType)(WM_MEDIA_TYPE* type, DWORD* size) = 0;
  STDMETHOD(SetMediaType)(WM_MEDIA_TYPE* type) = 0;
};
struct IWMOutputMediaProps : IWMMediaProps {};
struct IWMInputMediaProps : IWMMediaProps {};

struct IWMStreamConfig : IUnknown {
  STDMETHOD(GetStreamType)(GUID* type) = 0;
  STDMETHOD(GetStreamNumber)(WORD* number) = 0;
  STDMETHOD(SetStreamNumber)(WORD number) = 0;
  STDMETHOD(GetStreamName)(WCHAR* name, WORD* length) = 0;
  STDMETHOD(SetStreamName)(const WCHAR* name) = 0;
  STDMETHOD(GetBitrate)(DWORD* bitrate) = 0;
  STDMETHOD(SetBitrate)(DWORD bitrate) = 0;
  STDMETHOD(GetBufferWindow)(DWORD* milliseconds) = 0;
  STDMETHOD(SetBufferWindow)(DWORD milliseconds) = 0;
};
struct IWMStreamConfig3 : IWMStreamConfig {
  STDMETHOD(GetLanguage)(WCHAR* language, WORD* length) = 0;
  STDMETHOD(SetLanguage)(const WCHAR* language) = 0;
};

struct IWMPropertyVault : IUnknown {
  STDMETHOD(GetPropertyByName)(const WCHAR* name, WMT_ATTR_DATATYPE* type, BYTE* value, DWORD* size) = 0;
  STDMETHOD(SetProperty)(const WCHAR* name, WMT_ATTR_DATATYPE type, const BYTE* value, DWORD size) = 0;
};

struct IWMProfile : IUnknown {
  STDMETHOD(GetVersion)(WMT_VERSION* version) = 0;
  STDMETHOD(GetStreamCount)(DWORD* count) = 0;
  STDMETHOD(GetStream)(DWORD index, IWMStreamConfig** config) = 0;
  // Adds a copy of the stream; NS_E_INVALID_STREAM without a media type or a stream number.
  STDMETHOD(AddStream)(IWMStreamConfig* config) = 0;
  STDMETHOD(CreateNewStream)(REFGUID type, IWMStreamConfig** config) = 0;
};
struct IWMProfile2 : IWMProfile {
  STDMETHOD(GetProfileID)(GUID* id) = 0;
};

struct IWMProfileManager : IUnknown {
  STDMETHOD(CreateEmptyProfile)(WMT_VERSION version, IWMProfile** profile) = 0;
  STDMETHOD(LoadProfileByID)(REFGUID id, IWMProfile** profile) = 0;  // NS_E_PROFILE_NOT_FOUND
  STDMETHOD(GetSystemProfileCount)(DWORD* count) = 0;
  STDMETHOD(LoadSystemProfile)(DWORD index, IWMProfile** profile) = 0;
};

struct IWMCodecInfo : IUnknown {
  STDMETHOD(GetCodecInfoCount)(REFGUID type, DWORD* count) = 0;
  STDMETHOD(GetCodecFormatCount)(REFGUID type, DWORD codec, DWORD* count) = 0;
  STDMETHOD(GetCodecFormat)(REFGUID type, DWORD codec, DWORD format, IWMStreamConfig** config) = 0;
};
struct IWMCodecInfo2 : IWMCodecInfo {
  // Lengths in characters with the terminator; a null buffer asks for the length.
  STDMETHOD(GetCodecName)(REFGUID type, DWORD codec, WCHAR* name, DWORD* length) = 0;
  STDMETHOD(GetCodecFormatDesc)(REFGUID type, DWORD codec, DWORD format, IWMStreamConfig** config, WCHAR* description,
                                DWORD* length) = 0;
};
struct IWMCodecInfo3 : IWMCodecInfo2 {
  // "_VBRENABLED" (BOOL) and "_PASSESUSED" (DWORD or BOOL: 1 or 2) choose which of a codec's
  // enumerations the format calls see.
  STDMETHOD(SetCodecEnumerationSetting)(REFGUID type, DWORD codec, const WCHAR* name, WMT_ATTR_DATATYPE kind,
                                        const BYTE* value, DWORD size) = 0;
  STDMETHOD(GetCodecEnumerationSetting)(REFGUID type, DWORD codec, const WCHAR* name, WMT_ATTR_DATATYPE* kind,
                                        BYTE* value, DWORD* size) = 0;
};

struct IWMStatusCallback : IUnknown {
  STDMETHOD(OnStatus)(WMT_STATUS status, HRESULT result, WMT_ATTR_DATATYPE type, BYTE* value, void* context) = 0;
};
struct IWMReaderCallback : IWMStatusCallback {
  STDMETHOD(OnSample)(DWORD output, QWORD time, QWORD duration, DWORD flags, INSSBuffer* sample, void* context) = 0;
};
struct IWMReaderCallbackAdvanced : IUnknown {
  STDMETHOD(OnStreamSample)(WORD stream, QWORD time, QWORD duration, DWORD flags, INSSBuffer* sample,
                            void* context) = 0;
  STDMETHOD(OnTime)(QWORD time, void* context) = 0;
  STDMETHOD(OnStreamSelection)(WORD count, WORD* streams, int32_t* selections, void* context) = 0;
  STDMETHOD(OnOutputPropsChanged)(DWORD output, WM_MEDIA_TYPE* type, void* context) = 0;
  STDMETHOD(AllocateForStream)(WORD stream, DWORD size, INSSBuffer** sample, void* context) = 0;
  STDMETHOD(AllocateForOutput)(DWORD output, DWORD size, INSSBuffer** sample, void* context) = 0;
};

// Open, Start, Stop and Close return at once; their outcome arrives through OnStatus on the run
// time's thread (WMT_OPENED, WMT_STARTED, WMT_STOPPED, WMT_CLOSED, or WMT_ERROR).
struct IWMReader : IUnknown {
  STDMETHOD(Open)(const WCHAR* url, IWMReaderCallback* callback, void* context) = 0;
  STDMETHOD(Close)() = 0;
  STDMETHOD(GetOutputCount)(DWORD* count) = 0;
  STDMETHOD(GetOutputProps)(DWORD output, IWMOutputMediaProps** props) = 0;
  STDMETHOD(SetOutputProps)(DWORD output, IWMOutputMediaProps* props) = 0;
  STDMETHOD(GetOutputFormatCount)(DWORD output, DWORD* count) = 0;
  STDMETHOD(GetOutputFormat)(DWORD output, DWORD format, IWMOutputMediaProps** props) = 0;
  // `start` in 100 ns; `duration` 0 plays to the end; only `rate` 1.0 is played.
  STDMETHOD(Start)(QWORD start, QWORD duration, float rate, void* context) = 0;
  STDMETHOD(Stop)() = 0;
  STDMETHOD(Pause)() = 0;
  STDMETHOD(Resume)() = 0;
};
struct IWMReaderAdvanced : IUnknown {
  // With the user's clock, samples are delivered up to the time given by DeliverTime as fast as the
  // callback returns, and OnTime reports each time reached; else they follow the wall clock.
  STDMETHOD(SetUserProvidedClock)(BOOL user) = 0;
  STDMETHOD(GetUserProvidedClock)(BOOL* user) = 0;
  STDMETHOD(DeliverTime)(QWORD time) = 0;
};
struct IWMReaderAdvanced2 : IWMReaderAdvanced {
  // "EnableDiscreteOutput" (BOOL) and "SpeakerConfig" (DWORD) are taken; other names are refused.
  STDMETHOD(SetOutputSetting)(DWORD output, const WCHAR* name, WMT_ATTR_DATATYPE type, const BYTE* value,
                              WORD length) = 0;
  STDMETHOD(GetOutputSetting)(DWORD output, const WCHAR* name, WMT_ATTR_DATATYPE* type, BYTE* value,
                              WORD* length) = 0;
};

struct IWMHeaderInfo : IUnknown {
  STDMETHOD(GetAttributeCount)(WORD stream, WORD* count) = 0;
  // A null value asks for the length in bytes; ASF_E_NOTFOUND for a name the header lacks.
  STDMETHOD(GetAttributeByName)(WORD* stream, const WCHAR* name, WMT_ATTR_DATATYPE* type, BYTE* value,
                                WORD* length) = 0;
  STDMETHOD(SetAttribute)(WORD stream, const WCHAR* name, WMT_ATTR_DATATYPE type, const BYTE* value, WORD length) = 0;
};
struct IWMHeaderInfo2 : IWMHeaderInfo {
  STDMETHOD(GetCodecInfoCount)(DWORD* count) = 0;
  // Lengths in characters with the terminator; null buffers ask for them.
  STDMETHOD(GetCodecInfo)(DWORD index, WORD* nameLength, WCHAR* name, WORD* descriptionLength, WCHAR* description,
                          WMT_CODEC_INFO_TYPE* type, WORD* infoLength, BYTE* info) = 0;
};
struct IWMHeaderInfo3 : IWMHeaderInfo2 {
  // The indices of the attributes of that name; a null array asks for the count.
  STDMETHOD(GetAttributeIndices)(WORD stream, const WCHAR* name, WORD* language, WORD* indices, WORD* count) = 0;
  STDMETHOD(DeleteAttribute)(WORD stream, WORD index) = 0;
};

// The editor writes the attributes set through IWMHeaderInfo3 at Flush; a failed Flush leaves the
// file as it was.
struct IWMMetadataEditor : IUnknown {
  STDMETHOD(Open)(const WCHAR* path) = 0;
  STDMETHOD(Close)() = 0;
  STDMETHOD(Flush)() = 0;
};

struct IWMWriterSink : IUnknown {};
struct IWMWriterFileSink : IWMWriterSink {
  STDMETHOD(Open)(const WCHAR* path) = 0;
};
struct IWMWriterFileSink2 : IWMWriterFileSink {
  STDMETHOD(Close)() = 0;
  STDMETHOD(IsClosed)(BOOL* closed) = 0;
};

struct IWMWriter : IUnknown {
  STDMETHOD(SetProfile)(IWMProfile* profile) = 0;
  STDMETHOD(GetInputCount)(DWORD* count) = 0;
  STDMETHOD(GetInputProps)(DWORD input, IWMInputMediaProps** props) = 0;
  // NS_E_INVALID_INPUT_FORMAT for an input the encoder can't take.
  STDMETHOD(SetInputProps)(DWORD input, IWMInputMediaProps* props) = 0;
  STDMETHOD(BeginWriting)() = 0;
  STDMETHOD(EndWriting)() = 0;
  STDMETHOD(AllocateSample)(DWORD size, INSSBuffer** sample) = 0;
  STDMETHOD(WriteSample)(DWORD input, QWORD time, DWORD flags, INSSBuffer* sample) = 0;
  STDMETHOD(Flush)() = 0;
};
struct IWMWriterAdvanced : IUnknown {
  STDMETHOD(AddSink)(IWMWriterSink* sink) = 0;
  STDMETHOD(RemoveSink)(IWMWriterSink* sink) = 0;
};

// ---- Creation ----
VS_API HRESULT WMCreateReader(IUnknown* reserved, DWORD rights, IWMReader** reader);
VS_API HRESULT WMCreateEditor(IWMMetadataEditor** editor);
VS_API HRESULT WMCreateWriter(IUnknown* reserved, IWMWriter** writer);
VS_API HRESULT WMCreateWriterFileSink(IWMWriterFileSink** sink);
VS_API HRESULT WMCreateProfileManager(IWMProfileManager** manager);

inline constexpr IID IID_INSSBuffer = {0x7A5E1000, 0x6C1B, 0x4F2D, {0x9E, 0x41, 0x57, 0x4D, 0x52, 0x54, 0x00, 0x01}};
inline constexpr IID IID_IWMMediaProps = {0x7A5E1001, 0x6C1B, 0x4F2D, {0x9E, 0x41, 0x57, 0x4D, 0x52, 0x54, 0x00, 0x01}};
inline constexpr IID IID_IWMOutputMediaProps = {0x7A5E1002, 0x6C1B, 0x4F2D, {0x9E, 0x41, 0x57, 0x4D, 0x52, 0x54, 0x00, 0x01}};
inline constexpr IID IID_IWMInputMediaProps = {0x7A5E1003, 0x6C1B, 0x4F2D, {0x9E, 0x41, 0x57, 0x4D, 0x52, 0x54, 0x00, 0x01}};
inline constexpr IID IID_IWMStreamConfig = {0x7A5E1004, 0x6C1B, 0x4F2D, {0x9E, 0x41, 0x57, 0x4D, 0x52, 0x54, 0x00, 0x01}};
inline constexpr IID IID_IWMStreamConfig3 = {0x7A5E1005, 0x6C1B, 0x4F2D, {0x9E, 0x41, 0x57, 0x4D, 0x52, 0x54, 0x00, 0x01}};
inline constexpr IID IID_IWMPropertyVault = {0x7A5E1006, 0x6C1B, 0x4F2D, {0x9E, 0x41, 0x57, 0x4D, 0x52, 0x54, 0x00, 0x01}};
inline constexpr IID IID_IWMProfile = {0x7A5E1007, 0x6C1B, 0x4F2D, {0x9E, 0x41, 0x57, 0x4D, 0x52, 0x54, 0x00, 0x01}};
inline constexpr IID IID_IWMProfile2 = {0x7A5E1008, 0x6C1B, 0x4F2D, {0x9E, 0x41, 0x57, 0x4D, 0x52, 0x54, 0x00, 0x01}};
inline constexpr IID IID_IWMProfileManager = {0x7A5E1009, 0x6C1B, 0x4F2D, {0x9E, 0x41, 0x57, 0x4D, 0x52, 0x54, 0x00, 0x01}};
inline constexpr IID IID_IWMCodecInfo = {0x7A5E100A, 0x6C1B, 0x4F2D, {0x9E, 0x41, 0x57, 0x4D, 0x52, 0x54, 0x00, 0x01}};
inline constexpr IID IID_IWMCodecInfo2 = {0x7A5E100B, 0x6C1B, 0x4F2D, {0x9E, 0x41, 0x57, 0x4D, 0x52, 0x54, 0x00, 0x01}};
inline constexpr IID IID_IWMCodecInfo3 = {0x7A5E100C, 0x6C1B, 0x4F2D, {0x9E, 0x41, 0x57, 0x4D, 0x52, 0x54, 0x00, 0x01}};
inline constexpr IID IID_IWMStatusCallback = {0x7A5E100D, 0x6C1B, 0x4F2D, {0x9E, 0x41, 0x57, 0x4D, 0x52, 0x54, 0x00, 0x01}};
inline constexpr IID IID_IWMReaderCallback = {0x7A5E100E, 0x6C1B, 0x4F2D, {0x9E, 0x41, 0x57, 0x4D, 0x52, 0x54, 0x00, 0x01}};
inline constexpr IID IID_IWMReaderCallbackAdvanced = {0x7A5E100F, 0x6C1B, 0x4F2D, {0x9E, 0x41, 0x57, 0x4D, 0x52, 0x54, 0x00, 0x01}};
inline constexpr IID IID_IWMReader = {0x7A5E1010, 0x6C1B, 0x4F2D, {0x9E, 0x41, 0x57, 0x4D, 0x52, 0x54, 0x00, 0x01}};
inline constexpr IID IID_IWMReaderAdvanced = {0x7A5E1011, 0x6C1B, 0x4F2D, {0x9E, 0x41, 0x57, 0x4D, 0x52, 0x54, 0x00, 0x01}};
inline constexpr IID IID_IWMReaderAdvanced2 = {0x7A5E1012, 0x6C1B, 0x4F2D, {0x9E, 0x41, 0x57, 0x4D, 0x52, 0x54, 0x00, 0x01}};
inline constexpr IID IID_IWMHeaderInfo = {0x7A5E1013, 0x6C1B, 0x4F2D, {0x9E, 0x41, 0x57, 0x4D, 0x52, 0x54, 0x00, 0x01}};
inline constexpr IID IID_IWMHeaderInfo2 = {0x7A5E1014, 0x6C1B, 0x4F2D, {0x9E, 0x41, 0x57, 0x4D, 0x52, 0x54, 0x00, 0x01}};
inline constexpr IID IID_IWMHeaderInfo3 = {0x7A5E1015, 0x6C1B, 0x4F2D, {0x9E, 0x41, 0x57, 0x4D, 0x52, 0x54, 0x00, 0x01}};
inline constexpr IID IID_IWMMetadataEditor = {0x7A5E1016, 0x6C1B, 0x4F2D, {0x9E, 0x41, 0x57, 0x4D, 0x52, 0x54, 0x00, 0x01}};
inline constexpr IID IID_IWMWriterSink = {0x7A5E1017, 0x6C1B, 0x4F2D, {0x9E, 0x41, 0x57, 0x4D, 0x52, 0x54, 0x00, 0x01}};
inline constexpr IID IID_IWMWriterFileSink = {0x7A5E1018, 0x6C1B, 0x4F2D, {0x9E, 0x41, 0x57, 0x4D, 0x52, 0x54, 0x00, 0x01}};
inline constexpr IID IID_IWMWriterFileSink2 = {0x7A5E1019, 0x6C1B, 0x4F2D, {0x9E, 0x41, 0x57, 0x4D, 0x52, 0x54, 0x00, 0x01}};
inline constexpr IID IID_IWMWriter = {0x7A5E101A, 0x6C1B, 0x4F2D, {0x9E, 0x41, 0x57, 0x4D, 0x52, 0x54, 0x00, 0x01}};
inline constexpr IID IID_IWMWriterAdvanced = {0x7A5E101B, 0x6C1B, 0x4F2D, {0x9E, 0x41, 0x57, 0x4D, 0x52, 0x54, 0x00, 0x01}};

VS_INTERFACE_IID(INSSBuffer, IID_INSSBuffer);
VS_INTERFACE_IID(IWMMediaProps, IID_IWMMediaProps);
VS_INTERFACE_IID(IWMOutputMediaProps, IID_IWMOutputMediaProps);
VS_INTERFACE_IID(IWMInputMediaProps, IID_IWMInputMediaProps);
VS_INTERFACE_IID(IWMStreamConfig, IID_IWMStreamConfig);
VS_INTERFACE_IID(IWMStreamConfig3, IID_IWMStreamConfig3);
VS_INTERFACE_IID(IWMPropertyVault, IID_IWMPropertyVault);
VS_INTERFACE_IID(IWMProfile, IID_IWMProfile);
VS_INTERFACE_IID(IWMProfile2, IID_IWMProfile2);
VS_INTERFACE_IID(IWMProfileManager, IID_IWMProfileManager);
VS_INTERFACE_IID(IWMCodecInfo, IID_IWMCodecInfo);
VS_INTERFACE_IID(IWMCodecInfo2, IID_IWMCodecInfo2);
VS_INTERFACE_IID(IWMCodecInfo3, IID_IWMCodecInfo3);
VS_INTERFACE_IID(IWMStatusCallback, IID_IWMStatusCallback);
VS_INTERFACE_IID(IWMReaderCallback, IID_IWMReaderCallback);
VS_INTERFACE_IID(IWMReaderCallbackAdvanced, IID_IWMReaderCallbackAdvanced);
VS_INTERFACE_IID(IWMReader, IID_IWMReader);
VS_INTERFACE_IID(IWMReaderAdvanced, IID_IWMReaderAdvanced);
VS_INTERFACE_IID(IWMReaderAdvanced2, IID_IWMReaderAdvanced2);
VS_INTERFACE_IID(IWMHeaderInfo, IID_IWMHeaderInfo);
VS_INTERFACE_IID(IWMHeaderInfo2, IID_IWMHeaderInfo2);
VS_INTERFACE_IID(IWMHeaderInfo3, IID_IWMHeaderInfo3);
VS_INTERFACE_IID(IWMMetadataEditor, IID_IWMMetadataEditor);
VS_INTERFACE_IID(IWMWriterSink, IID_IWMWriterSink);
VS_INTERFACE_IID(IWMWriterFileSink, IID_IWMWriterFileSink);
VS_INTERFACE_IID(IWMWriterFileSink2, IID_IWMWriterFileSink2);
VS_INTERFACE_IID(IWMWriter, IID_IWMWriter);
VS_INTERFACE_IID(IWMWriterAdvanced, IID_IWMWriterAdvanced);

// UTF-16 of the layer from and to UTF-8, for the run time's wide names.
namespace vs::media {
VS_PLATFORM_API std::u16string WideOf(const std::string& text);
VS_PLATFORM_API std::string NarrowOf(const WCHAR* text);

// A media type copied out of media properties: the size asked first, then the record and its
// format block into storage of that size. Null until a Read succeeds.
class HeldMediaType {
 public:
  HeldMediaType() = default;
  HeldMediaType(const HeldMediaType&) = delete;
  HeldMediaType& operator=(const HeldMediaType&) = delete;
  HRESULT Read(IWMMediaProps* props) {
    type_ = nullptr;
    if (!props) return E_POINTER;
    DWORD size = 0;
    HRESULT result = props->GetMediaType(nullptr, &size);
    if (FAILED(result)) return result;
    storage_.assign(size / sizeof(std::max_align_t) + 1, std::max_align_t{});
    auto* type = reinterpret_cast<WM_MEDIA_TYPE*>(storage_.data());
    result = props->GetMediaType(type, &size);
    if (FAILED(result)) return result;
    if (type->cbFormat && !type->pbFormat) return E_UNEXPECTED;
    type_ = type;
    return S_OK;
  }
  WM_MEDIA_TYPE* get() const { return type_; }
  WM_MEDIA_TYPE* operator->() const { return type_; }

 private:
  std::vector<std::max_align_t> storage_;
  WM_MEDIA_TYPE* type_ = nullptr;
};
}  // namespace vs::media
