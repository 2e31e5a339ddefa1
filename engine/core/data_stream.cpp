/*
 * Writes a stream of sample data to a temporary file while passing the same bytes to a heap stream
 * that builds its peaks. Create must succeed before Write, and Close ends both halves and reports
 * the first failure. The name and size getters forward to whichever half holds the answer. A
 * factory at the end makes all three stream kinds, and Create uses it for its own two parts.
 */
#include "engine/core/data_stream.h"

#include <new>

#include "common/format/temp_files.h"
#include "engine/core/file_stream.h"
#include "engine/core/heap_stream.h"

CDataStream::~CDataStream() {
  if (dataFile_ && dataFile_->IsOpen()) dataFile_->Close();
}

STDMETHODIMP CDataStream::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IDataStream) return ReturnInterface(static_cast<IDataStream*>(this), object);
  return CUnknownBase::NonDelegatingQueryInterface(riid, object);
}

STDMETHODIMP CDataStream::Create(const WaveFormat* format, DWORD framesPerPeak) {
  // Dropping the old pair before any check means a failed Create leaves both members null, so
  // Write and the getters then return E_FAIL.
  dataFile_.Reset();
  peaks_.Reset();
  if (!format) return E_POINTER;
  vs::com::ComPtr<IFileStream> file;
  HRESULT result = CreateStreamObject(IID_IFileStream, file.ReleaseAndGetVoidAddressOf());
  if (result < 0) return result;
  PathPair pair;
  char name[MAX_PATH] = {};
  if (!MakeTempFileNameTo(pair, name, sizeof(name))) return LastErrorResult();
  file->SetFileName(name);
  result = file->Open(kOpenCreate);
  if (result < 0) return result;
  vs::com::ComPtr<IHeapStream> peaks;
  result = CreateStreamObject(IID_IHeapStream, peaks.ReleaseAndGetVoidAddressOf());
  if (result >= 0) result = peaks->Init(format, framesPerPeak);
  if (result < 0) return result;
  // Members are set only once both halves are ready, so a half-built pair is never kept.
  dataFile_ = file;
  peaks_ = peaks;
  return S_OK;
}

STDMETHODIMP CDataStream::Write(const void* data, DWORD bytes, DWORD* written) {
  if (!dataFile_ || !peaks_) return E_FAIL;
  peaks_->Write(data, bytes);
  DWORD done = 0;
  dataFile_->Write(data, bytes, &done);
  // The count comes from the data file alone; the peak stream has no say in it.
  if (written) *written = done;
  return S_OK;
}

STDMETHODIMP CDataStream::Close() {
  HRESULT result = S_OK;
  // A failure here doesn't skip the data file: it is still flushed and closed, and the earliest
  // error is kept. Both pointers stay set, so the file names can still be asked for afterwards.
  if (peaks_) result = peaks_->Close();
  if (dataFile_ && dataFile_->IsOpen()) {
    // Journal records name this file; it must be on the disk before they are.
    const HRESULT flushed = dataFile_->Flush();
    if (result >= 0) result = flushed;
    const HRESULT closed = dataFile_->Close();
    if (result >= 0) result = closed;
  }
  // A peak file that couldn't be finished is reported rather than passed off as success.
  return result < 0 ? result : S_OK;
}

STDMETHODIMP CDataStream::GetFileName(char* buffer, DWORD length) {
  if (!dataFile_) return E_FAIL;
  return static_cast<HRESULT>(dataFile_->GetFileName(buffer, length));
}

STDMETHODIMP CDataStream::GetPeakFileName(char* buffer, DWORD length) {
  if (!peaks_) return E_FAIL;
  return peaks_->GetFileName(buffer, length);
}

STDMETHODIMP CDataStream::GetSize(uint64_t* size) {
  if (!dataFile_) return E_FAIL;
  return dataFile_->GetSize(size);
}

HRESULT CreateStreamObject(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  CUnknownBase* object = nullptr;
  IUnknown* unknown = nullptr;
  if (iid == IID_IFileStream) {
    auto* stream = new (std::nothrow) CFileStream;
    object = stream;
  } else if (iid == IID_IHeapStream) {
    object = new (std::nothrow) CHeapStream;
  } else if (iid == IID_IDataStream) {
    object = new (std::nothrow) CDataStream;
  }
  if (!object) return E_OUTOFMEMORY;
  unknown = object->NonDelegatingUnknown();
  // The first query takes the only reference; a failed one frees the object.
  unknown->AddRef();
  // The temporary reference keeps the object alive through this query, leaving the caller's as the
  // one that remains.
  const HRESULT result = unknown->QueryInterface(iid, out);
  unknown->Release();
  return result;
}
