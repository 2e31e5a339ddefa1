// The exclusive edit mode of Fade In/Out (2012) and Envelope (2013): every selected track shows a
// gain curve over the selected range, which the user shapes, previews and applies. The apply renders
// each shaped track with the curve as its volume envelope and records one "effectfile" step.
#include <algorithm>
#include <cmath>

#include "dshow/results.h"
#include "editor/document/document_command_factory.h"
#include "editor/document/envelope_edit_operations.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/document/track_graph.h"
#include "editor/document/worker_support.h"
#include "engine/core/engine_exports.h"
#include "kernel/errors.h"

using vs::com::ComPtr;

namespace {

constexpr HRESULT kCancelled = static_cast<HRESULT>(0x83E80005u);
constexpr HRESULT kRendererCannotOpen = static_cast<HRESULT>(0x8004025Cu);
constexpr HRESULT kDeviceCannotOpen = static_cast<HRESULT>(0x83E803EAu);
constexpr UINT kStringProcessing = 20346;
constexpr UINT kFadeIn = 1132;
constexpr UINT kCurveSine = 1134;
constexpr UINT kCurveLinear = 1135;
// Matches the five slots of the saved arrays, which SwapInSpanEnvelopes and PutBackEnvelopes index
// by it; the two sizes must change together.
constexpr LONG kEnvelopeCount = 5;

std::string Text(UINT id) {
  CString text;
  text.LoadString(id);
  return text.GetString();
}

// Gives a null pointer when there is no multitrack, the track is not found or it lacks the mix
// interface, so callers test the result.
ComPtr<ITrackMixSource> MixSourceOf(IMultiTrack* multitrack, LONG track) {
  ComPtr<ITrack> engineTrack;
  ComPtr<ITrackMixSource> mix;
  if (multitrack && multitrack->GetTrack(static_cast<DWORD>(track), engineTrack.ReleaseAndGetAddressOf()) >= 0 &&
      engineTrack)
    engineTrack->QueryInterface(IID_ITrackMixSource, mix.ReleaseAndGetVoidAddressOf());
  return mix;
}

// The playback renderer's refusal to open its device reads as the device message.
HRESULT PreviewFailureShown(HRESULT result) {
  if (result == kRendererCannotOpen || result == VFW_E_NO_AUDIO_HARDWARE || result == HRESULT_FROM_WIN32(ERROR_BUSY))
    return kDeviceCannotOpen;
  return result;
}

}  // namespace

// Only remembers the pair. The curves change when ShapeFadeSpans runs, and OnEnvelopeMode hands it
// this pair on entry.
void CQnMultiTrackDoc::SetHandleCommands(UINT fade, UINT curve) {
  fadeCommand_ = fade;
  curveCommand_ = curve;
}

void CQnMultiTrackDoc::GetHandleCommands(UINT* fade, UINT* curve) const {
  if (fade) *fade = fadeCommand_;
  if (curve) *curve = curveCommand_;
}

// The gate for both the apply and the preview: a track with fewer than two points is neither
// rendered nor swapped.
BOOL CQnMultiTrackDoc::HasEnvelopeSpanPoints(LONG track) {
  const EnvelopeSpanData* span = GetEnvelopeSpan(track);
  return span && span->TakesPart() && span->points.size() > 1 ? TRUE : FALSE;
}

