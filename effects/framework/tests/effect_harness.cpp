/*
 * Drives the filters and objects under test and lets a test look at what came out. Audio goes from
 * the source's byte vector through FillBuffer, on the stream's own thread, and through the
 * connected filters to the sink, which appends bytes and records under its lock. A test fills the
 * source, joins the filters with Chain, calls RunToEnd and then reads the sink. The helpers for
 * plug-in loading, posted commands and saved records work without a graph.
 */
#include "effects/framework/tests/effect_harness.h"

#include <cstring>
#include <thread>

#include "com/activation.h"
#include "com/apartment.h"
#include "com/memory_stream.h"
#include "dshow/null_renderer.h"
#include "kernel/modules.h"
#include "kernel/time.h"
#include "kernel/waits.h"
#include "testing/test_support.h"
#include "user/messages.h"
#include "user/windows.h"

namespace effect_harness {

WaveFormat Pcm16(WORD channels, DWORD rate) {
  WaveFormat f;
  f.SetPcm(rate, 16, channels);
  return f;
}

WaveFormat Float32(WORD channels, DWORD rate) {
  WaveFormat f;
  f.SetFloat32(rate, channels);
  return f;
}

WaveFormat Extensible(const WaveFormat& plain) {
  WaveFormat f;
  f.SetExtensibleFrom(plain);
  return f;
}

HRESULT MediaTypeOf(const WaveFormat& format, CMediaType* mt) {
  BYTE block[WaveFormat::kSize] = {};
  std::memcpy(block, format.Bytes(), WaveFormat::kSize);
  // Bytes 16 and 17 are cbSize, the count of extra bytes after the 18-byte header; a plain format
  // has none.
  if (format.FormatTag() != kWaveFormatExtensible) block[16] = block[17] = 0;
  return CreateAudioMediaType(reinterpret_cast<const WAVEFORMATEX*>(block), mt, TRUE);
}

std::vector<BYTE> BytesOf(const std::vector<int16_t>& samples) {
  std::vector<BYTE> bytes(samples.size() * 2);
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

std::vector<BYTE> BytesOf(const std::vector<float>& samples) {
  std::vector<BYTE> bytes(samples.size() * 4);
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return bytes;
}

std::vector<int16_t> Int16Of(const std::vector<BYTE>& bytes) {
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

std::vector<float> FloatOf(const std::vector<BYTE>& bytes) {
  std::vector<float> samples(bytes.size() / 4);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 4);
  return samples;
}

// Source -----------------------------------------------------------------------------------------

HarnessStream::HarnessStream(HarnessSource* filter, HRESULT* result)
    : CSourceStream("harness stream", result, filter, u"Out"), source_(filter) {}

HRESULT HarnessStream::GetMediaType(CMediaType* mt) { return MediaTypeOf(source_->format, mt); }

HRESULT HarnessStream::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) {
  request->cBuffers = std::max(request->cBuffers, source_->buffers);
  // FillBuffer copies up to chunkBytes without looking at the sample's size, so a buffer must hold
  // a whole chunk even when bufferBytes is smaller.
  request->cbBuffer = std::max(source_->bufferBytes, source_->chunkBytes);
  ALLOCATOR_PROPERTIES actual{};
  const HRESULT hr = allocator->SetProperties(request, &actual);
  if (FAILED(hr)) return hr;
  // SetProperties can succeed and still grant less than was asked.
  return actual.cbBuffer < request->cbBuffer ? E_FAIL : S_OK;
}

HRESULT HarnessStream::OnThreadStartPlay() {
  next_ = 0;
  return S_OK;
}

HRESULT HarnessStream::FillBuffer(IMediaSample* sample) {
  const std::vector<BYTE>& data = source_->data;
  // S_FALSE ends the stream: the base class then sends end of stream and delivers no sample.
  if (next_ >= data.size()) return S_FALSE;
  const size_t bytes = std::min(data.size() - next_, static_cast<size_t>(source_->chunkBytes));
  BYTE* out = nullptr;
  sample->GetPointer(&out);
  std::memcpy(out, data.data() + next_, bytes);
  sample->SetActualDataLength(static_cast<LONG>(bytes));
  const WaveFormat& f = source_->format;
  // Times come from the byte position, not from summed durations, so rounding does not build up.
  // With 4-byte frames at 44100 Hz a first chunk of 4096 bytes covers frames 0 to 1024 and stops
  // at 232199. A chunk may split a frame: chunks of 6 bytes give frames 0 to 1, then 1 to 3.
  const LONGLONG first = static_cast<LONGLONG>(next_ / f.BlockAlign());
  const LONGLONG end = static_cast<LONGLONG>((next_ + bytes) / f.BlockAlign());
  REFERENCE_TIME t0 = first * UNITS / f.SamplesPerSec();
  REFERENCE_TIME t1 = end * UNITS / f.SamplesPerSec();
  sample->SetTime(&t0, &t1);
  LONGLONG m0 = first, m1 = end;
  sample->SetMediaTime(&m0, &m1);
  sample->SetSyncPoint(TRUE);
  sample->SetDiscontinuity(next_ == 0);
  next_ += bytes;
  ++source_->delivered;
  return S_OK;
}

HarnessSource::HarnessSource(HRESULT* result) : CSource("harness source", nullptr, CLSID_HarnessSource, result) {
  stream_ = new HarnessStream(this, result);
}

// Sink -------------------------------------------------------------------------------------------

CapturingSink::CapturingSink(HRESULT* result) : CBaseRenderer(CLSID_HarnessSink, "capturing sink", nullptr, result) {}

HRESULT CapturingSink::CheckMediaType(const CMediaType* mt) {
  if (*mt->Type() != MEDIATYPE_Audio || *mt->FormatType() != FORMAT_WaveFormatEx || mt->FormatLength() < 16) return E_FAIL;
  return S_OK;
}

HRESULT CapturingSink::SetMediaType(const CMediaType* mt) {
  std::lock_guard guard(lock_);
  format_ = WaveFormat::FromBytes(mt->Format(), std::min<size_t>(mt->FormatLength(), WaveFormat::kSize));
  return S_OK;
}

HRESULT CapturingSink::DoRenderSample(IMediaSample* sample) {
  BYTE* data = nullptr;
  sample->GetPointer(&data);
  SampleRecord r{};
  r.length = sample->GetActualDataLength();
  // A sample with a start but no stop time also succeeds here and counts as timed.
  r.timed = SUCCEEDED(sample->GetTime(&r.start, &r.stop));
  // The answer "no" is S_FALSE, itself a success code, so the test is for S_OK.
  r.discontinuity = sample->IsDiscontinuity() == S_OK;
  r.syncPoint = sample->IsSyncPoint() == S_OK;
  AM_MEDIA_TYPE* type = nullptr;
  // The type is a copy that the caller frees; a sample without one gives S_FALSE and null.
  r.typed = sample->GetMediaType(&type) == S_OK && type;
  if (type) DeleteMediaType(type);
  r.mediaTimed = sample->GetMediaTime(&r.mediaStart, &r.mediaStop) == S_OK;
  // Bytes and record go in under one hold of the lock. The readers Bytes and Records lock
  // separately, so their results are sure to match only after streaming has ended.
  std::lock_guard guard(lock_);
  r.format = format_;
  bytes_.insert(bytes_.end(), data, data + r.length);
  records_.push_back(r);
  return S_OK;
}

HRESULT CapturingSink::EndOfStream() {
  // Counted before the base class reports completion, so the count is already right when RunToEnd
  // returns.
  ++ends_;
  return CBaseRenderer::EndOfStream();
}

std::vector<BYTE> CapturingSink::Bytes() {
  std::lock_guard guard(lock_);
  return bytes_;
}

std::vector<SampleRecord> CapturingSink::Records() {
  std::lock_guard guard(lock_);
  return records_;
}

WaveFormat CapturingSink::Format() {
  std::lock_guard guard(lock_);
  return format_;
}

vs::com::ComPtr<IBaseFilter> MakeNullRenderer() {
  vs::com::ComPtr<IBaseFilter> null;
  CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, null.ReleaseAndGetVoidAddressOf());
  return null;
}

