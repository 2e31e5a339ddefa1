/*
 * Tests the built VsStreams library from outside, through its exported functions as a program
 * would use them. StreamsEntries loads the file and looks up the entries; each test then
 * initialises the library, works with the manager it returns, and uninitialises it before the file
 * is unloaded. The first two tests cover nested initialisation and the built-in classes. The
 * language tests copy the library into a folder beside a language library and learn from the debug
 * output whether it was accepted.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "common/results.h"
#include "common/stream/audio_packet.h"
#include "common/stream/genre_manager.h"
#include "common/stream/stream_functions_interface.h"
#include "common/stream/stream_manager_interface.h"
#include "kernel/debug.h"
#include "kernel/files.h"
#include "kernel/modules.h"
#include "kernel/paths.h"
#include "stream_test_support.h"
#include "testing/test_support.h"

namespace {

using streams_test::MemoryProfile;

// VsStreams loaded by absolute path, with its entries.
class StreamsEntries {
 public:
  // If the file can't be loaded, the entries stay null and Loaded() is false, so a test has to
  // check that before it calls any of them.
  explicit StreamsEntries(const std::string& path) : module_(LoadLibrary(path.c_str())) {
    if (module_) {
      initialize = Entry<decltype(initialize)>("VLSInitialize");
      uninitialize = Entry<decltype(uninitialize)>("VLSUninitialize");
      getInstance = Entry<decltype(getInstance)>("VLSGetInstance");
      getGenreManager = Entry<decltype(getGenreManager)>("VLSGetGenreManager");
      createRegProfile = Entry<decltype(createRegProfile)>("VLSCreateRegProfile");
      getErrorText = Entry<decltype(getErrorText)>("VLSGetErrorText");
    }
  }
  // Unloading the file takes its code away. The manager, the functions object and the entries must
  // not be used once this object is gone.
  ~StreamsEntries() {
    if (module_) {
      FreeLibrary(module_);
    }
  }
  // A copy would free the same load a second time.
  StreamsEntries(const StreamsEntries&) = delete;
  StreamsEntries& operator=(const StreamsEntries&) = delete;
  bool Loaded() const {
    return module_ && initialize && uninitialize && getInstance && getGenreManager && createRegProfile && getErrorText;
  }

  // These types must agree with the exported functions, since the constructor takes them over by
  // decltype and a lookup by name checks no signature.
  HRESULT (*initialize)(HINSTANCE, IStreamProfile*, DWORD, DWORD, const HostInfo*) = nullptr;
  HRESULT (*uninitialize)() = nullptr;
  IStreamManager* (*getInstance)() = nullptr;
  GenreManager* (*getGenreManager)() = nullptr;
  HRESULT (*createRegProfile)(const char*, IStreamProfile**) = nullptr;
  HRESULT (*getErrorText)(DWORD, DWORD, DWORD) = nullptr;

 private:
  template <typename T>
  T Entry(const char* name) {
    // The detour through void* turns the untyped address into the wanted function type; nothing
    // verifies that T is right.
    return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
  }
  HMODULE module_;
};

std::string BuiltStreams() { return vs::testing::ProgramDir() + "/VsStreams.so"; }

TEST(StreamsLibraryTest, OnlyTheOutermostCallsAct) {
  StreamsEntries streams(BuiltStreams());
  ASSERT_TRUE(streams.Loaded());
  EXPECT_EQ(streams.getInstance(), nullptr);
  EXPECT_EQ(streams.getGenreManager(), nullptr);
  EXPECT_EQ(streams.uninitialize(), E_FAIL);  // not counted below zero

  MemoryProfile first, second;
  ASSERT_EQ(streams.initialize(nullptr, &first, 0, 0, nullptr), S_OK);
  IStreamManager* manager = streams.getInstance();
  ASSERT_NE(manager, nullptr);
  ASSERT_NE(streams.getGenreManager(), nullptr);
  // The second call only raises the count. Its profile is ignored, which is why second.count stays
  // at 1 and GetProfile still returns the first.
  ASSERT_EQ(streams.initialize(nullptr, &second, 0, 0, nullptr), S_OK);
  EXPECT_EQ(streams.getInstance(), manager);
  EXPECT_EQ(second.count, 1);
  IStreamProfile* profile = nullptr;
  ASSERT_EQ(manager->GetProfile(&profile), S_OK);
  EXPECT_EQ(profile, &first);
  // GetProfile added a reference. Without this release, the final check of first.count would find
  // 2.
  profile->Release();

  EXPECT_EQ(streams.uninitialize(), S_OK);
  // One of the two initialisations is still open, so the same manager must remain.
  EXPECT_EQ(streams.getInstance(), manager);
  EXPECT_EQ(streams.uninitialize(), S_OK);
  EXPECT_EQ(streams.getInstance(), nullptr);
  EXPECT_EQ(streams.getGenreManager(), nullptr);
  EXPECT_EQ(first.count, 1);  // the manager's reference went with it

  // And again from scratch, without a profile.
  ASSERT_EQ(streams.initialize(nullptr, nullptr, 0, 0, nullptr), S_OK);
  ASSERT_NE(streams.getInstance(), nullptr);
  EXPECT_EQ(streams.getInstance()->GetProfile(&profile), E_FAIL);
  EXPECT_EQ(streams.uninitialize(), S_OK);
  EXPECT_EQ(streams.uninitialize(), E_FAIL);
}

TEST(StreamsLibraryTest, BuiltInClassesAndTheFunctionsObject) {
  StreamsEntries streams(BuiltStreams());
  ASSERT_TRUE(streams.Loaded());
  HostInfo host{};
  // The size has to be set first, as it tells how much of the structure is valid.
  host.size = sizeof(host);
  host.hostKind = 400;
  host.flags = 0xFFF;
  ASSERT_EQ(streams.initialize(nullptr, nullptr, 0, 0, &host), S_OK);
  IStreamManager* manager = streams.getInstance();
  ASSERT_NE(manager, nullptr);

  // The built-in classes that exist, in their fixed order.
  std::vector<StreamId> order;
  // Other classes may stand in the list as well, so only the known ones are picked out and just
  // their order among themselves is compared.
  for (LONG i = 0; i < manager->GetClassCount(); ++i) {
    const StreamId id = manager->GetClassInfo(i)->classId;
    if (id == kClassAudioPacket || id == kClassEnumObjects || id == kClassFunctions || id == StreamId("V CAIS  ") ||
        id == StreamId("V CAOS  ")) {
      order.push_back(id);
    }
  }
  EXPECT_EQ(order, (std::vector<StreamId>{kClassAudioPacket, kClassEnumObjects, kClassFunctions, StreamId("V CAIS  "),
                                          StreamId("V CAOS  ")}));
  const StreamClassInfo* info = manager->FindClassInfo(kClassFunctions.lo, kClassFunctions.hi);
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(info->description, "Velnor Sound Stream Functions");
  EXPECT_EQ(info->categoryId, kCategoryBase);
  EXPECT_STREQ(info->reservedText, "");
  EXPECT_EQ(info->extensions, nullptr);
  // A built-in class belongs to no module file, so its handle is null.
  EXPECT_EQ(info->module, nullptr);

  void* out = nullptr;
  ASSERT_EQ(manager->CreateObject(kClassFunctions.lo, kClassFunctions.hi, &out), S_OK);
  auto* functions = static_cast<IStreamFunctions*>(out);
  void* again = nullptr;
  ASSERT_EQ(manager->CreateObject(kClassFunctions.lo, kClassFunctions.hi, &again), S_OK);
  EXPECT_EQ(again, out);  // one per process
  // Both references from the two CreateObject calls are given back, and the object must still
  // answer afterwards.
  functions->Release();
  functions->Release();
  EXPECT_EQ(functions->GetVersion(), 101);
  EXPECT_EQ(functions->GetGenreManager(), streams.getGenreManager());
  HostInfo read{};
  read.size = sizeof(read);
  // The host information passed to VLSInitialize comes back here, so it reached the functions
  // object without a SetHostInfo call.
  ASSERT_EQ(functions->GetHostInfo(&read), S_OK);
  EXPECT_EQ(read.hostKind, 400u);
  EXPECT_EQ(read.flags, 0xFFFu);

  IStreamProfile* profile = nullptr;
  ASSERT_EQ(streams.createRegProfile(nullptr, &profile), S_OK);
  ASSERT_NE(profile, nullptr);
  // A result of 0 means that the caller held the only reference.
  EXPECT_EQ(profile->Release(), 0);
  EXPECT_EQ(streams.getErrorText(1, 2, 3), S_OK);
  EXPECT_EQ(streams.uninitialize(), S_OK);
}

// VsStreams installed in a folder of its own beside a language library, and what it says of it.
class StreamsLanguageTest : public ::testing::Test {
 protected:
  // The language library is copied under the name VLRS1041.so, whatever it was built as, because
  // that is the name looked for with language 1041. The checks are EXPECT and not ASSERT, since
  // ASSERT can't be used in a function that returns a value.
  std::string Install(const std::string& languageLibrary) {
    const std::string folder = vs::testing::TestPath("install");
    EXPECT_TRUE(CreateDirectory(folder.c_str(), nullptr));
    EXPECT_TRUE(CopyFile(BuiltStreams().c_str(), (folder + "/VsStreams.so").c_str(), FALSE));
    EXPECT_TRUE(CopyFile(vs::testing::TestBinary(languageLibrary).c_str(), (folder + "/VLRS1041.so").c_str(), FALSE));
    return folder;
  }
  std::string InitializeWithJapanese(const std::string& folder) {
    std::mutex lock;
    std::string output;
    // The hook refers to the local lock and output, so it must be removed before they go out of
    // scope. The lock is there in case text arrives from more than one thread.
    vs::kernel::SetDebugOutputHook([&](std::string_view text) {
      std::lock_guard guard(lock);
      output += text;
    });
    {
      // The inner block unloads the library while the hook is still set, so whatever it writes
      // during unloading is captured too.
      StreamsEntries streams(folder + "/VsStreams.so");
      EXPECT_TRUE(streams.Loaded());
      // A failed EXPECT doesn't stop the function, so this test keeps the null entries from being
      // called.
      if (streams.Loaded()) {
        MemoryProfile profile;
        profile.ints["Lang/FourceLangId"] = 1041;
        EXPECT_EQ(streams.initialize(nullptr, &profile, 0, 0, nullptr), S_OK);
        EXPECT_EQ(streams.uninitialize(), S_OK);
      }
    }
    vs::kernel::SetDebugOutputHook({});
    return output;
  }
};

// Initialisation succeeds with either language library, so the outcome can be read only from the
// debug output. The full path in the expected text also proves that the file beside the copied
// library was the one examined.
TEST_F(StreamsLanguageTest, ALibraryServingTheVersionIsAccepted) {
  const std::string folder = Install("VsStreamsLangAccepted.so");
  const std::string output = InitializeWithJapanese(folder);
  EXPECT_NE(output.find(folder + "/VLRS1041.so accepted"), std::string::npos) << output;
}

// Refusing the language library must not make the initialisation fail; the helper expects S_OK
// here too.
TEST_F(StreamsLanguageTest, ALibraryOutsideTheVersionRangeIsRefused) {
  const std::string folder = Install("VsStreamsLangRefused.so");
  const std::string output = InitializeWithJapanese(folder);
  EXPECT_NE(output.find(folder + "/VLRS1041.so refused"), std::string::npos) << output;
}

}  // namespace
