// Helpers of the module loader's tests: a folder of test modules, a manager with a loader and a
// functions object of its own, and a notifier and debug output that the tests read.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/stream/stream_functions_interface.h"
#include "kernel/debug.h"
#include "kernel/modules.h"
#include "platform/testing/test_support.h"
#include "streams/module_loader_impl.h"
#include "streams/module_notifier.h"
#include "streams/stream_manager.h"
#include "streams/tests/stream_test_support.h"

namespace module_test {

// The functions object the skeleton asks for: version 101, the editor's host kind, no language.
class FakeFunctions final : public IStreamFunctions {
 public:
  // The one object is a static that outlives its users, so references aren't counted: AddRef and
  // Release return a fixed 1 and Destroy does nothing.
  LONG AddRef() override { return 1; }
  LONG Release() override { return 1; }
  HRESULT QueryInterface(DWORD, DWORD, void**) override { return E_NOINTERFACE; }
  uint64_t GetClassId() override { return kClassFunctions.Value(); }
  void Destroy(DWORD) override {}
  LONG GetVersion() override { return 101; }
  HRESULT OpenReader(const char*, DWORD, DWORD, void**) override { return E_FAIL; }
  HRESULT OpenWriter(const char*, DWORD, DWORD, void**) override { return E_FAIL; }
  HRESULT Reserved1(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) override { return E_FAIL; }
  GenreManager* GetGenreManager() override { return nullptr; }
  HRESULT CreateRegProfile(const char*, IStreamProfile**) override { return E_FAIL; }
  HRESULT GetErrorText(DWORD, DWORD, DWORD) override { return S_OK; }
  WORD GetLanguageId() override { return 0x411; }
  HRESULT GetLanguageModuleName(char*, DWORD) override { return E_FAIL; }
  HRESULT SetHostInfo(const HostInfo*) override { return E_FAIL; }
  // Writes through info without a check, so the caller has to pass a valid record.
  HRESULT GetHostInfo(HostInfo* info) override {
    info->hostKind = 400;
    info->flags = 0x111;
    return S_OK;
  }
  HRESULT Reserved17() override { return E_NOTIMPL; }
  HRESULT Reserved18() override { return E_NOTIMPL; }
  HRESULT Reserved19() override { return E_NOTIMPL; }
  HRESULT Reserved20() override { return E_NOTIMPL; }
  HRESULT Reserved21() override { return E_NOTIMPL; }
  HRESULT Reserved22() override { return E_NOTIMPL; }
  HRESULT Reserved23() override { return E_NOTIMPL; }
  HRESULT Reserved24() override { return E_NOTIMPL; }
  HRESULT Reserved25() override { return E_NOTIMPL; }
};

// Hands out the same static object on each call. For a class id other than kClassFunctions it
// fails and leaves *out as it was. Tests also compare this function's address to see that the
// built-in class still has its own factory.
inline HRESULT CreateFakeFunctions(DWORD idLo, DWORD idHi, void** out) {
  static FakeFunctions functions;
  if (StreamId(idLo, idHi) != kClassFunctions) return E_FAIL;
  *out = static_cast<IStreamFunctions*>(&functions);
  return S_OK;
}

// Keeps each message as "caption|text". The lock covers reports from several threads; tests read
// the list directly, so they do that once the scan has returned.
class RecordingNotifier final : public ModuleNotifier {
 public:
  void ShowError(const char* caption, const char* text) override {
    std::lock_guard lock(mutex);
    shown.push_back(std::string(caption) + "|" + text);
  }
  std::mutex mutex;
  std::vector<std::string> shown;
};

inline std::string ModuleFile(const std::string& target) { return target + vs::kernel::ModuleSuffix(); }

// A manager as initialisation leaves it before the scan: the cache read when in use, then the
// built-in functions object registered.
class LoaderFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(vs::testing::TestPath("streams"));
    // canonical fails on a missing path, so the folder is created first. The trailing slash
    // matters because paths are built by plain concatenation.
    root_ = std::filesystem::canonical(vs::testing::TestPath("streams")).string() + "/";
    // By default modules go into the loader's own folder, the one it scans when the profile names
    // no other.
    folder_ = root_;
    previousNotifier_ = SetModuleNotifier(&notifier_);
    previousHook_ = vs::kernel::SetDebugOutputHook([this](std::string_view text) {
      std::lock_guard lock(debugMutex_);
      debug_ += text;
    });
  }

  // Stop comes first, so that messages from unloading still reach the hook and the notifier. Both
  // point into this fixture and have to be taken out before it is destroyed.
  void TearDown() override {
    Stop();
    vs::kernel::SetDebugOutputHook(previousHook_);
    SetModuleNotifier(previousNotifier_);
  }

  // Copies a test module into the module folder (under another name when given); its path there.
  std::string AddModule(const std::string& target, const std::string& name = std::string()) {
    // Tests may have deleted the folder or pointed folder_ at a new one.
    std::filesystem::create_directories(folder_);
    const std::string path = folder_ + (name.empty() ? ModuleFile(target) : name);
    std::filesystem::copy_file(vs::testing::TestBinary(ModuleFile(target)), path,
                               std::filesystem::copy_options::overwrite_existing);
    return path;
  }

  // The loader refers to the manager, so the manager is built first and must live longer. Call
  // Stop before a second Start: the assignment to manager_ would otherwise destroy the old manager
  // while the old loader still refers to it.
  void Start(DWORD flags = 0) {
    manager_ = std::make_unique<StreamManager>(nullptr, &profile_, flags);
    loader_ = std::make_unique<StreamModuleLoader>(*manager_, root_);
    manager_->SetModuleLoader(loader_.get());
    loader_->LoadCache();
    StreamClassInfo functions = streams_test::Record(kClassFunctions, kCategoryBase, "Functions", &CreateFakeFunctions);
    // A failed ASSERT leaves only Start; the calling test goes on.
    ASSERT_EQ(manager_->RegisterClass(&functions), S_OK);
  }

  // Modules are shut down while the manager still exists, then the manager lets go of the loader
  // before the loader is deleted. The null checks allow a second call, which happens when a test
  // stops by itself before TearDown.
  void Stop() {
    if (loader_) loader_->ShutdownModules();
    if (manager_) manager_->SetModuleLoader(nullptr);
    loader_.reset();
    manager_.reset();
  }

  // Needs a running manager. A slot without a record is listed as "(empty)", so a gap shows up in
  // the comparison instead of being passed over.
  std::vector<std::string> ClassIds() {
    std::vector<std::string> ids;
    for (LONG i = 0; i < manager_->GetClassCount(); ++i) {
      const StreamClassInfo* info = manager_->GetClassInfo(i);
      ids.push_back(info ? info->classId.Text() : "(empty)");
    }
    return ids;
  }

  // Returns a copy made under the lock, since the hook may append from another thread.
  std::string Debug() {
    std::lock_guard lock(debugMutex_);
    return debug_;
  }

  // Asks for a library that is already loaded under this path and doesn't load it.
  static bool IsLoaded(const std::string& path) { return GetModuleHandleA(path.c_str()) != nullptr; }

  std::string root_;    // VsStreams' folder as the loader sees it
  std::string folder_;  // where AddModule puts modules
  streams_test::MemoryProfile profile_;
  // Declared before loader_, so that it is destroyed after the loader that refers to it.
  std::unique_ptr<StreamManager> manager_;
  std::unique_ptr<StreamModuleLoader> loader_;
  RecordingNotifier notifier_;

 private:
  ModuleNotifier* previousNotifier_ = nullptr;
  vs::kernel::DebugOutputHook previousHook_;
  std::mutex debugMutex_;
  std::string debug_;
};

}  // namespace module_test
