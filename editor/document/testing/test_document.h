// A document for the command tests: a real engine multitrack, its selection kept in the engine
// (track flag 1), markers kept as the marker collection keeps them, and a host whose message boxes
// and progress cancels follow the test's script and whose renderer uses the engine's own objects.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "com/com_ptr.h"
#include "editor/document/edit_command_group.h"
#include "editor/document/edit_history.h"
#include "editor/document/edit_host.h"
#include "engine/core/instance_interfaces.h"
#include "engine/core/track_interfaces.h"

namespace vs::editortest {

class TestHost final : public EditHost {
 public:
  HWND GetMainWindow() override { return mainWindow; }
  void ReportError(HRESULT code, UINT icon) override { errors.push_back(code); }
  int MessageBoxById(UINT stringId, UINT type) override;
  // Recorded as MessageBoxById, with the formatted text in `messageTexts`.
  int MessageBoxFormatted(UINT stringId, const char* argument, UINT type) override;
  std::string LoadText(UINT stringId) override;
  void EditLabel(LONG markerId) override { labelEdits.push_back(markerId); }
  void RefreshEffectLauncher() override { ++launcherRefreshes; }
  void ProgressOpen(const char* text) override {
    progressTexts.emplace_back(text ? text : "");
    progressLog += "open " + progressTexts.back() + "\n";
  }
  void ProgressPosition(int64_t done, int64_t total) override {
    progressLog += std::to_string(done) + "/" + std::to_string(total) + "\n";
  }
  void ProgressClose() override {
    ++progressCloses;
    progressLog += "close\n";
  }
  // Also cancels once `cancelAtProgress` progresses have been opened (0: never).
  BOOL ProgressCancelled() override {
    return cancelProgress || (cancelAtProgress > 0 && progressTexts.size() >= cancelAtProgress);
  }
  // Renders each track through a range source, the sample converter, the rate converter and an
  // engine data stream into one new stream instance per track.
  HRESULT OfflineRender(IMultiTrack* multiTrack, DWORD sampleRate, WORD bitsPerSample, HWND owner, LONG reserved,
                        DWORD flags, IEnumStreamInstance* out) override;
  // Converts each source instance whole through the sample converter and the rate converter into
  // a new registered instance; counted in `conversions`, cancelled as the progress says.
  HRESULT RenderConversion(IEnumStreamInstance* source, DWORD sourceRate, WORD sourceBits, IEnumStreamInstance* target,
                           DWORD targetRate, WORD targetBits, HWND owner) override;
  void GetChannelDisplayOrder(LONG* order) override;
  LONG GetChannelSplitMode() override { return channelSplit; }
  void SetChannelSplitMode(LONG mode) override { channelSplit = mode; }
  LONG GetNewSurroundMode() override { return newSurround; }
  void SetNewSurroundMode(LONG mode) override { newSurround = mode; }
  // Records every request; opens only the topics in `helpTopicsFound`.
  BOOL ShowHelpTopic(UINT topic) override;

  std::deque<int> messageBoxAnswers;
  std::vector<UINT> messageBoxes;
  std::vector<std::string> messageTexts;
  std::vector<HRESULT> errors;
  int launcherRefreshes = 0;
  int renders = 0;
  int conversions = 0;
  BOOL cancelProgress = FALSE;
  size_t cancelAtProgress = 0;
  std::vector<std::string> progressTexts;
  int progressCloses = 0;
  // Every open (with its text), position and close, one a line, in the order they came.
  std::string progressLog;
  LONG channelSplit = 0;
  LONG newSurround = 0;
  LONG displayOrder[6] = {0, 1, 2, 3, 4, 5};
  HWND mainWindow = nullptr;
  std::vector<LONG> labelEdits;
  std::vector<UINT> helpRequests;
  std::vector<UINT> helpTopicsFound;
};

class TestDocument final : public EditDocument, public EditSelection, public EditMarkers {
 public:
  // An empty multitrack at the format, with its history; surround makes it a 5.1 document.
  TestDocument(DWORD sampleRate = 44100, WORD bitsPerSample = 16, bool surround = false);
  ~TestDocument();
  TestDocument(const TestDocument&) = delete;
  TestDocument& operator=(const TestDocument&) = delete;

