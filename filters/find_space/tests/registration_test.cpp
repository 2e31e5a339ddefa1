// The registered filters, written by the registration tool into the test's own hive, as the
// filter mapper finds them: their merit, their pins and their media types.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "com/activation.h"
#include "com/apartment.h"
#include "com/com_ptr.h"
#include "com/guid.h"
#include "dshow/filter_mapper.h"
#include "dshow/property_bag.h"
#include "filters/channel_filter/channel_transform_interface.h"
#include "filters/divide_file/divide_file_interface.h"
#include "filters/find_space/find_space_interface.h"
#include "filters/graph_source/graph_source_interface.h"
#include "kernel/registry.h"
#include "testing/test_support.h"

namespace {

using vs::com::ComPtr;

// Returns one class id per moniker, in enumeration order. An entry whose property bag or CLSID
// string cannot be read stays GUID_NULL instead of being dropped. A null enumerator gives an empty
// list, which Matching relies on, since it goes on after a failed query.
std::vector<CLSID> Walk(IEnumMoniker* monikers) {
  std::vector<CLSID> out;
  IMoniker* m = nullptr;
  // Next gives S_FALSE at the end, which SUCCEEDED would accept, so the loop compares with S_OK.
  while (monikers && monikers->Next(1, &m, nullptr) == S_OK) {
    ComPtr<IPropertyBag> bag;
    CLSID clsid = GUID_NULL;
    if (SUCCEEDED(m->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.ReleaseAndGetVoidAddressOf()))) {
      VARIANT v;
      // The variant must be initialised before Read so that VariantClear can run even when the
      // read fails. On success it frees the string.
      VariantInit(&v);
      if (SUCCEEDED(bag->Read(u"CLSID", &v, nullptr)) && v.vt == VT_BSTR) CLSIDFromString(v.bstrVal, &clsid);
      VariantClear(&v);
    }
    // Next hands over a reference with each moniker. It is dropped here, before m is overwritten
    // by the next turn.
    m->Release();
    out.push_back(clsid);
  }
  return out;
}

bool Has(const std::vector<CLSID>& list, REFCLSID clsid) { return std::find(list.begin(), list.end(), clsid) != list.end(); }

// Each test starts from a hive into which the four filter libraries have just been registered, and
// asks its questions through a mapper created afterwards.
class FilterRegistration : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string tool = vs::testing::ProgramDir() + "/VsRegister";
    const std::string hive = std::getenv("VS_REGISTRY_DIR");
    // Each library is registered by a child process, and its exit code must be 0. This comes
    // before the mapper is created, so the queries run against finished entries.
    for (const char* library : {"VsGraphSource.so", "VsFindSpace.so", "VsChannelFilter.so", "VsDivideFilter.so"}) {
      ASSERT_EQ(vs::testing::RunChild({tool, "--hive", hive, vs::testing::ProgramDir() + "/" + library}), 0) << library;
    }
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    ASSERT_EQ(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                               mapper.ReleaseAndGetVoidAddressOf()),
              S_OK);
  }
  void TearDown() override {
    // The mapper has to be released while COM is still initialised. Left to the fixture's
    // destructor, it would be released after CoUninitialize.
    mapper = nullptr;
    CoUninitialize();
  }
  // Filters of at least `merit` with an audio input (when `input`) and an audio output (when `output`).
  std::vector<CLSID> Matching(DWORD merit, bool input, bool output) {
    // The types are passed as pairs of major type and subtype, so these two GUIDs count as 1.
    // GUID_NULL as the subtype accepts audio of whatever subtype.
    const GUID types[2] = {MEDIATYPE_Audio, GUID_NULL};
    ComPtr<IEnumMoniker> monikers;
    // A direction that is not asked for passes FALSE, a count of 0 and no types, so it does not
    // narrow the result. EXPECT is used because ASSERT cannot return from a function with a
    // result.
    EXPECT_EQ(mapper->EnumMatchingFilters(monikers.ReleaseAndGetAddressOf(), 0, FALSE, merit, input, input ? 1 : 0,
                                          input ? types : nullptr, nullptr, nullptr, FALSE, output, output ? 1 : 0,
                                          output ? types : nullptr, nullptr, nullptr),
              S_OK);
    return Walk(monikers.Get());
  }
  ComPtr<IFilterMapper2> mapper;
};

