// The editor's document: it owns the engine's multitrack, the edit history with its journal, the
// selection, the markers and the project header, keeps the tracks' state and mixing values, and
// answers the state tests the commands, the effect host and the view ask before they act.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "com/com_ptr.h"
#include "common/fileio/file_helper_interface.h"
#include "common/format/audio_format.h"
#include "editor/document/document_links.h"
#include "editor/document/edit_host.h"
#include "editor/document/edit_interfaces.h"
#include "editor/document/effect_commands.h"
#include "editor/document/project_header.h"
#include "editor/kit/pane_links.h"
#include "editor/document/marker_collection.h"
#include "editor/document/wave_edit_tool.h"
#include "editor/viewmodel/channel_rows.h"
#include "editor/viewmodel/envelope_point.h"
#include "engine/core/track_interfaces.h"
#include "media/wave_format.h"
#include "ui/framework/document.h"
#include "ui/framework/framework.h"

// The record mismatch of arming a track without ASIO.
inline constexpr HRESULT VS_E_RECORD_CHANNEL_MISMATCH = static_cast<HRESULT>(0x83E8083Bu);
inline constexpr HRESULT VS_E_OUT_OF_MEMORY = static_cast<HRESULT>(0x83E80064u);

inline constexpr UINT kCommandExport = 1001;
inline constexpr UINT kCommandImport = 1000;
inline constexpr UINT kCommandUndo = 57643;
inline constexpr UINT kCommandRedo = 57644;
inline constexpr UINT kCommandCut = 57635;
inline constexpr UINT kCommandCopy = 57634;
inline constexpr UINT kCommandPaste = 57637;
inline constexpr UINT kCommandSelectAll = 57642;
inline constexpr UINT kCommandDelete = 1025;
inline constexpr UINT kCommandTrim = 1026;
inline constexpr UINT kCommandAddTrack = 1027;
inline constexpr UINT kCommandDeleteTrack = 1028;
inline constexpr UINT kCommandGoToStart = 1029;
inline constexpr UINT kCommandGoToEnd = 1030;
inline constexpr UINT kCommandNewCuePoint = 1033;
inline constexpr UINT kCommandNewSection = 1034;
inline constexpr UINT kCommandNewLoop = 1039;
inline constexpr UINT kCommandAddMonoTrack = 1040;
inline constexpr UINT kCommandAddStereoTrack = 1041;
inline constexpr UINT kCommandAddSurroundTrack = 1042;
inline constexpr UINT kCommandRefreshWaveforms = 1113;
inline constexpr UINT kCommandRulerUnits = 1015;
inline constexpr UINT kCommandEffectChain = 1047;
inline constexpr UINT kCommandSplitWaveform = 1097;
inline constexpr UINT kCommandFade = 1117;
inline constexpr UINT kCommandCrossfade = 1118;
// A file the multimedia functions or the file helper cannot take; a write into a read-only target.
inline constexpr HRESULT VS_E_BAD_FILE = static_cast<HRESULT>(0x83E800C9u);
inline constexpr HRESULT VS_E_READ_ONLY_TARGET = static_cast<HRESULT>(0x83E800DCu);
// The file helper's answers: a file of the wrong kind (shown as 0x83E800D1), the size limit, and
// a conversion that the road does not offer yet.
inline constexpr HRESULT VS_E_HELPER_WRONG_KIND = static_cast<HRESULT>(0x83EA000Au);
inline constexpr HRESULT VS_E_SHOWN_WRONG_KIND = static_cast<HRESULT>(0x83E800D1u);
// The helper's examine of a file that no reader takes: shown as a file it cannot take.
inline constexpr HRESULT VS_E_HELPER_NO_READER = static_cast<HRESULT>(0x83EA0003u);
// The helper's conversion of a file shorter than its header declares: what it holds was taken.
inline constexpr HRESULT VS_S_HELPER_CUT_SHORT = 1169;
// How an open's refusal is shown: a file no reader takes ("This format is not supported."), one
// whose reader refused what it holds ("Invalid file format."); a missing file keeps 0x83E800C9.
inline constexpr HRESULT VS_E_SHOWN_NOT_SOUND = static_cast<HRESULT>(0x83E803E9u);
inline constexpr HRESULT VS_E_SHOWN_DAMAGED = static_cast<HRESULT>(0x83E800DEu);
inline constexpr HRESULT VS_E_FILE_SIZE_LIMIT = static_cast<HRESULT>(0x83EA006Fu);
inline constexpr HRESULT VS_E_NOT_SUPPORTED = static_cast<HRESULT>(0x83EA0012u);
inline constexpr HRESULT VS_E_CONVERT_DECLINED = static_cast<HRESULT>(0x83E803EBu);
// Texts of the resource script.
inline constexpr UINT kStringLargeAttachment = 20258;  // "%s" the size
inline constexpr UINT kStringNoMailer = 20260;
inline constexpr UINT kStringWholeTracksForEffect = 61282;  // "%s" the operation
inline constexpr UINT kStringWholeTracksForEdit = 61288;    // "%s" the operation
inline constexpr UINT kStringSaveBeforeSending = 61292;
inline constexpr UINT kStringEffect = 21017;

