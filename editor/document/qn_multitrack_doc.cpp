/*
 * Holds a multitrack document together: it owns the engine object, the edit history, the markers
 * and a header block of settings, and maps menu commands to handlers. The constructor copies the
 * default header, then OnNewDocument builds the engine through CreateEngine and adds the first
 * track. Later queries ask the engine and fall back to plain values when it is missing or fails.
 * View options are split between the document's own header and the default header that documents
 * share. The application and its main frame are reached through DocumentAppLink, which may be
 * null.
 */
#include "editor/document/qn_multitrack_doc.h"

#include <cstdio>
#include <cstring>

#include "common/fileio/file_helper_interface.h"
#include "editor/document/edit_history.h"
#include "editor/document/envelope_edit_operations.h"
#include "editor/document/job_progress_pump.h"
#include "editor/document/track_graph.h"
#include "editor/viewmodel/view_inputs.h"
#include "engine/core/engine_exports.h"
#include "ui/framework/view.h"

namespace {

// A static inside the function is set up on first use, so the slot works whatever the order in
// which other files initialise their statics.
DocumentAppLink*& AppLinkSlot() {
  static DocumentAppLink* link = nullptr;
  return link;
}

// The header of a program without an application link; its bits 7 to 9 are program-wide.
ProjectHeader& FallbackHeader() {
  // Filled once and then shared and writable: without an application header, SetViewOption stores
  // the program-wide bits here.
  static ProjectHeader header = [] {
    ProjectHeader h;
    FillDefaultProjectHeader(h);
    return h;
  }();
  return header;
}

// Gives the live block, not a copy, and never null; a write through it changes the defaults for
// later documents too.
BYTE* DefaultHeader(DocumentAppLink* app) {
  BYTE* header = app ? app->GetDefaultHeader() : nullptr;
  return header ? header : FallbackHeader().Data();
}

// View option command ids and their bits.
struct ViewOptionBit {
  UINT id;
  int bit;
};
// Stored as bit 3 and saved, never reported; no menu shows it.
constexpr UINT kOptionUnreported = 1016;
// Bit 6 has no entry, so SetViewOption cannot change it; it keeps what the copied header held.
constexpr ViewOptionBit kViewOptions[] = {
    {kOptionSpectrum, 0},     {kOptionMarkers, 1},        {kOptionTimeRuler, 2},
    {kOptionUnreported, 3},   {kOptionTrackHeader, 4},    {kOptionVideoTrack, 5},
    {kOptionVolumeEnvelope, 7}, {kOptionPanLeftRight, 8}, {kOptionPanFrontRear, 9}};
// The mask is 0x380. These bits are read and written in the default header, so a change made in
// one document shows in the others.
constexpr DWORD kProgramWideOptions = (1u << 7) | (1u << 8) | (1u << 9);

// Callers must test for -1 before they shift by the result.
int BitOfOption(UINT id) {
  for (const ViewOptionBit& option : kViewOptions) {
    if (option.id == id) return option.bit;
  }
  return -1;
}

}  // namespace

DocumentAppLink* GetDocumentAppLink() { return AppLinkSlot(); }

// ---- the defaults of a program without the shell's windows ----

ProgramFileValues& DocumentAppLink::FileValues() {
  // One set of values for the whole process, shared by the links that use this default.
  static ProgramFileValues values;
  return values;
}

// Only the icon bits of the type reach the host. The answer is IDOK whatever buttons the caller
// asked for.
int DocumentAppLink::ReportError(HRESULT code, const char*, UINT type) {
  if (EditHost* host = GetEditHost()) host->ReportError(code, type & MB_ICONMASK);
  return IDOK;
}

// Answers as if the user had cancelled and leaves the request untouched.
int DocumentAppLink::RunSaveDialog(SaveDialogRequest&) { return IDCANCEL; }
int DocumentAppLink::OpenDocumentFiles(std::vector<std::string>&, UINT, IMultiTrack*) { return 0; }
void DocumentAppLink::RequestReopenDocument(CDocument*) {}
void DocumentAppLink::CloseInPlaceEdit() {}
HWND DocumentAppLink::GetProgressOwner() { return DefaultJobProgressPump().Window(); }
void DocumentAppLink::ResetProgressWait() { DefaultJobProgressPump().Reset(); }
void DocumentAppLink::PumpUntilProgressClosed() { DefaultJobProgressPump().PumpUntilClosed(); }
// Keeps the bare pointer without owning it, so the link must outlive its use or be reset to null
// first.
void SetDocumentAppLink(DocumentAppLink* link) { AppLinkSlot() = link; }

