// Resources through module handles: a library loaded normally, one mapped as a data file (whose
// code never runs), and the running executable.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include "kernel/errors.h"
#include "kernel/modules.h"
#include "kernel/resource_format.h"
#include "kernel/resources.h"
#include "resource.h"
#include "resources_test_support.h"

using namespace vs::kernel;

namespace {

// The path of the file that tells whether the library's code ran. Both load tests delete it first,
// so one left by an earlier run cannot decide the result.
std::string MarkerPath() { return std::string(std::getenv("TMPDIR")) + "/resource_test_library_ran"; }

// Reads one resource through the flat calls, checking that they agree with each other.
std::vector<uint8_t> Read(HMODULE module, LPCSTR type, LPCSTR name) {
  // FindResourceA takes the name before the type, while this helper and FindResourceData take the
  // type first.
  HRSRC found = FindResourceA(module, name, type);
  EXPECT_NE(found, nullptr) << GetLastError();
  // EXPECT does not stop the function, so a failed find leaves here with an empty vector instead
  // of loading a null resource.
  if (!found) return {};
  HGLOBAL loaded = LoadResource(module, found);
  EXPECT_NE(loaded, nullptr) << GetLastError();
  auto bytes = static_cast<const uint8_t*>(LockResource(loaded));
  // The loaded handle is the address of the data itself, and locking gives the same address back.
  EXPECT_EQ(static_cast<const void*>(bytes), loaded);
  DWORD size = SizeofResource(module, found);
  std::span<const BYTE> raw;
  EXPECT_TRUE(FindResourceData(module, type, name, 0, raw));
  EXPECT_EQ(raw.data(), bytes);
  EXPECT_EQ(raw.size(), size);
  // Returns a copy, so callers can keep the bytes without regard to the module's lifetime.
  return {bytes, bytes + size};
}

// Checks the same set of resources whichever way the module was loaded. Both load tests call it,
// so a difference between a running library and a mapped data file shows up here.
void ExpectEveryType(HMODULE module) {
  struct Case {
    LPCSTR type;
    int name;
    const char* asset;
  } files[] = {
      {RT_GROUP_ICON, IDI_APP, "app.ico"},   {RT_GROUP_CURSOR, IDC_HAND, "hand.cur"}, {RT_BITMAP, IDB_TILE, "tile.bmp"},
      {"PNG", IDP_SKIN, "skin.png"},         {RT_RCDATA, IDP_SKIN, "skin.png"},       {RT_RCDATA, IDR_BLOB, "blob.bin"},
  };
  for (const auto& c : files) {
    SCOPED_TRACE(c.asset);
    EXPECT_EQ(Read(module, c.type, MAKEINTRESOURCE(c.name)), vs::testing::AssetBytes(c.asset));
  }
  std::span<const BYTE> range;
  // A failing ASSERT returns from this helper only. The calling test goes on and still frees its
  // module.
  ASSERT_TRUE(FindResourceData(module, MAKEINTRESOURCE(RT_LANGUAGE_RANGE), MAKEINTRESOURCE(IDR_LANGUAGE_RANGE), 0, range));
  // Two little-endian words: 120, 0 is 120 and 100, 0 is 100.
  EXPECT_EQ(vs::testing::ToVector(range), (std::vector<uint8_t>{120, 0, 100, 0}));

  rsrc::DialogTemplate dialog;
  EXPECT_TRUE(rsrc::ReadDialogTemplate(Read(module, RT_DIALOG, MAKEINTRESOURCE(IDD_SETTINGS)), dialog));
  EXPECT_EQ(dialog.caption, "Settings ♪");
  EXPECT_EQ(dialog.controls.size(), 17u);
  rsrc::MenuTemplate menu;
  EXPECT_TRUE(rsrc::ReadMenuTemplate(Read(module, RT_MENU, MAKEINTRESOURCE(IDR_CONTEXT_MENU)), menu));
  EXPECT_EQ(menu.items.size(), 1u);
  std::vector<rsrc::AccelEntry> accelerators;
  EXPECT_TRUE(rsrc::ReadAcceleratorTable(Read(module, RT_ACCELERATOR, MAKEINTRESOURCE(IDR_ACCELERATORS)), accelerators));
  EXPECT_EQ(accelerators.size(), 6u);
  EXPECT_FALSE(Read(module, RT_VERSION, MAKEINTRESOURCE(1)).empty());

  char text[32];
  // The result counts characters without the terminator: "Hello, resources" is 16.
  EXPECT_EQ(LoadStringA(module, IDS_GREETING, text, sizeof text), 16);
  EXPECT_STREQ(text, "Hello, resources");
  // A size of 6 leaves room for five characters and the terminator, so the text is cut to "Hello"
  // and 5 is returned.
  EXPECT_EQ(LoadStringA(module, IDS_GREETING, text, 6), 5);
  EXPECT_STREQ(text, "Hello");
  // An empty string is reported like a missing one: result 0 and an error code.
  EXPECT_EQ(LoadStringA(module, IDS_EMPTY, text, sizeof text), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
}

}  // namespace

TEST(ModuleResources, LoadedLibrary) {
  // Removing a file that is not there is no error, so this works on a first run too.
  std::filesystem::remove(MarkerPath());
  HMODULE module = LoadLibraryA(vs::testing::ResourceLibraryPath().c_str());
  ASSERT_NE(module, nullptr) << GetLastError();
  // The marker shows that loading runs the library's code, which the data-file case must not.
  EXPECT_TRUE(std::filesystem::exists(MarkerPath()));
  ExpectEveryType(module);
  EXPECT_TRUE(FreeLibrary(module));
}

TEST(ModuleResources, DataFileNeverRunsTheLibrary) {
  std::filesystem::remove(MarkerPath());
  HMODULE module = LoadLibraryExA(vs::testing::ResourceLibraryPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr) << GetLastError();
  ExpectEveryType(module);
  // Checked once after all the reads and once more after FreeLibrary, so code run by a lookup or
  // by unloading would be caught as well.
  EXPECT_FALSE(std::filesystem::exists(MarkerPath()));
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_FALSE(std::filesystem::exists(MarkerPath()));
}

TEST(ModuleResources, ExecutableResourcesThroughTheNullHandle) {
  char text[32];
  // A null module stands for the running executable. GetModuleHandleA(nullptr) must lead to the
  // same string.
  EXPECT_EQ(LoadStringA(nullptr, 1, text, sizeof text), 19);
  EXPECT_STREQ(text, "from the executable");
  EXPECT_EQ(LoadStringA(GetModuleHandleA(nullptr), 1, text, sizeof text), 19);
  // Strings are stored in bundles of 16, named id / 16 + 1, so string 1 lies in the RT_STRING
  // resource with name 1.
  EXPECT_NE(FindResourceA(nullptr, MAKEINTRESOURCE(1), RT_STRING), nullptr);
}

TEST(ModuleResources, BadHandlesAndLookupsFail) {
  HMODULE module = LoadLibraryExA(vs::testing::ResourceLibraryPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  HMODULE bogus = reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x7654321));
  HRSRC blob = FindResourceA(module, MAKEINTRESOURCE(IDR_BLOB), RT_RCDATA);
  ASSERT_NE(blob, nullptr);
  char text[8];
  int local = 0;
  // The lambdas capture the handles and locals by reference and run only in the loop below, while
  // the module is still loaded.
  struct Case {
    const char* what;
    std::function<bool()> call;  // true when the call failed as it must
    DWORD error;
  } cases[] = {
      {"find in a bogus module", [&] { return !FindResourceA(bogus, MAKEINTRESOURCE(IDR_BLOB), RT_RCDATA); }, ERROR_INVALID_HANDLE},
      {"string of a bogus module", [&] { return LoadStringA(bogus, IDS_GREETING, text, sizeof text) == 0; }, ERROR_INVALID_HANDLE},
      {"load a null resource", [&] { return !LoadResource(module, nullptr); }, ERROR_INVALID_HANDLE},
      // An HRSRC of this module is no resource of the executable's.
      {"load from the wrong module", [&] { return !LoadResource(nullptr, blob); }, ERROR_INVALID_HANDLE},
      {"size of a made-up resource", [&] { return SizeofResource(module, reinterpret_cast<HRSRC>(&local)) == 0; },
       ERROR_INVALID_HANDLE},
      {"lock what no resource is", [&] { return !LockResource(&local); }, ERROR_INVALID_HANDLE},
      {"type missing", [&] { return !FindResourceA(module, MAKEINTRESOURCE(1), "NOPE"); }, ERROR_RESOURCE_TYPE_NOT_FOUND},
      {"name missing", [&] { return !FindResourceA(module, "NOPE", RT_RCDATA); }, ERROR_RESOURCE_NAME_NOT_FOUND},
      {"language missing",
       [&] { return !FindResourceExA(module, RT_RCDATA, MAKEINTRESOURCE(IDR_BLOB), MAKELANGID(0x0C, 0x01)); },
       ERROR_RESOURCE_LANG_NOT_FOUND},
      {"null type", [&] { return !FindResourceA(module, MAKEINTRESOURCE(1), nullptr); }, ERROR_INVALID_PARAMETER},
      {"null string buffer", [&] { return LoadStringA(module, IDS_GREETING, nullptr, 8) == 0; }, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Several neighbouring cases expect the same code. Clearing it first keeps one left by the
    // previous case from passing for this one.
    SetLastError(0);
    EXPECT_TRUE(c.call());
    EXPECT_EQ(GetLastError(), c.error);
  }
  // After all the refused calls the real handle still works.
  EXPECT_EQ(SizeofResource(module, blob), 772u);
  // FreeResource reports success with FALSE, the reverse of FreeLibrary on the next line.
  EXPECT_EQ(FreeResource(LoadResource(module, blob)), FALSE);
  EXPECT_TRUE(FreeLibrary(module));
}

TEST(ModuleResources, LanguagesAreChosenExactlyOrNeutralFirst) {
  HMODULE module = LoadLibraryExA(vs::testing::ResourceLibraryPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  // The bundle that holds the string: ids 0 to 15 are in bundle 1, 16 to 31 in bundle 2, and so
  // on.
  LPCSTR bundle = MAKEINTRESOURCE(IDS_GREETING / 16 + 1);
  HRSRC neutral = FindResourceA(module, bundle, RT_STRING);
  // MAKELANGID(0x07, 0x01) is 0x0407. The same type and name exist in two languages, so the
  // language alone tells the two resources apart.
  HRSRC german = FindResourceExA(module, RT_STRING, bundle, MAKELANGID(0x07, 0x01));
  ASSERT_NE(neutral, nullptr);
  ASSERT_NE(german, nullptr);
  EXPECT_NE(neutral, german);
  // Asking for the neutral language by name gives the same resource as the lookup without a
  // language.
  EXPECT_EQ(FindResourceExA(module, RT_STRING, bundle, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL)), neutral);
  std::string_view text;
  auto data = static_cast<const BYTE*>(LockResource(LoadResource(module, german)));
  // The reader takes the full string id, not the position within the bundle.
  ASSERT_TRUE(rsrc::ReadStringFromBundle({data, SizeofResource(module, german)}, IDS_GREETING, text));
  EXPECT_EQ(text, "Hallo");
  EXPECT_TRUE(FreeLibrary(module));
}
