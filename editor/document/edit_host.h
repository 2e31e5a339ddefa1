// What the edit commands and the history need of the document, its selection, its markers and the
// application. The document, its selection tool and its marker collection implement the first
// three; the application implements EditHost. Track arguments are 0-based indices.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/records/marker_record.h"
#include "kernel/types.h"

struct IMultiTrack;
struct IEnvelope;
struct ITrack;
struct IEditHistory;
struct IEnumStreamInstance;
class EditSelection;
class EditMarkers;
class EditHost;

// The format-change flags.
inline constexpr LONG kFormatChangedRate = 1;
inline constexpr LONG kFormatChangedBits = 2;

inline constexpr LONG kMarkerLabel = 0;
inline constexpr UINT kStringTrackLabel = 20221;  // "Track%d"

class EditDocument {
 public:
  // Not counted; null while the document has none.
  virtual IMultiTrack* GetMultiTrack() = 0;
  virtual IEditHistory* GetHistory() = 0;
  virtual EditSelection* GetSelection() = 0;
  virtual EditMarkers* GetMarkers() = 0;
  virtual EditHost* GetHost() = 0;

  // Nonzero for a 5.1 document.
  virtual LONG GetSurroundFlag() = 0;
  virtual LONG GetDocumentKind() = 0;
  virtual void GetDeclaredFormat(WORD* bitsPerSample, DWORD* sampleRate) = 0;
  virtual void SetDeclaredFormat(WORD bitsPerSample, DWORD sampleRate) = 0;
  // 0 without a multitrack.
  virtual DWORD GetSampleRate() = 0;
  // 16 without a multitrack.
  virtual WORD GetBitsPerSample() = 0;
  virtual int64_t GetTotalLength() = 0;
  virtual LONG GetTrackCount() = 0;
  // 1 for a missing track.
  virtual WORD GetTrackChannels(LONG track) = 0;
  // part -1 the start, 0 the length, other start + length; 0 for a missing track.
  virtual int64_t GetTrackExtent(LONG track, LONG part) = 0;
  // The length; all zero for a missing track.
  virtual int64_t GetTrackSpan(LONG track, int64_t* start, int64_t* end) = 0;
  virtual LONG GetTrackFlag(LONG track, LONG bit) = 0;
  virtual void SetTrackFlag(LONG track, LONG bit, LONG on) = 0;
  virtual LONG GetTrackGroupId(LONG track) = 0;
  virtual void SetTrackGroupId(ITrack* track, LONG groupId) = 0;
  virtual DWORD GetTrackColor(LONG track) = 0;
  virtual void SetTrackColor(LONG track, DWORD colour) = 0;
  virtual LONG TrackIdOfIndex(LONG index) = 0;
  virtual LONG TrackIndexOfId(LONG id) = 0;
  // Not counted (the track keeps it); null when a step fails.
  virtual IEnvelope* GetTrackEnvelope(LONG track, LONG mixIndex) = 0;
  // × 10000.
  virtual LONG GetMasterVolume() = 0;
  virtual void SetMasterVolume(LONG level) = 0;
  virtual void SetTrackMute(LONG track, LONG on) = 0;
  virtual void RescaleMarkers(DWORD oldRate, DWORD newRate) = 0;
  // The value is ignored: the state follows the history's IsUnmodified.
  virtual void SetModifiedFlag(BOOL value) = 0;
  virtual BOOL CanEditNow() = 0;
  virtual std::string GetVideoPath() = 0;
  // Stores the path as a project names it; the project's opening opens it later.
  virtual HRESULT SetVideoFile(const char* path, LONG flag) = 0;
  // Examines and opens the file as the reference video and shows its track at once (an empty path
  // closes it); E_FAIL, the previous video kept, when the file holds no video or cannot be shown.
  virtual HRESULT SetReferenceVideo(const char* path) = 0;
  // The project header block (1012 bytes).
  virtual BYTE* GetHeaderBlock() = 0;
  virtual LONG GetTrackLink() = 0;
  virtual void SetTrackLink(LONG on) = 0;
  // Samples per pixel, -1 while none is set.
  virtual double GetViewZoom() = 0;
  virtual void RefreshViews() = 0;
  // The track that new tracks join and the track header shows as current.
  virtual void SetCurrentTrack(LONG track) = 0;
  // After a change of the document's format: its audio format becomes (rate, bits, 1 channel), the
  // view's status panes are refreshed and the format-change flags (bit 0 rate, bit 1 bits) are set,
  // on which the view rebinds the transport controller and the mixer.
  virtual void OnFormatChanged(DWORD sampleRate, WORD bitsPerSample, LONG changeFlags) = 0;
  // Ends the current edit journal and starts a fresh one describing the document as it stands
  // (the saved path, or none); a failure is reported to the user and leaves no journal.
  virtual HRESULT StartFreshEditJournal() = 0;

