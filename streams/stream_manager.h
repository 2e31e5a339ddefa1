// The class registry of the stream manager: the registered classes in order of registration, each
// with its own copy of the class record, and the objects created through their factories.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/stream/stream_manager_interface.h"
#include "streams/module_entry.h"

class ModuleLoader;

class StreamManager final : public IStreamManager {
 public:
  // Entries are held by pointer so that an entry (and its call entries) never moves.
  using Entries = std::vector<std::unique_ptr<ModuleEntry>>;

  // Holds one reference to `profile` (may be null) until ReleaseProfile.
  StreamManager(HINSTANCE application, IStreamProfile* profile, DWORD flags);
  ~StreamManager();
  StreamManager(const StreamManager&) = delete;
  StreamManager& operator=(const StreamManager&) = delete;

  HRESULT RegisterClass(StreamClassInfo* info) override;
  HRESULT UnregisterClass(DWORD idLo, DWORD idHi) override;
  HRESULT CreateObject(DWORD idLo, DWORD idHi, void** out) override;
  LONG GetClassCount() override;
  const StreamClassInfo* FindClassInfo(DWORD idLo, DWORD idHi) override;
  const StreamClassInfo* GetClassInfo(LONG index) override;
  LONG GetVersion() override;
  void SetUserValue(DWORD value) override;
  DWORD GetUserValue() override;
  void SetName(const char* name) override;
  LONG GetName(char* buffer, LONG length) override;
  HRESULT GetProfile(IStreamProfile** out) override;
  void Destroy(DWORD flags) override;
  HRESULT Reserved(DWORD, DWORD, DWORD, DWORD, DWORD) override;

  // For the module loader and initialisation.
  // The loader holds Lock() while it changes the entries.
  Entries& GetEntries() { return entries_; }
  std::recursive_mutex& Lock() { return mutex_; }
  HINSTANCE Application() const { return application_; }
  DWORD Flags() const { return flags_; }
  // Bit 0 asks for the module cache, bit 1 forbids it.
  bool UsesModuleCache() const { return (flags_ & 3u) == 1u; }
  // The profile without a reference, or null.
  IStreamProfile* Profile() const { return profile_; }
  void ReleaseProfile();
  // The loader that CreateObject asks for a cached class's module; not owned.
  void SetModuleLoader(ModuleLoader* loader) { loader_ = loader; }

  // The short path, last-write time and size of a loaded module's file; false when the system can't
  // name or find it.
  static bool ModuleFileFacts(HMODULE module, std::string& path, uint64_t& lastWriteTime, DWORD& size);

 private:
  ModuleEntry* FindEntry(const StreamId& id);
  bool ModuleInUseByOthers(HMODULE module, const ModuleEntry* except) const;

  HINSTANCE application_;
  DWORD userValue_ = 0;
  IStreamProfile* profile_;
  Entries entries_;
  std::string name_;
  DWORD flags_;
  ModuleLoader* loader_ = nullptr;
  // Objects may be created from any thread, and creating a cached class loads its module.
  std::recursive_mutex mutex_;
};
