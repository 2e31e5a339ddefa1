// The editor's document: it owns the engine's multitrack, the edit history with its journal, the
// selection, the markers and the project header, keeps the tracks' state and mixing values, and
// answers the state tests the commands, the effect host and the view ask before they act.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "com/com_ptr.h"
#include "common/format/audio_format.h"
#include "editor/document/document_links.h"
#include "editor/document/edit_host.h"
#include "editor/document/edit_interfaces.h"
#include "editor/document/project_header.h"
#include "editor/view/channel_rows.h"
#include "editor/view/marker_collection.h"
#include "editor/view/wave_edit_tool.h"
#include "engine/core/track_interfaces.h"
#include "ui/framework/document.h"
#include "ui/framework/framework.h"

// The record mismatch of arming a track without ASIO.
inline constexpr HRESULT VS_E_RECORD_CHANNEL_MISMATCH = static_cast<HRESULT>(0x83E8083Bu);
inline constexpr HRESULT VS_E_OUT_OF_MEMORY = static_cast<HRESULT>(0x83E80064u);

inline constexpr UINT kCommandExport = 1001;
// Texts of the resource script.
inline constexpr UINT kStringLargeAttachment = 20258;  // "%s" the size
inline constexpr UINT kStringNoMailer = 20260;
inline constexpr UINT kStringWholeTracksForEffect = 61282;  // "%s" the operation
inline constexpr UINT kStringWholeTracksForEdit = 61288;    // "%s" the operation
inline constexpr UINT kStringSaveBeforeSending = 61292;
inline constexpr UINT kStringEffect = 21017;

class CQnMultiTrackDoc;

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

class CQnMultiTrackDoc : public CDocument, public EditDocument {
  DECLARE_DYNCREATE(CQnMultiTrackDoc)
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
  void ResumeEditJournal(const char* path);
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
  AudioFormat audioFormat_;
  LONG videoOpen_ = 0;
  BOOL readOnly_ = FALSE;
  LONG currentTrack_ = 0;
  LONG formatChangeFlags_ = 0;
  LONG linkTracks_ = 1;
  LONG splitChannels_ = 0;
  LONG documentSplitChannels_ = 0;
  std::string journalPath_;
  // The journal file this document started or resumed: the only one it deletes.
  std::string ownJournal_;
};
