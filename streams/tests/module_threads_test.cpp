// Lazy loading from several threads at once: each first use of a cached class may load its module.
#include <thread>
#include <vector>

#include "streams/tests/module_test_support.h"

namespace {

constexpr StreamId kReader("TSREAD  ");
constexpr StreamId kParser("TSPARSE ");

class ModuleThreadsTest : public module_test::LoaderFixture {};

TEST_F(ModuleThreadsTest, CachedClassesLoadTheirModuleOnceFromAnyThread) {
  const std::string path = AddModule("VsTestModuleTwoClasses");
  // The first round leaves a cache behind. The second reads it, so the classes are known while
  // their library isn't loaded, which is the state the threads need.
  Start(1);
  loader_->ScanModules();
  Stop();
  Start(1);
  loader_->ScanModules();
  ASSERT_FALSE(IsLoaded(path));
  // Fetched while the library is still out, so a call through it has to bring the library in.
  const StreamSharedObjectGetter callEntry = manager_->FindClassInfo(kReader.lo, kReader.hi)->getSharedObject;

  std::vector<HRESULT> results(8, E_FAIL);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < results.size(); ++i) {
    // Each thread takes its own copy of i and writes only its own element, so results needs no
    // lock.
    threads.emplace_back([&, i] {
      // Threads 1, 3, 5 and 7 ask for the shared object, 0 and 4 create a reader, 2 and 6 a
      // parser.
      if (i % 2) {
        void* shared = nullptr;
        results[i] = callEntry(&shared);
      } else {
        const StreamId& id = i % 4 ? kParser : kReader;
        void* object = nullptr;
        results[i] = manager_->CreateObject(id.lo, id.hi, &object);
        if (SUCCEEDED(results[i])) static_cast<IStreamObject*>(object)->Release();
      }
    });
  }
  for (auto& thread : threads) thread.join();
  for (HRESULT result : results) EXPECT_EQ(result, S_OK);
  // The functions object and the module's two classes: concurrent first uses added nothing.
  EXPECT_EQ(manager_->GetClassCount(), 3);
  EXPECT_TRUE(IsLoaded(path));
}

}  // namespace