  IMultiTrack* GetMultiTrack() override { return multiTrack_.Get(); }
  IEditHistory* GetHistory() override { return history_.Get(); }
  EditSelection* GetSelection() override { return this; }
  EditMarkers* GetMarkers() override { return this; }
  EditHost* GetHost() override { return &host; }
  LONG GetSurroundFlag() override { return surround_ ? 1 : 0; }
  LONG GetDocumentKind() override { return 0; }
  void GetDeclaredFormat(WORD* bits, DWORD* rate) override;
  void SetDeclaredFormat(WORD bits, DWORD rate) override;
  DWORD GetSampleRate() override;
  WORD GetBitsPerSample() override;
  int64_t GetTotalLength() override;
  LONG GetTrackCount() override;
  WORD GetTrackChannels(LONG track) override;
  int64_t GetTrackExtent(LONG track, LONG part) override;
  int64_t GetTrackSpan(LONG track, int64_t* start, int64_t* end) override;
  LONG GetTrackFlag(LONG track, LONG bit) override;
  void SetTrackFlag(LONG track, LONG bit, LONG on) override;
  LONG GetTrackGroupId(LONG track) override;
  void SetTrackGroupId(ITrack* track, LONG groupId) override;
  DWORD GetTrackColor(LONG track) override;
  void SetTrackColor(LONG track, DWORD colour) override;
  LONG TrackIdOfIndex(LONG index) override;
  LONG TrackIndexOfId(LONG id) override;
  IEnvelope* GetTrackEnvelope(LONG track, LONG mixIndex) override;
  LONG GetMasterVolume() override;
  void SetMasterVolume(LONG level) override;
  void SetTrackMute(LONG track, LONG on) override;
  void RescaleMarkers(DWORD oldRate, DWORD newRate) override;
  void SetModifiedFlag(BOOL value) override;
  BOOL CanEditNow() override { return canEdit; }
  std::string GetVideoPath() override { return videoPath_; }
  HRESULT SetVideoFile(const char* path, LONG) override;
  HRESULT SetReferenceVideo(const char* path) override { return SetVideoFile(path, 0); }
  BYTE* GetHeaderBlock() override { return header_; }
  LONG GetTrackLink() override { return trackLink_; }
  void SetTrackLink(LONG on) override { trackLink_ = on; }
  double GetViewZoom() override { return -1; }
  void RefreshViews() override {}
  HRESULT StartFreshEditJournal() override;
  void SetCurrentTrack(LONG track) override { currentTrack = track; }
  void OnFormatChanged(DWORD sampleRate, WORD bitsPerSample, LONG changeFlags) override;

  LONG GetSelection(int64_t* start, int64_t* end) override;
  LONG GetOrderedSelection(int64_t* start, int64_t* end) override;
  LONG HasSelection() override;
  void SetSelection(int64_t start, int64_t end, LONG force) override;
  LONG IsTrackSelected(LONG track) override;
  LONG CountSelectedChannels() override;
  LONG AreAllRowsSelected() override;
  HRESULT SelectTrack(LONG track, LONG on) override;
  HRESULT PushTrackSelection(LONG) override { return S_OK; }
  int64_t GetPlayPosition() override { return playPosition; }

  LONG Add(MarkerRecord* record, LONG flag) override;
  LONG Delete(LONG* id, LONG, LONG) override;
  LONG Replace(const MarkerRecord* record, LONG, LONG) override;
  LONG Set(MarkerRecord* record, LONG flag) override;
  LONG GetById(LONG id, MarkerRecord* out) override;
  LONG GetCount(LONG type) override;
  LONG GetTrackLabel(LONG track, MarkerRecord* out) override;
  LONG TrackIndexToId(LONG index) override;
  LONG TrackIdToIndex(LONG id) override;
  LONG FindOverlapping(LONG track, std::vector<MarkerRecord>* out, int64_t start, int64_t end, LONG type) override;
  EditDocument* GetDocument() override { return this; }
  LONG IsAttachedToView() override { return attachedToView ? 1 : 0; }
  void SetCurrentMarkerId(LONG id) override { currentMarkerId = id; }

  // The document's own journal road: a new journal for `path` (empty: never saved).
  HRESULT StartJournal(const std::string& path = {});
  // The journal's file, empty without one.
  std::string JournalPath();
  // Opens an existing journal over this document and replays it.
  HRESULT ResumeJournal(const std::string& path);
  const std::vector<MarkerRecord>& Markers() const { return markers_; }
  bool Modified() const { return modified_; }
  const std::string& SavedPath() const { return savedPath_; }
  void SetSavedPath(const std::string& path) { savedPath_ = path; }
  int FreshJournalRequests() const { return freshJournals_; }

