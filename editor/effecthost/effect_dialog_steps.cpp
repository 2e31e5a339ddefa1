/*
 * Shared steps of an effect run or preview: fetch the selection, check that a preview can start,
 * run a worker job and wait for it, then open the rendered result or discard it. Both endings send
 * a last notice before they close the progress dialog.
 */
#include "editor/effecthost/effect_dialog_steps.h"

#include "com/global_memory.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/document/worker_support.h"
#include "editor/effecthost/effect_dialog_services.h"
#include "editor/effecthost/graph_worker.h"
#include "editor/kit/audio_renderer_choice.h"
#include "editor/kit/resource_text.h"
#include "kernel/time.h"
#include "kernel/waits.h"
#include "ui/dialogs.h"
#include "ui/window_functions.h"

namespace {

constexpr UINT kStringFailedToConnect = 20435;
constexpr UINT kStringTooShort = 20445;
constexpr UINT kStringNoDevice = 20453;
constexpr HRESULT kNoPlaybackDevice = static_cast<HRESULT>(0x83E80450u);
constexpr HRESULT kPlaybackDeviceFailed = static_cast<HRESULT>(0x83E803EAu);
constexpr HRESULT kRendererNoDevice = static_cast<HRESULT>(0x80040256u);
constexpr HRESULT kRendererNotResponding = static_cast<HRESULT>(0x8004025Cu);
// A preview needs more than this many samples.
constexpr int64_t kMinPreviewSamples = 8128;

}  // namespace

// Appends to the track list without clearing it, so pass an empty one. A success code from the
// document is passed on unchanged.
HRESULT TakeEffectSelection(CQnMultiTrackDoc* document, std::vector<ITrack*>* tracks, int64_t* start, int64_t* length) {
  if (!document) return E_POINTER;
  LONG count = 0, centred = 0;
  HGLOBAL block = nullptr;
  const HRESULT result = document->GetSelectionForEffect(&count, &block, start, length, &centred);
  if (result < 0) return result;
  // The block is ours to free once the pointers are copied. If locking fails, no track is added,
  // yet the block is still released.
  if (block) {
    auto** entries = static_cast<ITrack**>(GlobalLock(block));
    for (LONG i = 0; entries && i < count; ++i) tracks->push_back(entries[i]);
    GlobalUnlock(block);
    GlobalFree(block);
  }
  return result;
}

// Shows the message itself, so the caller just gives up on false. The device is checked first; a
// length of exactly 8128 is refused, 8129 passes.
bool CanStartPreview(int64_t length) {
  if (!IsPlaybackDeviceAvailable()) {
    AfxMessageBox(ResourceText().FormatError(kNoPlaybackDevice), MB_OK);
    return false;
  }
  if (length <= kMinPreviewSamples) {
    AfxMessageBox(ResourceText().Load(kStringTooShort), MB_OK | MB_ICONERROR);
    return false;
  }
  return true;
}

void StopPreviewAndSettle(GraphWorker& worker) {
  worker.StopGraph(0);
  worker.WaitIdle();
  // A zero timeout never blocks, and the outcome is ignored; the call can only use up a signal
  // left pending, which might otherwise end a later wait early.
  WaitForSingleObject(worker.ReadyEvent(), 0);
}

HRESULT RunJobAndWait(GraphWorker& worker, LONG job, HWND progress, bool send) {
  worker.PostJob(job, progress);
  worker.ReportProgress(kNoticeOpen, nullptr, 0, 0);
  if (progress) ::SetFocus(progress);
  worker.WaitReady();
  if (!send && worker.Result() >= 0) {
    // Goes on until the worker is no longer stopped or its state is 0. Messages are dispatched
    // meanwhile, so the windows stay responsive, but their handlers can run inside this call.
    while (worker.IsStopped() && worker.State() != 0) {
      MSG message;
      while (::PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&message);
        ::DispatchMessage(&message);
      }
      Sleep(1);
    }
  }
  // Read again here, because the result may have changed during the loop.
  return worker.Result();
}

// A failure in either step still reaches the notice and the close, so the progress dialog does not
// stay open. The notice carries 0 on failure and 100 on success.
HRESULT OpenRenderedDocument(GraphWorker& worker, CQnMultiTrackDoc* document) {
  vs::com::ComPtr<IEnumStreamInstance> list;
  HRESULT result = worker.TakeWriterResult(list.ReleaseAndGetAddressOf());
  if (result >= 0) result = worker.OpenResultInNewDocument(list.Get(), document ? document->GetBitsPerSample() : 0);
  worker.ReportProgress(result < 0 ? kNoticeFailed : kNoticeFinished, nullptr, result < 0 ? 0 : 100, 0);
  EffectServices().CloseProgress();
  return result;
}

void AbandonRenderedDocument(GraphWorker& worker) {
  worker.ReportProgress(kNoticeFailed, nullptr, 0, 0);
  EffectServices().CloseProgress();
  DiscardWriterFiles(worker.Sink());
}

void ShowPreviewFailure(HRESULT code) {
  if (code == kRendererNoDevice) {
    AfxMessageBox(ResourceText().Load(kStringNoDevice), MB_OK | MB_ICONERROR);
  } else if (code == kRendererNotResponding) {
    // The renderer's code is swapped for the editor's own before the text is looked up. Any code
    // not tested here gets the general connection message.
    AfxMessageBox(ResourceText().FormatError(kPlaybackDeviceFailed), MB_OK | MB_ICONWARNING);
  } else {
    AfxMessageBox(ResourceText().Load(kStringFailedToConnect), MB_OK | MB_ICONERROR);
  }
}
