/*
 * Tests StreamManager as a registry: what RegisterClass accepts and copies, what a second
 * registration of the same id changes, and which factory CreateObject ends up calling. The first
 * fixture uses records without a module and counts factory and unload calls in globals. The second
 * loads real test libraries, because the rules on who may replace an entry, and on when a module
 * is released, depend on module handles and paths. Separate tests cover the reference held on the
 * profile and the flags that switch on the module cache.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/results.h"
#include "kernel/modules.h"
#include "streams/stream_manager.h"
#include "stream_test_support.h"
#include "testing/test_support.h"

namespace {

using streams_test::MemoryProfile;
using streams_test::Record;

constexpr StreamId kReaderA("TSREADA ");
constexpr StreamId kReaderB("TSREADB ");

int gUnloadsFirst = 0;
int gUnloadsSecond = 0;
// The counter shows whose unload ran; the comma expression then returns 0, which is S_OK.
HRESULT UnloadFirst() { return ++gUnloadsFirst, 0; }
HRESULT UnloadSecond() { return ++gUnloadsSecond, 0; }

int gMade = 0;
// gMade records which factory ran last. No object is made, so the tests have nothing to release.
HRESULT FactoryFirst(DWORD, DWORD, void** out) { return gMade = 1, *out = nullptr, 0; }
HRESULT FactorySecond(DWORD, DWORD, void** out) { return gMade = 2, *out = nullptr, 0; }

class StreamManagerTest : public ::testing::Test {
 protected:
  // The counters are globals and would otherwise carry over from one test to the next.
  void SetUp() override { gUnloadsFirst = gUnloadsSecond = gMade = 0; }
  StreamManager manager{nullptr, nullptr, 0};
};

// A record one byte short is refused because the manager would read past its end. A longer one is
// fine, since the part known here is complete.
TEST_F(StreamManagerTest, RecordsSmallerThanOursAreRefused) {
  StreamClassInfo info = Record(kReaderA, kCategoryReader);
  info.size = sizeof(StreamClassInfo) - 1;
  EXPECT_EQ(manager.RegisterClass(&info), E_FAIL);
  EXPECT_EQ(manager.GetClassCount(), 0);
  EXPECT_EQ(manager.RegisterClass(nullptr), E_FAIL);
  info.size = sizeof(StreamClassInfo);
  EXPECT_EQ(manager.RegisterClass(&info), S_OK);
  EXPECT_EQ(manager.GetClassCount(), 1);
  info.classId = kReaderB;
  info.size = sizeof(StreamClassInfo) + 8;  // a later, longer record
  EXPECT_EQ(manager.RegisterClass(&info), S_OK);
  EXPECT_EQ(manager.GetClassCount(), 2);
}

TEST_F(StreamManagerTest, TheCopyOwnsItsTextsAndExtraEntries) {
  // A writable array, so that the text can be changed after the registration.
  char description[] = "first";
  const char data[10] = "123456789";
  StreamExtraEntry extra{{1, 1, 1, 1}, sizeof(data), data};
  StreamClassInfo info = Record(kReaderA, kCategoryReader, description);
  info.extensions = "aif;aiff";
  info.extraTable = &extra;
  info.extraCount = 0;  // counts as one entry
  ASSERT_EQ(manager.RegisterClass(&info), S_OK);
  EXPECT_EQ(info.extraCount, 1u);  // written back into the module's record
  // If the manager had kept the pointer and not the text, the copy's description would now read
  // "other".
  std::strcpy(description, "other");

  const StreamClassInfo* copy = manager.FindClassInfo(kReaderA.lo, kReaderA.hi);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, &info);
  EXPECT_STREQ(copy->description, "first");
  EXPECT_STREQ(copy->extensions, "aif;aiff");
  // Texts that the module left null stay null in the copy and don't become empty strings.
  EXPECT_EQ(copy->reservedText, nullptr);
  EXPECT_EQ(copy->filterText, nullptr);
  ASSERT_EQ(copy->extraCount, 1u);
  ASSERT_NE(copy->extraTable, &extra);
  EXPECT_EQ(copy->extraTable[0].values[3], 1u);
  ASSERT_EQ(copy->extraTable[0].dataLength, sizeof(data));
  // The entry's data is copied too, not just the table: the addresses differ while the ten bytes
  // are equal.
  EXPECT_NE(copy->extraTable[0].data, data);
  EXPECT_EQ(std::memcmp(copy->extraTable[0].data, data, sizeof(data)), 0);
  EXPECT_EQ(manager.GetClassInfo(0), copy);
}

// Registering a known id again swaps only the functions. Description, category and extensions stay
// those of the first record, even where it had none, while factory and unload come from the
// second. The first unload is called once, when it is replaced; the second isn't called here.
TEST_F(StreamManagerTest, ARegisteredIdIsUpdatedInPlace) {
  StreamClassInfo first = Record(kReaderA, kCategoryReader, "first", &FactoryFirst);
  first.unload = &UnloadFirst;
  StreamClassInfo second = Record(kReaderA, kCategoryWriter, "second", &FactorySecond);
  second.unload = &UnloadSecond;
  second.extensions = "wav";
  ASSERT_EQ(manager.RegisterClass(&first), S_OK);
  ASSERT_EQ(manager.RegisterClass(&second), S_OK);

  EXPECT_EQ(manager.GetClassCount(), 1);
  EXPECT_EQ(gUnloadsFirst, 1);
  EXPECT_EQ(gUnloadsSecond, 0);
  const StreamClassInfo* copy = manager.FindClassInfo(kReaderA.lo, kReaderA.hi);
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy->description, "first");
  EXPECT_EQ(copy->categoryId, kCategoryReader);
  EXPECT_EQ(copy->extensions, nullptr);
  EXPECT_EQ(copy->factory, &FactorySecond);
  EXPECT_EQ(copy->unload, &UnloadSecond);
  void* object = nullptr;
  EXPECT_EQ(manager.CreateObject(kReaderA.lo, kReaderA.hi, &object), S_OK);
  EXPECT_EQ(gMade, 2);
}

TEST_F(StreamManagerTest, CreateObjectTakesTheLastPresentFactory) {
  StreamClassInfo withFactory = Record(kReaderA, kCategoryReader, "a", &FactoryFirst);
  StreamClassInfo withoutFactory = Record(kReaderB, kCategoryReader, "b");
  ASSERT_EQ(manager.RegisterClass(&withFactory), S_OK);
  ASSERT_EQ(manager.RegisterClass(&withoutFactory), S_OK);

  // A marker that no factory would produce. It has to survive the failed calls, which shows that
  // they leave the caller's pointer alone.
  void* object = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(manager.CreateObject(kReaderB.lo, kReaderB.hi, &object), E_NOINTERFACE);
  EXPECT_EQ(manager.CreateObject(StreamId("NOSUCH  ").lo, StreamId("NOSUCH  ").hi, &object), E_NOINTERFACE);
  EXPECT_EQ(object, reinterpret_cast<void*>(0x1));
  EXPECT_EQ(manager.CreateObject(kReaderA.hi, kReaderA.lo, &object), E_NOINTERFACE);  // words swapped
  EXPECT_EQ(gMade, 0);
  EXPECT_EQ(manager.CreateObject(kReaderA.lo, kReaderA.hi, nullptr), E_POINTER);
  EXPECT_EQ(manager.CreateObject(kReaderA.lo, kReaderA.hi, &object), S_OK);
  EXPECT_EQ(gMade, 1);

  // An entry that isn't confirmed in this run (a cached one) is passed over.
  manager.GetEntries()[0]->present = 0;
  gMade = 0;
  EXPECT_EQ(manager.CreateObject(kReaderA.lo, kReaderA.hi, &object), E_NOINTERFACE);
  EXPECT_EQ(gMade, 0);
}

TEST_F(StreamManagerTest, PositionsNameAndUserValue) {
  StreamClassInfo info = Record(kReaderA, kCategoryReader);
  ASSERT_EQ(manager.RegisterClass(&info), S_OK);
  EXPECT_EQ(manager.GetClassInfo(-1), nullptr);
  EXPECT_EQ(manager.GetClassInfo(1), nullptr);
  EXPECT_EQ(manager.UnregisterClass(kReaderA.lo, kReaderA.hi), VLS_E_NOT_SUPPORTED);
  EXPECT_EQ(manager.GetClassCount(), 1);
  EXPECT_EQ(manager.GetVersion(), 212);
  manager.SetUserValue(0xCAFE);
  EXPECT_EQ(manager.GetUserValue(), 0xCAFEu);

  manager.SetName("Manager");
  char buffer[16];
  std::memset(buffer, 'x', sizeof(buffer));
  // With size 0 nothing is written, but the full length of 7 is still returned, so a caller can
  // ask for the length first.
  EXPECT_EQ(manager.GetName(buffer, 0), 7);
  EXPECT_EQ(buffer[0], 'x');
  EXPECT_EQ(manager.GetName(buffer, sizeof(buffer)), 7);
  EXPECT_STREQ(buffer, "Manager");
  // The buffer was filled with 'x' and the text ends at index 7, so a zero in the last byte shows
  // that the call writes there as well.
  EXPECT_EQ(buffer[15], '\0');
  // A name that fills the buffer is cut and still terminated.
  EXPECT_EQ(manager.GetName(buffer, 4), 3);
  // Four bytes hold three characters and the terminator, and the return value is the 3 that were
  // copied, not the full 7.
  EXPECT_STREQ(buffer, "Man");
}

// The count goes from the profile's own 1 to 2 with the manager and to 3 with GetProfile. The
// caller's Release and then ReleaseProfile bring it back to 1. After that the manager has no
// profile to give, just like one built without.
TEST(StreamManagerProfileTest, HoldsOneReferenceUntilReleased) {
  MemoryProfile profile;
  {
    StreamManager manager(nullptr, &profile, 0);
    EXPECT_EQ(profile.count, 2);
    IStreamProfile* out = nullptr;
    ASSERT_EQ(manager.GetProfile(&out), S_OK);
    EXPECT_EQ(out, &profile);
    EXPECT_EQ(profile.count, 3);
    out->Release();
    manager.ReleaseProfile();
    EXPECT_EQ(profile.count, 1);
    EXPECT_EQ(manager.GetProfile(&out), E_FAIL);
  }
  StreamManager without(nullptr, nullptr, 0);
  IStreamProfile* out = nullptr;
  EXPECT_EQ(without.GetProfile(&out), E_FAIL);
  EXPECT_EQ(out, nullptr);
}

// 5 is binary 101: bit 0 is set and bit 1 clear, so the cache is used. 3 has both bits set, and
// bit 1 wins.
TEST(StreamManagerFlagsTest, TheCacheNeedsBitZeroWithoutBitOne) {
  const struct {
    DWORD flags;
    bool cache;
  } cases[] = {{0, false}, {1, true}, {2, false}, {3, false}, {5, true}};
  for (const auto& c : cases) {
    EXPECT_EQ(StreamManager(nullptr, nullptr, c.flags).UsesModuleCache(), c.cache) << c.flags;
  }
}

// Classes that come from module files, with the test modules' handles.
class StreamManagerModuleTest : public StreamManagerTest {
 protected:
  static std::string Path(const char* name) { return vs::testing::TestBinary(name); }
  // Asking for the handle adds no load of its own, so this check doesn't disturb the counts that
  // the tests rely on.
  static bool Loaded(const std::string& path) { return GetModuleHandle(path.c_str()) != nullptr; }
};

// Three loads are made. Two classes share the module, so registering either again releases
// nothing, and after two FreeLibrary calls one load is left. In the manager with a single class,
// the second registration replaces the module's only holder and gives up that last load, which
// unloads the file.
TEST_F(StreamManagerModuleTest, AModuleIsReleasedOnlyWhenNoOtherEntryHoldsIt) {
  const std::string path = Path("VsStreamsTestModuleA.so");
  HMODULE module = LoadLibrary(path.c_str());
  ASSERT_NE(module, nullptr);
  ASSERT_EQ(LoadLibrary(path.c_str()), module);
  ASSERT_EQ(LoadLibrary(path.c_str()), module);  // three loads

  StreamClassInfo a = Record(kReaderA, kCategoryReader);
  StreamClassInfo b = Record(kReaderB, kCategoryReader);
  a.module = b.module = module;
  ASSERT_EQ(manager.RegisterClass(&a), S_OK);
  ASSERT_EQ(manager.RegisterClass(&b), S_OK);
  EXPECT_EQ(manager.GetEntries()[0]->modulePath, path);
  EXPECT_NE(manager.GetEntries()[0]->fileSize, 0u);

  // Both classes registered again: each time the other entry still holds the module.
  ASSERT_EQ(manager.RegisterClass(&a), S_OK);
  ASSERT_EQ(manager.RegisterClass(&b), S_OK);
  FreeLibrary(module);
  FreeLibrary(module);
  EXPECT_TRUE(Loaded(path));

  // With one class only, its entry is the module's last holder: released once.
  StreamManager single(nullptr, nullptr, 0);
  ASSERT_EQ(single.RegisterClass(&a), S_OK);
  ASSERT_EQ(single.RegisterClass(&a), S_OK);
  EXPECT_FALSE(Loaded(path));
}

// An id belongs to the file that first registered it. Three attempts are made: a module on a
// built-in class, module B on a class of module A, and a record without a module on a class of
// module A. Each must fail with E_ACCESSDENIED and leave the old factory in place, without calling
// the old unload.
TEST_F(StreamManagerModuleTest, AClassCantBeTakenOverByAnotherFile) {
  HMODULE moduleA = LoadLibrary(Path("VsStreamsTestModuleA.so").c_str());
  HMODULE moduleB = LoadLibrary(Path("VsStreamsTestModuleB.so").c_str());
  ASSERT_NE(moduleA, nullptr);
  ASSERT_NE(moduleB, nullptr);

  StreamClassInfo builtin = Record(kClassFunctions, kCategoryBase, "functions", &FactoryFirst);
  builtin.unload = &UnloadFirst;
  StreamClassInfo ofA = Record(kReaderA, kCategoryReader, "a", &FactoryFirst);
  ofA.module = moduleA;
  ofA.unload = &UnloadFirst;
  ASSERT_EQ(manager.RegisterClass(&builtin), S_OK);
  ASSERT_EQ(manager.RegisterClass(&ofA), S_OK);

  const struct {
    StreamId id;
    HMODULE module;
  } intruders[] = {{kClassFunctions, moduleA}, {kReaderA, moduleB}, {kReaderA, nullptr}};
  for (const auto& intruder : intruders) {
    StreamClassInfo record = Record(intruder.id, kCategoryBase, "intruder", &FactorySecond);
    record.module = intruder.module;
    record.unload = &UnloadSecond;
    EXPECT_EQ(manager.RegisterClass(&record), E_ACCESSDENIED) << intruder.id.Text();
    const StreamClassInfo* copy = manager.FindClassInfo(intruder.id.lo, intruder.id.hi);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->factory, &FactoryFirst);
  }
  EXPECT_EQ(manager.GetClassCount(), 2);
  EXPECT_EQ(gUnloadsFirst, 0);
  EXPECT_EQ(manager.GetEntries()[1]->module, moduleA);
  FreeLibrary(moduleA);
  FreeLibrary(moduleB);
}

TEST_F(StreamManagerModuleTest, ACachedEntryGoesLiveWhenItsModuleRegisters) {
  const std::string path = Path("VsStreamsTestModuleA.so");
  HMODULE module = LoadLibrary(path.c_str());
  ASSERT_NE(module, nullptr);
  StreamClassInfo record = Record(kReaderA, kCategoryReader, "cached");
  record.module = module;
  ASSERT_EQ(manager.RegisterClass(&record), S_OK);
  // What the module cache leaves: the path without a handle or functions, not yet present.
  ModuleEntry& entry = *manager.GetEntries()[0];
  entry.module = nullptr;
  entry.present = 0;
  entry.record->Info()->factory = nullptr;

  StreamClassInfo live = Record(kReaderA, kCategoryReader, "live", &FactorySecond);
  // The entry's handle is null, as it is for a built-in class, yet this registration is accepted:
  // the entry still carries the path of the very module that registers.
  live.module = module;
  ASSERT_EQ(manager.RegisterClass(&live), S_OK);
  EXPECT_EQ(entry.module, module);
  EXPECT_EQ(entry.present, 1u);
  // The cached texts are kept, and only the handle, the present mark and the functions are filled
  // in from the live record.
  EXPECT_STREQ(entry.record->Info()->description, "cached");
  EXPECT_EQ(entry.record->Info()->factory, &FactorySecond);
  FreeLibrary(module);
}

}  // namespace
