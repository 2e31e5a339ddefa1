/*
 * Keeps the table of live stream instances, one per key, and a store of those to be held beyond
 * their users, with a log file on disk that Load can restore them from. CreateInstance adds an
 * instance to the table, its SetFiles calls Register, which stores it and appends a record, and
 * its destructor calls RemoveInstance, which drops the entry and may delete its files. instances_
 * holds bare pointers while store_ holds references, so letting go of a store entry can destroy an
 * instance and lead straight back into RemoveInstance. Whether the key is still in store_ at that
 * moment helps decide if the files stay, so the order of moving, erasing and releasing matters
 * throughout. File deletion goes through DeleteOwned, except for the log itself.
 */
#include "engine/core/stream_instance_mgr.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "common/format/temp_files.h"
#include "engine/core/file_stream.h"
#include "engine/core/stream_instance.h"
#include "kernel/debug.h"
#include "kernel/files.h"
#include "kernel/paths.h"

namespace {

std::mutex gManagerLock;
// Not a reference: the manager lives as long as its callers hold it, and its destructor clears
// this pointer so that the next request makes a new one.
CStreamInstanceMgr* gManager = nullptr;

void BuildHeader(BYTE* header) {
  // The unused bytes must be zero, because HeaderIsCurrent compares the whole header.
  std::memset(header, 0, kStoreHeaderSize);
  std::memcpy(header, "5.00", 4);
  std::memcpy(header + 32, "H", 1);
  std::memcpy(header + 64, "R4", 2);
}

bool HeaderIsCurrent(const BYTE* header) {
  BYTE expected[kStoreHeaderSize];
  BuildHeader(expected);
  return std::memcmp(header, expected, kStoreHeaderSize) == 0;
}

// The name in a 260-byte field, forced to end within it.
std::string FieldName(const BYTE* field) {
  return std::string(reinterpret_cast<const char*>(field), strnlen(reinterpret_cast<const char*>(field), MAX_PATH - 1));
}

std::string InstanceName(IStreamInstance* instance, bool peak, HRESULT* result) {
  // The getters write no terminator; the cleared buffer and its spare last byte supply it.
  char buffer[MAX_PATH] = {};
  *result = peak ? instance->GetPeakFileName(buffer, MAX_PATH - 1) : instance->GetDataFileName(buffer, MAX_PATH - 1);
  return buffer;
}

// A record is the key, then the data file name, then the peak file name, in fields of MAX_PATH
// bytes. Clearing it first ends both names, which are at most MAX_PATH - 1 long.
bool BuildRecord(IStreamInstance* instance, BYTE* record, HRESULT* result) {
  std::memset(record, 0, kStoreRecordSize);
  StreamInstanceKey key{};
  *result = instance->GetKey(&key);
  if (*result < 0) return false;
  KeyToBytes(key, record);
  const std::string data = InstanceName(instance, false, result);
  if (*result < 0) return false;
  const std::string peak = InstanceName(instance, true, result);
  if (*result < 0) return false;
  std::memcpy(record + kStreamInstanceKeySize, data.data(), data.size());
  std::memcpy(record + kStreamInstanceKeySize + MAX_PATH, peak.data(), peak.size());
  return true;
}

// Fills the key's time from the file at its path; the path is only looked up, never opened.
HRESULT ReadLastWrite(StreamInstanceKey& key) {
  key.path[MAX_PATH - 1] = '\0';
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExA(key.path, GetFileExInfoStandard, &data)) return LastErrorResult();
  // Whatever time the caller put in the key is replaced by the file's present one.
  key.lastWrite = data.ftLastWriteTime;
  return S_OK;
}

std::string RealFolder(const std::string& folder) {
  std::string bare = vs::kernel::NormalizeSeparators(folder);
  while (bare.size() > 1 && bare.back() == '/') bare.pop_back();
  char resolved[PATH_MAX];
  // realpath resolves links and relative parts, so two spellings of one folder compare equal; a
  // folder that doesn't exist gives an empty string.
  if (bare.empty() || !realpath(bare.c_str(), resolved)) return {};
  return resolved;
}

}  // namespace

CStreamInstanceMgr::CStreamInstanceMgr() {
  PathPair pair;
  // storePath_ is still empty here, so this sets the path and moves no file.
  SetFolder(GetProgramTempFolder(pair), kStoreFileName);
}

CStreamInstanceMgr::~CStreamInstanceMgr() {
  // Instances outliving the manager must not call back into it.
  for (auto& entry : instances_) entry.second->DetachManager();
  // Must follow the detaching: an instance destroyed by this release would otherwise call
  // RemoveInstance and could have its files deleted.
  store_.clear();
  std::lock_guard<std::mutex> lock(gManagerLock);
  if (gManager == this) gManager = nullptr;
}

