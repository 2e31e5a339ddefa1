// Used by the RealMedia encoder filter (filters/helixencoder).
// The producer SDK's interfaces, as the encoder filter reaches them through the library
// "tools/encsession" beside it. Every method keeps its slot number (QueryInterface is 0); the slots
// that the layer's library does not offer answer E_NOTIMPL.
#pragma once

#include "com/unknown.h"
#include "kernel/types.h"

// A slot that the library does not offer.
#define VS_HELIX_UNUSED(n) \
  virtual HRESULT STDMETHODCALLTYPE Unused##n() { return E_NOTIMPL; }

// The library's two entries, by name.
#define HELIX_SET_ACCESS_PATH_ENTRY "SetDLLAccessPath"
#define HELIX_CREATE_FACTORY_ENTRY "RMACreateRMJobFactory"

inline constexpr IID IID_IHelixPropertyBag = {0x4C959CF0, 0x35F9, 0x40F2, {0x84, 0xDD, 0x09, 0x15, 0x37, 0x70, 0x2C, 0x34}};
inline constexpr IID IID_IHelixJob = {0x06ADF590, 0x64C6, 0x48FC, {0xA5, 0xFB, 0xDA, 0x1A, 0xB6, 0xFB, 0x45, 0xF4}};
inline constexpr IID IID_IHelixInput = {0x8EF8B674, 0x85AA, 0x428A, {0xBD, 0xAD, 0x12, 0x55, 0x29, 0xE7, 0x47, 0x02}};
inline constexpr IID IID_IHelixSampleSink = {0x4AEAA9E4, 0x0F44, 0x4F5C, {0xBD, 0x45, 0x82, 0x46, 0x61, 0x4D, 0x0C, 0x70}};
inline constexpr IID IID_IHelixAudioFormat = {0xC470BF41, 0xB24B, 0x4006, {0x97, 0xAA, 0xE7, 0xDD, 0xCA, 0x63, 0x2A, 0xEE}};
inline constexpr IID IID_IHelixVideoFormat = {0xDD001A92, 0x18CF, 0x410C, {0x91, 0xB6, 0x24, 0x1E, 0x74, 0xA4, 0xF5, 0x09}};
inline constexpr IID IID_IHelixOutputProfile = {
    0x27F7E0E3, 0x6FD2, 0x11D5, {0x96, 0xE7, 0x00, 0xD0, 0xB7, 0x06, 0x8A, 0x6E}};
inline constexpr IID IID_IHelixFileDestination = {
    0xB09208E7, 0x4A92, 0x4ACF, {0x9E, 0x59, 0x74, 0x64, 0xD7, 0xD5, 0x34, 0x89}};
inline constexpr IID IID_IHelixMediaProfile = {
    0xACAB0452, 0x6FED, 0x11D5, {0x96, 0xE7, 0x00, 0xD0, 0xB7, 0x06, 0x8A, 0x6E}};
inline constexpr IID IID_IHelixSampleAllocator = {
    0x9F381347, 0x2A99, 0x4893, {0xB0, 0xD6, 0x85, 0xB1, 0xDE, 0xA2, 0x9B, 0x5E}};
inline constexpr IID IID_IHelixAudienceManager = {
    0x45D2135C, 0x6B46, 0x4D02, {0xB7, 0xEC, 0xE2, 0x78, 0x91, 0xBC, 0x75, 0x1A}};
inline constexpr IID IID_IHelixEventSink = {0x7D8D5E8D, 0x9A0D, 0x459A, {0xB9, 0xC8, 0x73, 0x9B, 0x9F, 0xEE, 0xA8, 0x2F}};

// Status events of a job.
#define HELIX_EVENT_STARTED 0
#define HELIX_EVENT_COMPLETE 1
#define HELIX_EVENT_ERROR 3
#define HELIX_EVENT_PASS_DONE 4

// A sample's flag: the end of its stream.
#define HELIX_SAMPLE_END_OF_STREAM 4