class CQnMultiTrackDoc;
class EnvelopeEditOperations;
class TrackGraphIo;
struct EffectTableEntry;

// A test seam: called at each step of the save protocol of the document's own file ("named",
// "marked", "written", "flushed", "renamed"). An empty function removes it.
using SaveProtocolHook = std::function<void(const char* step)>;
void SetSaveProtocolHook(SaveProtocolHook hook);

// Marks the document's running command (an effect dialog, the envelope edit) while it lives and
// lets the effect launcher lay itself out by it.
class RunningCommandGuard {
 public:
  RunningCommandGuard(CQnMultiTrackDoc* document, LONG id);
  ~RunningCommandGuard();
  RunningCommandGuard(const RunningCommandGuard&) = delete;
  RunningCommandGuard& operator=(const RunningCommandGuard&) = delete;

 private:
  CQnMultiTrackDoc* document_;
};

// Freezes the pictures of every open document while a long job runs, and lets go on every way out.
class DisplayFreezeGuard {
 public:
  explicit DisplayFreezeGuard(CQnMultiTrackDoc* document);
  ~DisplayFreezeGuard();
  DisplayFreezeGuard(const DisplayFreezeGuard&) = delete;
  DisplayFreezeGuard& operator=(const DisplayFreezeGuard&) = delete;

 private:
  CQnMultiTrackDoc* document_;
};

class CQnMultiTrackDoc : public CDocument, public EditDocument, public PaneDocument {
  DECLARE_DYNCREATE(CQnMultiTrackDoc)
  // The open road's steps work on the document's own file state.
  friend class FileOpening;
 public:
  CQnMultiTrackDoc();
  ~CQnMultiTrackDoc() override;

  // ---- the framework's steps ----
  BOOL IsModified() override { return m_bModified; }
  // The argument is not used: the document is modified while its history has anything to undo.
  void SetModifiedFlag(BOOL ignored = TRUE) override;
  void DeleteContents() override;
  BOOL OnNewDocument() override;
  void OnCloseDocument() override;
  BOOL CanCloseFrame(CFrameWnd* frame) override;
  BOOL SaveModified() override;

  // ---- opening and importing ----
  BOOL OnOpenDocument(const char* path) override;
  // Non-zero on success; `command` receives the open's transaction (counted).
  LONG OpenSoundFile(const char* path, LONG insert, LONG* formatStatus, IEditCommand** command);
  HRESULT ConvertFileWithHelper(const char* path, BYTE* fileInfo, std::vector<std::string>* files);
  HRESULT LoadFileExtras(const char* path, BYTE* fileInfo);
  void PlaceSplitChannel(ITrack* track, WORD channels, LONG index, LONG kind);
  LONG ImportFile(const char* path, IEditCommand** command);
  HRESULT SetReferenceVideo(const char* path) override;

  // ---- saving and exporting ----
  BOOL DoFileSave() override;
  BOOL OnSaveDocument(const char* path) override;
  // TRUE when a file was written.
  BOOL RunSaveDialog(LONG mode);
  LONG SaveInChosenFormat(SaveDialogRequest& request, LONG* kind, LONG* keepReadOnly);
  HRESULT WriteWithHelper(const char* path, BYTE* fileInfo, ISaveObject* saveObject, LONG mixdown, LONG mode);
  LONG ChooseMixdownChannels(LONG flag);
  void OnFileSave();
  void OnFileSaveAs();
  void OnFileExport();