STDMETHODIMP CStreamInstanceMgr::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IStreamInstanceMgr) return ReturnInterface(static_cast<IStreamInstanceMgr*>(this), object);
  if (riid == IID_IStreamInstanceOwner) return ReturnInterface(static_cast<IStreamInstanceOwner*>(this), object);
  if (riid == IID_IStreamInstanceStore) return ReturnInterface(static_cast<IStreamInstanceStore*>(this), object);
  return CUnknownBase::NonDelegatingQueryInterface(riid, object);
}

// Judges the name and the folder, not whether the file exists: the name must start with QN and
// have at least one more character, and the folder must be the program's temporary folder or the
// store's own.
bool CStreamInstanceMgr::IsOwnedTempName(const std::string& path) const {
  const std::string native = vs::kernel::NormalizeSeparators(path);
  const std::string name = vs::kernel::FileNameOf(native);
  if (name.size() < 3 || name.compare(0, 2, "QN") != 0) return false;
  const std::string folder = RealFolder(vs::kernel::FolderOf(native));
  // Without this, an unresolved folder would equal another unresolved one, as both are empty.
  if (folder.empty()) return false;
  PathPair pair;
  return folder == RealFolder(GetProgramTempFolder(pair)) || folder == RealFolder(vs::kernel::FolderOf(storePath_));
}