// Named values: flags, numbers, doubles and texts (slots 3-15). Most objects are bags too.
struct IHelixPropertyBag : IUnknown {
  VS_HELIX_UNUSED(3)
  STDMETHOD(GetBool)(const char* name, BOOL* value) PURE;             // 4
  STDMETHOD(SetBool)(const char* name, BOOL value) PURE;              // 5
  STDMETHOD(GetInt)(const char* name, LONG* value) PURE;              // 6
  STDMETHOD(SetInt)(const char* name, LONG value) PURE;               // 7
  STDMETHOD(GetUInt)(const char* name, ULONG* value) PURE;            // 8
  STDMETHOD(SetUInt)(const char* name, ULONG value) PURE;             // 9
  STDMETHOD(GetInt64)(const char* name, LONGLONG* value) PURE;        // 10
  STDMETHOD(SetInt64)(const char* name, LONGLONG value) PURE;         // 11
  STDMETHOD(GetDouble)(const char* name, double* value) PURE;         // 12
  STDMETHOD(SetDouble)(const char* name, double value) PURE;          // 13
  // The text as the bag keeps it: valid while the bag holds it unchanged.
  STDMETHOD(GetString)(const char* name, const char** value) PURE;    // 14
  STDMETHOD(SetString)(const char* name, const char* value) PURE;     // 15
};

#define VS_HELIX_UNUSED_16_31                                                                            \
  VS_HELIX_UNUSED(16) VS_HELIX_UNUSED(17) VS_HELIX_UNUSED(18) VS_HELIX_UNUSED(19) VS_HELIX_UNUSED(20) \
  VS_HELIX_UNUSED(21) VS_HELIX_UNUSED(22) VS_HELIX_UNUSED(23) VS_HELIX_UNUSED(24) VS_HELIX_UNUSED(25) \
  VS_HELIX_UNUSED(26) VS_HELIX_UNUSED(27) VS_HELIX_UNUSED(28) VS_HELIX_UNUSED(29) VS_HELIX_UNUSED(30) \
  VS_HELIX_UNUSED(31)

// The slots between a bag's and an object's own, 16 to 41.
struct IHelixBagWithMethods : IHelixPropertyBag {
  VS_HELIX_UNUSED_16_31
  VS_HELIX_UNUSED(32) VS_HELIX_UNUSED(33) VS_HELIX_UNUSED(34) VS_HELIX_UNUSED(35) VS_HELIX_UNUSED(36)
  VS_HELIX_UNUSED(37) VS_HELIX_UNUSED(38) VS_HELIX_UNUSED(39) VS_HELIX_UNUSED(40) VS_HELIX_UNUSED(41)
};

// The job's input, made from a bag whose "pluginType" is "mediaSinkInput".
struct IHelixInput : IHelixPropertyBag {
  VS_HELIX_UNUSED_16_31
  // "audioInputPin" or "videoInputPin"; the pin is queried for its sink and format.
  STDMETHOD(GetInputPin)(const char* name, IUnknown** pin) PURE;         // 32
};

struct IHelixSample : IUnknown {
  VS_HELIX_UNUSED(3) VS_HELIX_UNUSED(4) VS_HELIX_UNUSED(5) VS_HELIX_UNUSED(6) VS_HELIX_UNUSED(7)
  STDMETHOD(GetBuffer)(BYTE** data) PURE;                                // 8
  VS_HELIX_UNUSED(9) VS_HELIX_UNUSED(10)
  STDMETHOD(SetFlags)(ULONG flags) PURE;                                 // 11
  VS_HELIX_UNUSED(12) VS_HELIX_UNUSED(13) VS_HELIX_UNUSED(14) VS_HELIX_UNUSED(15)
  // Milliseconds.
  STDMETHOD(SetTime)(LONGLONG start, LONGLONG end) PURE;                 // 16
};

struct IHelixSampleAllocator : IUnknown {
  // A sample whose buffer holds `size` bytes.
  STDMETHOD(GetSample)(ULONG size, IHelixSample** sample) PURE;          // 3
};

// What a pin is queried for to take samples.
struct IHelixSampleSink : IUnknown {
  STDMETHOD(DeliverSample)(IHelixSample* sample) PURE;                   // 3
  VS_HELIX_UNUSED(4)
  // The pin's stream takes part in the job once enabled.
  STDMETHOD(Enable)(BOOL enable) PURE;                                   // 5
};

struct IHelixAudioFormat : IUnknown {
  STDMETHOD(GetSampleRate)(ULONG* rate) PURE;                            // 3
  STDMETHOD(SetSampleRate)(ULONG rate) PURE;                             // 4
  STDMETHOD(GetSampleFormat)(ULONG* code) PURE;                          // 5
  // 0x408: 16-bit signed interleaved samples.
  STDMETHOD(SetSampleFormat)(ULONG code) PURE;                           // 6
  STDMETHOD(GetChannelLayout)(ULONG* code) PURE;                         // 7
  // 3: stereo, 4: mono.
  STDMETHOD(SetChannelLayout)(ULONG code) PURE;                          // 8
};