// OnFileNew reports no result, so success is read from the first template's document count before
// and after; the new document is the last one. Null means there is no application or template, or
// that no document was added.
CDocument* DocumentAppLink::NewMultiTrackDocument() {
  CWinApp* app = AfxGetApp();
  if (!app || !app->m_pDocManager || app->m_pDocManager->Templates().empty()) return nullptr;
  CDocTemplate* templ = app->m_pDocManager->Templates().front().get();
  const size_t before = templ->Documents().size();
  app->OnFileNew();
  const auto after = templ->Documents();
  return after.size() > before ? after.back() : nullptr;
}

// Zeroing first gives meaning to the fields not set here: chosen bits of 0 mean the engine's, and
// channel mode 0 is stereo.
void FillDefaultProjectHeader(ProjectHeader& header) {
  header.CopyFrom(nullptr);
  header.Set32(0, ProjectHeader::kBytes);
  // 0x5C sets bits 2, 3, 4 and 6: the time ruler, the unreported option, the track header and the
  // bit without a command.
  header.Set32(ProjectHeader::kViewOptions, 0x5C);
  header.Set32(ProjectHeader::kTimeUnit, 0x80101);
  header.SetDouble(ProjectHeader::kFramesPerSecond, 30.0);
  header.Set32(ProjectHeader::kSampleRate, 44100);
  header.Set16(ProjectHeader::kEngineBits, 16);
  header.Set16(ProjectHeader::kRecordChannels, 1);
  // OnNewDocument creates the first track with this many channels.
  header.Set16(ProjectHeader::kNewDocumentChannels, 1);
}

// The class needs run-time creation so that a document template can make it. Effects, channel
// effects, fades and the command range from 34000 to 38999 share one update handler, so a change
// there affects when all of them are enabled.
IMPLEMENT_DYNCREATE(CQnMultiTrackDoc, CDocument)

