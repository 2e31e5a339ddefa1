// What the test server library offers, shared by the library and the tests.
#pragma once

#include "com/unknown.h"

// Aggregatable; answers ITestObject.
inline constexpr CLSID CLSID_ComTestObject = {0x3F9C2A10, 0x7B4E, 0x4D21, {0x9A, 0x6C, 0x51, 0x0E, 0x2D, 0x88, 0x47, 0x01}};
// Refuses to be aggregated.
inline constexpr CLSID CLSID_ComTestLoner = {0x3F9C2A10, 0x7B4E, 0x4D21, {0x9A, 0x6C, 0x51, 0x0E, 0x2D, 0x88, 0x47, 0x02}};
// Registered to the library but unknown to it.
inline constexpr CLSID CLSID_ComTestUnknownToServer = {0x3F9C2A10, 0x7B4E, 0x4D21, {0x9A, 0x6C, 0x51, 0x0E, 0x2D, 0x88, 0x47, 0x03}};

inline constexpr IID IID_ITestObject = {0x3F9C2A10, 0x7B4E, 0x4D21, {0x9A, 0x6C, 0x51, 0x0E, 0x2D, 0x88, 0x47, 0x10}};

struct ITestObject : IUnknown {
  STDMETHOD_(int, Value)() = 0;
};

VS_INTERFACE_IID(ITestObject, IID_ITestObject);

// What the library's DllMain writes as debug text when it is detached.
#define COM_TEST_SERVER_DETACH_TEXT "com test server: detach\n"
