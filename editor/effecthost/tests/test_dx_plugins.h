// The outside plug-ins of the effect host's tests, in a library that registers them as a user's
// plug-ins are registered: DirectShow audio transforms ("Test DX Gain" with one page and settings
// of its own, "Test DX Plain" with no pages, "Test DX Bad Page" naming a page nobody made), a
// DMO of the audio-effect category with media parameters and the same page ("Test Media Gain"),
// and that page. Both gains scale 16-bit samples by a factor, 0.5 at first.
#pragma once

#include "com/unknown.h"

inline constexpr CLSID CLSID_TestDxGain = {0x7E1B5A10, 0x64C2, 0x4B0E, {0x8D, 0x31, 0x52, 0x0A, 0x9E, 0x44, 0x17, 0x01}};
inline constexpr CLSID CLSID_TestDxPlain = {0x7E1B5A10, 0x64C2, 0x4B0E, {0x8D, 0x31, 0x52, 0x0A, 0x9E, 0x44, 0x17, 0x02}};
inline constexpr CLSID CLSID_TestDxBadPage = {0x7E1B5A10, 0x64C2, 0x4B0E, {0x8D, 0x31, 0x52, 0x0A, 0x9E, 0x44, 0x17, 0x03}};
inline constexpr CLSID CLSID_TestMediaGainDmo = {0x7E1B5A10, 0x64C2, 0x4B0E, {0x8D, 0x31, 0x52, 0x0A, 0x9E, 0x44, 0x17, 0x04}};
inline constexpr CLSID CLSID_TestGainPage = {0x7E1B5A10, 0x64C2, 0x4B0E, {0x8D, 0x31, 0x52, 0x0A, 0x9E, 0x44, 0x17, 0x05}};
// Named by "Test DX Bad Page" and registered by no one.
inline constexpr CLSID CLSID_TestMissingPage = {0x7E1B5A10, 0x64C2, 0x4B0E, {0x8D, 0x31, 0x52, 0x0A, 0x9E, 0x44, 0x17, 0x06}};

// The factor of either gain.
inline constexpr IID IID_ITestGainControl = {0x7E1B5A20, 0x64C2, 0x4B0E, {0x8D, 0x31, 0x52, 0x0A, 0x9E, 0x44, 0x17, 0x01}};
struct ITestGainControl : IUnknown {
  STDMETHOD(SetFactor)(float factor) = 0;
  STDMETHOD(GetFactor)(float* factor) = 0;
  // 16-bit samples the effect has processed since it was made.
  STDMETHOD_(LONG, Processed)() = 0;
};
VS_INTERFACE_IID(ITestGainControl, IID_ITestGainControl);

// The page's side, as a user works it: a new factor, reported to the site as a change.
inline constexpr IID IID_ITestPageControl = {0x7E1B5A20, 0x64C2, 0x4B0E, {0x8D, 0x31, 0x52, 0x0A, 0x9E, 0x44, 0x17, 0x02}};
struct ITestPageControl : IUnknown {
  STDMETHOD(Change)(float factor) = 0;
};
VS_INTERFACE_IID(ITestPageControl, IID_ITestPageControl);

// The page's title and help text come from these variables when they are set ("Test Gain", "451").
inline constexpr char kTestPageTitleVariable[] = "VS_TEST_PAGE_TITLE";
inline constexpr char kTestPageHelpVariable[] = "VS_TEST_PAGE_HELP";
// The page's size in pixels.
inline constexpr int kTestPageWidth = 120;
inline constexpr int kTestPageHeight = 60;