BEGIN_MESSAGE_MAP(CQnMultiTrackDoc, CDocument)
  ON_COMMAND(ID_FILE_SAVE, OnFileSave)
  ON_COMMAND(ID_FILE_SAVE_AS, OnFileSaveAs)
  ON_COMMAND(kCommandExport, OnFileExport)
  ON_COMMAND(kCommandImport, OnFileImport)
  ON_UPDATE_COMMAND_UI(kCommandImport, OnUpdateFileImport)
  ON_COMMAND(kCommandUndo, OnEditUndo)
  ON_COMMAND(kCommandRedo, OnEditRedo)
  ON_UPDATE_COMMAND_UI(kCommandUndo, OnUpdateEditUndo)
  ON_UPDATE_COMMAND_UI(kCommandRedo, OnUpdateEditRedo)
  ON_COMMAND(kCommandCut, OnEditCut)
  ON_COMMAND(kCommandCopy, OnEditCopy)
  ON_COMMAND(kCommandPaste, OnEditPaste)
  ON_COMMAND(kCommandDelete, OnEditDelete)
  ON_COMMAND(kCommandTrim, OnEditTrim)
  ON_UPDATE_COMMAND_UI(kCommandCut, OnUpdateEditSelectionCommand)
  ON_UPDATE_COMMAND_UI(kCommandCopy, OnUpdateEditSelectionCommand)
  ON_UPDATE_COMMAND_UI(kCommandDelete, OnUpdateEditSelectionCommand)
  ON_UPDATE_COMMAND_UI(kCommandTrim, OnUpdateEditSelectionCommand)
  ON_UPDATE_COMMAND_UI(kCommandPaste, OnUpdateEditPaste)
  ON_COMMAND(kCommandGoToStart, OnGoToStart)
  ON_COMMAND(kCommandGoToEnd, OnGoToEnd)
  ON_UPDATE_COMMAND_UI(kCommandGoToStart, OnUpdateGoTo)
  ON_UPDATE_COMMAND_UI(kCommandGoToEnd, OnUpdateGoTo)
  ON_COMMAND(kCommandAddMonoTrack, OnAddMonoTrack)
  ON_COMMAND(kCommandAddStereoTrack, OnAddStereoTrack)
  ON_COMMAND(kCommandAddSurroundTrack, OnAddSurroundTrack)
  ON_COMMAND(kCommandAddTrack, OnAddDefaultTrack)
  ON_UPDATE_COMMAND_UI(kCommandAddMonoTrack, OnUpdateAddTrack)
  ON_UPDATE_COMMAND_UI(kCommandAddStereoTrack, OnUpdateAddTrack)
  ON_UPDATE_COMMAND_UI(kCommandAddSurroundTrack, OnUpdateAddSurroundTrack)
  ON_UPDATE_COMMAND_UI(kCommandAddTrack, OnUpdateAddTrack)
  ON_COMMAND(kCommandDeleteTrack, OnDeleteSelectedTracks)
  ON_UPDATE_COMMAND_UI(kCommandDeleteTrack, OnUpdateDeleteSelectedTracks)
  ON_COMMAND(kCommandSelectAll, OnEditSelectAll)
  ON_UPDATE_COMMAND_UI(kCommandSelectAll, OnUpdateEditSelectAll)
  ON_COMMAND(kCommandRefreshWaveforms, OnRefreshWaveforms)
  ON_UPDATE_COMMAND_UI(kCommandRefreshWaveforms, OnUpdateRefreshWaveforms)
  ON_COMMAND(kCommandNewCuePoint, OnNewCuePoint)
  ON_COMMAND(kCommandNewSection, OnNewSection)
  ON_COMMAND(kCommandNewLoop, OnNewLoop)
  ON_UPDATE_COMMAND_UI(kCommandNewCuePoint, OnUpdateNewCuePoint)
  ON_UPDATE_COMMAND_UI(kCommandNewSection, OnUpdateNewSection)
  ON_UPDATE_COMMAND_UI(kCommandNewLoop, OnUpdateNewLoop)
  ON_COMMAND(ID_FILE_SEND_MAIL, OnFileSendMail)
  ON_UPDATE_COMMAND_UI(ID_FILE_SEND_MAIL, OnUpdateFileSendMail)
  ON_UPDATE_COMMAND_UI(ID_FILE_SAVE, OnUpdateFileSave)
  ON_UPDATE_COMMAND_UI(ID_FILE_SAVE_AS, OnUpdateFileSaveAs)
  ON_UPDATE_COMMAND_UI(kCommandExport, OnUpdateExport)
  ON_COMMAND_RANGE(kCommandFirstEffect, kCommandLastEffect, OnEffectCommand)
  ON_UPDATE_COMMAND_UI_RANGE(kCommandFirstEffect, kCommandLastEffect, OnUpdateEffectCommand)
  ON_COMMAND_RANGE(kCommandFirstChannelEffect, kCommandLastChannelEffect, OnEffectCommand)
  ON_UPDATE_COMMAND_UI_RANGE(kCommandFirstChannelEffect, kCommandLastChannelEffect, OnUpdateEffectCommand)
  ON_COMMAND_RANGE(kCommandFade, kCommandCrossfade, OnFadeTool)
  ON_UPDATE_COMMAND_UI_RANGE(kCommandFade, kCommandCrossfade, OnUpdateEffectCommand)
  ON_COMMAND(kCommandEffectChain, OnEffectChain)
  ON_UPDATE_COMMAND_UI(kCommandEffectChain, OnUpdateEffectCommand)
  ON_COMMAND(kCommandSplitWaveform, OnSplitWaveform)
  ON_UPDATE_COMMAND_UI(kCommandSplitWaveform, OnUpdateEffectCommand)
  ON_COMMAND(kCommandRulerUnits, OnRulerUnits)
  ON_COMMAND_RANGE(34000, 38999, OnPluginCommand)
  ON_UPDATE_COMMAND_UI_RANGE(34000, 38999, OnUpdateEffectCommand)
END_MESSAGE_MAP()

