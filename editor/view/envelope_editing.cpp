// The track pane's envelope point commands: Delete Point and Delete All Points of menu 419.
#include <cstring>

#include "editor/document/document_commands.h"
#include "editor/document/envelope_commands.h"
#include "editor/document/property_commands.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/view/control_edit_session.h"
#include "editor/viewmodel/envelope_points.h"
#include "editor/view/multitrack_view.h"


namespace {

vs::com::ComPtr<IEditCommand> Held(IEditCommand* command) {
  vs::com::ComPtr<IEditCommand> held;
  held.Attach(command);
  return held;
}

// Codes outside the four tested here count as left/right pan, so the caller must check the code's
// range first.
int EnvelopeTypeOfCode(int code) {
  if (code == kHitFrontRearPoint || code == kHitFrontRearSegment) return kEnvelopePanFrontRear;
  if (code == kHitVolumePoint || code == kHitVolumeSegment) return kEnvelopeVolume;
  return kEnvelopePanLeftRight;
}

}  // namespace

// The hit code at the point chooses the envelope, and a freshly loaded model tells which of its
// points is meant. The deletion is then handed to the history as one command.
void CQnMultiTrackView::DeleteEnvelopePointsAt(POINT point, bool all) {
  CQnMultiTrackDoc* document = Document();
  if (!document) return;
  const int code = trackPane_.HitTest(point.x, point.y);
  if (code > kHitVolumeSegment || code < kHitFrontRearPoint) return;
  const ViewGeometry g = Geometry();
  const int track = g.TrackFromY(point.y, true);
  if (track < 0) return;
  const int type = EnvelopeTypeOfCode(code);
  EnvelopeEditorModel envelope(g, track, type);
  const SampleSpan data = g.Source().TrackData(track);
  envelope.LoadFromTrack(data.start, data.end);
  if (envelope.points.empty()) return;
  DocumentAppLink* app = GetDocumentAppLink();
  EditHost* host = app ? app->GetEditHost() : nullptr;
  const std::string caption = host ? host->LoadText(kStringEnvelope) : std::string("Envelope");
  vs::com::ComPtr<IEditCommand> command;
  if (all) {
    // Stays 0 if the track has no engine object or that object does not offer the mix interface.
    float old = 0;
    if (ITrack* engine = g.Source().EngineTrack(track)) {
      vs::com::ComPtr<ITrackMixSource> mix;
      if (engine->QueryInterface(IID_ITrackMixSource, mix.ReleaseAndGetVoidAddressOf()) >= 0 && mix) mix->GetParam(type, &old);
    }
    auto transaction = Held(new TransactionCommand(caption.c_str()));
    auto* group = static_cast<TransactionCommand*>(transaction.Get());
    // The temporary pointer gives up its reference at the end of the statement, so from then on
    // the command lives through the group. Neither command is executed here; the history gets them
    // unrun, through Perform.
    group->Add(Held(new DeleteClearEnvelopeCommand(caption.c_str(), document, track, type)).Get());
    // With its points gone the envelope falls back to a neutral value: 1.0 for volume, 0.0 for
    // either pan. The value read above goes along as the old one.
    group->Add(Held(new ChangeMixingParamCommand(caption.c_str(), document, track, type,
                                                 type == kEnvelopeVolume ? 1.0f : 0.0f, old))
                   .Get());
    command = transaction;
  } else {
    envelope.HitTest(point.x, point.y);
    // A press on a segment between points gives no point at the hit position, so there is nothing
    // to delete.
    if (envelope.hitPosition < 0 || !envelope.HasPointAt(envelope.hitPosition)) return;
    command = Held(new DeleteEnvelopePointCommand(caption.c_str(), document, track, type, envelope.hitPosition));
  }
  IEditHistory* history = document->GetHistory();
  // A document without a history is reported in the same way as a failed command.
  const HRESULT result = history ? history->Perform(command.Get(), 1) : E_POINTER;
  if (result < 0) {
    if (host) host->ReportError(result, MB_ICONWARNING);
    return;
  }
  document->SetModifiedFlag(TRUE);
  // Deleting all points also changes the mixing parameter, so whatever shows that parameter has to
  // be told. Deleting a single point leaves it alone.
  if (all) {
    if (type == kEnvelopeVolume) {
      if (MainFrameLink* frame = app ? app->GetMainFrame() : nullptr) frame->MixerRefresh();
    } else {
      document->NotifyMixingChanged(track, document->GetCursorPosition(), nullptr);
    }
  }
  trackPane_.Invalidate(FALSE);
}