// Works as a toggle. While an edit mode is on, either command ends it without applying; otherwise
// it builds one range shared by the selected tracks, then opens the mode.
void CQnMultiTrackDoc::OnEnvelopeMode(UINT id) {
  MultiTrackViewLink* view = GetMultiTrackView();
  if (view && view->GetEditMode() != 0) {
    EndEnvelopeEdit(0);
    return;
  }
  if (IsBusy() || !CheckWholeTracksForEffect(kStringEffectCaption)) return;
  const LONG count = GetTrackCount();
  int64_t start = -1, end = -1;
  int64_t selectionStart = 0;
  const int64_t length = tool_->GetSelectionLength(&selectionStart);
  for (LONG t = 0; t < count; ++t) {
    if (!tool_->IsTrackSelected(t)) continue;
    int64_t first = 0, last = 0;
    if (length > 0) {
      first = selectionStart;
      // Ranges include their last position: a selection at 1000 with length 500 gives 1000 to
      // 1499.
      last = selectionStart + length - 1;
    } else {
      int64_t trackStart = 0, trackEnd = 0;
      GetTrackSpan(t, &trackStart, &trackEnd);
      first = trackStart;
      last = trackEnd - 1;
    }
    // Without a time selection the range grows to cover every selected track, with -1 meaning
    // nothing found yet. Tracks at 0 to 999 and 500 to 1999 both get 0 to 1999.
    start = start < 0 ? first : std::min(start, first);
    end = end < 0 ? last : std::max(end, last);
  }
  // One entry per track, selected or not, so that the index is the track number.
  envelopeSpans_.assign(static_cast<size_t>(count), EnvelopeSpanData{});
  const float startValue = id == kCommandFadeHandles ? 0.0f : 1.0f;
  for (LONG t = 0; t < count; ++t) {
    // A selection of only empty tracks at position 0 leaves start 0 and end -1; no span is then
    // filled in.
    if (!tool_->IsTrackSelected(t) || start < 0 || end < start) continue;
    EnvelopeSpanData& span = envelopeSpans_[static_cast<size_t>(t)];
    span.rangeStart = start;
    span.rangeEnd = end;
    // In mode 1 these two points survive only if the curve command is neither sine nor linear,
    // because ShapeFadeSpans then returns before replacing them.
    span.SetPoint(start, startValue);
    span.SetPoint(end, 1.0f);
  }
  const int mode = id == kCommandFadeHandles ? 1 : 2;
  if (view) {
    // The mode must be set before ShapeFadeSpans is called below, since that reads it back from
    // the view to choose between a fade and a flat curve.
    view->SetEditMode(mode);
    view->SetHandleModeOperations(envelopeOperations_.get());
  }
  ShapeFadeSpans(fadeCommand_, curveCommand_);
  if (view) {
    view->RecalcLayout();
    view->RefreshAll();
    view->UpdateMenu();
    view->ShowCursorLine(TRUE);
  }
  if (MainFrameLink* frame = MainFrame()) {
    frame->ShowFadeHandleWindow(mode, TRUE, envelopeOperations_.get());
    frame->EnableToolWindowsFor(this, TRUE);
    frame->EnableTransportFor(this, TRUE);
  }
  SetRunningCommand(static_cast<LONG>(id));
}

// Rebuilds the points of each participating track from the two commands. Mode 2 ignores them and
// gives a flat line at 1.0; otherwise the ends run 0 to 1 for a fade in and 1 to 0 for anything
// else.
void CQnMultiTrackDoc::ShapeFadeSpans(UINT fade, UINT curve) {
  if (envelopeSpans_.empty()) return;
  MultiTrackViewLink* view = GetMultiTrackView();
  const int mode = view ? view->GetEditMode() : 0;
  const bool fadeIn = fade == kFadeIn;
  const float first = mode == 2 ? 1.0f : fadeIn ? 0.0f : 1.0f;
  const float last = mode == 2 ? 1.0f : fadeIn ? 1.0f : 0.0f;
  if (mode == 1 && curve != kCurveSine && curve != kCurveLinear) return;
  for (size_t t = 0; t < envelopeSpans_.size(); ++t) {
    EnvelopeSpanData& span = envelopeSpans_[t];
    if (!span.TakesPart()) continue;
    const int64_t start = span.rangeStart, end = span.rangeEnd;
    // Points the user has placed are dropped here, so a call always starts again from the plain
    // shape.
    span.points.clear();
    span.SetPoint(start, first);
    span.SetPoint(end, last);
    // A span this short keeps only its two end points, as there is hardly a position between them
    // to fill.
    if (mode == 1 && curve == kCurveSine && end - start > 2) {
      const double base = fadeIn ? 0.5 : 1.5;
      // Adds 90 points at the odd steps 1 to 179. For a fade in over 0 to 1800, step 45 lands at
      // 450 with angle 0.75 pi: the sine times 50 is cut to 35, so the level is 15 and the gain
      // 0.15. Step 135 gives 0.85. The fade out base mirrors this.
      for (int step = 1; step < 180; step += 2) {
        const int64_t position = start + (end - start) * step / 180;
        const double angle = (step * (1.0 / 180.0) + base) * 3.1415926535;
        const int level = 50 - static_cast<int>(std::sin(angle) * 50.0);
        if (position >= start && position <= end) span.SetPoint(position, static_cast<float>(level * 0.01));
      }
    }
    if (view) view->RepaintTrackRows(static_cast<LONG>(t));
  }
}

