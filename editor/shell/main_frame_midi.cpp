// The main frame's side of the control surface: its input messages, the returned lamp messages,
// and the dispatch's targets over the tool windows and the mixer's document.
#include <memory>

#include "editor/document/qn_multitrack_doc.h"
#include "editor/shell/control_menu.h"
#include "editor/shell/controller_dispatch.h"
#include "editor/kit/qn_exception.h"
#include "editor/shell/main_frame.h"
#include "editor/shell/qn_app.h"
#include "editor/document/wave_edit_tool.h"

namespace {

// Connects the controller dispatch to the frame, both as the target of its actions and as its
// queue of input. Windows and documents are looked up again on each call, so nothing goes stale
// when they change. When one is missing, actions do nothing and queries give a neutral answer.
class FrameControllerTargets : public ControllerTargets, public MidiInputQueue {
 public:
  explicit FrameControllerTargets(CMainFrame& frame) : frame_(frame) {}

  // A modal dialog disables its owner, so a disabled frame stands for the modal state.
  bool InModalState() override { return !frame_.IsWindowEnabled(); }
  bool DocumentReady() override {
    CQnMultiTrackDoc* document = Document();
    MultiTrackViewLink* view = document ? document->GetMultiTrackView() : nullptr;
    return view && !view->IsExclusiveMode();
  }
  bool InputOpen() override { return QnApp() && QnApp()->Midi().IsInOpen(); }
  // The getter is declared to create the window on its first call, so asking may bring it into
  // being.
  bool HasController() override { return frame_.GetControlFrame() != nullptr; }

  void Stop() override {
    if (ControllerHost* c = frame_.GetControlFrame()) c->Stop();
  }
  void WindWhileHeld(int direction, int pressed) override {
    if (ControllerHost* c = frame_.GetControlFrame()) c->WindWhileHeld(direction, pressed);
  }
  bool IsRecording() override {
    ControllerHost* c = frame_.GetControlFrame();
    return c && c->IsRecording();
  }
  bool IsPaused() override {
    ControllerHost* c = frame_.GetControlFrame();
    return c && c->IsPaused();
  }
  bool IsPlaying() override {
    ControllerHost* c = frame_.GetControlFrame();
    // Any transport state other than Stopped counts as playing, but recording is excluded first.
    return c && !c->IsRecording() && TransportOf(c) != TransportState::Stopped;
  }
  HRESULT TogglePause() override { return Call(&ControllerHost::TogglePause); }
  HRESULT Play() override { return Call(&ControllerHost::Play); }
  HRESULT StartRecording() override { return Call(&ControllerHost::StartRecording); }
  void SendLamp(int element, bool on) override {
    if (CQnApp* app = QnApp()) app->Midi().SendControlMessage(static_cast<WORD>(element), on);
  }
  void ReportError(HRESULT error) override {
    if (CQnApp* app = QnApp()) app->ReportError(error, nullptr, nullptr, MB_ICONWARNING);
  }

  int StripCount() override {
    MixerHost* mixer = frame_.GetMixerView();
    return mixer ? mixer->StripCount() : 0;
  }
  bool DocumentBusy() override {
    CQnMultiTrackDoc* document = Document();
    // Unlike the other queries, this one answers true without a document, so nothing is changed
    // where there is nothing to change.
    return !document || document->IsBusy();
  }
  bool TrackFlag(int track, DWORD flag) override {
    CQnMultiTrackDoc* document = Document();
    return document && document->GetTrackFlag(track, static_cast<LONG>(flag)) != 0;
  }
  void SetTrackMute(int track, bool on) override {
    if (CQnMultiTrackDoc* document = Document()) document->SetTrackMute(track, on);
  }
  void SetTrackRecord(int track, bool on) override {
    CQnMultiTrackDoc* document = Document();
    if (!document) return;
    try {
      document->SetTrackRecordArm(track, on);
    } catch (const CQnException& e) {
      // Arming a track can throw, and this method has no result to carry the code, so the error is
      // reported here.
      ReportError(e.Code());
    }
  }
  bool TrackSelected(int track) override {
    WaveEditTool* tool = Tool();
    return tool && tool->IsTrackSelected(track);
  }
  int SelectedChannelRows() override {
    WaveEditTool* tool = Tool();
    return tool ? static_cast<int>(tool->CountSelectedChannels()) : 0;
  }
  int TrackChannels(int track) override {
    CQnMultiTrackDoc* document = Document();
    return document ? document->GetTrackChannels(track) : 0;
  }
  void SelectTrack(int track, bool on) override {
    WaveEditTool* tool = Tool();
    if (!tool) return;
    tool->SelectTrack(track, on);
    // Document() needs no test here: Tool() found the edit tool through that same document.
    if (MultiTrackViewLink* view = Document()->GetMultiTrackView()) view->RepaintTrackPanes();
  }
  void SetRecordLevel(int level) override {
    if (MixerHost* mixer = frame_.GetMixerView()) mixer->UpdateControllerPos(level);
  }
  void SetMasterLevel(int level) override {
    MixerHost* mixer = frame_.GetMixerView();
    if (!mixer) return;
    if (auto* document = dynamic_cast<CQnMultiTrackDoc*>(mixer->BoundDocument())) {
      // The document's volume and the fader on screen are set together so that they agree. The
      // redraw below happens even when no multitrack document is bound.
      document->SetMasterVolume(level);
      mixer->SetMasterFader(level);
    }
    mixer->RedrawMaster();
  }
  void SetFaderGain(int strip, float gain) override {
    CQnMultiTrackDoc* document = Document();
    MixerHost* mixer = frame_.GetMixerView();
    if (!document || !mixer) return;
    // Only this track takes the value.
    const LONG linked = document->GetTrackLink();
    document->SetTrackLink(0);
    mixer->SetStripFader(strip, gain);
    if (MultiTrackViewLink* view = document->GetMultiTrackView()) view->ApplyControllerGain(strip, gain);
    // The link setting is put back only after both the mixer strip and the view have taken the
    // gain. Any return added between the two calls must restore it as well.
    document->SetTrackLink(linked);
  }
  void ExtendSelectionByKey(int forward) override {
    if (MultiTrackViewLink* view = View()) view->ExtendSelectionByKey(forward, 1);
  }
  void OnControllerStateChanged() override {
    if (MultiTrackViewLink* view = View()) view->OnControllerStateChanged(1);
  }

