// The effect host's tests: the document test application over the real engine, the plug-ins and
// filters of the program folder, message-only windows for the progress notices and the worker's
// failures, audio made by sox, and small filters of the tests' own.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "dshow/transinplace.h"
#include "editor/document/tests/doc_fixture.h"
#include "editor/document/worker_support.h"

namespace vs::effecthosttest {

using vs::com::ComPtr;

// A message-only window that takes the progress notices (message 1034), the progress requests
// (the registered progress messages) and the workers' failures (message 1324).
class ProgressWindow {
 public:
  ProgressWindow();
  ~ProgressWindow();
  HWND hwnd = nullptr;
  struct Notice {
    WPARAM code;
    int32_t percent;
    std::string text;
    int16_t flags;
  };
  std::vector<Notice> notices;
  std::vector<std::string> labels;  // of the progress requests opened
  std::vector<HRESULT> failures;    // message 1324
  int updates = 0;                  // of either kind
  // Answers Cancel once the update count reaches it (0: never); or when the hook says so.
  int cancelAt = 0;
  std::function<bool()> cancelWhen;

 private:
  static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  bool Cancel();
};

// A pass-through filter of the tests: it may take PCM only, refuse everything, sleep a while on
// every sample, pose under another class id, and counts its starts of streaming.
class PassFilter : public CTransInPlaceFilter {
 public:
  enum Accept { kAny, kPcmOnly, kNothing };
  PassFilter(const CLSID& id, Accept accept);
  HRESULT CheckInputType(const CMediaType* mt) override;
  HRESULT Transform(IMediaSample* sample) override;
  HRESULT StartStreaming() override;
  Accept accept;
  int sleepMs = 0;
  std::atomic<int> starts{0};
  std::atomic<int> samples{0};
};

// Holds a filter of the tests with one reference.
template <typename T>
ComPtr<IBaseFilter> Hold(T* filter) {
  filter->NonDelegatingAddRef();
  ComPtr<IBaseFilter> held;
  filter->NonDelegatingQueryInterface(IID_IBaseFilter, held.ReleaseAndGetVoidAddressOf());
  filter->NonDelegatingRelease();
  return held;
}

class EffectHostTest : public vs::doctest::DocumentTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Raw signed little-endian samples that sox synthesises (`synth` is sox's synth arguments).
  static std::vector<BYTE> Sox(const std::string& synth, WORD channels, DWORD rate, double seconds, WORD bits = 16);
  // sox run on raw 16-bit data with `effect` (e.g. "reverse").
  static std::vector<BYTE> SoxEffect(const std::vector<BYTE>& data, WORD channels, DWORD rate, const std::string& effect);
  // A stream instance holding `data` in the engine's format.
  static ComPtr<IStreamInstance> Instance(const std::vector<BYTE>& data, WORD channels, DWORD rate, WORD bits);
  // A new document at (rate, bits) with tracks holding these clips at `start` (empty data: an
  // empty track).
  CQnMultiTrackDoc* MakeDocument(DWORD rate, WORD bits);
  void AddClipTrack(CQnMultiTrackDoc* document, WORD channels, const std::vector<BYTE>& data, int64_t start = 0);
  // What a track holds from its start, in the engine's format.
  static std::vector<BYTE> TrackBytes(CQnMultiTrackDoc* document, LONG track);
  // A new 44.1 kHz document of `bits` (16 or 24) with one selected stereo track of white noise
  // and a tone; `data` is that material as the engine holds it (24 bits as floats over 2^23).
  CQnMultiTrackDoc* NoiseDocument(WORD bits, std::vector<BYTE>* data);
  // Selects exactly these tracks (all their channels) and the range.
  static void Select(CQnMultiTrackDoc* document, const std::vector<LONG>& tracks, int64_t start, int64_t end);
  // The classes of the history's undo entries, newest first.
  static std::vector<std::string> UndoClasses(CQnMultiTrackDoc* document);
  // Files in the program's temporary folder.
  static size_t TempFileCount();

  std::unique_ptr<ProgressWindow> progress_;
};

std::vector<int16_t> Samples16(const std::vector<BYTE>& bytes);

}  // namespace vs::effecthosttest
