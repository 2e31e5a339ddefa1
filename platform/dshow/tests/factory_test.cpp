// The class-factory entries of a plug-in library and its unload answer.
#include <gtest/gtest.h>

#include <vector>

#include "com/class_factory.h"
#include "com/com_ptr.h"
#include "dshow/tests/test_filters.h"
#include "kernel/modules.h"
#include "kernel/version.h"
#include "testing/test_support.h"

namespace vs::dshow::testing {
namespace {

using vs::com::ComPtr;

// Loads two built libraries from outside, as their callers would: one for its version resource,
// the other for its exported COM entries. The plug-in test walks one library handle through class
// objects, a filter and a server lock, asking after each release whether the library may unload.
// Those steps depend on order, since each answer is S_FALSE only because of the one thing still
// held at that point.
TEST(GraphLibrary, CarriesItsVersionResource) {
  DWORD handle = 1;
  const DWORD size = GetFileVersionInfoSizeA(VS_GRAPH_LIBRARY, &handle);
  ASSERT_GT(size, 0u);
  EXPECT_EQ(handle, 0u);
  std::vector<BYTE> block(size);
  ASSERT_TRUE(GetFileVersionInfoA(VS_GRAPH_LIBRARY, 0, size, block.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwSignature, VS_FFI_SIGNATURE);
  // The high word is the major version and the low word the minor one, so this is 1.0.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileType, VFT_DLL);
  char* name = nullptr;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\StringFileInfo\\040904B0\\OriginalFilename", reinterpret_cast<void**>(&name), &length));
  EXPECT_STREQ(name, "VsPlatformGraph.so");
}

TEST(GraphPlugin, ClassFactoryEntriesAndUnloadCounts) {
  HMODULE library = LoadLibrary(vs::testing::TestBinary("VsTestGraphPlugin.so").c_str());
  ASSERT_NE(library, nullptr);
  auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(reinterpret_cast<void*>(GetProcAddress(library, "DllGetClassObject")));
  auto canUnload = reinterpret_cast<LPFNCANUNLOADNOW>(reinterpret_cast<void*>(GetProcAddress(library, "DllCanUnloadNow")));
  ASSERT_NE(getClassObject, nullptr);
  ASSERT_NE(canUnload, nullptr);
  EXPECT_EQ(canUnload(), S_OK);

  ComPtr<IClassFactory> factory;
  EXPECT_EQ(getClassObject(CLSID_TestSource, IID_IClassFactory, factory.ReleaseAndGetVoidAddressOf()), CLASS_E_CLASSNOTAVAILABLE);
  // The class is known here, but what the entry hands out is its class object, which is no filter.
  EXPECT_EQ(getClassObject(CLSID_TestRenderer, IID_IBaseFilter, factory.ReleaseAndGetVoidAddressOf()), E_NOINTERFACE);
  ASSERT_EQ(getClassObject(CLSID_TestRenderer, IID_IClassFactory, factory.ReleaseAndGetVoidAddressOf()), S_OK);
  EXPECT_EQ(canUnload(), S_FALSE) << "a class object is alive";

  ComPtr<IBaseFilter> filter;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IBaseFilter, filter.ReleaseAndGetVoidAddressOf()), S_OK);
  CLSID clsid{};
  EXPECT_EQ(filter->GetClassID(&clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_TestRenderer);
  ComPtr<IUnknown> outer;
  // A non-null outer object asks for aggregation, which COM allows only together with a request
  // for IUnknown.
  EXPECT_EQ(factory->CreateInstance(filter.Get(), IID_IBaseFilter, outer.ReleaseAndGetVoidAddressOf()), E_NOINTERFACE);
  // The factory goes first, so that the filter alone keeps the library in use.
  factory = nullptr;
  EXPECT_EQ(canUnload(), S_FALSE) << "a filter is alive";
  filter = nullptr;
  EXPECT_EQ(canUnload(), S_OK);

  ASSERT_EQ(getClassObject(CLSID_TestRenderer, IID_IClassFactory, factory.ReleaseAndGetVoidAddressOf()), S_OK);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  // The lock must outlast the factory that took it. A second factory object undoes it below, so
  // the count belongs to the library.
  factory = nullptr;
  EXPECT_EQ(canUnload(), S_FALSE) << "locked";
  ASSERT_EQ(getClassObject(CLSID_TestRenderer, IID_IClassFactory, factory.ReleaseAndGetVoidAddressOf()), S_OK);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  factory = nullptr;
  EXPECT_EQ(canUnload(), S_OK);
  EXPECT_TRUE(FreeLibrary(library));
}

}  // namespace
}  // namespace vs::dshow::testing