  TestHost host;
  BOOL canEdit = TRUE;
  int64_t playPosition = -1;
  bool attachedToView = false;
  // Stands for the all-rows flag of the view's selection.
  bool allRowsFlag = false;
  LONG currentMarkerId = 0;
  LONG currentTrack = 0;
  // What the last format change set: the audio format and the flags; the status-pane refreshes.
  DWORD formatRate = 0;
  WORD formatBits = 0;
  LONG formatChangeFlags = 0;
  int zoomStatusUpdates = 0;

 private:
  vs::com::ComPtr<ITrack> Track(LONG index);

  vs::com::ComPtr<IMultiTrack> multiTrack_;
  vs::com::ComPtr<IEditHistory> history_;
  bool surround_;
  bool modified_ = false;
  std::vector<MarkerRecord> markers_;
  bool liveLoop_ = false;
  WORD declaredBits_ = 16;
  DWORD declaredRate_ = 44100;
  std::string videoPath_;
  BYTE header_[1012] = {};
  LONG trackLink_ = 0;
  std::string savedPath_;
  int freshJournals_ = 0;
};

// The engine's stream-instance manager, held for the whole test process.
IStreamInstanceMgr* HeldManager();
// The engine's store kept in `folder` (the tests' temporary folder by default), loaded afresh.
void UseStoreFolder(const std::string& folder = {});
// A stream instance of `frames` frames of a seeded pattern, registered with the engine's store,
// over a new source file in the test folder.
vs::com::ComPtr<IStreamInstance> MakeInstance(int64_t frames, WORD channels = 2, DWORD rate = 44100, WORD bits = 16,
                                              uint32_t seed = 1);
// A stream instance of the given samples (the engine's layout), registered like MakeInstance's.
vs::com::ComPtr<IStreamInstance> MakeInstanceOf(const std::vector<BYTE>& data, WORD channels, DWORD rate, WORD bits);
// A clip container holding the whole instance.
vs::com::ComPtr<IClip> ClipOf(IStreamInstance* instance, DWORD rate = 44100, WORD bits = 16);
// `frames` 16-bit frames of a track from `start`, interleaved, as its clip reader gives them to
// playback and the waveform (the channel routing applied).
std::vector<int16_t> ReadTrackFrames(ITrack* track, int64_t start, int64_t frames);

// A command that changes nothing but records its steps in `Log()` ("E3", "U3", "R3" for id 3) and
// fails a step when told to. Record: 264 bytes, its id at 260.
class ProbeCommand final : public EditCommand {
  DECLARE_EDIT_COMMAND_TYPE()
  explicit ProbeCommand(LONG id = 0, const char* caption = nullptr) : EditCommand(caption), id_(id) {}
  STDMETHODIMP Execute() override { return Step('E', failExecute); }
  STDMETHODIMP Redo() override { return Step('R', failRedo); }
  STDMETHODIMP Undo() override { return Step('U', failUndo); }
  STDMETHODIMP Replay() override { return Execute(); }
  HRESULT LoadRecord(IEditJournal* journal) override;
  HRESULT SaveRecord(IEditJournal* journal) override;
  HRESULT RecordSize(DWORD* size) override {
    *size = 264;
    return S_OK;
  }
  LONG Id() const { return id_; }
  static std::vector<std::string>& Log();

  HRESULT failExecute = S_OK;
  HRESULT failRedo = S_OK;
  HRESULT failUndo = S_OK;
  // The next saves that fail.
  int failSaves = 0;

 private:
  HRESULT Step(char what, HRESULT failure);
  LONG id_;
};

class TestGroup final : public EditCommandGroup {
  DECLARE_EDIT_COMMAND_TYPE()
  explicit TestGroup(const char* caption = nullptr) : EditCommandGroup(caption) {}
};

// The top-level chunks of a journal file: "DOC", "SAV", "probe 3", "testgroup(probe 1,probe 2)",
// or the type name of any other command; "torn" for a chunk whose sizes do not hold.
std::vector<std::string> ListJournal(const std::string& path);
uint64_t FileSize(const std::string& path);

// Registers the document's commands and the test-only ones: "testgroup" (a plain group) and
// "probe" (a command whose steps are recorded and can be made to fail).
void RegisterTestCommands();

}  // namespace vs::editortest

using vs::com::ComPtr;