// Graph ------------------------------------------------------------------------------------------

vs::com::ComPtr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION direction) {
  vs::com::ComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(pins.ReleaseAndGetAddressOf()))) return nullptr;
  IPin* pin = nullptr;
  while (pins->Next(1, &pin, nullptr) == S_OK) {
    vs::com::ComPtr<IPin> held;
    // Attach takes over the reference that Next gave, so pins passed over are released at the end
    // of each turn.
    held.Attach(pin);
    PIN_DIRECTION d;
    pin->QueryDirection(&d);
    if (d == direction) return held;
  }
  return nullptr;
}

EffectGraph::EffectGraph() {
  // S_FALSE (already initialised on this thread) also counts as success and must be balanced; a
  // failed call must not be.
  comStarted_ = SUCCEEDED(CoInitialize(nullptr));
  CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, graph_.ReleaseAndGetVoidAddressOf());
  if (!graph_) return;
  graph_.As(&control_);
  graph_.As(&events_);
  vs::com::ComPtr<IMediaFilter> media;
  if (SUCCEEDED(graph_.As(&media))) media->SetSyncSource(nullptr);
}

EffectGraph::~EffectGraph() {
  // Stopping first ends the streaming. The interfaces are then released by hand because the
  // members would otherwise outlive CoUninitialize.
  if (control_) control_->Stop();
  control_ = nullptr;
  events_ = nullptr;
  graph_ = nullptr;
  if (comStarted_) CoUninitialize();
}