bool CStreamInstanceMgr::IsOwnedTempFile(const std::string& path) const {
  struct stat st {};
  // lstat doesn't follow a link, so a symbolic link in the folder is not taken for a regular file,
  // whatever it points to.
  return IsOwnedTempName(path) && lstat(vs::kernel::NormalizeSeparators(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

void CStreamInstanceMgr::DeleteOwned(const std::string& path) const {
  if (path.empty()) return;
  if (IsOwnedTempFile(path)) {
    DeleteFileA(path.c_str());
  } else if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
    OutputDebugStringA(("Stream instances: not deleting a file the engine didn't make: " + path + "\n").c_str());
  }
}

STDMETHODIMP CStreamInstanceMgr::CreateInstance(const StreamInstanceKey* key, IStreamInstance** out) {
  if (!key || !out) return E_POINTER;
  StreamInstanceKey copy = *key;
  // The key is looked up with the file's present time, so a missing source file fails here.
  HRESULT result = ReadLastWrite(copy);
  if (result < 0) return result;
  auto found = instances_.find(copy);
  if (found != instances_.end()) {
    // Handed out with a reference of its own: the table holds none.
    return ReturnInterface(static_cast<IStreamInstance*>(found->second), reinterpret_cast<void**>(out));
  }
  auto* instance = new (std::nothrow) CStreamInstance(copy, this, this);
  if (!instance) return E_OUTOFMEMORY;
  result = ReturnInterface(static_cast<IStreamInstance*>(instance), reinterpret_cast<void**>(out));
  // The entry is a bare pointer; the instance's destructor takes it out again through
  // RemoveInstance.
  instances_.emplace(copy, instance);
  return result;
}

STDMETHODIMP CStreamInstanceMgr::FindInstance(const StreamInstanceKey* key, IStreamInstance** out, DWORD matchTime) {
  if (!key) return E_POINTER;
  HRESULT lookup = S_OK;
  CStreamInstance* match = nullptr;
  if (matchTime) {
    StreamInstanceKey copy = *key;
    // A failed lookup doesn't end the search: the key is then tried with the caller's own time.
    // The failure is returned only when a match was found and `out` is null.
    lookup = ReadLastWrite(copy);
    auto found = instances_.find(copy);
    if (found != instances_.end()) match = found->second;
  } else {
    for (auto& entry : instances_) {
      // Without matchTime the first entry in table order from the same source is taken.
      if (SameSource(entry.first, *key)) {
        match = entry.second;
        break;
      }
    }
  }
  if (!match) return S_FALSE;
  if (!out) return lookup;
  return ReturnInterface(static_cast<IStreamInstance*>(match), reinterpret_cast<void**>(out));
}

STDMETHODIMP CStreamInstanceMgr::RemoveInstance(IStreamInstance* instance) {
  for (auto it = instances_.begin(); it != instances_.end(); ++it) {
    if (static_cast<IStreamInstance*>(it->second) != instance) continue;
    const StreamInstanceKey key = it->first;
    // With logging on, the files of a stored key stay on disk, because the log still names them
    // for the next Load. Save relies on this when it releases instances whose keys are still in
    // store_.
    if (tempLogging_ && store_.count(key)) {
      instances_.erase(it);
      return S_OK;
    }
    // The names are fetched before the entry goes, since both come from the instance it points to.
    const std::string data = it->second->DataFile();
    HRESULT result = S_OK;
    const std::string peak = InstanceName(instance, true, &result);
    if (result < 0) return result;
    // Recorded audio names its data file as the key's path; only engine-made files are deleted.
    DeleteOwned(data);
    DeleteOwned(peak);
    instances_.erase(it);
    return S_OK;
  }
  return S_OK;
}

STDMETHODIMP CStreamInstanceMgr::Register(IStreamInstance* instance) {
  if (!instance) return E_POINTER;
  BYTE record[kStoreRecordSize];
  HRESULT result = S_OK;
  if (!BuildRecord(instance, record, &result)) return result;
  StreamInstanceKey key{};
  KeyFromBytes(record, key);
  const std::string data = FieldName(record + kStreamInstanceKeySize);
  // Where the data file is the source itself, the store takes no reference and the instance lives
  // only as long as its users; its record is still written below.
  if (data != key.path) {
    for (auto it = store_.begin(); it != store_.end(); ++it) {
      if (SameSource(it->first, key)) {
        // Moved out so that the old instance is released after its key has left store_. If that
        // was the last reference, RemoveInstance then deletes its files.
        vs::com::ComPtr<IStreamInstance> old = std::move(it->second);
        store_.erase(it);
        break;
      }
    }
    store_[key] = vs::com::ComPtr<IStreamInstance>(instance);
  }
  // The audio goes to the disk before the record that names it; a journal record naming the
  // instance follows only after this returns.
  for (const BYTE* field : {record + kStreamInstanceKeySize, record + kStreamInstanceKeySize + MAX_PATH}) {
    const std::string name = FieldName(field);
    if (!name.empty()) FlushFileByName(name.c_str());
  }
  CFileStream file;
  file.SetFileName(storePath_.c_str());
  // Opened without creating first, so existing records are kept; the create mode is used only when
  // no store file is found.
  result = file.Open(kOpenReadWrite);
  bool fresh = false;
  if (result == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
    result = file.Open(kOpenCreate);
    fresh = true;
  }
  // The store file is a log: not being able to open it doesn't fail the registration.
  if (result < 0) return S_OK;
  try {
    if (fresh) {
      BYTE header[kStoreHeaderSize];
      BuildHeader(header);
      file.Write(header, sizeof(header), nullptr);
    }
    const int64_t zero = 0;
    // Origin 2 is the end of the file: records are appended, so one key can occur several times in
    // the log.
    file.Seek(&zero, 2, nullptr);
    DWORD written = 0;
    file.Write(record, sizeof(record), &written);
    // A short write without an exception is reported as a full disk.
    if (written != sizeof(record)) result = HRESULT_FROM_WIN32(ERROR_DISK_FULL);
    else result = file.Flush();
  } catch (const CVsSSException& e) {
    result = e.Code();
  }
  file.Close();
  return result < 0 ? result : S_OK;
}

// Drops the stored instances that match none of the keys in path, bit depth and sample rate; a
// count of 0 drops them all.
STDMETHODIMP CStreamInstanceMgr::Retain(const StreamInstanceKey* keys, DWORD count) {
  if (count && !keys) return E_POINTER;
  for (auto it = store_.begin(); it != store_.end();) {
    bool keep = false;
    for (DWORD i = 0; i < count && !keep; ++i) {
      keep = strncmp(keys[i].path, it->first.path, MAX_PATH) == 0 && keys[i].bitsPerSample == it->first.bitsPerSample &&
             keys[i].sampleRate == it->first.sampleRate;
    }
    if (keep) {
      ++it;
    } else {
      // The key leaves store_ before `dropped` is released at the end of this block, so
      // RemoveInstance doesn't see it as stored and deletes the files, provided nobody else holds
      // the instance.
      vs::com::ComPtr<IStreamInstance> dropped = std::move(it->second);
      it = store_.erase(it);
    }
  }
  return S_OK;
}

STDMETHODIMP CStreamInstanceMgr::SetTempLogging(DWORD flag) {
  tempLogging_ = flag;
  return S_OK;
}

STDMETHODIMP CStreamInstanceMgr::GetStorePath(char* buffer, DWORD length) {
  if (!buffer) return E_POINTER;
  CopyName(storePath_, buffer, length);
  return S_OK;
}

STDMETHODIMP CStreamInstanceMgr::SetFolder(const char* folder, const char* fileName) {
  if (!folder) return S_OK;
  std::string path = folder;
  // The separator follows the folder's own style: one containing a slash gets a slash, otherwise a
  // backslash is added.
  if (!path.empty() && !vs::kernel::IsPathSeparator(path.back())) path += path.find('/') != std::string::npos ? '/' : '\\';
  path += fileName ? fileName : kStoreFileName;
  const std::string old = storePath_;
  // Set before the move, so the new path stays in force even when moving the old store file fails.
  storePath_ = path;
  if (path != old && !old.empty() && GetFileAttributesA(old.c_str()) != INVALID_FILE_ATTRIBUTES) {
    if (!MoveFileA(old.c_str(), path.c_str())) return LastErrorResult();
  }
  return S_OK;
}

STDMETHODIMP CStreamInstanceMgr::Load() {
  // Forget the live instances before the store lets go of its own, so nothing is deleted here.
  instances_.clear();
  store_.clear();
  CFileStream file;
  file.SetFileName(storePath_.c_str());
  // A store that can't be opened counts as empty.
  if (file.Open(kOpenRead) < 0) return S_OK;
  try {
    BYTE header[kStoreHeaderSize];
    DWORD got = 0;
    file.Read(header, sizeof(header), &got);
    if (got < sizeof(header)) {
      // A store cut short by a crash is no reason to stop the program.
      OutputDebugStringA("Stream instances: the store file is damaged and is taken as empty\n");
      return S_OK;
    }
    // Records under a different header are still read, but just to delete the files they name;
    // none is restored.
    const bool current = HeaderIsCurrent(header);
    BYTE record[kStoreRecordSize];
    for (;;) {
      file.Read(record, sizeof(record), &got);
      // A record cut short at the end of the file is dropped and ends the loop.
      if (got < sizeof(record)) break;
      StreamInstanceKey key{};
      KeyFromBytes(record, key);
      const std::string data = FieldName(record + kStreamInstanceKeySize);
      const std::string peak = FieldName(record + kStreamInstanceKeySize + MAX_PATH);
      // A record naming anything but the engine's own files is ignored, never acted upon.
      if (!IsOwnedTempName(data) || !IsOwnedTempName(peak)) {
        OutputDebugStringA("Stream instances: a store record names files outside the temporary folder\n");
        continue;
      }
      const bool dataThere = IsOwnedTempFile(data);
      const bool peakThere = IsOwnedTempFile(peak);
      // An instance is restored only if the header is current, its source exists and both its
      // files are there; otherwise whatever is left of the two files is deleted.
      if (!current || GetFileAttributesA(key.path) == INVALID_FILE_ATTRIBUTES || !dataThere || !peakThere) {
        DeleteOwned(data);
        DeleteOwned(peak);
        continue;
      }
      // The log may repeat a key; the first record wins, as the table has one instance per key.
      if (instances_.count(key)) continue;
      auto* instance = new (std::nothrow) CStreamInstance(key, this, this);
      if (!instance) return E_OUTOFMEMORY;
      vs::com::ComPtr<IStreamInstance> held(static_cast<IStreamInstance*>(instance));
      // Names only: the restored instance is not registered again.
      instances_.emplace(key, instance);
      instance->RestoreFiles(data, peak);
      // The store's reference is what keeps a restored instance alive until someone asks for it.
      store_[key] = std::move(held);
    }
  } catch (const CVsSSException& e) {
    return e.Code();
  }
  return S_OK;
}

STDMETHODIMP CStreamInstanceMgr::Save() {
  HRESULT result = S_OK;
  if (tempLogging_) {
    CFileStream file;
    file.SetFileName(storePath_.c_str());
    // The log is written anew from store_, which leaves out records that were replaced or dropped
    // since.
    result = file.Open(kOpenCreate);
    if (result >= 0) {
      try {
        BYTE header[kStoreHeaderSize];
        BuildHeader(header);
        file.Write(header, sizeof(header), nullptr);
        for (auto& entry : store_) {
          // The reference is moved out but the key stays in store_, so an instance destroyed at
          // the end of this turn keeps its files for the next Load.
          vs::com::ComPtr<IStreamInstance> instance = std::move(entry.second);
          BYTE record[kStoreRecordSize];
          HRESULT named = S_OK;
          if (BuildRecord(instance.Get(), record, &named)) file.Write(record, sizeof(record), nullptr);
        }
      } catch (const CVsSSException& e) {
        result = e.Code();
      }
      file.Close();
    }
  } else if (!DeleteFileA(storePath_.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
    result = LastErrorResult();
  }
  while (!store_.empty()) {
    // After a written log the entries are already null. Otherwise the key is erased before the
    // instance is released, so RemoveInstance deletes the files of those nobody else holds.
    vs::com::ComPtr<IStreamInstance> instance = std::move(store_.begin()->second);
    store_.erase(store_.begin());
  }
  return result;
}

HRESULT GetStreamInstanceMgr(IStreamInstanceMgr** out) {
  if (!out) return E_POINTER;
  // Held across the test and the creation, so two threads can't each make a manager.
  std::lock_guard<std::mutex> lock(gManagerLock);
  if (!gManager) {
    gManager = new (std::nothrow) CStreamInstanceMgr;
    if (!gManager) return E_OUTOFMEMORY;
  }
  return ReturnInterface(static_cast<IStreamInstanceMgr*>(gManager), reinterpret_cast<void**>(out));
}
