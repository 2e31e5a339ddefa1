/*
 * Gives access to one data file and its peak file through readers that are shared by key and
 * through streams that are shared by owner id. A reader asks its instance for the stream of its
 * table, opens it, and then seeks and reads inside the byte range of its key. Table 0 stands for
 * the peak file and the other tables for the data file. Readers of one owner id and table can work
 * on the same stream and so on the same file position, which is why Seek asks the file where it
 * stands. The instance holds its readers as bare pointers, while a reader holds a reference to the
 * instance and takes itself out of the table when it is destroyed.
 */
#include "engine/core/stream_instance.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

std::string BoundedName(const char* text) {
  if (!text) return {};
  // Cut to MAX_PATH - 1 characters, so the name and its terminator fit the MAX_PATH field of a
  // store record.
  return std::string(text, strnlen(text, MAX_PATH - 1));
}

}  // namespace

CStreamInstance::CStreamInstance(const StreamInstanceKey& key, IStreamInstanceOwner* owner, IStreamInstanceStore* store)
    : key_(key), owner_(owner), store_(store) {
  key_.path[MAX_PATH - 1] = '\0';
}

CStreamInstance::~CStreamInstance() {
  // The manager reads the file names back from this instance while removing it, so the call must
  // come while the members are still alive. After DetachManager there is no owner to tell.
  if (owner_) owner_->RemoveInstance(this);
  for (auto& table : readers_) table.clear();
  for (auto& cache : caches_) cache.clear();
}

STDMETHODIMP CStreamInstance::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IStreamInstance) return ReturnInterface(static_cast<IStreamInstance*>(this), object);
  if (riid == IID_IStreamInstanceFileCache) return ReturnInterface(static_cast<IStreamInstanceFileCache*>(this), object);
  if (riid == IID_IStreamInstanceReaderSite) return ReturnInterface(static_cast<IStreamInstanceReaderSite*>(this), object);
  if (riid == IID_IPeakSummarySource) return ReturnInterface(static_cast<IPeakSummarySource*>(this), object);
  return CUnknownBase::NonDelegatingQueryInterface(riid, object);
}

STDMETHODIMP CStreamInstance::SetFiles(const char* dataFile, const char* peakFile) {
  dataFile_ = BoundedName(dataFile);
  peakFile_ = BoundedName(peakFile);
  if (!store_) return E_FAIL;
  return store_->Register(this);
}

// Equal keys in one table share a reader. The table takes no reference, so the caller's is what
// keeps a new reader alive, and the reader's destructor removes the entry through ReaderClosed.
HRESULT CStreamInstance::ReaderOf(DWORD table, const ReaderKey* key, IStreamInstanceReader** out) {
  if (!key || !out) return E_POINTER;
  auto found = readers_[table].find(*key);
  if (found != readers_[table].end()) {
    return ReturnInterface(static_cast<IStreamInstanceReader*>(found->second), reinterpret_cast<void**>(out));
  }
  auto* reader = new (std::nothrow) CStreamInstanceReader(this, *key, table);
  if (!reader) return E_OUTOFMEMORY;
  const HRESULT result = ReturnInterface(static_cast<IStreamInstanceReader*>(reader), reinterpret_cast<void**>(out));
  readers_[table].emplace(*key, reader);
  return result;
}

STDMETHODIMP CStreamInstance::GetReader(const ReaderKey* key, IStreamInstanceReader** out, DWORD readOption) {
  if (readOption > 3) return E_INVALIDARG;
  // Options 0 to 3 use tables 2 to 5; tables 0 and 1 belong to GetPeakReader.
  return ReaderOf(2 + readOption, key, out);
}

STDMETHODIMP CStreamInstance::GetPeakReader(DWORD blockSize, const ReaderKey* key, IStreamInstanceReader** out) {
  // Blocks of 1024 and more come from the peak file (table 0), smaller ones are scanned from the
  // data file (table 1).
  return ReaderOf(blockSize < kPeakBlock ? 1 : 0, key, out);
}

STDMETHODIMP CStreamInstance::GetDataSize(int64_t* size) {
  if (!size) return E_POINTER;
  vs::com::ComPtr<IFileStream> file;
  HRESULT result = CreateStreamObject(IID_IFileStream, file.ReleaseAndGetVoidAddressOf());
  if (result < 0) return result;
  file->SetFileName(dataFile_.c_str());
  result = file->Open(kOpenRead);
  if (result < 0) return result;
  uint64_t bytes = 0;
  result = file->GetSize(&bytes);
  file->Close();
  if (result >= 0) *size = static_cast<int64_t>(bytes);
  return result;
}

