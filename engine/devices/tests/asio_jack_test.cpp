// The engine's ASIO device over the JACK-backed driver on a server of the test's own: a render
// stream's ports play into the driver's own inputs, connected on the server, and the capture
// stream takes back exactly what was played.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "asio_fakes.h"
#include "com/com_ptr.h"
#include "engine/core/engine_entry.h"
#include "engine/devices/asio_device.h"
#include "engine/devices/asio_sample_convert.h"
#include "kernel/modules.h"
#include "platform/audio/tests/jack_server_support.h"

namespace {

using vs::audio::testing::JackServer;
using vs::com::ComPtr;

// Plays a known tone through a JACK server and checks that the same samples come back. ToneRender
// writes Tone into the driver's output, the server carries it to the driver's input, and
// LoopCapture gathers it under a mutex for the waiting test. Tone repeats after 200 frames and
// moves in steps of 1/128 from -100/128 to 99/128, values that integer formats of 16 bits or more
// hold exactly, so the comparison needs no tolerance. Stopping the server at the end checks the
// reset notice.
float Tone(int64_t frame) { return static_cast<float>((frame % 200) - 100) / 128.0f; }

class ToneRender final : public CUnknownBase, public IAsioRenderStream, public IAsioRenderCallback {
 public:
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IAsioRenderStream) return ReturnInterface(static_cast<IAsioRenderStream*>(this), object);
    if (riid == IID_IAsioRenderCallback) return ReturnInterface(static_cast<IAsioRenderCallback*>(this), object);
    return CUnknownBase::NonDelegatingQueryInterface(riid, object);
  }
  STDMETHODIMP FillOutput(void* const* buffers, LONG type) override {
    // FillOutput is given no frame count, so the block length comes from the engine's state.
    const LONG frames = AsioState().preferredSize;
    block.resize(static_cast<size_t>(frames));
    for (LONG i = 0; i < frames; ++i) block[static_cast<size_t>(i)] = Tone(played + i);
    // Only the first slot gets the tone, and its pointer is null when no output is routed to it.
    if (buffers[0]) AsioFromFloat(type, block.data(), buffers[0], frames);
    // Advances even if nothing was written, so the tone's position follows the frames the driver
    // has asked for.
    played += frames;
    return S_OK;
  }
  STDMETHODIMP Notify(LONG code) override {
    resets += code == kAsioResetRequested;
    return S_OK;
  }
  std::vector<float> block;
  int64_t played = 0;
  std::atomic<int> resets{0};
};

class LoopCapture final : public CUnknownBase, public IAsioCaptureStream, public IAsioCaptureCallback {
 public:
  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IAsioCaptureStream) return ReturnInterface(static_cast<IAsioCaptureStream*>(this), object);
    if (riid == IID_IAsioCaptureCallback) return ReturnInterface(static_cast<IAsioCaptureCallback*>(this), object);
    return CUnknownBase::NonDelegatingQueryInterface(riid, object);
  }
  STDMETHODIMP TakeInput(LONG input, const void* buffer, LONG type) override {
    // Only the first input is connected to the tone; the others would mix foreign samples into the
    // recording.
    if (input != 0) return S_OK;
    const LONG frames = AsioState().preferredSize;
    std::vector<float> block(static_cast<size_t>(frames));
    // The cast is needed because AsioToFloat takes a writable pointer.
    AsioToFloat(type, const_cast<void*>(buffer), block.data(), frames);
    // Taken after the conversion, so the driver's callback holds the lock only for the append.
    std::lock_guard guard(lock);
    recorded.insert(recorded.end(), block.begin(), block.end());
    return S_OK;
  }
  STDMETHODIMP EndBuffer() override {
    // Wakes the test once per buffer, after its inputs are in. The samples were added under the
    // lock, so the waiting predicate sees them.
    changed.notify_all();
    return S_OK;
  }
  STDMETHODIMP Notify(LONG code) override {
    {
      // The inner scope frees the lock before the notification, so a woken waiter can take it at
      // once.
      std::lock_guard guard(lock);
      codes.push_back(code);
    }
    changed.notify_all();
    return S_OK;
  }
  std::mutex lock;
  std::condition_variable changed;
  std::vector<float> recorded;
  std::vector<LONG> codes;
};