CQnMultiTrackDoc::CQnMultiTrackDoc()
    : tool_(std::make_unique<WaveEditTool>()), envelopeOperations_(std::make_unique<EnvelopeEditOperations>(this)) {
  SetViewOption(kOptionSpectrum, FALSE);
  SetViewOption(kOptionMarkers, FALSE);
  SetViewOption(kOptionUnreported, TRUE);
  SetViewOption(kOptionTrackHeader, TRUE);
  SetViewOption(kOptionVideoTrack, FALSE);
  SetViewOption(kOptionTimeRuler, TRUE);
  std::snprintf(softwareTag_, sizeof(softwareTag_), "%s%s", "Ysol Ver.", " 1.00,I");
  // A copy, so later changes to this document's settings leave the defaults alone.
  header_.CopyFrom(DefaultHeader(App()));
  // The program-wide bits are cleared in the copy because GetViewOption reads them from the
  // default header.
  header_.Set32(ProjectHeader::kViewOptions, header_.Get32(ProjectHeader::kViewOptions) & ~kProgramWideOptions);
  // CreateEngine takes the automation modes from the default header, not from these words.
  header_.Set32(ProjectHeader::kReadAutomation, 0);
  header_.Set32(ProjectHeader::kWriteAutomation, 0);
}

// The preview and the tool end first, while the engine and the markers still exist; the history is
// released last.
CQnMultiTrackDoc::~CQnMultiTrackDoc() {
  StopEnvelopePreview();
  tool_.reset();
  markers_.RemoveAll();
  multiTrack_.Reset();
  history_.Reset();
}

DocumentAppLink* CQnMultiTrackDoc::App() { return GetDocumentAppLink(); }

// Null without an application link or main frame, so callers test the result.
MainFrameLink* CQnMultiTrackDoc::MainFrame() {
  DocumentAppLink* app = App();
  return app ? app->GetMainFrame() : nullptr;
}

EditHost* CQnMultiTrackDoc::GetHost() {
  DocumentAppLink* app = App();
  return app ? app->GetEditHost() : nullptr;
}

// Searched anew on each call, so the result follows views as they come and go; null when no view
// offers the interface.
MultiTrackViewLink* CQnMultiTrackDoc::GetMultiTrackView() {
  for (CView* view : Views()) {
    if (auto* link = dynamic_cast<MultiTrackViewLink*>(view)) return link;
  }
  return nullptr;
}

// The order matters: the engine needs its format before the history is built, and the journal is
// given both the engine and the document before it can record. On FALSE the parts already made
// stay until the destructor releases them.
BOOL CQnMultiTrackDoc::CreateEngine() {
  if (VnCreateMultiTrack(multiTrack_.ReleaseAndGetAddressOf()) < 0 || !multiTrack_) return FALSE;
  if (multiTrack_->SetFormat(header_.Get16(ProjectHeader::kEngineBits), header_.Get32(ProjectHeader::kSampleRate)) < 0)
    return FALSE;
  EditHost* host = GetHost();
  // Must follow the engine's creation, since without an engine the call only updates the header.
  // Without a host the mode is 0, stereo.
  SetOutputChannelMode(host ? host->GetNewSurroundMode() : 0);
  // Recording channels and automation come from the current defaults, because the constructor
  // cleared the automation words in header_.
  ProjectHeader defaults;
  defaults.CopyFrom(DefaultHeader(App()));
  if (multiTrack_->SetRecordingChannels(defaults.Get16(ProjectHeader::kRecordChannels)) < 0) return FALSE;
  if (multiTrack_->SetReadAutomation(static_cast<LONG>(defaults.Get32(ProjectHeader::kReadAutomation))) < 0)
    return FALSE;
  if (multiTrack_->SetWriteAutomation(static_cast<LONG>(defaults.Get32(ProjectHeader::kWriteAutomation))) < 0)
    return FALSE;
  if (CreateEditHistory(this, history_.ReleaseAndGetAddressOf()) < 0 || !history_) return FALSE;
  // The history object also serves as the journal; this asks it for that interface.
  vs::com::ComPtr<IEditJournal> journal;
  if (history_->QueryInterface(IID_IEditJournal, journal.ReleaseAndGetVoidAddressOf()) < 0) return FALSE;
  if (journal->SetMultiTrack(multiTrack_.Get()) < 0 || journal->SetDocument(this) < 0) return FALSE;
  markers_.AttachView(this, GetMultiTrackView());
  if (tool_->Attach(this) < 0) return FALSE;
  audioFormat_.Init(header_.Get32(ProjectHeader::kSampleRate), header_.Get16(ProjectHeader::kEngineBits), 1);
  return TRUE;
}

