// Turning the live mix into new audio: the mixdown of the tracks through the tracks reader and
// writer, the bounce of one track in its place, Mix Tracks to New, and the conversion of the whole
// document to another sample type. Each change is one undo step.
#include <cstring>

#include "editor/document/document_command_factory.h"
#include "editor/document/effect_runner_links.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/document/track_graph.h"
#include "editor/document/worker_support.h"
#include "editor/viewmodel/view_inputs.h"
#include "engine/core/engine_exports.h"

using vs::com::ComPtr;

namespace {

constexpr HRESULT kCancelled = static_cast<HRESULT>(0x83E80005u);
constexpr UINT kStringProcessing = 20346;
constexpr UINT kStringResamplingCaption = 21033;

std::string Text(UINT id) {
  CString text;
  text.LoadString(id);
  return text.GetString();
}

// Executes a step and adds it to the transaction.
HRESULT RunStep(IEditCommand* transaction, IEditCommand* step) {
  // A step that fails to execute is not added, so the transaction holds only steps that really ran
  // and its Undo takes back just those.
  HRESULT result = step ? step->Execute() : E_POINTER;
  if (result >= 0) result = doccmd::Add(transaction, step);
  return result;
}

ComPtr<IMultiTrackSelection> SelectionOf(IMultiTrack* multitrack) {
  ComPtr<IMultiTrackSelection> selection;
  if (multitrack) multitrack->QueryInterface(IID_IMultiTrackSelection, selection.ReleaseAndGetVoidAddressOf());
  return selection;
}

}  // namespace

// Renders the tracks to streams through a TrackRenderGraph that is run to its end. The caller gets
// a list of the written streams and, if asked for, their format. Once the graph is running, a
// failure discards its files, and *list stays null on every failure.
HRESULT CQnMultiTrackDoc::MixdownToStreams(IEnumStreamInstance** list, WAVEFORMATEX* format, LONG mix) {
  if (!list) return E_POINTER;
  *list = nullptr;
  if (!multiTrack_) return E_UNEXPECTED;
  DisplayFreezeGuard freeze(this);
  TrackReaderSetup setup;
  setup.mixChannels = GetChannelMode() == 1 ? 6 : 2;
  // One flag switches these three together. BounceTrack passes 0 and OnMixTracksToNew passes 1.
  setup.useSelection = setup.trackTest = setup.applyMaster = mix;
  setup.wholeTracks = 0;
  MainFrameLink* frame = MainFrame();
  setup.mixOption = frame && frame->GetAutomationRead() ? 1 : 0;
  TrackRenderGraph graph;
  HRESULT result = graph.Build(multiTrack_.Get(), setup);
  if (result < 0) return result;
  EditHost* host = GetHost();
  if (host) host->ProgressOpen(Text(kStringProcessing).c_str());
  result = graph.RunToEnd(host);
  // Closed before the result is looked at, so the progress display also goes away when the run
  // failed.
  if (host) host->ProgressClose();
  if (result < 0) {
    graph.DiscardFiles();
    return result;
  }
  ComPtr<IEnumStreamInstance> written;
  WAVEFORMATEX wave{};
  result = graph.GetFormat(&wave);
  if (result >= 0) result = VnCreateEnumStreamInstance(written.ReleaseAndGetAddressOf());
  if (result >= 0) result = graph.GetResult(written.Get(), 0);
  if (result < 0) {
    graph.DiscardFiles();
    return result;
  }
  // The outputs are written only after every step succeeded, so the caller's format is untouched
  // on failure. Detach hands the list's reference over to the caller.
  if (format) *format = wave;
  *list = written.Detach();
  return S_OK;
}

// The volume option alone decides: when it is already on, none of the three commands is sent. The
// option ids double as command ids.
void CQnMultiTrackDoc::ShowMixEnvelopes() {
  if (GetViewOption(kOptionVolumeEnvelope)) return;
  if (MultiTrackViewLink* view = GetMultiTrackView()) {
    for (int id : {kOptionVolumeEnvelope, kOptionPanLeftRight, kOptionPanFrontRear}) {
      view->SendCommand(static_cast<UINT>(id));
    }
  }
}