HRESULT EffectGraph::Add(IBaseFilter* filter, const char16_t* name) { return graph_ ? graph_->AddFilter(filter, name) : E_FAIL; }

HRESULT EffectGraph::Connect(IBaseFilter* from, IBaseFilter* to) {
  // Takes the first pin even when it is already connected, so this suits filters with one input
  // and one output. No filter is inserted between them.
  auto out = FirstPin(from, PINDIR_OUTPUT);
  auto in = FirstPin(to, PINDIR_INPUT);
  if (!out || !in) return E_FAIL;
  return graph_->ConnectDirect(out.Get(), in.Get(), nullptr);
}

HRESULT EffectGraph::Chain(std::initializer_list<IBaseFilter*> filters) {
  IBaseFilter* previous = nullptr;
  for (IBaseFilter* f : filters) {
    // added_ runs on over calls, so a second call continues with the next letter; it is not joined
    // to the earlier chain.
    const std::u16string name = u"filter " + std::u16string(1, static_cast<char16_t>(u'A' + added_++));
    HRESULT hr = Add(f, name.c_str());
    if (FAILED(hr)) return hr;
    if (previous) {
      hr = Connect(previous, f);
      if (FAILED(hr)) return hr;
    }
    previous = f;
  }
  return S_OK;
}

HRESULT EffectGraph::RunToEnd(LONG* code, LONG timeoutMs) {
  // The graph's own clock choice comes at Run; take it away again so that nothing waits.
  vs::com::ComPtr<IMediaFilter> media;
  if (SUCCEEDED(graph_.As(&media))) media->SetSyncSource(nullptr);
  HRESULT hr = control_->Run();
  if (FAILED(hr)) return hr;
  LONG result = 0;
  hr = events_->WaitForCompletion(timeoutMs, &result);
  // Also written when the wait fails or times out, but not when Run fails. The graph is left
  // running for Stop or the destructor.
  if (code) *code = result;
  return hr;
}

HRESULT EffectGraph::Stop() { return control_ ? control_->Stop() : E_FAIL; }

// Plug-in ----------------------------------------------------------------------------------------

PluginLibrary::PluginLibrary(const std::string& name)
    : path_(vs::testing::ProgramDir() + "/" + name + vs::kernel::ModuleSuffix()) {
  module_ = LoadLibraryA(path_.c_str());
  if (!module_) return;
  getClassObject_ = reinterpret_cast<decltype(getClassObject_)>(reinterpret_cast<void*>(GetProcAddress(module_, "DllGetClassObject")));
  canUnloadNow_ = reinterpret_cast<decltype(canUnloadNow_)>(reinterpret_cast<void*>(GetProcAddress(module_, "DllCanUnloadNow")));
}