  // ---- mixdown decisions ----
  LONG NeedsMixdown(LONG kind);
  // Over all tracks, envelope `index` (0 volume, 1 pan).
  BOOL AreEnvelopesNeutral(LONG index);
  BOOL AreAllPansNeutral();
  BOOL ArePansNeutral(LONG readAutomation);
  int64_t GetMixRange(int64_t* start, int64_t* end, BOOL selectedOnly);
  LONG GetTotalChannelCount();
  HRESULT SetFileSampleType(WORD bits, DWORD rate);

  // ---- mixdown, bounce and sample type ----
  // The mix (mix 1: the selected tracks' selected range with the track test and the master; 0: the
  // selected track whole) written once into a new instance; `format` the written format.
  // 0x83E80005 when cancelled.
  HRESULT MixdownToStreams(IEnumStreamInstance** list, WAVEFORMATEX* format, LONG mix);
  // The track header's mix button: the track with its mixing values in its place, one undo step.
  void BounceTrack(LONG track);
  void OnMixTracksToNew();
  void OnSampleType();
  // The whole document rendered to the rate and bits as one "Resampling" step; failures reported.
  HRESULT ConvertSampleType(DWORD rate, WORD bits, LONG quality);

  // ---- effect, generator and plug-in commands ----
  // 2000 to 2032 and 1122 to 1126; 2012 and 2013 enter or leave the envelope edit mode.
  void OnEffectCommand(UINT id);
  void OnUpdateEffectCommand(CCmdUI* ui);
  // The DirectX, VST and DMO plug-in menus.
  void OnPluginCommand(UINT id);
  void OnEffectChain();
  // Tools > Fade In/Out (1117) and Crossfade (1118).
  void OnFadeTool(UINT id);
  void OnSplitWaveform();
  void OnRulerUnits();
  // Stores the unit word and frame rate in the document, the defaults and the settings.
  void SetTimeUnit(DWORD unit, double framesPerSecond);
  BOOL CheckSingleTrack(UINT id);
  BOOL CheckNoiseProfile(UINT id);
  // The noise profile's folder under the program's temporary folder.
  static std::string NoiseProfileFolder();

  // ---- the envelope edit mode (2012 fade in/out, 2013 envelope) ----
  // Enters the mode, or leaves it without applying when the view is in one.
  void OnEnvelopeMode(UINT id);
  // Leaves the mode; with apply 1 the spans are applied first (a cancelled apply keeps the mode).
  void EndEnvelopeEdit(LONG apply);
  // 0, 0x83E80005 when cancelled, or the failure; one "effectfile" step on success.
  HRESULT ApplyEnvelopeEdit();
  // Reshapes every span: 1132 fade in or 1133 fade out; 1134 sine or 1135 linear.
  void ShapeFadeSpans(UINT fade, UINT curve);
  void SetHandleCommands(UINT fade, UINT curve);
  void GetHandleCommands(UINT* fade, UINT* curve) const;
  BOOL HasEnvelopeSpanPoints(LONG track);
  // Plays the selected tracks with their spans as volume envelopes; a second start replaces the first.
  HRESULT StartEnvelopePreview();
  void StopEnvelopePreview();
  BOOL IsEnvelopePreviewRunning() const { return preview_ != nullptr; }
  TrackGraphIo* GetPreviewWorker() const { return preview_.get(); }
  // What the fade handle windows drive while the mode runs.
  EnvelopeEditOperations* GetEnvelopeEditOperations() const { return envelopeOperations_.get(); }

  // ---- edit and track commands ----
  void AddTrack(WORD channels);
  void RefreshAfterEdit(UINT id);
  BOOL IsTrackWhollySelected(LONG track);
  BOOL AreSelectedTracksWhole();
  LONG MoveTrack(LONG source, LONG target);
  LONG CopyTrack(LONG source, LONG target);
  LONG DeleteTrack(LONG track);
  void SplitTrack(LONG track);
  HRESULT CreateSplitTrackCommand(LONG track, IEditCommand** out);
  void OnRefreshWaveforms();
  void OnUpdateRefreshWaveforms(CCmdUI* ui);
  void OnEditUndo();
  void OnEditRedo();
  void OnUpdateEditUndo(CCmdUI* ui);
  void OnUpdateEditRedo(CCmdUI* ui);
  void OnEditCut();
  void OnEditCopy();
  void OnEditPaste();
  void OnEditDelete();
  void OnEditTrim();
  void OnUpdateEditSelectionCommand(CCmdUI* ui);
  void OnUpdateEditPaste(CCmdUI* ui);
  void OnGoToStart();
  void OnGoToEnd();
  void OnUpdateGoTo(CCmdUI* ui);
  void OnAddMonoTrack();
  void OnAddStereoTrack();
  void OnAddSurroundTrack();
  void OnAddDefaultTrack();
  void OnUpdateAddTrack(CCmdUI* ui);
  void OnUpdateAddSurroundTrack(CCmdUI* ui);
  void OnDeleteSelectedTracks();
  void OnUpdateDeleteSelectedTracks(CCmdUI* ui);
  void OnEditSelectAll();
  void OnUpdateEditSelectAll(CCmdUI* ui);
  void OnFileImport();
  void OnUpdateFileImport(CCmdUI* ui);
  void OnNewCuePoint();
  void OnNewSection();
  void OnNewLoop();
  void OnUpdateNewCuePoint(CCmdUI* ui);
  void OnUpdateNewSection(CCmdUI* ui);
  void OnUpdateNewLoop(CCmdUI* ui);