STDMETHODIMP CStreamInstance::ReadData(int64_t offset, void* buffer, DWORD count, DWORD* read) {
  if (!buffer) return E_POINTER;
  // A stream of its own, so the position shared by the readers doesn't move.
  vs::com::ComPtr<IFileStream> file;
  HRESULT result = CreateStreamObject(IID_IFileStream, file.ReleaseAndGetVoidAddressOf());
  if (result < 0) return result;
  file->SetFileName(dataFile_.c_str());
  result = file->Open(kOpenRead);
  if (result < 0) return result;
  try {
    file->Seek(&offset, 0, nullptr);
    file->Read(buffer, count, read);
  } catch (const CVsSSException& e) {
    result = e.Code();
  }
  file->Close();
  return result;
}

STDMETHODIMP CStreamInstance::GetKey(StreamInstanceKey* key) {
  if (key) *key = key_;
  return S_OK;
}

STDMETHODIMP CStreamInstance::GetDataFileName(char* buffer, DWORD length) {
  if (!buffer) return E_POINTER;
  // No terminator is written and a longer name is cut, so the caller must clear the buffer
  // beforehand and pass one byte less than its size.
  const DWORD count = length < dataFile_.size() ? length : static_cast<DWORD>(dataFile_.size());
  std::memcpy(buffer, dataFile_.data(), count);
  return S_OK;
}

STDMETHODIMP CStreamInstance::GetPeakFileName(char* buffer, DWORD length) {
  if (!buffer) return E_POINTER;
  const DWORD count = length < peakFile_.size() ? length : static_cast<DWORD>(peakFile_.size());
  std::memcpy(buffer, peakFile_.data(), count);
  return S_OK;
}

STDMETHODIMP CStreamInstance::GetFileStream(DWORD ownerId, DWORD tableIndex, IFileStream** out) {
  if (!out) return E_POINTER;
  if (tableIndex >= kTables) return E_INVALIDARG;
  auto& cache = caches_[tableIndex];
  auto found = cache.find(ownerId);
  if (found != cache.end()) return found->second.CopyTo(out);
  vs::com::ComPtr<IFileStream> file;
  const HRESULT result = CreateStreamObject(IID_IFileStream, file.ReleaseAndGetVoidAddressOf());
  if (result < 0) return result;
  file->SetFileName(tableIndex == 0 ? peakFile_.c_str() : dataFile_.c_str());
  // The stream is cached unopened; the first reader to need it opens it.
  cache.emplace(ownerId, file);
  return file.CopyTo(out);
}

STDMETHODIMP CStreamInstance::ReaderClosed(IStreamInstanceReader* reader, DWORD ownerId, DWORD tableIndex) {
  if (tableIndex >= kTables) return E_INVALIDARG;
  // Readers that already hold the stream keep it through their own references; the next
  // GetFileStream for this owner id makes a new one.
  caches_[tableIndex].erase(ownerId);
  auto& table = readers_[tableIndex];
  for (auto it = table.begin(); it != table.end(); ++it) {
    if (static_cast<IStreamInstanceReader*>(it->second) == reader) {
      table.erase(it);
      break;
    }
  }
  return S_OK;
}

HRESULT CStreamInstance::GetPeakSummary(std::shared_ptr<const PeakSummary>* out) {
  if (!out) return E_POINTER;
  out->reset();
  int64_t stamp[4];
  // The stamp is taken before the file is read: a change during the read leaves an older stamp
  // behind, and the next call builds the summary again.
  if (!StampFile(peakFile_, stamp)) return E_FAIL;
  std::lock_guard<std::mutex> hold(summaryLock_);
  if (!summary_ || !std::equal(stamp, stamp + 4, summaryStamp_)) {
    summary_ = PeakSummary::FromFile(peakFile_, key_.channels);
    // The stamp stays as it was and summary_ is null, so the next call tries again.
    if (!summary_) return E_FAIL;
    std::copy(stamp, stamp + 4, summaryStamp_);
  }
  *out = summary_;
  return S_OK;
}

std::shared_ptr<const MappedFile> CStreamInstance::DataView() {
  int64_t stamp[4];
  if (!StampFile(dataFile_, stamp)) return nullptr;
  std::lock_guard<std::mutex> hold(viewLock_);
  // A file that can't be mapped is not tried again until it changes.
  if (!std::equal(stamp, stamp + 4, viewStamp_)) {
    dataView_ = MappedFile::Open(dataFile_);
    std::copy(stamp, stamp + 4, viewStamp_);
  }
  return dataView_;
}

CStreamInstanceReader::CStreamInstanceReader(CStreamInstance* owner, const ReaderKey& key, DWORD tableIndex)
    : ownerRef_(static_cast<IStreamInstance*>(owner)), owner_(owner), key_(key), table_(tableIndex) {}