// Renders the track, then replaces it in place: delete, insert at the same index, open the
// rendered stream, carry over markers and label, restore the start. Each step runs at once and
// joins a single transaction, so the bounce is one undo step and a failure halfway can be rolled
// back.
void CQnMultiTrackDoc::BounceTrack(LONG track) {
  if (IsBusy() || !history_ || GetTrackExtent(track, 0) <= 0) return;
  ShowMixEnvelopes();
  EditHost* host = GetHost();
  ComPtr<IEditCommand> transaction;
  HRESULT result = doccmd::Transaction(Text(kStringMixing).c_str(), transaction.ReleaseAndGetAddressOf());
  ComPtr<IEnumStreamInstance> list;
  WAVEFORMATEX format{};
  if (result >= 0) {
    if (ComPtr<IMultiTrackSelection> selection = SelectionOf(multiTrack_.Get())) {
      selection->SelectAll(0);
      selection->SetSelected(track, 1);
    }
    result = MixdownToStreams(list.ReleaseAndGetAddressOf(), &format, 0);
    // The engine's track selection follows the view's again.
    tool_->PushTrackSelection(-1);
  }
  if (result < 0) {
    if (host) host->ReportError(result, MB_ICONWARNING);
    return;
  }
  // The markers and the start position must be read now, because the delete step below takes the
  // old track away.
  std::vector<MarkerRecord> bound;
  markers_.FindOverlapping(track, &bound, 0, -1, -1);
  const int64_t start = GetTrackExtent(track, -1);
  ComPtr<IStreamInstance> instance;
  // The list is rewound, as its position after being filled is not relied on. Only its first
  // stream is used. An empty list turns into E_FAIL, which makes every step below do nothing and
  // leads to the rollback.
  list->Reset();
  if (list->Next(instance.ReleaseAndGetAddressOf(), nullptr) != S_OK || !instance) result = E_FAIL;
  // Makes a step, executes it and adds it to the transaction, unless an earlier one failed.
  auto step = [&](auto make) {
    if (result < 0) return;
    ComPtr<IEditCommand> command;
    result = make(command.ReleaseAndGetAddressOf());
    if (result >= 0) result = RunStep(transaction.Get(), command.Get());
  };
  // The order of these three matters: the delete frees the index, the insert puts the new track
  // there, and the open step then finds it at that same index. The new track takes its channel
  // count from the rendered format, not from the old track.
  step([&](IEditCommand** out) { return doccmd::DeleteTrack(this, track, out); });
  step([&](IEditCommand** out) { return doccmd::InsertTrack(this, format.nChannels, track, out); });
  step([&](IEditCommand** out) { return doccmd::OpenFile(this, track, instance.Get(), out); });
  // Asked only after the insert, because the index now belongs to the new track, and the saved
  // markers still carry the old track's id.
  const LONG newId = GetTrackId(track);
  for (const MarkerRecord& old : bound) {
    if (result < 0) break;
    if (old.type & 0x7) {
      // The marker moves to the new track: a copy would leave the old one behind under a track
      // that is gone, and the collection takes no second loop.
      MarkerRecord moved = old;
      moved.track = newId;
      step([&](IEditCommand** out) { return doccmd::ModMark(&markers_, moved, out); });
    } else if ((old.type & 0xFF) == kMarkerLabel) {
      // The new track's own label record is fetched and only its name is replaced, so its id and
      // track stay those of the new track.
      MarkerRecord label;
      if (!markers_.GetTrackLabel(track, &label)) continue;
      std::memcpy(label.name, old.name, sizeof(label.name));
      // The whole array was copied, so the terminator is set by force in case the old name filled
      // it.
      label.name[sizeof(label.name) - 1] = 0;
      step([&](IEditCommand** out) { return doccmd::ModMark(&markers_, label, out); });
    }
  }
  step([&](IEditCommand** out) { return doccmd::OffsetTrack(this, track, start, out); });
  // Push and not Perform, because RunStep has already executed every step. OnMixTracksToNew adds
  // steps that have not run yet and so uses Perform.
  if (result >= 0) result = history_->Push(transaction.Get(), 1);
  if (result < 0) {
    if (host) host->ReportError(result, MB_ICONWARNING);
    // Also reached when Push itself fails. The steps have changed the document by then, so they
    // are undone and the view is drawn afresh.
    transaction->Undo();
    if (MultiTrackViewLink* view = GetMultiTrackView()) view->RefreshAll();
    return;
  }
  SetModifiedFlag(TRUE);
  tool_->SetSelection(0, 0, 1);
  if (MultiTrackViewLink* view = GetMultiTrackView()) {
    view->ZoomToFit();
    view->UpdateZoomStatus();
    view->RecalcLayout();
    view->ClampScrolling();
  }
  if (MainFrameLink* frame = MainFrame()) frame->SurroundPannerFollow(track, 0, nullptr);
  RebuildMixer();
  if (DocumentAppLink* app = App()) app->RefreshAnalysisWnd(0);
}