// Replaces the track's five envelopes with cleared clones and writes the span's points into the
// first. The originals are never altered, only handed to the caller, who must return them through
// PutBackEnvelopes.
HRESULT CQnMultiTrackDoc::SwapInSpanEnvelopes(LONG track, std::array<ComPtr<IEnvelope>, 5>* saved) {
  ComPtr<ITrackMixSource> mix = MixSourceOf(multiTrack_.Get(), track);
  if (!mix) return E_FAIL;
  const int64_t trackStart = GetTrackExtent(track, -1);
  const EnvelopeSpanData* span = GetEnvelopeSpan(track);
  for (LONG i = 0; i < kEnvelopeCount; ++i) {
    ComPtr<IEnvelope> own, copy;
    HRESULT result = mix->GetEnvelope(i, own.ReleaseAndGetAddressOf());
    if (result >= 0 && own) result = own->Clone(copy.ReleaseAndGetAddressOf());
    if (result >= 0 && copy) result = copy->Clear();
    if (result >= 0 && copy && i == 0 && span) {
      for (const EnvelopePoint& point : span->points) {
        // Span points are document positions while the envelope counts from the track's start: a
        // point at 1500 on a track starting at 1000 is stored at 500.
        if (result >= 0) result = copy->AddPoint(point.position - trackStart, point.value);
      }
    }
    if (result >= 0 && copy) result = mix->SetEnvelope(i, copy.Get());
    // Slots are saved only after their swap succeeded, so this undoes just the ones already
    // changed and leaves the caller nothing to restore.
    if (result < 0) {
      PutBackEnvelopes(track, *saved);
      return result;
    }
    (*saved)[static_cast<size_t>(i)] = own;
  }
  return S_OK;
}

void CQnMultiTrackDoc::PutBackEnvelopes(LONG track, std::array<ComPtr<IEnvelope>, 5>& saved) {
  ComPtr<ITrackMixSource> mix = MixSourceOf(multiTrack_.Get(), track);
  for (LONG i = 0; i < kEnvelopeCount; ++i) {
    ComPtr<IEnvelope>& own = saved[static_cast<size_t>(i)];
    if (mix && own) mix->SetEnvelope(i, own.Get());
    // Emptying the slot makes a second call for the same array do nothing.
    own.Reset();
  }
}

// Renders the shaped tracks one by one into a single list, then performs one command for the whole
// list, so that all tracks form one history step.
HRESULT CQnMultiTrackDoc::ApplyEnvelopeEdit() {
  if (!multiTrack_ || !history_) return E_UNEXPECTED;
  DisplayFreezeGuard freeze(this);
  EditHost* host = GetHost();
  if (host) host->ProgressOpen(Text(kStringProcessing).c_str());
  ComPtr<IMultiTrackSelection> selection;
  ComPtr<IEnumStreamInstance> list;
  HRESULT result = multiTrack_->QueryInterface(IID_IMultiTrackSelection, selection.ReleaseAndGetVoidAddressOf());
  if (result >= 0) result = VnCreateEnumStreamInstance(list.ReleaseAndGetAddressOf());
  const LONG count = GetTrackCount();
  for (LONG t = 0; t < count && result >= 0; ++t) {
    if (!HasEnvelopeSpanPoints(t)) continue;
    std::array<ComPtr<IEnvelope>, 5> saved;
    result = SwapInSpanEnvelopes(t, &saved);
    if (result < 0) break;
    // The engine's selection is narrowed to this track before the graph is built, and the result
    // is then filed under this track's id.
    selection->SelectAll(0);
    selection->SetSelected(t, 1);
    TrackRenderGraph graph;
    result = graph.Build(multiTrack_.Get());
    if (result >= 0) result = graph.RunToEnd(host);
    // Comes before the result is looked at, so the track has its own envelopes again after a
    // failed or cancelled render too, and before the command is performed.
    PutBackEnvelopes(t, saved);
    if (result >= 0) result = graph.GetResult(list.Get(), GetTrackId(t));
    else graph.DiscardFiles();
  }
  // The engine's track selection follows the view's again.
  tool_->PushTrackSelection(-1);
  if (result >= 0) {
    ComPtr<IEditCommand> apply;
    result = doccmd::EffectFile(Text(kStringEffectCaption).c_str(), this, list.Get(), apply.ReleaseAndGetAddressOf());
    if (result >= 0) result = history_->Perform(apply.Get(), 0);
    if (result >= 0) {
      SetModifiedFlag(TRUE);
      if (DocumentAppLink* app = App()) app->RefreshAnalysisWnd(0);
    }
  }
  // Covers files from tracks rendered before the failure as well as a command that could not be
  // created or performed.
  if (result < 0) DeleteListFiles(list.Get());
  if (host) host->ProgressClose();
  return result;
}

