/*
 * Keeps the list of registered stream classes and creates objects through their factories.
 * RegisterClass adds an entry or refreshes an existing one, the lookups return pointers into the
 * entries' record copies, and CreateObject finds a factory and calls it. A cached class has a file
 * path but no loaded module; creating it loads the module, which registers again on the way. That
 * nested registration happens while CreateObject holds the lock, so the mutex has to be recursive.
 */
#include "streams/stream_manager.h"

#include <cstring>

#include "common/results.h"
#include "common/stream/stream_profile.h"
#include "kernel/files.h"
#include "kernel/modules.h"
#include "kernel/paths.h"
#include "streams/module_loader.h"

StreamManager::StreamManager(HINSTANCE application, IStreamProfile* profile, DWORD flags)
    : application_(application), profile_(profile), flags_(flags) {
  if (profile_) {
    profile_->AddRef();
  }
}

StreamManager::~StreamManager() { ReleaseProfile(); }

// Clearing the pointer lets the destructor run after an explicit release without releasing twice;
// GetProfile fails from then on.
void StreamManager::ReleaseProfile() {
  if (profile_) {
    profile_->Release();
    profile_ = nullptr;
  }
}

bool StreamManager::ModuleFileFacts(HMODULE module, std::string& path, uint64_t& lastWriteTime, DWORD& size) {
  char name[MAX_PATH * 4];
  const DWORD length = GetModuleFileName(module, name, sizeof(name));
  // A length that reaches the buffer size means the name was cut off, so it counts as a failure.
  // The out parameters are written only after all three system calls have succeeded.
  if (length == 0 || length >= sizeof(name)) {
    return false;
  }
  char shortName[MAX_PATH * 4];
  const DWORD shortLength = GetShortPathName(name, shortName, sizeof(shortName));
  if (shortLength == 0 || shortLength >= sizeof(shortName)) {
    return false;
  }
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesEx(shortName, GetFileExInfoStandard, &data)) {
    return false;
  }
  path.assign(shortName, shortLength);
  // Joins the two 32-bit halves: high 1 and low 2 give 0x100000002. The size below keeps only the
  // low 32 bits.
  lastWriteTime = static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32 | data.ftLastWriteTime.dwLowDateTime;
  size = data.nFileSizeLow;
  return true;
}

ModuleEntry* StreamManager::FindEntry(const StreamId& id) {
  for (auto& entry : entries_) {
    // Entries without a record are passed over, so the callers may use the result's record
    // unchecked. They must hold the lock.
    if (entry->record && entry->record->Info()->classId == id) {
      return entry.get();
    }
  }
  return nullptr;
}

bool StreamManager::ModuleInUseByOthers(HMODULE module, const ModuleEntry* except) const {
  for (const auto& entry : entries_) {
    if (entry.get() != except && entry->module == module) {
      return true;
    }
  }
  return false;
}

HRESULT StreamManager::RegisterClass(StreamClassInfo* info) {
  // The size must cover the whole known structure and stay within what ClassRecordCopy accepts.
  if (!info || info->size < sizeof(StreamClassInfo) || info->size > ClassRecordCopy::kMaxRecordSize) {
    return E_FAIL;
  }
  std::lock_guard lock(mutex_);
  // A table with a count of zero is taken to hold one element; the correction is written into the
  // caller's record.
  if (info->extraTable && info->extraCount == 0) {
    info->extraCount = 1;
  }
  std::string path;
  uint64_t lastWriteTime = 0;
  DWORD size = 0;
  const bool named = info->module && ModuleFileFacts(info->module, path, lastWriteTime, size);

  if (ModuleEntry* entry = FindEntry(info->classId)) {
    // A class belongs to the file that first registered it: a module may refresh its own classes
    // (a cached entry going live, a module loaded again) but never take over a built-in class or
    // another module's.
    if ((info->module && !named) || entry->modulePath != path) {
      // A built-in class has an empty path on both sides and so may refresh itself, but a module's
      // path differs from it and is refused.
      return E_ACCESSDENIED;
    }
    StreamClassInfo* copy = entry->record->Info();
    // The old unload callback must run before the library is freed, since its code may lie in that
    // module.
    if (copy->unload) {
      copy->unload();
    }
    // One module can register several classes, so its handle is freed only when no other entry
    // still uses it.
    if (entry->module && !ModuleInUseByOthers(entry->module, entry)) {
      FreeLibrary(entry->module);
    }
    entry->module = info->module;
    if (info->module) {
      entry->lastWriteTime = lastWriteTime;
      entry->fileSize = size;
    }
    // Only the handle and the function pointers change. The record stays where it is, so pointers
    // given out by FindClassInfo and GetClassInfo remain good.
    copy->module = info->module;
    copy->factory = info->factory;
    copy->unload = info->unload;
    copy->getSharedObject = info->getSharedObject;
    copy->getSharedObject2 = info->getSharedObject2;
    entry->present = 1;
    return S_OK;
  }

  auto entry = std::make_unique<ModuleEntry>();
  entry->manager = this;
  if (!info->module || named) {
    entry->record = ClassRecordCopy::Copy(*info);
    if (!entry->record) {
      return E_FAIL;  // extra entries out of range, or no memory
    }
    entry->module = info->module;
    entry->modulePath = path;
    entry->lastWriteTime = lastWriteTime;
    entry->fileSize = size;
    entry->present = 1;
  }
  // A module whose file can't be named leaves an empty entry, removed after the module scan.
  entries_.push_back(std::move(entry));
  return S_OK;
}