CStreamInstanceReader::~CStreamInstanceReader() {
  // Runs while ownerRef_ still holds the instance, as members are released after the destructor's
  // body.
  owner_->ReaderClosed(this, key_.ownerId, table_);
  file_.Reset();
}

STDMETHODIMP CStreamInstanceReader::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IStreamInstanceReader) return ReturnInterface(static_cast<IStreamInstanceReader*>(this), object);
  if (riid == IID_IInPlaceReader) return ReturnInterface(static_cast<IInPlaceReader*>(this), object);
  return CUnknownBase::NonDelegatingQueryInterface(riid, object);
}

void CStreamInstanceReader::DropFile() {
  file_.Reset();
  // With the count at zero, a later Close does nothing and a later Open starts afresh.
  opens_ = 0;
}

STDMETHODIMP CStreamInstanceReader::Open() {
  if (!file_) {
    const HRESULT result = owner_->GetFileStream(key_.ownerId, table_, file_.ReleaseAndGetAddressOf());
    if (result < 0) {
      DropFile();
      return result;
    }
  }
  // Another reader with the same owner id may have opened the shared stream already.
  if (!file_->IsOpen()) {
    const HRESULT result = file_->Open(kOpenRead);
    if (result < 0) {
      DropFile();
      return result;
    }
  }
  ++opens_;
  return S_OK;
}

STDMETHODIMP CStreamInstanceReader::Seek(int64_t position) {
  if (!file_) return E_POINTER;
  try {
    const int64_t zero = 0;
    // A move by zero from the current position just fetches it, since another reader may have
    // moved the file after position_ was last set.
    file_->Seek(&zero, 1, &position_);
    // Positions count from the range's start: with start 1000 and length 500, Seek(200) goes to
    // byte 1200, and Seek(500) may stand at the end.
    const int64_t target = key_.start + position;
    if (target == position_) return S_OK;
    // Outside the range: refused, the shared file stays where it is for the other holders.
    if (target < key_.start || target > key_.start + key_.length) return E_INVALIDARG;
    file_->Seek(&target, 0, &position_);
    return S_OK;
  } catch (const CVsSSException& e) {
    DropFile();
    return e.Code();
  }
}

STDMETHODIMP CStreamInstanceReader::Read(void* buffer, DWORD count, DWORD* read) {
  if (!read || !buffer) return E_POINTER;
  if (!file_) return E_POINTER;
  const int64_t end = key_.start + key_.length;
  // Cut to the range: at byte 1400 of a range ending at 1500, a request for 200 bytes reads 100.
  // The read starts where the shared file stands, so a Seek must come first if another reader may
  // have moved it.
  if (position_ + static_cast<int64_t>(count) > end) count = position_ < end ? static_cast<DWORD>(end - position_) : 0;
  try {
    DWORD done = 0;
    if (count > 0) file_->Read(buffer, count, &done);
    position_ += done;
    *read = done;
    return S_OK;
  } catch (const CVsSSException& e) {
    DropFile();
    return e.Code();
  }
}

STDMETHODIMP CStreamInstanceReader::Close() {
  // The file goes with the last holder's Close, so one holder can't pull it from another.
  if (opens_ > 0 && --opens_ == 0) file_.Reset();
  return S_OK;
}

// S_FALSE means that the bytes can't be had in place; the file has not moved, so the caller can
// Read them instead. The pointer handed out stays valid while this reader holds view_.
STDMETHODIMP CStreamInstanceReader::ReadInPlace(DWORD count, const BYTE** bytes) {
  if (!bytes) return E_POINTER;
  if (!file_) return E_POINTER;
  if (table_ != 1 || count == 0) return S_FALSE;
  const int64_t end = position_ + static_cast<int64_t>(count);
  if (end > key_.start + key_.length) return S_FALSE;
  if (!viewTried_) {
    // Set before the attempt, so a null view is remembered too and not asked for again.
    viewTried_ = true;
    view_ = owner_->DataView();
  }
  if (!view_ || end > static_cast<int64_t>(view_->Size())) return S_FALSE;
  try {
    // A file cut short since it was mapped is read, not looked at past its new end.
    uint64_t size = 0;
    if (file_->GetSize(&size) < 0 || end > static_cast<int64_t>(size)) return S_FALSE;
    // The shared file moves on as a Read would have moved it, for the next Read or Seek.
    file_->Seek(&end, 0, &position_);
  } catch (const CVsSSException& e) {
    DropFile();
    return e.Code();
  }
  *bytes = view_->Data() + (end - static_cast<int64_t>(count));
  return S_OK;
}