TEST(AsioJack, EngineDevicePlaysIntoItsOwnInputs) {
  // The process id keeps test processes running side by side from sharing a server name.
  const std::string name = "vs_engine_asio_" + std::to_string(getpid());
  JackServer server(name, 128);
  jack_client_t* patch = server.Connect();
  ASSERT_NE(patch, nullptr) << "jackd did not start";
  // Names the server for the driver, so it must be set before the driver is opened.
  setenv(kJackServerVariable, name.c_str(), 1);
  // Finds the module that contains ASIOInit and runs its registration. This comes before
  // EngineInitialize, after which the driver must be in the list.
  HMODULE audio = ModuleHandleFromAddress(reinterpret_cast<const void*>(&ASIOInit));
  auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(audio, "DllRegisterServer"));
  ASSERT_TRUE(reg && reg() == S_OK);

  EngineInitialize(nullptr);
  ASSERT_EQ(AsioGetNumDriver(), 1);
  // The driver adopts the server's rate.
  ASSERT_EQ(AsioSetCurrentDriver(kJackAsioDriverName), S_OK);
  EXPECT_EQ(AsioGetSamplingRate(), 48000);
  ComPtr<IAsioDevice> device;
  ASSERT_EQ(AsioGetCurrentDriver(device.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(device->GetBufferSize(), 128);
  EXPECT_EQ(device->GetSampleRate(), 48000);
  EXPECT_EQ(device->CanSampleRate(44100), E_FAIL);
  ASSERT_GE(device->GetInputChannelCount(), 1);
  const AsioOutputPorts ports = {{0, 1, 2, 3, 4, 5}};
  ASSERT_EQ(device->SetOutputPorts(&ports), 1);
  // The ports exist only once the driver is open. JACK's names count from 1 here, so out_1 is the
  // engine's output 0 and in_1 its input 0.
  ASSERT_EQ(jack_connect(patch, "VelnorSound:out_1", "VelnorSound:in_1"), 0);

  ComPtr<ToneRender> render;
  render.Attach(new ToneRender());
  render->NonDelegatingAddRef();
  ComPtr<LoopCapture> capture;
  capture.Attach(new LoopCapture());
  capture->NonDelegatingAddRef();
  IUnknown* r = static_cast<IAsioRenderStream*>(render.Get());
  IUnknown* c = static_cast<IAsioCaptureStream*>(capture.Get());
  ASSERT_EQ(device->AttachRenderStream(r), S_OK);
  ASSERT_EQ(device->AttachCaptureStream(c), S_OK);
  // Capture starts first so that the beginning of the tone isn't missed; the silence recorded
  // before it is skipped below.
  ASSERT_EQ(device->Start(c), S_OK);
  ASSERT_EQ(device->Start(r), S_OK);
  {
    std::unique_lock guard(capture->lock);
    // Waits for 60 blocks of 128, or 7680 frames. That is 0.16 seconds at 48000, and 20 seconds is
    // just the limit for a slow machine.
    ASSERT_TRUE(capture->changed.wait_for(guard, std::chrono::seconds(20),
                                          [&] { return capture->recorded.size() >= 128u * 60; }));
  }
  device->Stop(r);
  device->Stop(c);
  EXPECT_EQ(device->IsRunning(), 0);

  std::vector<float> recorded;
  {
    std::lock_guard guard(capture->lock);
    recorded = capture->recorded;
  }
  // Counts the silent frames ahead of the tone. Playback begins on a block boundary, so the count
  // must be a multiple of 128.
  size_t delay = 0;
  while (delay < recorded.size() && recorded[delay] == 0.0f) ++delay;
  ASSERT_LT(delay, recorded.size()) << "nothing came back";
  EXPECT_EQ(delay % 128, 0u);
  // The tone starts at -100/128, so its first frame is not silence.
  for (size_t i = delay; i < recorded.size(); ++i) {
    ASSERT_EQ(recorded[i], Tone(static_cast<int64_t>(i - delay))) << "frame " << i;
  }

  // The server going away reaches the capture stream as a reset request.
  ASSERT_EQ(device->Start(c), S_OK);
  jack_client_close(patch);
  server.Stop();
  {
    std::unique_lock guard(capture->lock);
    EXPECT_TRUE(capture->changed.wait_for(guard, std::chrono::seconds(20), [&] {
      // Searches the whole list, since other codes may have arrived before the reset.
      return std::find(capture->codes.begin(), capture->codes.end(), kAsioResetRequested) != capture->codes.end();
    }));
  }
  // Streams are detached before the device reference is dropped, and the driver is removed before
  // the engine is shut down.
  device->DetachRenderStream(r);
  device->DetachCaptureStream(c);
  device = nullptr;
  AsioRemoveCurrentDriver();
  EngineUninitialize();
}

}  // namespace
