/*
 * Wraps a producer callback in a DirectShow source filter, so that other code can feed a graph
 * without writing a filter. Create stores the media type, buffer size and producer in the filter
 * and adds its one pin. The pin reads all three back through its owner: the type and size while
 * connecting, the producer for each sample while streaming.
 */
#include "fileio/push_source.h"

#include <new>

namespace fileio {

namespace {
// {4E1F7C62-8A35-4D09-B6E1-2C7A9F03D5B8}
constexpr GUID CLSID_FileIoPushSource = {0x4E1F7C62, 0x8A35, 0x4D09, {0xB6, 0xE1, 0x2C, 0x7A, 0x9F, 0x03, 0xD5, 0xB8}};
}  // namespace

// Holds a plain pointer to the filter, which owns the pin and so outlives it.
class PushSource::Stream final : public CSourceStream {
 public:
  Stream(PushSource* owner, HRESULT* result) : CSourceStream("push source pin", result, owner, u"Output"), owner_(owner) {}

  HRESULT GetMediaType(CMediaType* mt) override { return mt ? mt->Set(owner_->type_) : E_POINTER; }
  using CSourceStream::GetMediaType;

  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override {
    // The downstream filter's wishes are kept when they are larger: a request for 2 buffers
    // becomes 4, one for 8 stays 8.
    request->cBuffers = std::max<LONG>(request->cBuffers, 4);
    request->cbBuffer = std::max(request->cbBuffer, owner_->bufferBytes_);
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = allocator->SetProperties(request, &actual);
    if (FAILED(hr)) return hr;
    // An allocator may grant less than was asked for, and the producer counts on room for
    // `bufferBytes_`.
    return actual.cbBuffer < owner_->bufferBytes_ ? E_FAIL : S_OK;
  }

 protected:
  HRESULT FillBuffer(IMediaSample* sample) override {
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data))) return E_POINTER;
    LONG length = 0;
    REFERENCE_TIME start = 0, stop = 0;
    const HRESULT produced = owner_->producer_(data, sample->GetSize(), &length, &start, &stop);
    // S_FALSE must pass through unchanged, since CSourceStream takes it as the end of the stream.
    // Only S_OK leaves a sample to fill in.
    if (produced != S_OK) return produced;
    sample->SetActualDataLength(length);
    sample->SetTime(&start, &stop);
    // Marks every sample as one that decoding can start at, so the producer's data must not depend
    // on earlier samples.
    sample->SetSyncPoint(TRUE);
    return S_OK;
  }

 private:
  PushSource* owner_;
};

PushSource::PushSource(HRESULT* result) : CSource("file helper push source", nullptr, CLSID_FileIoPushSource, result) {}

vs::com::ComPtr<PushSource> PushSource::Create(const CMediaType& type, LONG bufferBytes, Producer producer) {
  HRESULT result = S_OK;
  vs::com::ComPtr<PushSource> source(new (std::nothrow) PushSource(&result));
  if (!source || FAILED(result)) return {};
  source->type_.Set(type);
  source->bufferBytes_ = bufferBytes;
  source->producer_ = std::move(producer);
  // The base class constructor adds the pin to the filter, so `stream_` is kept without a
  // reference of its own.
  source->stream_ = new (std::nothrow) Stream(source.Get(), &result);
  if (!source->stream_ || FAILED(result)) return {};
  return source;
}

IPin* PushSource::Pin() { return stream_; }

}  // namespace fileio