BOOL CQnMultiTrackDoc::OnNewDocument() {
  if (!CDocument::OnNewDocument()) return FALSE;
  if (!CreateEngine()) return FALSE;
  // Reads the record, changes the format fields and writes it back, so its other fields survive.
  FileInfoRecord info = FileInfoRecord::Read(fileInfo_);
  GetDeclaredFormat(&info.readBits, &info.readRate);
  info.signedSamples = 1;
  info.Write(fileInfo_);
  DocumentAppLink* app = App();
  // The defaults of a project of the newest generation, from the rate and bits just set.
  if (IFileHelper* helper = app ? app->GetFileHelper() : nullptr)
    helper->GetFileFormat(nullptr, nullptr, kFileKindProject4, 0, fileInfo_);
  WORD channels = header_.Get16(ProjectHeader::kNewDocumentChannels);
  // Only 1, 2 and 6 channels are accepted; a stored 4, for example, becomes 2. In stereo mode
  // SetOutputChannelMode has already turned a 6 into 2.
  if (channels != 1 && channels != 2 && channels != 6) channels = 2;
  vs::com::ComPtr<ITrack> track;
  if (multiTrack_->CreateTrack(nullptr, channels, track.ReleaseAndGetAddressOf(), -1) < 0) return FALSE;
  MarkerRecord label;
  // The first track gets a default label only when it has none yet.
  if (!markers_.GetTrackLabel(0, &label)) markers_.Set(&label);
  // A document can exist without this view, so the display settings are passed on only if there is
  // one.
  if (MultiTrackViewLink* view = GetMultiTrackView()) {
    const DWORD unit = header_.Get32(ProjectHeader::kTimeUnit);
    view->TimeCounterSetUnitAndRate(unit, header_.GetDouble(ProjectHeader::kFramesPerSecond));
    view->TrackValueColumnSetFormat(unit, FileInfoRecord::Read(fileInfo_).signedSamples ? -1 : 1);
  }
  // A new document has no path yet, so the journal is started with an empty one.
  if (app && app->GetCommandLogging()) StartEditJournal("");
  return TRUE;
}

// The controller is stopped before the contents go. A failed stop is only reported as a warning,
// and the deletion goes on.
void CQnMultiTrackDoc::DeleteContents() {
  if (MainFrameLink* frame = MainFrame()) {
    if (frame->HasController()) {
      if (frame->QueryControllerState()) {
        const HRESULT result = frame->ControllerStop();
        EditHost* host = GetHost();
        if (result < 0 && host) host->ReportError(result, MB_ICONWARNING);
      }
      frame->ControllerUpdateDisplay();
    }
  }
  CDocument::DeleteContents();
}

void CQnMultiTrackDoc::OnCloseDocument() {
  // A mode left running would leave its handle window on a closed document.
  MultiTrackViewLink* view = GetMultiTrackView();
  // Unfinished spans count as well as the view's mode, so the edit is ended even when no view is
  // left.
  if (!envelopeSpans_.empty() || (view && view->GetEditMode() != 0)) EndEnvelopeEdit(0);
  // Has to come before the base call, which may delete the document; nothing may touch a member
  // after it.
  StopEditJournal();
  CDocument::OnCloseDocument();
}

// The argument is ignored: the history alone decides, and without one nothing happens. Only an
// answer of exactly 1 counts as unmodified, so an error code marks the document as modified. The
// frames are updated only on a real change.
void CQnMultiTrackDoc::SetModifiedFlag(BOOL) {
  if (!history_) return;
  const BOOL modified = history_->IsUnmodified() != 1 ? TRUE : FALSE;
  if (modified == m_bModified) return;
  m_bModified = modified;
  UpdateFrameCounts();
}

