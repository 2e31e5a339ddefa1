// The effect harness: what the tests of every effect plug-in share. A source of 16-bit PCM or
// float audio in chosen sample sizes, a capturing sink that records samples, times and flags, a
// graph without a clock, a plug-in library loaded from the program folder by absolute path (nothing
// registered), and a message-only window that collects the notifications posted to it.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "com/com_ptr.h"
#include "com/persist.h"
#include "common/wave/wave_format.h"
#include "dshow/renderer.h"
#include "dshow/source.h"

namespace effect_harness {

inline constexpr CLSID CLSID_HarnessSource = {0x7E5F0001, 0x31A1, 0x4C1E, {0x9A, 0x10, 0x22, 0x31, 0x00, 0x00, 0x00, 0x01}};
inline constexpr CLSID CLSID_HarnessSink = {0x7E5F0002, 0x31A1, 0x4C1E, {0x9A, 0x10, 0x22, 0x31, 0x00, 0x00, 0x00, 0x02}};

WaveFormat Pcm16(WORD channels, DWORD rate = 44100);
WaveFormat Float32(WORD channels, DWORD rate = 44100);
// The extensible form of the same layout.
WaveFormat Extensible(const WaveFormat& plain);
// A media type for `format` (its whole record as the format block).
HRESULT MediaTypeOf(const WaveFormat& format, CMediaType* mt);

std::vector<BYTE> BytesOf(const std::vector<int16_t>& samples);
std::vector<BYTE> BytesOf(const std::vector<float>& samples);
std::vector<int16_t> Int16Of(const std::vector<BYTE>& bytes);
std::vector<float> FloatOf(const std::vector<BYTE>& bytes);

class HarnessSource;

class HarnessStream final : public CSourceStream {
 public:
  HarnessStream(HarnessSource* filter, HRESULT* result);
  HRESULT GetMediaType(CMediaType* mt) override;
  using CSourceStream::GetMediaType;
  HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
  HRESULT OnThreadStartPlay() override;
  HRESULT FillBuffer(IMediaSample* sample) override;

 private:
  HarnessSource* source_;
  size_t next_ = 0;
};

// Plays `data` in samples of `chunkBytes` (which need not hold whole frames) from buffers of
// `bufferBytes`; the first sample is a discontinuity, each carries its stream and media times.
class HarnessSource final : public CSource {
 public:
  explicit HarnessSource(HRESULT* result);

  WaveFormat format = Pcm16(2);
  std::vector<BYTE> data;
  LONG chunkBytes = 4096;
  LONG bufferBytes = 4096;
  LONG buffers = 2;
  std::atomic<int> delivered{0};

 private:
  friend class HarnessStream;
  HarnessStream* stream_;
};

struct SampleRecord {
  LONG length;
  bool timed;
  REFERENCE_TIME start;
  REFERENCE_TIME stop;
  bool discontinuity;
  bool syncPoint;
  bool typed;  // carried a media type
  bool mediaTimed;
  LONGLONG mediaStart;
  LONGLONG mediaStop;
  WaveFormat format;  // the connection's format when it arrived
};

// Accepts any audio; keeps the bytes and a record per sample; counts ends of stream.
class CapturingSink final : public CBaseRenderer {
 public:
  explicit CapturingSink(HRESULT* result);
  HRESULT CheckMediaType(const CMediaType* mt) override;
  HRESULT SetMediaType(const CMediaType* mt) override;
  HRESULT DoRenderSample(IMediaSample* sample) override;
  HRESULT EndOfStream() override;

  std::vector<BYTE> Bytes();
  std::vector<SampleRecord> Records();
  int EndsOfStream() const { return ends_.load(); }
  WaveFormat Format();

 private:
  std::mutex lock_;
  std::vector<BYTE> bytes_;
  std::vector<SampleRecord> records_;
  WaveFormat format_;
  std::atomic<int> ends_{0};
};

// A layer object made with one reference, held for the holder's life.
template <typename T>
class Owned {
 public:
  template <typename... Args>
  explicit Owned(Args&&... args) {
    HRESULT hr = S_OK;
    // Effect filters take their outer object first: none here.
    if constexpr (std::is_constructible_v<T, Args..., HRESULT*>) {
      p_ = new T(std::forward<Args>(args)..., &hr);
    } else {
      p_ = new T(std::forward<Args>(args)..., nullptr, &hr);
    }
    p_->NonDelegatingAddRef();
    result_ = hr;
  }
  ~Owned() { p_->NonDelegatingRelease(); }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  T* operator->() const { return p_; }
  T* get() const { return p_; }
  IBaseFilter* Filter() const { return static_cast<IBaseFilter*>(p_); }
  HRESULT Result() const { return result_; }