struct IHelixVideoFormat : IUnknown {
  STDMETHOD(GetSize)(ULONG* width, ULONG* height) PURE;                  // 3
  STDMETHOD(SetSize)(ULONG width, ULONG height) PURE;                    // 4
  STDMETHOD(GetColorFormat)(ULONG* code) PURE;                           // 5
  // 0: 24-bit bottom-up device-independent bitmaps.
  STDMETHOD(SetColorFormat)(ULONG code) PURE;                            // 6
  STDMETHOD(GetFrameRate)(double* rate) PURE;                            // 7
  STDMETHOD(SetFrameRate)(double rate) PURE;                             // 8
};

struct IHelixAudience : IHelixBagWithMethods {
  VS_HELIX_UNUSED(42)
  STDMETHOD(GetStream)(ULONG index, IHelixPropertyBag** stream) PURE;    // 43
  VS_HELIX_UNUSED(44) VS_HELIX_UNUSED(45)
  STDMETHOD_(ULONG, GetStreamCount)() PURE;                              // 46
};

struct IHelixAudienceList : IHelixBagWithMethods {
  STDMETHOD(AddAudience)(IHelixAudience* audience) PURE;                 // 42
  STDMETHOD(GetAudience)(ULONG index, IHelixAudience** audience) PURE;   // 43
  VS_HELIX_UNUSED(44) VS_HELIX_UNUSED(45)
  STDMETHOD_(ULONG, GetAudienceCount)() PURE;                            // 46
};

struct IHelixAudienceManager : IUnknown {
  // Reads the audience definitions of `folder`, in place of those read before.
  STDMETHOD(LoadAudiences)(const char* folder) PURE;                     // 3
  VS_HELIX_UNUSED(4)
  STDMETHOD(GetAudience)(ULONG index, IHelixAudience** audience, ULONG flags) PURE;  // 5
  STDMETHOD_(ULONG, GetAudienceCount)() PURE;                            // 6
};

struct IHelixOutputProfile : IHelixBagWithMethods {
  STDMETHOD(AddDestination)(IUnknown* destination) PURE;                 // 42
  VS_HELIX_UNUSED(43) VS_HELIX_UNUSED(44) VS_HELIX_UNUSED(45) VS_HELIX_UNUSED(46)
  STDMETHOD(GetAudienceList)(IHelixAudienceList** list) PURE;            // 47
  STDMETHOD(SetMediaProfile)(IHelixPropertyBag* profile) PURE;           // 48
};

struct IHelixEventSink : IUnknown {
  STDMETHOD(OnEvent)(ULONG code, ULONG value1, ULONG value2, void* data) PURE;  // 3
};

struct IHelixEventManager : IUnknown {
  STDMETHOD(Subscribe)(IHelixEventSink* sink) PURE;                      // 3
  STDMETHOD(Unsubscribe)(IHelixEventSink* sink) PURE;                    // 4
};

struct IHelixJob : IHelixBagWithMethods {
  // Events come on the library's own thread.
  STDMETHOD(StartEncoding)(BOOL wait) PURE;                              // 42
  VS_HELIX_UNUSED(43) VS_HELIX_UNUSED(44)
  STDMETHOD(GetInputProperties)(IHelixPropertyBag** properties) PURE;    // 45
  STDMETHOD(SetInput)(IHelixInput* input) PURE;                           // 46
  STDMETHOD(SetOutputProfile)(IHelixOutputProfile* profile) PURE;        // 47
  STDMETHOD(GetOutputProfile)(ULONG index, IHelixOutputProfile** profile) PURE;  // 48
  VS_HELIX_UNUSED(49) VS_HELIX_UNUSED(50) VS_HELIX_UNUSED(51)
  STDMETHOD(GetMetadata)(IHelixPropertyBag** metadata) PURE;             // 52
  VS_HELIX_UNUSED(53)
  STDMETHOD(GetEventManager)(IHelixEventManager** manager) PURE;         // 54
};

struct IHelixJobFactory : IUnknown {
  STDMETHOD(CreateInstance)(REFIID iid, void** object) PURE;             // 3
  // A plug-in chosen by the bag's "pluginType" (and "pluginName"); null for an output or media profile.
  STDMETHOD(CreatePlugin)(REFIID iid, IHelixPropertyBag* bag, void** object, ULONG, ULONG) PURE;  // 4
};

using HelixSetAccessPathProc = HRESULT (*)(const char* block);
using HelixCreateFactoryProc = HRESULT (*)(IHelixJobFactory** factory);