// Renders the mix first and creates the new document only when that worked, so a failed render
// leaves no empty document behind. The new document is then given its sample type and the mix in
// one undo step of its own history.
void CQnMultiTrackDoc::OnMixTracksToNew() {
  if (!CheckWholeTracksForEffect(kStringMixing)) return;
  if (!GetViewOption(kOptionVolumeEnvelope)) {
    if (MultiTrackViewLink* view = GetMultiTrackView()) view->SendCommand(kOptionVolumeEnvelope);
  }
  EditHost* host = GetHost();
  ComPtr<IEnumStreamInstance> list;
  WAVEFORMATEX format{};
  HRESULT result = MixdownToStreams(list.ReleaseAndGetAddressOf(), &format, 1);
  if (result < 0) {
    if (host) host->ReportError(result, MB_ICONWARNING);
    return;
  }
  // Set before NewMultiTrackDocument is called, since it is meant for the document about to be
  // created.
  if (host) host->SetNewSurroundMode(GetChannelMode());
  DocumentAppLink* app = App();
  auto* created = dynamic_cast<CQnMultiTrackDoc*>(app ? app->NewMultiTrackDocument() : nullptr);
  // Without a document to take the streams nobody would own the rendered files, so they are
  // deleted here.
  if (!created || !created->GetHistory()) {
    DeleteListFiles(list.Get());
    return;
  }
  WORD bits = 16;
  GetDeclaredFormat(&bits, nullptr);
  // The mix goes onto the new document's first track, not after it.
  created->GetEditTool()->SelectTrack(-1, 0);
  created->GetEditTool()->SelectTrack(0, 1);
  ComPtr<IEditCommand> transaction, resample, insert;
  result = doccmd::Transaction(Text(kStringMixing).c_str(), transaction.ReleaseAndGetAddressOf());
  // The bit depth comes from this document and the rate from the rendered mix. The step stands
  // before the insert, so the new document already has the mix's rate when the stream goes in.
  if (result >= 0) result = doccmd::Resample(created, bits, format.nSamplesPerSec, resample.ReleaseAndGetAddressOf());
  if (result >= 0) result = doccmd::Add(transaction.Get(), resample.Get());
  if (result >= 0) result = doccmd::InsertFile(created, list.Get(), insert.ReleaseAndGetAddressOf());
  if (result >= 0) result = doccmd::Add(transaction.Get(), insert.Get());
  if (result >= 0) result = created->GetHistory()->Perform(transaction.Get(), 1);
  if (result < 0) {
    if (host) host->ReportError(result, MB_ICONWARNING);
    return;
  }
  MarkerCollection& markers = created->Markers();
  // RemoveAll takes the track labels away with the other markers, so every track found without a
  // label is given a record again.
  markers.RemoveAll();
  for (LONG t = 0; t < created->GetTrackCount(); ++t) {
    MarkerRecord label;
    if (!markers.GetTrackLabel(t, &label)) markers.Set(&label);
  }
  created->GetEditTool()->SetSelection(0, 0, 1);
  created->SetModifiedFlag(TRUE);
  created->RefreshAfterEdit(0);
  if (MultiTrackViewLink* view = created->GetMultiTrackView()) {
    view->ZoomToFit();
    view->UpdateZoomStatus();
    view->RecalcLayout();
    view->ClampScrolling();
  }
}

// Only asks the question. The current rate and depth are offered as the starting values, and a
// cancelled dialog or unchanged values end the command without touching the document.
void CQnMultiTrackDoc::OnSampleType() {
  if (!CanEditNow() || !multiTrack_ || !history_) return;
  EditHost* host = GetHost();
  DocumentEffectDialogs* dialogs = GetDocumentEffectDialogs();
  if (!dialogs) return;
  std::unique_ptr<SampleTypeQuestion> question = dialogs->NewSampleTypeQuestion();
  HRESULT result = question->LoadPage();
  if (result < 0) {
    if (host) host->ReportError(result, MB_ICONWARNING);
    return;
  }
  // Held until the function returns, so it covers the dialog as well as the conversion.
  RunningCommandGuard running(this, kCommandSampleType);
  WORD startBits = 16;
  GetDeclaredFormat(&startBits, nullptr);
  const DWORD startRate = GetSampleRate();
  DWORD rate = startRate;
  WORD bits = startBits;
  LONG quality = 0;
  if (!question->Ask(&rate, &bits, &quality)) return;
  if (rate == startRate && bits == startBits) return;
  // The result can be dropped because ConvertSampleType reports its own failures to the user.
  ConvertSampleType(rate, bits, quality);
}

