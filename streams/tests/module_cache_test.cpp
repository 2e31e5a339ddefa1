/*
 * Checks the module cache on two levels. The format tests turn class records into bytes and back,
 * whole and damaged, without loading a module. The other tests run a loader over a module folder:
 * one run scans, loads the module and writes the cache at shutdown, and a later run starts from
 * that file. An unchanged module should then be loaded only once a class of it is created or its
 * shared object getter is called. The rest cover what makes cached records unusable: a changed or
 * vanished module, a cut file, a foreign path or a lack of free call entries.
 */
#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <iterator>

#include "streams/module_cache_format.h"
#include "streams/module_call_entries.h"
#include "streams/tests/module_test_support.h"

namespace {

using module_test::LoaderFixture;

// Class ids are eight characters long, so shorter names are filled up with blanks.
constexpr StreamId kReader("TSREAD  ");
constexpr StreamId kParser("TSPARSE ");
// This is a value to match, not a bit to test: a run started with 3 writes no cache file either.
constexpr DWORD kUseCache = 1;

// A file that can't be opened gives an empty vector, so callers check the size before looking at
// the contents.
std::vector<BYTE> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::vector<BYTE>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Where the n-th (from 0) record's path begins.
size_t PathOffset(const std::vector<BYTE>& bytes, const std::string& path, int n) {
  // A path that isn't found gives bytes.size(), which callers can test for. The second search
  // starts one byte after the first hit, and an n above 1 would still give the second record.
  const auto found = std::search(bytes.begin(), bytes.end(), path.begin(), path.end());
  if (n == 0 || found == bytes.end()) return found - bytes.begin();
  return std::search(found + 1, bytes.end(), path.begin(), path.end()) - bytes.begin();
}

TEST(ModuleCacheFormatTest, BlocksRoundTripFieldByField) {
  const char data[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  StreamExtraEntry extra{{1, 1, 1, 1}, sizeof(data), data};
  StreamClassInfo record = streams_test::Record(kReader, kCategoryReader, "Test Reader");
  record.extensions = "tst";
  record.options = 7;
  // The getter is there just to be non-null: the cache stores a mark for it, not its address.
  record.getSharedObject2 = [](void**) -> HRESULT { return S_OK; };
  const size_t plain = EncodeCacheBlock(record).size();
  // sizeof on a literal counts the terminator, so the two texts add 12 + 4 = 16 bytes to the fixed
  // record.
  EXPECT_EQ(plain, sizeof(StreamClassInfo) + sizeof("Test Reader") + sizeof("tst"));
  record.extraTable = &extra;
  record.extraCount = 1;
  EXPECT_EQ(EncodeCacheBlock(record).size(), plain + 34) << "an extra entry of 10 bytes of data adds 24 + 10";

  // A cache file is the magic followed by records, and AppendCacheRecord adds just the record, so
  // the magic has to be put in first.
  std::vector<BYTE> file(std::begin(kModuleCacheMagic), std::end(kModuleCacheMagic));
  AppendCacheRecord(file, "/m/a.so", 0x0123456789ABCDEFull, 4242, record);
  std::vector<CachedClass> classes;
  ASSERT_TRUE(DecodeCacheFile(file, classes));
  ASSERT_EQ(classes.size(), 1u);
  const CachedClass& cached = classes[0];
  EXPECT_EQ(cached.modulePath, "/m/a.so");
  EXPECT_EQ(cached.lastWriteTime, 0x0123456789ABCDEFull);
  EXPECT_EQ(cached.fileSize, 4242u);
  EXPECT_FALSE(cached.hasGetter1);
  EXPECT_TRUE(cached.hasGetter2);
  const StreamClassInfo* info = cached.record->Info();
  EXPECT_EQ(info->classId, kReader);
  EXPECT_EQ(info->categoryId, kCategoryReader);
  EXPECT_STREQ(info->description, "Test Reader");
  // A text that was null comes back as null, not as an empty string.
  EXPECT_EQ(info->reservedText, nullptr);
  EXPECT_STREQ(info->extensions, "tst");
  EXPECT_EQ(info->filterText, nullptr);
  EXPECT_EQ(info->options, 7u);
  EXPECT_EQ(info->factory, nullptr);
  EXPECT_EQ(info->getSharedObject2, nullptr) << "a getter is only marked, never taken from the file";
  ASSERT_EQ(info->extraCount, 1u);
  EXPECT_EQ(info->extraTable[0].dataLength, 10u);
  EXPECT_EQ(std::memcmp(info->extraTable[0].data, data, 10), 0);
}

TEST(ModuleCacheFormatTest, DamagedRecordsEndTheFileAndKeepTheOnesBefore) {
  StreamClassInfo record = streams_test::Record(kReader, kCategoryReader, "Test Reader");
  std::vector<BYTE> good(std::begin(kModuleCacheMagic), std::end(kModuleCacheMagic));
  AppendCacheRecord(good, "/m/a.so", 1, 2, record);
  const size_t second = good.size();
  AppendCacheRecord(good, "/m/b.so", 1, 2, record);
  // Ahead of the block length lie 4 bytes, the path with its terminator (8), the time (8) and the
  // file size (4), so the length sits 24 bytes into the second record and the block starts at 28.
  const size_t lengthAt = second + 4 + sizeof("/m/b.so") + 8 + 4;
  const size_t blockAt = lengthAt + 4;
  // In a cached block the place of the description pointer holds the length of the text instead.
  const size_t descriptionLengthAt = blockAt + offsetof(StreamClassInfo, description);

  const struct {
    const char* name;
    // The functions get the offsets of the second record's block length and description length,
    // and leave the first record intact. The cut inside the path, for example, ends the file 24 -
    // 15 = 9 bytes into the second record, after 5 of the 8 path bytes.
    void (*damage)(std::vector<BYTE>&, size_t lengthAt, size_t descriptionAt);
  } cases[] = {
      {"cut inside the path", [](std::vector<BYTE>& b, size_t at, size_t) { b.resize(at - 8 - 4 - 3); }},
      {"cut inside the block", [](std::vector<BYTE>& b, size_t, size_t) { b.pop_back(); }},
      {"block shorter than a record", [](std::vector<BYTE>& b, size_t at, size_t) { b[at] = 100; b[at + 1] = 0; }},
      {"block longer than its fields", [](std::vector<BYTE>& b, size_t at, size_t) { ++b[at]; b.push_back(0); }},
      {"text longer than the block", [](std::vector<BYTE>& b, size_t, size_t d) { b[d] = 200; }},
      {"record size above the block", [](std::vector<BYTE>& b, size_t at, size_t) { b[at + 4] = 0xF0; }},
      {"pointer field not zero", [](std::vector<BYTE>& b, size_t at, size_t) {
         // An address saved by one process means nothing in another, so a nonzero pointer field
         // makes the record invalid.
         b[at + 4 + offsetof(StreamClassInfo, factory)] = 1; }},
  };
  for (const auto& c : cases) {
    std::vector<BYTE> bytes = good;
    c.damage(bytes, lengthAt, descriptionLengthAt);
    std::vector<CachedClass> classes;
    // Damage in a record still counts as a successful decode that ends early. A wrong magic,
    // below, makes the whole call fail.
    ASSERT_TRUE(DecodeCacheFile(bytes, classes)) << c.name;
    ASSERT_EQ(classes.size(), 1u) << c.name;
    EXPECT_EQ(classes[0].modulePath, "/m/a.so") << c.name;
  }

  std::vector<BYTE> wrongMagic = good;
  wrongMagic[7] = '1';
  std::vector<CachedClass> classes;
  EXPECT_FALSE(DecodeCacheFile(wrongMagic, classes));
  EXPECT_TRUE(classes.empty());
}

// Adds the cache to the loader fixture. Tests call WriteCache for the first run, then change the
// module or the cache file, and call Start again to see what the second run makes of it.
class ModuleCacheTest : public LoaderFixture {
 protected:
  // The name is appended directly, so root_ has to end with a slash.
  std::string CacheFile() const { return root_ + "vlstrmmodule.che"; }

  // One run with the cache: the module is loaded by the scan and the cache written at shutdown.
  std::string WriteCache() {
    const std::string path = AddModule("VsTestModuleTwoClasses");
    Start(kUseCache);
    loader_->ScanModules();
    Stop();
    return path;
  }
};

TEST_F(ModuleCacheTest, AnUnchangedModuleIsLoadedOnlyWhenOneOfItsClassesIsWanted) {
  const std::string path = WriteCache();
  // The module must be unloaded by now, or the IsLoaded checks of the second run would prove
  // nothing.
  ASSERT_FALSE(IsLoaded(path));
  const std::vector<BYTE> bytes = ReadBytes(CacheFile());
  ASSERT_GE(bytes.size(), 8u);
  EXPECT_EQ(std::memcmp(bytes.data(), "VLDP2000", 8), 0);

  Start(kUseCache);
  EXPECT_EQ(ClassIds(), (std::vector<std::string>{"TSREAD  ", "TSPARSE ", "V FUNC  "})) << "cached entries come first";
  loader_->ScanModules();
  EXPECT_FALSE(IsLoaded(path)) << "an unchanged module costs no load";
  EXPECT_EQ(manager_->GetClassCount(), 3);
  const StreamClassInfo* reader = manager_->FindClassInfo(kReader.lo, kReader.hi);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->factory, nullptr);
  EXPECT_STREQ(reader->description, "Test Reader");
  EXPECT_STREQ(reader->filterText, "Test Files (*.tst)");
  // The record has no factory yet but does have a getter: a call entry that loads the module when
  // called. The second getter stays null because the module gave none.
  EXPECT_NE(reader->getSharedObject, nullptr);
  EXPECT_EQ(reader->getSharedObject2, nullptr);

  void* object = nullptr;
  ASSERT_EQ(manager_->CreateObject(kParser.lo, kParser.hi, &object), S_OK);
  // The object's code lives in the module, so it has to be released before Stop unloads it.
  static_cast<IStreamObject*>(object)->Release();
  EXPECT_TRUE(IsLoaded(path));
  // The pointer obtained before the load is still valid, because the module's registration fills
  // the same record. Creating the parser therefore gave the reader its factory too.
  EXPECT_NE(reader->factory, nullptr) << "the module registered again into the cached entries";
  EXPECT_EQ(manager_->GetClassCount(), 3);
  Stop();
  EXPECT_FALSE(IsLoaded(path));
}

TEST_F(ModuleCacheTest, ACallEntryLoadsTheModuleAndAnswersWithItsGetter) {
  const std::string path = WriteCache();
  Start(kUseCache);
  loader_->ScanModules();
  const StreamClassInfo* reader = manager_->FindClassInfo(kReader.lo, kReader.hi);
  // Copied before the call, since resolving it overwrites the field in the record.
  const StreamSharedObjectGetter callEntry = reader->getSharedObject;
  void* shared = nullptr;
  ASSERT_EQ(callEntry(&shared), S_OK);
  EXPECT_NE(shared, nullptr);
  EXPECT_TRUE(IsLoaded(path));
  EXPECT_NE(Debug().find("getter TSREAD\n"), std::string::npos);
  EXPECT_NE(reader->getSharedObject, callEntry) << "the record now holds the real getter";
  void* again = nullptr;
  EXPECT_EQ(callEntry(&again), S_OK) << "a kept call entry still answers";
  EXPECT_EQ(again, shared);
  Stop();
  // The variable holds its own address, a value no getter would hand out, so the last check can
  // tell that the failed call left the output alone.
  void* late = &late;
  EXPECT_EQ(callEntry(&late), E_FAIL) << "a call entry outliving its entry fails instead of calling anything";
  EXPECT_EQ(late, &late);
}

TEST_F(ModuleCacheTest, ACallEntryWhoseModuleCantLoadFails) {
  const std::string path = WriteCache();
  Start(kUseCache);
  loader_->ScanModules();
  // The module goes away after the scan; what it leaves behind can't be loaded.
  std::filesystem::remove(path);
  // The scan has already accepted the cached records, so the failure shows up at first use and not
  // at the scan. Both ways to the module, the getter and CreateObject, have to report it.
  std::ofstream(path) << "not a module";
  void* shared = &shared;
  EXPECT_EQ(manager_->FindClassInfo(kReader.lo, kReader.hi)->getSharedObject(&shared), E_FAIL);
  EXPECT_EQ(shared, &shared);
  void* object = nullptr;
  EXPECT_EQ(manager_->CreateObject(kReader.lo, kReader.hi, &object), E_FAIL);
}

TEST_F(ModuleCacheTest, AChangedModuleIsLoadedAtTheScanAndItsEntriesReplaced) {
  const struct {
    const char* change;
    void (*apply)(const std::string& path);
  } cases[] = {
      {"size", [](const std::string& path) { std::ofstream(path, std::ios::app | std::ios::binary) << '\0'; }},
      {"time", [](const std::string& path) {
         // Only the time differs here, and it moves backwards, so an older file counts as changed
         // just like a newer one.
         std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) - std::chrono::hours(1)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.change);
    // Removes the cache of the previous case, so that the first run starts without records and
    // loads the module afresh.
    std::filesystem::remove(CacheFile());
    const std::string path = WriteCache();
    c.apply(path);
    Start(kUseCache);
    EXPECT_EQ(ClassIds(), std::vector<std::string>{"V FUNC  "}) << "records of a changed module are refused";
    loader_->ScanModules();
    EXPECT_TRUE(IsLoaded(path));
    // The module's classes now come after the built-in one, because they were registered by the
    // scan and not taken from the cache at the start.
    EXPECT_EQ(ClassIds(), (std::vector<std::string>{"V FUNC  ", "TSREAD  ", "TSPARSE "}));
    EXPECT_NE(manager_->FindClassInfo(kReader.lo, kReader.hi)->factory, nullptr);
    Stop();
  }
}

TEST_F(ModuleCacheTest, AVanishedModuleLosesItsEntries) {
  const std::string path = WriteCache();
  Start(kUseCache);
  // With the module still in place the cache gives its two classes besides the built-in one, so
  // their loss below comes from the removal alone.
  EXPECT_EQ(manager_->GetClassCount(), 3);
  Stop();
  std::filesystem::remove(path);
  Start(kUseCache);
  loader_->ScanModules();
  EXPECT_EQ(ClassIds(), std::vector<std::string>{"V FUNC  "});
}

TEST_F(ModuleCacheTest, ATruncatedCacheKeepsTheRecordsBeforeTheCut) {
  const std::string path = WriteCache();
  std::vector<BYTE> bytes = ReadBytes(CacheFile());
  // Cuts three bytes into the second record's path, which leaves the reader's record whole and
  // loses the parser's.
  bytes.resize(PathOffset(bytes, path, 1) + 3);
  WriteBytes(CacheFile(), bytes);
  Start(kUseCache);
  EXPECT_EQ(ClassIds(), (std::vector<std::string>{"TSREAD  ", "V FUNC  "}));
  loader_->ScanModules();
  // One remaining record is enough for the scan to take the module as known, so it isn't loaded
  // although its second class is missing from the list.
  EXPECT_FALSE(IsLoaded(path));
  Stop();
}

TEST_F(ModuleCacheTest, CachedPathsOutsideTheModuleFolderAreRefused) {
  const std::string path = WriteCache();
  // The same module, same size and time, in a folder next to ours, named by an edited cache.
  const std::string elsewhere = root_.substr(0, root_.size() - 2) + "z/";
  std::filesystem::create_directories(elsewhere);
  const std::string other = elsewhere + module_test::ModuleFile("VsTestModuleTwoClasses");
  std::filesystem::copy_file(path, other);
  // With size and time equal to the cached ones, the folder is what remains as a reason to refuse
  // the records.
  std::filesystem::last_write_time(other, std::filesystem::last_write_time(path));
  std::vector<BYTE> bytes = ReadBytes(CacheFile());
  // The module has two records, and a path already overwritten no longer matches, so the search
  // moves on to the second one.
  for (int n = 0; n < 2; ++n) {
    const size_t at = PathOffset(bytes, path, 0);  // the first one left
    ASSERT_LT(at, bytes.size());
    std::copy(other.begin(), other.end(), bytes.begin() + static_cast<long>(at));
  }
  WriteBytes(CacheFile(), bytes);
  Start(kUseCache);
  EXPECT_EQ(ClassIds(), std::vector<std::string>{"V FUNC  "});
  std::filesystem::remove(path);
  loader_->ScanModules();
  EXPECT_FALSE(IsLoaded(other));
}

TEST_F(ModuleCacheTest, WithTheCallEntriesUsedUpTheCacheIsNotUsed) {
  const std::string path = WriteCache();
  struct NoTarget final : CallEntryTarget {
    // The entries are bound just to occupy their slots and are not called, so there is nothing to
    // resolve.
    StreamSharedObjectGetter ResolveGetter(ModuleEntry&, int, StreamSharedObjectGetter) override { return nullptr; }
  } target;
  // Declared before taken, so the entries are gone before the module entry they were bound to.
  ModuleEntry holder;
  std::vector<std::unique_ptr<PooledCallEntry>> taken;
  while (auto entry = PooledCallEntry::Bind(target, holder, 1)) {
    taken.push_back(std::move(entry));
  }
  // Reaching the full count also shows that the finished first run gave its call entries back.
  EXPECT_EQ(taken.size(), CallEntryPool::kSlots);
  Start(kUseCache);
  EXPECT_EQ(ClassIds(), std::vector<std::string>{"V FUNC  "});
  loader_->ScanModules();
  // Without free call entries the cached records are left out at the start, and the scan loads the
  // module as if there were no cache.
  EXPECT_TRUE(IsLoaded(path));
  EXPECT_NE(manager_->FindClassInfo(kReader.lo, kReader.hi)->factory, nullptr);
}

TEST_F(ModuleCacheTest, NoCacheIsReadOrWrittenUnlessAskedFor) {
  AddModule("VsTestModuleTwoClasses");
  // Neither a missing flag nor the values 2 and 3 turn the cache on, and a full run with a scan
  // leaves no file behind.
  for (DWORD flags : {0u, 2u, 3u}) {
    Start(flags);
    loader_->ScanModules();
    Stop();
    EXPECT_FALSE(std::filesystem::exists(CacheFile())) << flags;
  }
}

}  // namespace