// Compared as truth values, so going from 1 to 2 stores the flag but updates no frame.
void CQnMultiTrackDoc::SetReadOnly(BOOL flag) {
  const BOOL changed = (flag != 0) != (readOnly_ != 0);
  readOnly_ = flag;
  if (changed) UpdateFrameCounts();
}

// Returns the previous state of the option. An unknown id changes nothing and gives back the value
// passed in.
BOOL CQnMultiTrackDoc::SetViewOption(UINT id, BOOL on) {
  const int bit = BitOfOption(id);
  if (bit < 0) return on;
  const bool programWide = (kProgramWideOptions >> bit) & 1;
  BYTE* block = programWide ? DefaultHeader(App()) : header_.Data();
  // The copy serves only for reading; the new word is written to the chosen block itself.
  ProjectHeader view;
  view.CopyFrom(block);
  const DWORD options = view.Get32(ProjectHeader::kViewOptions);
  const BOOL previous = (options >> bit) & 1;
  const DWORD updated = on ? options | (1u << bit) : options & ~(1u << bit);
  ProjectHeader::Writer(block).U32At(ProjectHeader::kViewOptions, updated);
  return previous;
}

// Reports the effective state, which can be off while the stored bit is on. The bits are not
// touched, so an option shows again once the condition that hides it is gone.
BOOL CQnMultiTrackDoc::GetViewOption(UINT id) {
  const int bit = BitOfOption(id);
  if (bit < 0 || id == kOptionUnreported) return 0;
  MultiTrackViewLink* view = GetMultiTrackView();
  const bool exclusive = view && view->GetEditMode() != 0;
  // While an edit mode is active, markers and spectrum report off.
  if (exclusive && (id == kOptionMarkers || id == kOptionSpectrum)) return 0;
  if (id == kOptionVideoTrack && !videoOpen_) return 0;
  // The front-rear pan needs the 5.1 channel mode, 1.
  if (id == kOptionPanFrontRear && GetChannelMode() != 1) return 0;
  const bool programWide = (kProgramWideOptions >> bit) & 1;
  ProjectHeader source;
  source.CopyFrom(programWide ? DefaultHeader(App()) : header_.Data());
  return (source.Get32(ProjectHeader::kViewOptions) >> bit) & 1;
}

// The mode is kept in the header even without an engine, though the call then returns 0. Mode 1
// gives six output channels and other values give two; in mode 0 a first track of six channels is
// reduced to two.
BOOL CQnMultiTrackDoc::SetOutputChannelMode(LONG mode) {
  header_.Set32(ProjectHeader::kChannelMode, static_cast<uint32_t>(mode));
  if (mode == 0 && header_.Get16(ProjectHeader::kNewDocumentChannels) == 6)
    header_.Set16(ProjectHeader::kNewDocumentChannels, 2);
  if (!multiTrack_) return 0;
  return multiTrack_->SetOutputChannels(mode == 1 ? 6 : 2) < 0 ? 0 : 1;
}

void CQnMultiTrackDoc::SetRunningCommand(LONG id) {
  runningCommand_ = id;
  if (MainFrameLink* frame = MainFrame()) frame->EffectLauncherRecalcLayout();
}

// ---- engine queries ----

vs::com::ComPtr<ITrack> CQnMultiTrackDoc::Track(LONG index) {
  // Null for a missing engine, a negative index or a failed lookup. The sign is tested before the
  // cast, because -1 would become a huge unsigned index.
  vs::com::ComPtr<ITrack> track;
  if (multiTrack_ && index >= 0) multiTrack_->GetTrack(static_cast<DWORD>(index), track.ReleaseAndGetAddressOf());
  return track;
}

int64_t CQnMultiTrackDoc::GetTotalLength() {
  int64_t length = 0;
  if (multiTrack_ && multiTrack_->GetLength(&length, 0) < 0) length = 0;
  return length;
}

WORD CQnMultiTrackDoc::GetBitsPerSample() {
  // The fallback is 16 bits, whereas the sample rate below falls back to 0, so a caller that
  // divides by the rate must test it.
  WORD bits = 16;
  if (multiTrack_ && multiTrack_->GetBitsPerSample(&bits) < 0) bits = 16;
  return bits;
}