  virtual void RebuildMixer();
  virtual BOOL CanStartTransport();
  virtual BOOL CanSolo();
  virtual void ApplyMuteSolo();

  // ---- the object ----
  BOOL CreateEngine();
  BOOL SetViewOption(UINT id, BOOL on);
  BOOL GetViewOption(UINT id);
  BOOL SetOutputChannelMode(LONG mode);
  MultiTrackViewLink* GetMultiTrackView();
  void SetReadOnly(BOOL flag);
  BOOL IsReadOnly() const { return readOnly_; }
  // Whether the opened file's channels went to tracks of their own.
  LONG GetSplitChannels() const { return splitChannels_; }
  ProjectHeader& Header() { return header_; }
  // The document's rate and bits with one channel, set when the engine is made.
  const AudioFormat& GetAudioFormat() const { return audioFormat_; }
  MarkerCollection& Markers() { return markers_; }
  WaveEditTool* GetEditTool() { return tool_.get(); }
  bool HasRangeSelection() override { return tool_ && tool_->HasSelection(); }
  // The effect spans of the fade and envelope edit modes, one per track, empty outside them.
  std::vector<EnvelopeSpanData>& EnvelopeSpans() { return envelopeSpans_; }
  // A track's span, none for a track without one.
  EnvelopeSpanData* GetEnvelopeSpan(LONG track);
  const BYTE* GetFileInfo() const { return fileInfo_; }
  BYTE* FileInfo() { return fileInfo_; }
  TrackChannelCounts GetTrackChannelCounts();
  LONG GetChannelMode() { return static_cast<LONG>(header_.Get32(ProjectHeader::kChannelMode)); }
  LONG GetRunningCommand() const { return runningCommand_; }
  void SetRunningCommand(LONG id);
  const std::string& GetJournalPath() const { return journalPath_; }

  // ---- edit journal and closing ----
  void StartEditJournal(const char* path);
  void StopEditJournal();
  // The journal's open result (its replay's). A journal that cannot be opened is reported through
  // the host; one whose replay stopped early, with a message naming what was not restored.
  HRESULT ResumeEditJournal(const char* path);
  BOOL CheckWholeTracksForEdit(UINT stringId);
  BOOL CheckWholeTracksForEffect(UINT stringId);

  // ---- track state ----
  LONG GetTrackFlag(LONG track, LONG bit) override;
  void SetTrackFlag(LONG track, LONG bit, LONG on) override;
  DWORD GetTrackColour(LONG track);
  void SetTrackColour(LONG track, DWORD colour);
  LONG GetTrackGroupId(LONG track) override;
  void SetTrackGroupId(ITrack* track, LONG groupId) override;
  LONG NewTrackGroupId();
  void SetTrackGroup(LONG track, LONG join);
  void SetLinkTracks(LONG on);
  LONG GetLinkTracks() const { return linkTracks_; }
  void SetCurrentTrack(LONG track) override;
  LONG GetCurrentTrack() const { return currentTrack_; }
  void SetTrackMute(LONG track, LONG on) override;
  void SetTrackSolo(LONG track, LONG on);
  void SetTrackRecordArm(LONG track, LONG on);
  void DisarmAllTracks();
  void RedrawTracks();
  // Clears flag 16 of every track, as a change between ASIO and the other devices asks.
  void ClearTrackThirdFlags();
  HRESULT RefreshController();
  LONG GetMasterVolume() override;
  void SetMasterVolume(LONG level) override;
  BOOL IsTrackStereo(LONG track);
  void SetEmptyTrackStereo(LONG track, BOOL stereo);
  float GetEnvelopeValue(LONG track, LONG envelope, int64_t position);
  void SetEnvelopeValue(LONG track, LONG envelope, int64_t position, float value);
  IEnvelope* GetTrackEnvelope(LONG track, LONG envelope) override;
  LONG GetTrackCutoff(LONG track, LONG* frequency);
  void SetTrackCutoff(LONG track, LONG frequency, LONG on);
  void NotifyMixingChanged(LONG track, int64_t position, void* source);
  LONG GetTrackId(LONG track);
  LONG FindTrackIndex(LONG id);
  int64_t GetTrackSpan(LONG track, int64_t* start, int64_t* end) override;
  LONG GetEngineMute(LONG track);
  void SetEngineMute(LONG track, LONG on);