void CQnMultiTrackDoc::EndEnvelopeEdit(LONG apply) {
  // Must precede the apply. With a preview still on, SwapInSpanEnvelopes would save the preview's
  // envelopes as the track's own.
  StopEnvelopePreview();
  if (apply == 1 && !envelopeSpans_.empty()) {
    const HRESULT result = ApplyEnvelopeEdit();
    // A cancelled render leaves the mode and the curves in place, so the user can go on editing.
    // Other failures are reported and the mode still closes.
    if (result == kCancelled) return;
    if (result < 0) {
      if (DocumentAppLink* app = App()) app->ReportError(result, nullptr, MB_OK | MB_ICONWARNING);
    } else if (DocumentAppLink* app = App()) {
      app->RefreshAnalysisWnd(1);
    }
  }
  envelopeSpans_.clear();
  MultiTrackViewLink* view = GetMultiTrackView();
  // Read before the mode is reset below, because the frame needs it to hide the matching handle
  // window.
  const int mode = view ? view->GetEditMode() : 0;
  if (view) {
    view->SetEditMode(0);
    view->SetHandleModeOperations(nullptr);
    view->RecalcLayout();
    view->RefreshAll();
    view->UpdateMenu();
  }
  if (MainFrameLink* frame = MainFrame()) {
    frame->ShowFadeHandleWindow(mode == 2 ? 2 : 1, FALSE, envelopeOperations_.get());
    frame->EnableToolWindowsFor(this, FALSE);
    frame->EnableTransportFor(this, FALSE);
  }
  if (view) view->ShowCursorLine(TRUE);
  SetRunningCommand(0);
}

// Unlike the apply, swaps the envelopes of all shaped tracks at once and plays them together. The
// originals wait in savedEnvelopes_ until StopEnvelopePreview returns them.
HRESULT CQnMultiTrackDoc::StartEnvelopePreview() {
  // A running preview goes first, so that the tracks' own envelopes are the ones saved.
  StopEnvelopePreview();
  if (!multiTrack_) return E_UNEXPECTED;
  ComPtr<IMultiTrackSelection> selection;
  HRESULT result = multiTrack_->QueryInterface(IID_IMultiTrackSelection, selection.ReleaseAndGetVoidAddressOf());
  if (result >= 0) {
    selection->SelectAll(0);
    const LONG count = GetTrackCount();
    for (LONG t = 0; t < count && result >= 0; ++t) {
      if (!HasEnvelopeSpanPoints(t)) continue;
      selection->SetSelected(t, 1);
      std::array<ComPtr<IEnvelope>, 5> saved;
      result = SwapInSpanEnvelopes(t, &saved);
      // A failed swap has already restored its own track, so only complete sets are kept; the stop
      // below restores the earlier tracks.
      if (result >= 0) savedEnvelopes_[t] = saved;
    }
  }
  if (result >= 0) {
    preview_ = std::make_unique<TrackGraphIo>();
    result = preview_->Start(multiTrack_.Get());
    if (result >= 0) preview_->Run();
  }
  if (result < 0) {
    if (DocumentAppLink* app = App()) app->ReportError(PreviewFailureShown(result), nullptr, MB_OK | MB_ICONWARNING);
    StopEnvelopePreview();
  }
  return result;
}

// Stops and releases the graph before the envelopes go back, so they are not exchanged under a
// running preview. With nothing started or saved it does nothing, which lets callers use it
// unconditionally.
void CQnMultiTrackDoc::StopEnvelopePreview() {
  if (preview_) {
    preview_->Stop();
    preview_.reset();
  }
  for (auto& [track, saved] : savedEnvelopes_) PutBackEnvelopes(track, saved);
  // Must be taken before the map is cleared.
  const bool restored = !savedEnvelopes_.empty();
  savedEnvelopes_.clear();
  // The engine's track selection follows the view's again.
  if (restored && tool_) tool_->PushTrackSelection(-1);
}