 private:
  T* p_;
  HRESULT result_;
};

// The layer's null renderer, as the host's graphs use it.
vs::com::ComPtr<IBaseFilter> MakeNullRenderer();

// The first pin of `filter` in `direction`, with a reference.
vs::com::ComPtr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION direction);

// A filter graph without a clock, so that renderers take samples as fast as they come.
class EffectGraph {
 public:
  EffectGraph();
  ~EffectGraph();
  EffectGraph(const EffectGraph&) = delete;
  EffectGraph& operator=(const EffectGraph&) = delete;

  HRESULT Add(IBaseFilter* filter, const char16_t* name);
  // Direct connection of `from`'s first output to `to`'s first input.
  HRESULT Connect(IBaseFilter* from, IBaseFilter* to);
  // Adds each filter and connects them in order.
  HRESULT Chain(std::initializer_list<IBaseFilter*> filters);
  // Runs until the graph completes; the completion code in *code (EC_COMPLETE, EC_ERRORABORT...).
  HRESULT RunToEnd(LONG* code, LONG timeoutMs = 10000);
  HRESULT Stop();

  IGraphBuilder* Graph() const { return graph_.Get(); }

 private:
  bool comStarted_ = false;
  vs::com::ComPtr<IGraphBuilder> graph_;
  vs::com::ComPtr<IMediaControl> control_;
  vs::com::ComPtr<IMediaEvent> events_;
  int added_ = 0;
};

// Runs `graph` to its end while another thread calls `change` (with the call's number) over and
// over, as a page changes parameters during streaming.
HRESULT RunToEndWhile(EffectGraph& graph, const std::function<void(int)>& change, LONG* code);

// The record `persist` saves into a fresh stream, read back whole.
std::vector<BYTE> SavedRecord(IPersistStream* persist, BOOL clearDirty = TRUE);
// Loads `bytes` from a fresh stream.
HRESULT LoadRecord(IPersistStream* persist, const std::vector<BYTE>& bytes);

// A plug-in library of the program folder, loaded by absolute path.
class PluginLibrary {
 public:
  // `name` without suffix, e.g. "VsFxGain".
  explicit PluginLibrary(const std::string& name);
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  bool Loaded() const { return module_ != nullptr; }
  const std::string& Path() const { return path_; }
  HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** object);
  HRESULT CanUnloadNow();
  // Through the class object, as the host creates effect objects.
  HRESULT Create(REFCLSID clsid, REFIID riid, void** object);
  template <typename Interface>
  HRESULT Create(REFCLSID clsid, vs::com::ComPtr<Interface>* out) {
    return Create(clsid, vs::com::IidOf<Interface>(), reinterpret_cast<void**>(out->ReleaseAndGetAddressOf()));
  }

 private:
  std::string path_;
  HMODULE module_ = nullptr;
  HRESULT(STDMETHODCALLTYPE* getClassObject_)(REFCLSID, REFIID, void**) = nullptr;
  HRESULT(STDMETHODCALLTYPE* canUnloadNow_)() = nullptr;
};

// A message-only window that keeps every WM_COMMAND posted to it.
class NotifyCollector {
 public:
  struct Command {
    WORD id;
    WORD code;
    LPARAM lParam;
  };
  NotifyCollector();
  ~NotifyCollector();
  NotifyCollector(const NotifyCollector&) = delete;
  NotifyCollector& operator=(const NotifyCollector&) = delete;

  HWND Window() const { return hwnd_; }
  // Dispatches this thread's messages until `count` commands arrived or `timeoutMs` passed.
  bool WaitFor(size_t count, DWORD timeoutMs = 2000);
  // Dispatches what is queued now.
  void Pump();
  const std::vector<Command>& Commands() const { return commands_; }

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  HWND hwnd_ = nullptr;
  std::vector<Command> commands_;
};

}  // namespace effect_harness