 protected:
  ~EditDocument() = default;
};

// The document's selection tool.
class EditSelection {
 public:
  // 1 when start differs from end.
  virtual LONG GetSelection(int64_t* start, int64_t* end) = 0;
  virtual LONG GetOrderedSelection(int64_t* start, int64_t* end) = 0;
  virtual LONG HasSelection() = 0;
  virtual void SetSelection(int64_t start, int64_t end, LONG force) = 0;
  virtual LONG IsTrackSelected(LONG track) = 0;
  virtual LONG CountSelectedChannels() = 0;
  // Every channel row is selected and the all-rows flag is set.
  virtual LONG AreAllRowsSelected() = 0;
  // track -1: every track. 0x83E80001 when the track does not exist.
  virtual HRESULT SelectTrack(LONG track, LONG on) = 0;
  virtual HRESULT PushTrackSelection(LONG track) = 0;
  // The view's play position, -1 none.
  virtual int64_t GetPlayPosition() = 0;

 protected:
  ~EditSelection() = default;
};

// The document's marker collection.
class EditMarkers {
 public:
  virtual LONG Add(MarkerRecord* record, LONG flag) = 0;
  virtual LONG Delete(LONG* id, LONG a, LONG b) = 0;
  virtual LONG Replace(const MarkerRecord* record, LONG a, LONG b) = 0;
  virtual LONG Set(MarkerRecord* record, LONG flag) = 0;
  virtual LONG GetById(LONG id, MarkerRecord* out) = 0;
  virtual LONG GetCount(LONG type) = 0;
  // 1 with the live label of the track; else 0 with the default label record (id 0).
  virtual LONG GetTrackLabel(LONG track, MarkerRecord* out) = 0;
  virtual LONG TrackIndexToId(LONG index) = 0;
  virtual LONG TrackIdToIndex(LONG id) = 0;
  // Appends the markers of the track (an index) whose end is at or after start (after it for a
  // marker longer than zero) and whose start is at or before end (end < 0: no bound), of the type
  // (-1 any); hidden records are skipped. Returns the count appended.
  virtual LONG FindOverlapping(LONG track, std::vector<MarkerRecord>* out, int64_t start, int64_t end, LONG type) = 0;
  // The document the collection belongs to.
  virtual EditDocument* GetDocument() = 0;
  // 1 while the collection is bound to a view (of its document).
  virtual LONG IsAttachedToView() = 0;
  virtual void SetCurrentMarkerId(LONG id) = 0;

 protected:
  ~EditMarkers() = default;
};

// The application's services.
class EditHost {
 public:
  virtual HWND GetMainWindow() = 0;
  // Shows the error text of a code (warning or error icon); 0x83E80005 shows nothing.
  virtual void ReportError(HRESULT code, UINT icon) = 0;
  virtual int MessageBoxById(UINT stringId, UINT type) = 0;
  // The string `stringId` with its %s replaced by `argument`.
  virtual int MessageBoxFormatted(UINT stringId, const char* argument, UINT type) = 0;
  virtual std::string LoadText(UINT stringId) = 0;
  virtual void EditLabel(LONG markerId) = 0;
  virtual void RefreshEffectLauncher() = 0;
  virtual void ProgressOpen(const char* text) = 0;
  virtual void ProgressPosition(int64_t done, int64_t total) = 0;
  virtual void ProgressClose() = 0;
  virtual BOOL ProgressCancelled() = 0;
  // Renders the whole multitrack at the given format into new stream instances appended to `out`.
  virtual HRESULT OfflineRender(IMultiTrack* multiTrack, DWORD sampleRate, WORD bitsPerSample, HWND owner, LONG reserved,
                                DWORD flags, IEnumStreamInstance* out) = 0;
  // Converts the source instances into new temporary files listed in `target`; 0x83E80005 when cancelled.
  virtual HRESULT RenderConversion(IEnumStreamInstance* source, DWORD sourceRate, WORD sourceBits,
                                   IEnumStreamInstance* target, DWORD targetRate, WORD targetBits, HWND owner) = 0;
  // Six entries: the display position of each channel.
  virtual void GetChannelDisplayOrder(LONG* order) = 0;
  virtual LONG GetChannelSplitMode() = 0;
  virtual void SetChannelSplitMode(LONG mode) = 0;
  virtual LONG GetNewSurroundMode() = 0;
  virtual void SetNewSurroundMode(LONG mode) = 0;
  // 1 when the help page was opened.
  virtual BOOL ShowHelpTopic(UINT topic) = 0;

 protected:
  ~EditHost() = default;
};
