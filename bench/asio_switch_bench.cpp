// The ASIO buffer-switch path at 64, 256 and 1024 frames per period, 48 kHz: the driver layer
// clears the output halves and routes the ports, 16 stereo float tracks are mixed into the bus by
// their mix kernels, the output writer makes it planar and each port is converted to the driver's
// 32-bit integers. The simulated driver runs the switches back to back on this thread. The figure
// "period_fraction" is the time one switch takes as a fraction of the period it fills.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "com/com_ptr.h"
#include "engine/core/engine_entry.h"
#include "engine/devices/asio_device.h"
#include "engine/devices/asio_sample_convert.h"
#include "engine/mixing/mix_kernel.h"
#include "engine/mixing/output_writer.h"
#include "kernel/modules.h"
#include "platform/audio/tests/sim_asio_driver.h"

namespace {

constexpr DWORD kRate = 48000;
constexpr size_t kTracks = 16;
// One second of audio per track, which FillOutput reads through again and again.
constexpr size_t kSourceFrames = kRate;

// Stands where a playing engine would: the device asks it for each period through FillOutput. It
// owns its sources, kernels and buffers, and all of them are made in the constructor, so the timed
// path allocates none of them.
class MixingRender final : public CUnknownBase, public IAsioRenderStream, public IAsioRenderCallback {
 public:
  // The buffers are sized from frames_, which works because frames_ is declared before them. Each
  // holds two channels: bus_ interleaved, planar_ with the whole left channel first and then the
  // right.
  explicit MixingRender(LONG frames) : frames_(static_cast<size_t>(frames)), bus_(2 * frames_), planar_(2 * frames_) {
    for (size_t t = 0; t < kTracks; ++t) {
      std::vector<float> source(2 * kSourceFrames);
      for (size_t i = 0; i < kSourceFrames; ++i) {
        // Every track gets its own pitch, from about 76 Hz for the first left channel to 1222 Hz
        // for the sixteenth. At 0.05 each, sixteen plain tracks add up to at most 0.8.
        source[2 * i] = 0.05f * static_cast<float>(std::sin(0.01 * (t + 1) * i));
        source[2 * i + 1] = 0.05f * static_cast<float>(std::cos(0.013 * (t + 1) * i));
      }
      sources_.push_back(std::move(source));
      vs::com::ComPtr<IMixKernel> kernel;
      CreateMixKernel(kernel.ReleaseAndGetAddressOf(), 2, 2);
      kernel->SetMaxFrames(static_cast<DWORD>(frames_));
      kernels_.push_back(kernel);
    }
    CreateOutputWriter(writer_.ReleaseAndGetAddressOf(), 32, 2, FALSE, TRUE);
  }
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IAsioRenderStream) return ReturnInterface(static_cast<IAsioRenderStream*>(this), object);
    if (riid == IID_IAsioRenderCallback) return ReturnInterface(static_cast<IAsioRenderCallback*>(this), object);
    return CUnknownBase::NonDelegatingQueryInterface(riid, object);
  }
  STDMETHODIMP FillOutput(void* const* buffers, LONG type) override {
    // The tracks are added into the bus, so the last period must be cleared first or it would
    // sound on in this one.
    std::fill(bus_.begin(), bus_.end(), 0.0f);
    const MixParams params{0.8f, 0.1f, 0.0f, 0.5f, 1.0f};
    float peaks[2];
    for (size_t t = 0; t < kTracks; ++t) {
      // The offset counts floats, two per frame, while the length is in bytes, eight per stereo
      // frame: 64 frames are 512 bytes.
      kernels_[t]->Mix(sources_[t].data() + 2 * cursor_, bus_.data(), static_cast<DWORD>(frames_ * 8), &params, 0,
                       FALSE, peaks);
    }
    // The cursor stays below kSourceFrames - frames_, so the next read ends inside the source.
    // With 64 frames it returns to 0 after 749 periods; with 1024 it goes from 46,080 to 128.
    cursor_ = (cursor_ + frames_) % (kSourceFrames - frames_);
    writer_->Write(bus_.data(), reinterpret_cast<BYTE*>(planar_.data()), static_cast<DWORD>(frames_ * 8), 1.0f);
    for (int c = 0; c < 2; ++c) {
      // A port without a buffer is passed over. The right channel starts frames_ floats into the
      // planar buffer.
      if (buffers[c]) AsioFromFloat(type, planar_.data() + c * frames_, buffers[c], static_cast<LONG>(frames_));
    }
    return S_OK;
  }
  STDMETHODIMP Notify(LONG) override { return S_OK; }

 private:
  size_t frames_;
  size_t cursor_ = 0;
  std::vector<float> bus_, planar_;
  std::vector<std::vector<float>> sources_;
  std::vector<vs::com::ComPtr<IMixKernel>> kernels_;
  vs::com::ComPtr<IOutputWriter> writer_;
};

