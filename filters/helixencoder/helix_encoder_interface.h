// The RealMedia encoder filter's identity, its settings block and its settings interface.
#pragma once

#include <cstddef>
#include <cstdint>

#include "com/unknown.h"
#include "kernel/types.h"

// {D4BBCE91-168F-4C57-877F-D115CBB14104}
inline constexpr CLSID CLSID_HelixEncoder = {0xD4BBCE91, 0x168F, 0x4C57, {0x87, 0x7F, 0xD1, 0x15, 0xCB, 0xB1, 0x41, 0x04}};
// {A376553B-15F6-465E-AD0C-44E9316AA1CF}
inline constexpr CLSID CLSID_HelixEncoderPage = {
    0xA376553B, 0x15F6, 0x465E, {0xAD, 0x0C, 0x44, 0xE9, 0x31, 0x6A, 0xA1, 0xCF}};
// {0691E7B4-3FF0-4364-BD46-196FE88D3C6A}
inline constexpr IID IID_IHelixEncoderSettings = {
    0x0691E7B4, 0x3FF0, 0x4364, {0xBD, 0x46, 0x19, 0x6F, 0xE8, 0x8D, 0x3C, 0x6A}};

// The filter's persisted state, 1404 bytes in this order (little-endian).
struct HelixEncoderSettings {
  static constexpr int kAudienceSlots = 20;
  // Room for 255 characters and the terminating zero. ReadSettings turns down a block in which a
  // text has no zero within these bytes.
  static constexpr int kTextBytes = 256;

  int32_t videoMode;             // 0 normal, 1 sharp, 2 smooth, 3 slide show
  int32_t audioMode;             // 0 music, 1 voice
  // The stored wish. A job without video is encoded in one pass whatever stands here.
  int32_t twoPass;
  int32_t videoCodec;            // 0 RealVideo 8, 1 RealVideo 9, 2 RealVideo 10
  int32_t highQualityResampler;
  int32_t contentRating;         // 0..6
  // A 0 in either side makes the property page show the input's size instead of the stored one.
  int32_t outputWidth;
  int32_t outputHeight;
  int32_t resize;                // the page's alone
  int32_t keepAspectRatio;       // the page's alone
  // 0 picks audiences with constant bit rate, 1 the others; the two kinds are not mixed in one
  // job.
  int32_t vbr;
  // For example {4, 1, -1, ...} selects audience 4, then audience 1, and ends there; entries
  // behind the first negative one are not looked at.
  int32_t audiences[kAudienceSlots];  // in selection order; the list ends at the first negative entry
  char title[kTextBytes];
  char author[kTextBytes];
  char copyright[kTextBytes];
  char keywords[kTextBytes];
  char description[kTextBytes];
};
// Eleven numbers, twenty audience entries and five texts: 11 * 4 + 20 * 4 + 5 * 256 = 1404. These
// checks stop the build when a field is added, moved or padded, since stored settings would no
// longer match.
static_assert(sizeof(HelixEncoderSettings) == 1404);
static_assert(offsetof(HelixEncoderSettings, audiences) == 44);
// The texts begin after the numbers: 44 + 20 * 4 = 124. The description, four texts further on, is
// at 124 + 4 * 256 = 1148.
static_assert(offsetof(HelixEncoderSettings, title) == 124);
static_assert(offsetof(HelixEncoderSettings, description) == 1148);

// The number behind each method is its place in the vtable; 0 to 2 are IUnknown's. Callers built
// against this interface call by place, so a method may not be inserted, removed or moved, and a
// new one would have to go at the end.
struct IHelixEncoderSettings : IUnknown {
  STDMETHOD(Prepare)() PURE;                                                          // 3
  STDMETHOD_(void, SetVideoPresent)(int present) PURE;                                // 4
  STDMETHOD_(void, SetAudioPresent)(int present) PURE;                                // 5
  STDMETHOD_(int, IsAudioConnected)() PURE;                                           // 6
  STDMETHOD_(int, IsVideoConnected)() PURE;                                           // 7
  // Not the plain counterpart of SetTwoPass: the filter answers 1 only if video is connected as
  // well.
  STDMETHOD_(int, IsTwoPassActive)() PURE;                                            // 8
  STDMETHOD_(void, SetTwoPass)(int twoPass) PURE;                                     // 9
  STDMETHOD_(void, SetVideoMode)(int mode) PURE;                                      // 10
  STDMETHOD_(int, GetVideoMode)() PURE;                                               // 11
  STDMETHOD_(void, SetAudioMode)(int mode) PURE;                                      // 12
  STDMETHOD_(int, GetAudioMode)() PURE;                                               // 13
  STDMETHOD_(int, GetAudienceCount)() PURE;                                           // 14
  // The name as the SDK keeps it: valid until the next audience call.
  STDMETHOD(GetAudienceInfo)(int index, const char** name, int* vbr, int* averageBitRate) PURE;  // 15
  STDMETHOD(SelectAudience)(int index) PURE;                                          // 16
  STDMETHOD_(void, ClearAudiences)() PURE;                                            // 17
  STDMETHOD_(void, DeselectAudience)(int index) PURE;                                 // 18
  STDMETHOD_(void, SetVbr)(int vbr) PURE;                                             // 19
  // Positions count from 0 in selection order. Past the end the answer is -1, the same mark that
  // ends the block's audience list, so a caller can walk the selection until it meets a negative
  // number.
  STDMETHOD_(int, GetSelectedAudience)(int position) PURE;                            // 20
  STDMETHOD_(int, IsAudienceSelected)(int index) PURE;                                // 21
  STDMETHOD_(void, SetTitle)(const char* text) PURE;                                  // 22
  STDMETHOD_(void, SetAuthor)(const char* text) PURE;                                 // 23
  STDMETHOD_(void, SetCopyright)(const char* text) PURE;                              // 24
  STDMETHOD_(void, SetKeywords)(const char* text) PURE;                               // 25
  STDMETHOD_(void, SetDescription)(const char* text) PURE;                            // 26
  // Callers must be ready for zeros: the page treats a side of 0 as having no aspect to keep.
  STDMETHOD_(void, GetInputVideoSize)(int* width, int* height) PURE;                  // 27
  STDMETHOD_(void, SetVideoCodec)(int codec) PURE;                                    // 28
  STDMETHOD_(int, GetVideoCodec)() PURE;                                              // 29
  STDMETHOD_(void, SetHighQualityResampler)(int high) PURE;                           // 30
  STDMETHOD_(int, GetHighQualityResampler)() PURE;                                    // 31
  STDMETHOD_(void, SetOutputSize)(int width, int height) PURE;                        // 32
  STDMETHOD_(void, GetOutputSize)(int* width, int* height) PURE;                      // 33
  STDMETHOD_(void, SetContentRating)(int rating) PURE;                                // 34
  // The filter's block, read and written in place.
  STDMETHOD_(HelixEncoderSettings*, GetSettingsBlock)() PURE;                         // 35
  STDMETHOD(GetDescriptionText)(LPWSTR* text) PURE;                                   // 36
  STDMETHOD_(int, GetVbr)() PURE;                                                     // 37
  STDMETHOD_(int, CountSelectedAudiences)() PURE;                                     // 38
};

VS_INTERFACE_IID(IHelixEncoderSettings, IID_IHelixEncoderSettings);
