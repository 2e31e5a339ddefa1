// The classes of the registered test library: decoders of a test subtype at three merits, an
// unpacker into that subtype, a file source of a test file type, and a DMO that halves 16-bit PCM.
#pragma once

#include "com/unknown.h"

namespace vs::dshow::testing {

// 16-bit PCM under a subtype no renderer takes, so that a decoder has to come between.
inline constexpr GUID MEDIASUBTYPE_TestPacked = {0x5A1C0100, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x00}};
// Packed once more: only the unpacker takes it, and gives the test subtype, so that two filters
// have to come between.
inline constexpr GUID MEDIASUBTYPE_TestPackedTwice = {0x5A1C0120, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x20}};
inline constexpr CLSID CLSID_TestUnpacker = {0x5A1C0121, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x21}};
inline constexpr CLSID CLSID_TestDecoderHigh = {0x5A1C0101, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x01}};
inline constexpr CLSID CLSID_TestDecoderLow = {0x5A1C0102, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x02}};
inline constexpr CLSID CLSID_TestDecoderUnused = {0x5A1C0103, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x03}};
inline constexpr CLSID CLSID_TestFileSource = {0x5A1C0104, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x04}};
// The file type the test file source is registered for; a file whose name holds "missing" fails to load.
inline constexpr char kTestFileExtension[] = ".vstest";
inline constexpr CLSID CLSID_TestGainDmo = {0x5A1C0110, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x10}};
inline constexpr IID IID_ITestDmoInfo = {0x5A1C0111, 0x1111, 0x4222, {0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x11}};

// What the DMO tells about itself, through the wrapper.
struct ITestDmoInfo : IUnknown {
  STDMETHOD_(LONG, ProcessedBytes)() = 0;
};

}  // namespace vs::dshow::testing

VS_INTERFACE_IID(vs::dshow::testing::ITestDmoInfo, vs::dshow::testing::IID_ITestDmoInfo);