PluginLibrary::~PluginLibrary() {
  // Objects made by the library must be released before this, since their code goes with it.
  if (module_) FreeLibrary(module_);
}

HRESULT PluginLibrary::GetClassObject(REFCLSID clsid, REFIID riid, void** object) {
  return getClassObject_ ? getClassObject_(clsid, riid, object) : E_FAIL;
}

HRESULT PluginLibrary::CanUnloadNow() { return canUnloadNow_ ? canUnloadNow_() : E_FAIL; }

HRESULT PluginLibrary::Create(REFCLSID clsid, REFIID riid, void** object) {
  vs::com::ComPtr<IClassFactory> factory;
  HRESULT hr = GetClassObject(clsid, IID_IClassFactory, factory.ReleaseAndGetVoidAddressOf());
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(nullptr, riid, object);
}

// Notifications ----------------------------------------------------------------------------------

NotifyCollector::NotifyCollector() {
  WNDCLASS wc{};
  wc.lpfnWndProc = &Proc;
  wc.lpszClassName = "VsEffectNotifyCollector";
  // From the second collector on this fails because the class exists already, and the one
  // registered first serves.
  RegisterClass(&wc);
  hwnd_ = CreateWindowEx(0, "VsEffectNotifyCollector", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  // Messages sent during creation arrive before this, which is why Proc checks for null.
  SetWindowLongPtr(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

NotifyCollector::~NotifyCollector() {
  if (hwnd_ && IsWindow(hwnd_)) DestroyWindow(hwnd_);
}

LRESULT CALLBACK NotifyCollector::Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = reinterpret_cast<NotifyCollector*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
  if (self && message == WM_COMMAND) self->commands_.push_back({LOWORD(wParam), HIWORD(wParam), lParam});
  return DefWindowProc(hwnd, message, wParam, lParam);
}

// The null window in PeekMessage takes in every window of this thread, so pumping one collector
// also fills the others made on it.
void NotifyCollector::Pump() {
  MSG msg;
  while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
}

bool NotifyCollector::WaitFor(size_t count, DWORD timeoutMs) {
  // The deadline is fixed once, so unrelated messages cannot stretch the wait. `count` is the
  // total since construction, not the number of new commands.
  const ULONGLONG until = GetTickCount64() + timeoutMs;
  Pump();
  while (commands_.size() < count) {
    const ULONGLONG now = GetTickCount64();
    if (now >= until) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(until - now), QS_ALLINPUT);
    Pump();
  }
  return true;
}

HRESULT RunToEndWhile(EffectGraph& graph, const std::function<void(int)>& change, LONG* code) {
  std::atomic<bool> done{false};
  // `change` runs on this second thread while the graph streams, and may not run at all if the
  // graph ends first.
  std::thread changer([&] {
    for (int i = 0; !done; ++i) {
      change(i);
      std::this_thread::yield();
    }
  });
  const HRESULT hr = graph.RunToEnd(code);
  done = true;
  // The thread uses `done` and `change` by reference, so it must end before they go.
  changer.join();
  return hr;
}

std::vector<BYTE> SavedRecord(IPersistStream* persist, BOOL clearDirty) {
  vs::com::ComPtr<IStream> stream;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, stream.ReleaseAndGetAddressOf()))) return {};
  if (FAILED(persist->Save(stream.Get(), clearDirty))) return {};
  std::vector<BYTE> record(256);
  LARGE_INTEGER zero{};
  // Save leaves the position at the end, where Read would find nothing.
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  ULONG read = 0;
  stream->Read(record.data(), static_cast<ULONG>(record.size()), &read);
  record.resize(read);
  return record;
}

HRESULT LoadRecord(IPersistStream* persist, const std::vector<BYTE>& bytes) {
  vs::com::ComPtr<IStream> stream;
  const HRESULT made = CreateStreamOnHGlobal(nullptr, TRUE, stream.ReleaseAndGetAddressOf());
  if (FAILED(made)) return made;
  stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  return persist->Load(stream.Get());
}

}  // namespace effect_harness
