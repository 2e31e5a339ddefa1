// CStreamInstance: one piece of sample data (a data file and its peak file) with the key it came
// from; hands out readers of byte ranges of either file, which share open files per owner id.
// CStreamInstanceReader: positioned access to one such range.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "com/com_ptr.h"
#include "engine/core/instance_interfaces.h"
#include "engine/core/mapped_file.h"
#include "engine/core/peak_summary.h"
#include "engine/core/stream_interfaces.h"
#include "engine/core/unknown_base.h"

class CStreamInstanceReader;

class CStreamInstance final : public CUnknownBase,
                              public IStreamInstance,
                              public IStreamInstanceFileCache,
                              public IStreamInstanceReaderSite,
                              public IPeakSummarySource {
 public:
  static constexpr DWORD kTables = 6;
  static constexpr DWORD kPeakBlock = 1024;

  // The manager is held without a reference; it detaches its instances before it goes.
  CStreamInstance(const StreamInstanceKey& key, IStreamInstanceOwner* owner, IStreamInstanceStore* store);
  ~CStreamInstance() override;
  void DetachManager() { owner_ = nullptr; store_ = nullptr; }
  // The names of an instance restored from the store, which is not registered again.
  void RestoreFiles(const std::string& dataFile, const std::string& peakFile) {
    dataFile_ = dataFile;
    peakFile_ = peakFile;
  }
  const StreamInstanceKey& Key() const { return key_; }
  const std::string& DataFile() const { return dataFile_; }

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

  STDMETHODIMP SetFiles(const char* dataFile, const char* peakFile) override;
  STDMETHODIMP GetReader(const ReaderKey* key, IStreamInstanceReader** out, DWORD readOption) override;
  STDMETHODIMP GetPeakReader(DWORD blockSize, const ReaderKey* key, IStreamInstanceReader** out) override;
  STDMETHODIMP GetDataSize(int64_t* size) override;
  STDMETHODIMP ReadData(int64_t offset, void* buffer, DWORD count, DWORD* read) override;
  STDMETHODIMP GetKey(StreamInstanceKey* key) override;
  STDMETHODIMP GetDataFileName(char* buffer, DWORD length) override;
  STDMETHODIMP GetPeakFileName(char* buffer, DWORD length) override;

  STDMETHODIMP GetFileStream(DWORD ownerId, DWORD tableIndex, IFileStream** out) override;
  STDMETHODIMP ReaderClosed(IStreamInstanceReader* reader, DWORD ownerId, DWORD tableIndex) override;

  // Built on first use and kept with the instance; a peak file that changed since is read again.
  HRESULT GetPeakSummary(std::shared_ptr<const PeakSummary>* out) override;
  // The data file mapped for reading, kept with the instance so the pages a picture mapped stay
  // mapped for the next; a file that changed since is mapped again. Null when it can't be mapped.
  std::shared_ptr<const MappedFile> DataView();

 private:
  HRESULT ReaderOf(DWORD table, const ReaderKey* key, IStreamInstanceReader** out);

  StreamInstanceKey key_;
  std::string dataFile_;
  std::string peakFile_;
  std::map<DWORD, vs::com::ComPtr<IFileStream>> caches_[kTables];
  std::map<ReaderKey, CStreamInstanceReader*, ReaderKeyOrder> readers_[kTables];
  IStreamInstanceOwner* owner_;
  IStreamInstanceStore* store_;
  std::mutex summaryLock_;
  std::shared_ptr<const PeakSummary> summary_;
  // The peak file as it was when the summary was built: size, modification time, inode.
  int64_t summaryStamp_[4] = {-1, -1, -1, -1};
  std::mutex viewLock_;
  std::shared_ptr<const MappedFile> dataView_;
  // The data file as it was when it was last mapped (or failed to map).
  int64_t viewStamp_[4] = {-1, -1, -1, -1};
};

class CStreamInstanceReader final : public CUnknownBase, public IStreamInstanceReader, public IInPlaceReader {
 public:
  // Keeps its instance alive with a reference, so a reader released late never reaches a dead one.
  CStreamInstanceReader(CStreamInstance* owner, const ReaderKey& key, DWORD tableIndex);
  ~CStreamInstanceReader() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

  STDMETHODIMP Open() override;
  STDMETHODIMP Seek(int64_t position) override;
  STDMETHODIMP Read(void* buffer, DWORD count, DWORD* read) override;
  STDMETHODIMP Close() override;
  // From the instance's view of the data file, for the waveform's sample scans only (table 1);
  // the view is taken once per reader, as a reader lives for one picture.
  STDMETHODIMP ReadInPlace(DWORD count, const BYTE** bytes) override;

 private:
  void DropFile();

  vs::com::ComPtr<IStreamInstance> ownerRef_;
  CStreamInstance* owner_;
  ReaderKey key_;
  DWORD table_;
  int64_t position_ = 0;
  vs::com::ComPtr<IFileStream> file_;
  LONG opens_ = 0;
  std::shared_ptr<const MappedFile> view_;
  bool viewTried_ = false;
};