DWORD CQnMultiTrackDoc::GetSampleRate() {
  DWORD rate = 0;
  if (multiTrack_ && multiTrack_->GetSampleRate(&rate) < 0) rate = 0;
  return rate;
}

LONG CQnMultiTrackDoc::GetTrackCount() {
  LONG count = 0;
  if (!multiTrack_ || multiTrack_->GetTrackCount(&count) < 0) return 0;
  return count;
}

WORD CQnMultiTrackDoc::GetTrackChannels(LONG track) {
  vs::com::ComPtr<ITrack> engineTrack = Track(track);
  // A missing track counts as mono, so callers cannot use this to tell whether a track exists.
  WORD channels = 1;
  if (!engineTrack || engineTrack->GetChannels(&channels) < 0) return 1;
  return channels;
}

TrackChannelCounts CQnMultiTrackDoc::GetTrackChannelCounts() {
  TrackChannelCounts channels;
  const LONG count = GetTrackCount();
  channels.reserve(static_cast<size_t>(count));
  for (LONG t = 0; t < count; ++t) channels.push_back(GetTrackChannels(t));
  return channels;
}

// The part picks the answer: with start 1000 and length 500, -1 gives 1000, 0 gives 500 and any
// other value gives the end, 1500. A missing track gives 0 for each.
int64_t CQnMultiTrackDoc::GetTrackExtent(LONG track, LONG part) {
  if (track < 0) return 0;
  vs::com::ComPtr<ITrack> engineTrack = Track(track);
  if (!engineTrack) return 0;
  int64_t start = 0, length = 0;
  if (engineTrack->GetStart(&start) < 0) start = 0;
  if (engineTrack->GetLength(&length) < 0) length = 0;
  if (part == -1) return start;
  if (part == 0) return length;
  return start + length;
}

LONG CQnMultiTrackDoc::GetDocumentKind() { return FileInfoRecord::Read(fileInfo_).kind; }

// Chosen bits of 0 mean that the engine's bits apply. Either pointer may be null.
void CQnMultiTrackDoc::GetDeclaredFormat(WORD* bits, DWORD* rate) {
  const WORD chosen = header_.Get16(ProjectHeader::kChosenBits);
  if (bits) *bits = chosen ? chosen : header_.Get16(ProjectHeader::kEngineBits);
  if (rate) *rate = header_.Get32(ProjectHeader::kSampleRate);
}

// The engine gets 32 bits for anything above 16: 24 is kept as the chosen value and read back by
// GetDeclaredFormat, while the engine word becomes 32. Only the header changes here; an engine
// already created keeps its format.
void CQnMultiTrackDoc::SetDeclaredFormat(WORD bits, DWORD rate) {
  header_.Set16(ProjectHeader::kChosenBits, bits);
  header_.Set16(ProjectHeader::kEngineBits, bits > 16 ? 32 : bits);
  header_.Set32(ProjectHeader::kSampleRate, rate);
}

// Kinds other than projects ignore the call yet report success. A null or empty path clears the
// video, and GetViewOption then reports the video track as off. Whether the file exists is not
// checked here.
HRESULT CQnMultiTrackDoc::SetVideoFile(const char* path, LONG) {
  if (!IsProjectKind(GetDocumentKind())) return S_OK;
  videoPath_ = path ? path : "";
  videoOpen_ = videoPath_.empty() ? 0 : 1;
  return S_OK;
}

void CQnMultiTrackDoc::RefreshViews() {
  // No sender is named, so no view is left out of the update.
  UpdateAllViews(nullptr);
  if (MultiTrackViewLink* view = GetMultiTrackView()) view->RefreshAll();
}

HRESULT CQnMultiTrackDoc::StartFreshEditJournal() {
  StartEditJournal(GetPathName().GetString());
  // The outcome is read from ownJournal_: an empty one gives E_FAIL.
  return ownJournal_.empty() ? E_FAIL : S_OK;
}

void CQnMultiTrackDoc::RebuildMixer() {
  if (MainFrameLink* frame = MainFrame()) frame->MixerRebuild();
}