// Renders the tracks to streams of the new type, then changes the document's type and gives each
// track a clip made from its stream, all as one undo step. Returns S_FALSE, which still counts as
// success, when the type is already the wanted one.
HRESULT CQnMultiTrackDoc::ConvertSampleType(DWORD rate, WORD bits, LONG quality) {
  EditHost* host = GetHost();
  if (!multiTrack_ || !history_) return E_UNEXPECTED;
  WORD oldBits = 16;
  GetDeclaredFormat(&oldBits, nullptr);
  if (rate == GetSampleRate() && bits == oldBits) return S_FALSE;
  HRESULT result = S_OK;
  MultiTrackViewLink* view = GetMultiTrackView();
  // From here on there is no early return: success and failure both run to the end, where the
  // display is unfrozen and the progress closed. A return added in between would leave both
  // hanging.
  if (view) view->FreezeDisplay(TRUE);
  if (host) host->ProgressOpen(Text(kStringProcessing).c_str());
  ComPtr<IEnumStreamInstance> list;
  result = VnCreateEnumStreamInstance(list.ReleaseAndGetAddressOf());
  if (result >= 0 && host) {
    // Depths above 16 are rendered as 32 bits while the Resample step below still receives the
    // wanted depth. Asking for 24 renders 32-bit streams in a document declared as 24; asking for
    // 16 uses 16 for both.
    result = host->OfflineRender(multiTrack_.Get(), rate, static_cast<WORD>(bits > 16 ? 32 : bits), host->GetMainWindow(), 0,
                                 static_cast<DWORD>(quality), list.Get());
  }
  if (result >= 0) {
    ComPtr<IEditCommand> transaction, command;
    result = doccmd::Transaction(Text(kStringResamplingCaption).c_str(), transaction.ReleaseAndGetAddressOf());
    // Executed before the loop, so the extents read there come from the document after its type
    // has changed.
    if (result >= 0) result = doccmd::Resample(this, bits, rate, command.ReleaseAndGetAddressOf());
    if (result >= 0) result = RunStep(transaction.Get(), command.Get());
    list->Reset();
    // Streams are matched to tracks by position, the first stream going to track 0. The loop ends
    // with the list or at the first step that fails.
    for (LONG t = 0; result >= 0; ++t) {
      ComPtr<IStreamInstance> instance;
      if (list->Next(instance.ReleaseAndGetAddressOf(), nullptr) != S_OK) break;
      const int64_t start = GetTrackExtent(t, -1), length = GetTrackExtent(t, 0);
      result = doccmd::CreateClip(this, t, start, length, instance.Get(), command.ReleaseAndGetAddressOf());
      if (result >= 0) result = RunStep(transaction.Get(), command.Get());
    }
    if (result >= 0) result = history_->Push(transaction.Get(), 1);
    if (result >= 0) {
      SetModifiedFlag(TRUE);
    } else {
      transaction->Undo();
    }
  } else {
    // The render failed before any step used the streams, so the files written so far can go.
    DeleteListFiles(list.Get());
  }
  if (result < 0 && host) host->ReportError(result, MB_ICONWARNING);
  if (view) view->FreezeDisplay(FALSE);
  if (tool_->HasSelection()) {
    tool_->SetSelection(0, 0, 1);
    tool_->InvalidateChangedArea();
  }
  if (view) {
    view->TimeCounterSetUnitAndRate(header_.Get32(ProjectHeader::kTimeUnit), header_.GetDouble(ProjectHeader::kFramesPerSecond));
    view->RecalcLayout();
    view->UpdateScrollBars(TRUE, TRUE);
    view->ScrollToPosition(0);
    view->UpdateZoomStatus();
    view->SyncToolWindows();
  }
  RebuildMixer();
  RefreshController();
  if (MainFrameLink* frame = MainFrame()) frame->SelectionControlRefresh();
  if (host) host->ProgressClose();
  return result;
}
