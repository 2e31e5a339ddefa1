// A graph with the PCM source and the capturing renderer added, and a message-only window that
// records a notification.
#pragma once

#include <gtest/gtest.h>

#include "com/com_ptr.h"
#include "com/apartment.h"
#include "com/activation.h"
#include "dshow/tests/test_filters.h"
#include "kernel/time.h"
#include "kernel/waits.h"
#include "user/messages.h"
#include "user/windows.h"

namespace vs::dshow::testing {

// Gives graph tests their common ground: a connected or connectable pair of filters, the graph's
// interfaces, and a window that remembers the last application message sent to it. A test sets up
// the source, calls Connect, drives the graph through `control`, waits through `events` or
// NotifyWindow, and then compares the renderer's bytes with the known signal. The renderer's bytes
// are shared with the streaming side, so they are read under its lock. COM is initialized before
// the graph is created and left after the graph's interfaces are released.
struct NotifyWindow {
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages that arrive during CreateWindowEx find no user data yet, so `self` is null for
    // them.
    auto* self = reinterpret_cast<NotifyWindow*>(GetWindowLongPtr(hwnd, GWLP_USERDATA));
    if (self && message >= WM_APP) {
      self->lastMessage = message;
      self->lastLParam = lParam;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
  }
  NotifyWindow() {
    WNDCLASS wc{};
    wc.lpfnWndProc = &Proc;
    wc.lpszClassName = "VsGraphNotify";
    RegisterClass(&wc);
    hwnd = CreateWindowEx(0, "VsGraphNotify", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    // The window keeps this object's address, so the object must stay where it is until the window
    // is destroyed.
    SetWindowLongPtr(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  }
  ~NotifyWindow() { DestroyWindow(hwnd); }
  // Pumps the thread's queue until `message` has been dispatched.
  bool WaitFor(UINT message, DWORD timeoutMs) {
    const ULONGLONG until = GetTickCount64() + timeoutMs;
    while (lastMessage != message) {
      const ULONGLONG now = GetTickCount64();
      if (now >= until) return false;
      // Waits only for the time left, so unrelated messages cannot extend the deadline: after 1200
      // of 5000 ms it waits at most 3800. The check above keeps the subtraction from wrapping.
      MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(until - now), QS_ALLINPUT);
      MSG msg;
      while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    }
    return true;
  }
  HWND hwnd = nullptr;
  UINT lastMessage = 0;
  LPARAM lastLParam = 0;
};

class GraphFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               graph.ReleaseAndGetVoidAddressOf()),
              S_OK);
    ASSERT_EQ(graph.As(&control), S_OK);
    ASSERT_EQ(graph.As(&events), S_OK);
    ASSERT_EQ(graph.As(&seeking), S_OK);
    ASSERT_EQ(source.result, S_OK);
    ASSERT_EQ(renderer.result, S_OK);
    sourceOut = FirstPin(source.Filter(), PINDIR_OUTPUT);
    rendererIn = FirstPin(renderer.Filter(), PINDIR_INPUT);
  }
  // Runs even when SetUp failed halfway, hence the null checks. Streaming is stopped before the
  // pins are released, and the interfaces go before CoUninitialize.
  void TearDown() override {
    if (control) control->Stop();
    if (sourceOut) sourceOut->Release();
    if (rendererIn) rendererIn->Release();
    control = nullptr;
    events = nullptr;
    seeking = nullptr;
    graph = nullptr;
    CoUninitialize();
  }
  void AddBoth() {
    ASSERT_EQ(graph->AddFilter(source.Filter(), u"Source"), S_OK);
    ASSERT_EQ(graph->AddFilter(renderer.Filter(), u"Renderer"), S_OK);
  }
  void Connect() {
    AddBoth();
    ASSERT_EQ(graph->ConnectDirect(sourceOut, rendererIn, nullptr), S_OK);
  }
  // The renderer got exactly `frames` frames of the known signal from `first` on.
  void ExpectKnownSignal(int64_t first, int64_t frames) {
    std::lock_guard guard(renderer->lock);
    // A frame is two channels of 16 bits, so 20000 frames make 80000 bytes.
    ASSERT_EQ(renderer->bytes.size(), static_cast<size_t>(frames * 4));
    const auto* values = reinterpret_cast<const int16_t*>(renderer->bytes.data());
    for (int64_t f = 0; f < frames; ++f) {
      for (int c = 0; c < 2; ++c) {
        if (values[f * 2 + c] != KnownValue(first + f, c)) {
          FAIL() << "frame " << first + f << " channel " << c;
        }
      }
    }
  }
  // Takes events without waiting until the queue is empty and returns their codes in order. Each
  // event's parameters are freed, as they may own resources.
  std::vector<LONG> DrainEvents() {
    std::vector<LONG> codes;
    LONG code;
    LONG_PTR p1, p2;
    while (events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
      codes.push_back(code);
      events->FreeEventParams(code, p1, p2);
    }
    return codes;
  }

  vs::com::ComPtr<IGraphBuilder> graph;
  vs::com::ComPtr<IMediaControl> control;
  vs::com::ComPtr<IMediaEventEx> events;
  vs::com::ComPtr<IMediaSeeking> seeking;
  Held<PcmSource> source;
  Held<CapturingRenderer> renderer;
  // Each raw pin pointer owns one reference, which TearDown releases.
  IPin* sourceOut = nullptr;
  IPin* rendererIn = nullptr;
};

}  // namespace vs::dshow::testing