TEST_F(FilterRegistration, TheMapperFindsTheFiltersByTheirPinsAtTheLowestMerit) {
  // The merit is a lower bound, so filters registered at exactly MERIT_DO_NOT_USE are included.
  // The channel transform has pins both ways and must therefore turn up in all three pin queries.
  const std::vector<CLSID> outputs = Matching(MERIT_DO_NOT_USE, false, true);
  EXPECT_TRUE(Has(outputs, CLSID_GraphSource));
  EXPECT_TRUE(Has(outputs, CLSID_ChannelTransform));
  EXPECT_FALSE(Has(outputs, CLSID_FindSpace)) << "the find-space filter has no output";
  const std::vector<CLSID> inputs = Matching(MERIT_DO_NOT_USE, true, false);
  EXPECT_TRUE(Has(inputs, CLSID_FindSpace));
  EXPECT_TRUE(Has(inputs, CLSID_ChannelTransform));
  EXPECT_TRUE(Has(inputs, CLSID_DivideFile));
  EXPECT_FALSE(Has(inputs, CLSID_GraphSource)) << "the graph source has no input";
  EXPECT_FALSE(Has(outputs, CLSID_DivideFile)) << "the divide-file filter has no output";
  const std::vector<CLSID> both = Matching(MERIT_DO_NOT_USE, true, true);
  EXPECT_TRUE(Has(both, CLSID_ChannelTransform));
  EXPECT_FALSE(Has(both, CLSID_FindSpace));
  // Merit 0x200000 exactly: nothing above it picks them.
  const std::vector<CLSID> above = Matching(MERIT_DO_NOT_USE + 1, false, false);
  // The query above puts no condition on pins, so the merit alone keeps these four out: 0x200000
  // is below the requested 0x200001.
  EXPECT_FALSE(Has(above, CLSID_GraphSource));
  EXPECT_FALSE(Has(above, CLSID_FindSpace));
  EXPECT_FALSE(Has(above, CLSID_ChannelTransform));
  EXPECT_FALSE(Has(above, CLSID_DivideFile));
}

TEST_F(FilterRegistration, TheDivideFilePageIsARegisteredClass) {
  char name[256] = "";
  // On input the size is the capacity of the buffer in bytes; the call replaces it with the length
  // it wrote.
  LONG size = sizeof name;
  // RegQueryValue reads the key's unnamed value, which for a class key holds its display name.
  ASSERT_EQ(RegQueryValue(HKEY_LOCAL_MACHINE,
                          ("SOFTWARE\\Classes\\CLSID\\" + vs::com::GuidToString(CLSID_DivideFilePropertyPage)).c_str(),
                          name, &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(name, "VsSStream Wrapper DivideFile Property Page");
}

TEST_F(FilterRegistration, TheFindSpacePageIsARegisteredClass) {
  char name[256] = "";
  LONG size = sizeof name;
  ASSERT_EQ(RegQueryValue(HKEY_LOCAL_MACHINE,
                          ("SOFTWARE\\Classes\\CLSID\\" + vs::com::GuidToString(CLSID_FindSpacePropertyPage)).c_str(), name,
                          &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(name, "Find Space Property Page");
  // Creating the page goes beyond the registry text: it shows that the registered class leads to a
  // library that loads and can make the object.
  ComPtr<IUnknown> page;
  ASSERT_EQ(CoCreateInstance(CLSID_FindSpacePropertyPage, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             page.ReleaseAndGetVoidAddressOf()),
            S_OK);
}

}  // namespace