  // ---- state tests and services ----
  BOOL IsBusy();
  BOOL IsTransportRunning();
  BOOL IsControllerBusy();
  BOOL CanEditNow() override;
  BOOL IsEmpty();
  BOOL CanEditSelection(UINT id);
  BOOL FreezeAllDisplays(BOOL freeze);
  BOOL EnsureMultiTrack(WORD bits, DWORD rate);
  int64_t GetCursorPosition();
  // The empty tracks at the end, in index order, counted.
  BOOL GetTrailingEmptyTracks(std::vector<vs::com::ComPtr<ITrack>>* out);
  BOOL AreMarkersInsideLength(LONG scope);
  BOOL CanSaveAs();
  BOOL CanSave();
  void OnFileSendMail();
  BOOL CanSendMail();
  void OnUpdateFileSave(CCmdUI* ui);
  void OnUpdateFileSaveAs(CCmdUI* ui);
  void OnUpdateExport(CCmdUI* ui);
  void OnUpdateFileSendMail(CCmdUI* ui);

  // ---- services of the effect host ----
  BOOL CanRunEffectCommand(UINT id);
  // Block: one ITrack pointer (counted) per listed track in global memory; the caller frees both.
  HRESULT GetSelectionForEffect(LONG* count, HGLOBAL* block, int64_t* start, int64_t* length, LONG* centred);
  HRESULT GetSelectionForRender(LONG* count, HGLOBAL* block, int64_t* start, int64_t* length, LONG* centred);

  // ---- the commands' view of the document ----
  IMultiTrack* GetMultiTrack() override { return multiTrack_.Get(); }
  IEditHistory* GetHistory() override { return history_.Get(); }
  EditSelection* GetSelection() override { return tool_.get(); }
  EditMarkers* GetMarkers() override { return &markers_; }
  EditHost* GetHost() override;
  LONG GetSurroundFlag() override { return GetChannelMode() == 1 ? 1 : 0; }
  LONG GetDocumentKind() override;
  void GetDeclaredFormat(WORD* bitsPerSample, DWORD* sampleRate) override;
  void SetDeclaredFormat(WORD bitsPerSample, DWORD sampleRate) override;
  DWORD GetSampleRate() override;
  WORD GetBitsPerSample() override;
  int64_t GetTotalLength() override;
  LONG GetTrackCount() override;
  WORD GetTrackChannels(LONG track) override;
  int64_t GetTrackExtent(LONG track, LONG part) override;
  DWORD GetTrackColor(LONG track) override { return GetTrackColour(track); }
  void SetTrackColor(LONG track, DWORD colour) override { SetTrackColour(track, colour); }
  LONG TrackIdOfIndex(LONG index) override { return GetTrackId(index); }
  LONG TrackIndexOfId(LONG id) override { return FindTrackIndex(id); }
  void RescaleMarkers(DWORD oldRate, DWORD newRate) override;
  std::string GetVideoPath() override { return videoPath_; }
  HRESULT SetVideoFile(const char* path, LONG flag) override;
  BYTE* GetHeaderBlock() override { return header_.Data(); }
  LONG GetTrackLink() override { return linkTracks_; }
  void SetTrackLink(LONG on) override { SetLinkTracks(on); }
  double GetViewZoom() override { return -1; }
  void RefreshViews() override;
  HRESULT StartFreshEditJournal() override;
  void OnFormatChanged(DWORD sampleRate, WORD bitsPerSample, LONG changeFlags) override;
  // The view reads and clears the format-change flags.
  LONG TakeFormatChangeFlags();

  DECLARE_MESSAGE_MAP()