// The simulated driver, registered in a registry folder of the benchmark's own.
struct Driver {
  HMODULE library = nullptr;
  SimAsioSwitchProc runSwitch = nullptr;
  bool ready = false;

  Driver() {
    // A writable array, because mkdtemp puts the real name in place of the X's.
    char folder[] = "/tmp/vs_asio_bench_XXXXXX";
    if (!mkdtemp(folder)) return;
    // Set before the library is loaded and registers itself, so that the registration lands in the
    // new folder.
    setenv("VS_REGISTRY_DIR", folder, 1);
    // readlink writes no terminating zero; the cleared array and the one byte held back supply it.
    char self[PATH_MAX] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return;
    std::string dir(self);
    dir = dir.substr(0, dir.rfind('/'));
    library = LoadLibrary((dir + "/../tests/" + kSimAsioLibrary).c_str());
    if (!library) return;
    auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(library, "DllRegisterServer"));
    auto configure = reinterpret_cast<SimAsioConfigureProc>(GetProcAddress(library, "SimAsioConfigure"));
    runSwitch = reinterpret_cast<SimAsioSwitchProc>(GetProcAddress(library, "SimAsioSwitch"));
    // The order matters: registration runs only once all three entry points were found. Every
    // early return above leaves ready false.
    ready = reg && configure && runSwitch && reg() == S_OK;
    this->configure = configure;
  }
  SimAsioConfigureProc configure = nullptr;
};

Driver& TheDriver() {
  static Driver driver;
  return driver;
}

// Brings the engine and driver up, times the switches and takes everything down again. The library
// may call it several times for one size while it looks for an iteration count, so each call must
// leave nothing attached.
void BufferSwitch(benchmark::State& state) {
  Driver& driver = TheDriver();
  if (!driver.ready) {
    state.SkipWithError("the simulated driver is not available");
    return;
  }
  const LONG frames = static_cast<LONG>(state.range(0));
  SimAsioConfig config;
  config.bufferSize = frames;
  config.rate = kRate;
  config.type = ASIOSTInt32LSB;
  config.rates[0] = kRate;
  config.rates[1] = 0;
  // The buffer size, rate and sample type are given before the driver is opened below.
  driver.configure(&config);
  EngineInitialize(nullptr);
  AsioSetSamplingRate(kRate);
  if (FAILED(AsioSetCurrentDriver(kSimAsioDriverName))) {
    state.SkipWithError("the simulated driver does not open");
    return;
  }
  vs::com::ComPtr<IAsioDevice> device;
  AsioGetCurrentDriver(device.ReleaseAndGetAddressOf());
  auto* render = new MixingRender(frames);
  IUnknown* stream = static_cast<IAsioRenderStream*>(render);
  // This reference is held until after the detach, so the render object is still there while the
  // device gives it up.
  stream->AddRef();
  device->AttachRenderStream(stream);
  device->Start(stream);
  int64_t switches = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    driver.runSwitch(1);
    ++switches;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double period = static_cast<double>(frames) / kRate;
  // At 64 frames a period lasts 1.333 ms; 100,000 switches in one second take 10 microseconds
  // each, a fraction of 0.0075. At 1 the switch would use up the whole period.
  const double fraction = seconds / static_cast<double>(switches) / period;
  state.counters["period_fraction"] = fraction;
  // Taken down in reverse: the stream leaves the device, the device pointer is dropped, and only
  // then do the driver and the engine go.
  device->DetachRenderStream(stream);
  stream->Release();
  device = nullptr;
  AsioRemoveCurrentDriver();
  EngineUninitialize();
}

BENCHMARK(BufferSwitch)->Arg(64)->Arg(256)->Arg(1024);

}  // namespace

BENCHMARK_MAIN();