HRESULT StreamManager::UnregisterClass(DWORD, DWORD) { return VLS_E_NOT_SUPPORTED; }

HRESULT StreamManager::CreateObject(DWORD idLo, DWORD idHi, void** out) {
  if (!out) {
    return E_POINTER;
  }
  const StreamId id(idLo, idHi);
  StreamFactory factory = nullptr;
  {
    std::lock_guard lock(mutex_);
    // Scans from the newest entry back. Entries are held by pointer, so `entry` stays valid if
    // loading a module makes the list grow.
    for (size_t i = entries_.size(); i-- > 0;) {
      ModuleEntry* entry = entries_[i].get();
      if (!entry->record || entry->record->Info()->classId != id || !entry->present) {
        continue;
      }
      if (!entry->module && !entry->modulePath.empty()) {
        // Loading makes the module register again, which updates this very entry.
        const HRESULT loaded = loader_ ? loader_->LoadStreamModule(entry->modulePath) : E_FAIL;
        // A failed load ends the call; older entries aren't tried.
        if (FAILED(loaded)) {
          return loaded;
        }
      }
      // Read again after the load, because only the module's new registration fills in the factory
      // of a cached class. Without one the scan goes on and may end in E_NOINTERFACE.
      if (entry->record && entry->record->Info()->factory) {
        factory = entry->record->Info()->factory;
        break;
      }
    }
  }
  // Called outside the lock: a factory may create objects of its own, on any thread.
  return factory ? factory(idLo, idHi, out) : E_NOINTERFACE;
}

LONG StreamManager::GetClassCount() {
  std::lock_guard lock(mutex_);
  // Empty entries are counted as well, so GetClassInfo can return null for an index below this
  // count.
  return static_cast<LONG>(entries_.size());
}

const StreamClassInfo* StreamManager::FindClassInfo(DWORD idLo, DWORD idHi) {
  std::lock_guard lock(mutex_);
  const ModuleEntry* entry = FindEntry(StreamId(idLo, idHi));
  return entry ? entry->record->Info() : nullptr;
}

const StreamClassInfo* StreamManager::GetClassInfo(LONG index) {
  std::lock_guard lock(mutex_);
  if (index < 0 || static_cast<size_t>(index) >= entries_.size() || !entries_[index]->record) {
    return nullptr;
  }
  return entries_[index]->record->Info();
}

LONG StreamManager::GetVersion() { return VLS_MANAGER_VERSION; }

void StreamManager::SetUserValue(DWORD value) { userValue_ = value; }

DWORD StreamManager::GetUserValue() { return userValue_; }

void StreamManager::SetName(const char* name) { name_ = name ? name : ""; }

LONG StreamManager::GetName(char* buffer, LONG length) {
  // A length of zero asks for the size, without the terminator; the buffer needs one byte more.
  if (length == 0) {
    return static_cast<LONG>(name_.size());
  }
  if (!buffer || length < 0) {
    return 0;
  }
  // One byte is kept for the terminator and the rest is zeroed: a six-character name with length 4
  // copies 3 characters and returns 3, with length 10 it copies 6 and adds 4 zeros.
  const size_t copied = std::min(name_.size(), static_cast<size_t>(length) - 1);
  std::memcpy(buffer, name_.data(), copied);
  std::memset(buffer + copied, 0, static_cast<size_t>(length) - copied);
  return static_cast<LONG>(copied);
}

HRESULT StreamManager::GetProfile(IStreamProfile** out) {
  if (!out) {
    return E_POINTER;
  }
  if (!profile_) {
    return E_FAIL;
  }
  // The caller gets a reference of its own and must release it.
  profile_->AddRef();
  *out = profile_;
  return S_OK;
}

void StreamManager::Destroy(DWORD flags) {
  // Entries go with their records and call entries; module handles are the shutdown's to release.
  entries_.clear();
  // Without the flag the object lives on with an empty list; with it, no member may be touched
  // after the delete.
  if (flags & VLS_DESTROY_FREE) {
    delete this;
  }
}

HRESULT StreamManager::Reserved(DWORD, DWORD, DWORD, DWORD, DWORD) { return S_OK; }