 protected:
  vs::com::ComPtr<ITrack> Track(LONG index);
  MainFrameLink* MainFrame();
  DocumentAppLink* App();
  // Shows a string of the resource script with "%s" replaced by the text of another string.
  int ShowFormattedMessage(UINT formatId, UINT argumentId, UINT type);
  BOOL WholeTracksSelected();
  void SendMidiForTracks(int firstElement, LONG bit);
  HRESULT CollectTracks(bool selectedOnly, LONG* count, HGLOBAL* block, bool* allCentred);
  // The open road's pieces.
  LONG OpenIntoDocument(const char* path, LONG insert, LONG* formatStatus, IEditCommand** command);
  void OpenReferenceVideo(const char* path);
  void ReplacePristineDocument();
  HRESULT FollowUpTrack(ITrack* track, IEditCommand* transaction, const std::string& label, int64_t position,
                        WORD channels, bool split, LONG index, LONG kind);
  // The file helper's markers and loop into the collection.
  void TakeFileMarkers(WORD count, BYTE* markers, DWORD fileRate);
  void FreeExtraBlocks();
  // The save road's pieces: the write of the document's own file through the save protocol.
  HRESULT WriteOwnFile(const char* path, BYTE* fileInfo, ISaveObject* saveObject, LONG mixdown, LONG mode);
  HRESULT RunHelperWrite(const char* path, BYTE* fileInfo, ISaveObject* saveObject, LONG mixdown, LONG mode);
  BOOL AskEnvelopeQuestion();
  void ReportPartialRestore(const EditJournalReplayOutcome& outcome);
  void AfterOwnSave(const char* path);
  int ReportFileError(HRESULT code, const char* caption);
  IFileHelper* Helper();
  void RunSelectionEdit(UINT id, UINT captionId);
  // Turns the volume and pan envelope displays on when the volume one is off.
  void ShowMixEnvelopes();
  // The effect runners' shared steps.
  HWND MainWindow();
  EffectTableEntry* NamedEffectRow(int row);
  void RunTableEffect(int row);
  void RunGenerator(int row);
  void RunFftEq(int row);
  void RunTrackJob(bool reverse);
  // Masks the floating-point exceptions again, reports a failure and refreshes the view.
  void FinishEffect(HRESULT result, bool report);
  // Puts cleared copies of the track's five envelopes in its place, the volume one holding the
  // span's points relative to the track's start; the replaced envelopes go to `saved`.
  HRESULT SwapInSpanEnvelopes(LONG track, std::array<vs::com::ComPtr<IEnvelope>, 5>* saved);
  void PutBackEnvelopes(LONG track, std::array<vs::com::ComPtr<IEnvelope>, 5>& saved);

 private:
  vs::com::ComPtr<IEditHistory> history_;
  vs::com::ComPtr<IMultiTrack> multiTrack_;
  BYTE fileInfoTaken_ = 0;
  LONG runningCommand_ = 0;
  ProjectHeader header_;
  char softwareTag_[17] = {};
  BYTE fileInfo_[744] = {};
  std::string videoPath_;
  std::unique_ptr<WaveEditTool> tool_;
  MarkerCollection markers_;
  std::vector<EnvelopeSpanData> envelopeSpans_;
  UINT fadeCommand_ = 1132;
  UINT curveCommand_ = 1135;
  std::unique_ptr<TrackGraphIo> preview_;
  std::unique_ptr<EnvelopeEditOperations> envelopeOperations_;
  // The envelopes each previewed track had before, by track index.
  std::map<LONG, std::array<vs::com::ComPtr<IEnvelope>, 5>> savedEnvelopes_;
  AudioFormat audioFormat_;
  LONG videoOpen_ = 0;
  BOOL readOnly_ = FALSE;
  LONG currentTrack_ = 0;
  LONG formatChangeFlags_ = 0;
  LONG linkTracks_ = 1;
  LONG splitChannels_ = 0;
  // The conversion of the file being opened took all it holds, less than its header declares.
  bool openedCutShort_ = false;
  LONG documentSplitChannels_ = 0;
  std::string journalPath_;
  // The journal file this document started or resumed: the only one it deletes.
  std::string ownJournal_;
  // The file helper's objects and blocks for the document's file.
  vs::com::ComPtr<IFileObject> fileObject_;
  vs::com::ComPtr<ISaveObject> saveObject_;
  WORD extraWord_ = 0;
  void* extraBlock1_ = nullptr;
  void* extraBlock2_ = nullptr;
};