  std::vector<Message> TakeAll() override {
    std::vector<Message> all;
    MSG msg;
    // Takes only the short MIDI input messages waiting for the frame, in the order they arrived,
    // and leaves the rest of the queue untouched.
    while (::PeekMessage(&msg, frame_.m_hWnd, MM_MIM_DATA, MM_MIM_DATA, PM_REMOVE))
      all.push_back({msg.wParam, static_cast<DWORD>(msg.lParam)});
    return all;
  }
  void Post(const Message& message) override {
    // The message goes behind those already waiting and comes back through OnMidiData, or through
    // a later TakeAll.
    frame_.PostMessage(MM_MIM_DATA, message.device, static_cast<LPARAM>(message.data));
  }

 private:
  // The document the actions act on: the mixer's.
  CQnMultiTrackDoc* Document() {
    // This is the document bound to the mixer, which need not be the one in the active window.
    MixerHost* mixer = frame_.GetMixerView();
    return mixer ? dynamic_cast<CQnMultiTrackDoc*>(mixer->BoundDocument()) : nullptr;
  }
  MultiTrackViewLink* View() {
    CQnMultiTrackDoc* document = Document();
    return document ? document->GetMultiTrackView() : nullptr;
  }
  WaveEditTool* Tool() {
    CQnMultiTrackDoc* document = Document();
    return document ? document->GetEditTool() : nullptr;
  }
  HRESULT Call(HRESULT (ControllerHost::*action)()) {
    ControllerHost* c = frame_.GetControlFrame();
    if (!c) return S_OK;
    try {
      // Turns a CQnException into its code, so the dispatch gets failures as an HRESULT. A missing
      // controller gives S_OK and therefore raises no error message; exceptions of other types
      // pass through.
      return (c->*action)();
    } catch (const CQnException& e) {
      return e.Code();
    }
  }

  CMainFrame& frame_;
};

}  // namespace

ControllerDispatch& CMainFrame::MidiDispatch() {
  if (!midiDispatch_) {
    auto targets = std::make_shared<FrameControllerTargets>(*this);
    // The same object is handed over twice, as targets and as queue. The frame keeps it alive
    // here, and because midiDispatch_ is declared after midiTargets_, the dispatch is destroyed
    // first and never outlives what it uses.
    midiTargets_ = targets;
    midiDispatch_ = std::make_unique<ControllerDispatch>(QnApp()->Midi(), *targets, *targets);
  }
  return *midiDispatch_;
}

LRESULT CMainFrame::OnMidiData(WPARAM device, LPARAM message) {
  // MidiDispatch dereferences the application when it first builds the dispatch, so this test has
  // to come before it.
  if (!QnApp()) return 0;
  // The data packs a short MIDI message with the status in the lowest byte: 0x007F3C90 is status
  // 0x90 with the data bytes 0x3C and 0x7F.
  return MidiDispatch().OnMidiData(device, static_cast<DWORD>(message));
}

LRESULT CMainFrame::OnMidiOutDone(WPARAM, LPARAM header) {
  CQnApp* app = QnApp();
  // The driver is finished with this long message, so its header goes back to the MIDI object that
  // handles it, but only while the input is open.
  if (app && app->Midi().IsInOpen()) app->Midi().OnLongMessageDone(reinterpret_cast<MIDIHDR*>(header));
  return 0;
}
