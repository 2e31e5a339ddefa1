// Project files: ProjectFileV1, ProjectFileV2 and ProjectFileV4 save a multitrack document in
// generation 1, 2 or 4 and load one into it. An object serves one Load or one Save.
//
// A load brings every track and marker in through edit commands collected in one "Import"
// transaction, so that a failed load undoes what it added and leaves the document as it was. A
// save writes a temporary "QN" file in the target's folder and moves it over the target only when
// the whole file is written and flushed; when the file becomes the document's own, the save is
// marked in the document's journal between the two.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "com/com_ptr.h"
#include "common/format/temp_leftovers.h"
#include "editor/document/edit_host.h"
#include "editor/document/edit_interfaces.h"
#include "editor/document/project_format.h"
#include "engine/core/instance_interfaces.h"
#include "engine/core/track_interfaces.h"

class IChunkFile;

// The strings of the project files.
inline constexpr UINT kStringLoadFailed = 20232;       // "Failed to load file."
inline constexpr UINT kStringFileFormat = 20233;       // "Different file format."
inline constexpr UINT kStringFileVersion = 20234;      // "Different file version"
inline constexpr UINT kStringBadProject = 20235;       // "This file has been created in %s. ..."
inline constexpr UINT kStringLoadingProject = 20236;   // "Loading Multitrack File... (%d/%d)"
inline constexpr UINT kStringConvertFailed = 20237;    // "Failed to convert file."
inline constexpr UINT kStringSeekFailed = 20238;       // "Seek has failed."
inline constexpr UINT kStringMarkersFailed = 20239;    // "Failed to load marker information."
inline constexpr UINT kStringOffsetsFailed = 20240;    // "Failed to load track offset information."
inline constexpr UINT kStringConvertOldProject = 20241;
inline constexpr UINT kStringSavingProject = 20250;    // "Saving multitrack file... (%d/%d)"
inline constexpr UINT kStringCannotSaveV1 = 20257;
inline constexpr UINT kStringOpenFailed = 20337;       // "Open"
inline constexpr UINT kStringProjectProcessing = 20346;  // "Processing..."
inline constexpr UINT kStringNoMemory = 20376;         // "Failed to allocate memory."
inline constexpr UINT kStringImport = 21024;           // "Import"

// An engine call failed while the envelopes were written.
inline constexpr HRESULT kEnvelopeWriteFailed = static_cast<HRESULT>(0x83E800D1u);
inline constexpr HRESULT kNoGlobalMemory = static_cast<HRESULT>(0x83E80064u);

// Blocks of the copies between temporary files and the project file.
inline constexpr DWORD kProjectCopyBlock = 102400;
// A saved track's temporary file is copied from memory while it is at most this long.
inline constexpr size_t kProjectHeldBytes = 64u << 20;

// 20- and 24-bit material: the engine's floats and packed 3-byte samples, each the exact inverse of
// the other for every value a 24-bit sample gives.
void UnpackPacked24(const BYTE* packed, float* out, size_t samples);
void PackFloatsTo24(const float* samples, BYTE* out, size_t count);

// The size of an open file; 0 when it can't be had.
uint64_t ProjectFileSize(HANDLE file);

class ProjectFileBase {
 public:
  ProjectFileBase(EditDocument* document, IMultiTrack* multiTrack, EditMarkers* markers, WORD generation);
  virtual ~ProjectFileBase();
  ProjectFileBase(const ProjectFileBase&) = delete;
  ProjectFileBase& operator=(const ProjectFileBase&) = delete;

  // 1 on success, 0 after the failure was shown (a cancel shows nothing). On success a non-null
  // `importCommand` gets the "Import" transaction, to be added to the caller's group.
  virtual LONG Load(const char* path, LONG reserved, IEditCommand** importCommand) = 0;
  // 1 on success, 0 after the failure was reported; the previous target stays as it was.
  virtual LONG Save(const char* path) = 0;

  // Tells the writer that the saved file becomes the document's own (Save and Save As): the save
  // is then marked in the document's journal. An export leaves it off.
  void SetDocumentFile(bool own) { ownFile_ = own; }
  WORD Generation() const { return generation_; }
  // The file's creator text after a load ("Unknown software" without one).
  const std::string& Creator() const { return creator_; }

 protected:
  // A failure with the code to show: a string id, a result code, or -1 for none.
  struct Failure {
    LONG code;
  };
  [[noreturn]] static void Fail(LONG code) { throw Failure{code}; }

  // The load's start: the empty-document flag, the file's format for an empty document.
  void PrepareDocument(WORD bits, DWORD rate);
  // An empty document takes the file's document type (stereo or 5.1) before its tracks come, so
  // that a 5.1 track finds a 5.1 document.
  void TakeDocumentType(bool surround);
  // Undoes what the load added and shows the code (a cancel or -1 shows nothing).
  void AbandonLoad(LONG code);
  void ShowCode(LONG code);
  // Runs "importfile" over the instances and adds it to the transaction; the new track.
  vs::com::ComPtr<ITrack> ImportInstances(IEnumStreamInstance* instances);
  // A list holding one new instance of the files under the key.
  static vs::com::ComPtr<IEnumStreamInstance> ListOf(const StreamInstanceKey& key, const std::string& data,
                                                    const std::string& peaks);
  // The key of a track of this project: its path, the 1-based track number, the format.
  StreamInstanceKey ProjectKey(WORD trackNumber, WORD channels, WORD bits, DWORD rate) const;
  // A registered instance already holding the track (null when none); fails with 20337.
  vs::com::ComPtr<IStreamInstance> FindRegistered(const StreamInstanceKey& key);
  // Runs a marker command and adds it to the transaction.
  void RunInTransaction(IEditCommand* command);
  void EnsureTransaction();
  // The file's marker turned into the document's: track index shifted and made an engine id.
  MarkerRecord ToDocumentMarker(const MarkerRecord& fileRecord, bool rescale, DWORD fileRate) const;
  // Through "modmark" into an existing label, else "addmarkinfo".
  void AddFileMarker(const MarkerRecord& fileRecord, DWORD fileRate);
  // Converts the instances from the file's format to the document's; 20237 on failure.
  vs::com::ComPtr<IEnumStreamInstance> ConvertToDocument(IEnumStreamInstance* source, DWORD rate, WORD bits);
  // A peak file for a data file of the format; 20232 on failure.
  std::string BuildPeakFile(const std::string& data, DWORD rate, WORD bits, WORD channels, int trackNumber, int count);
  // Progress of the copies: the text of `stringId` with (n/of).
  void ProgressBegin(UINT stringId, int n, int of);
  // 0x83E80005 when cancelled.
  void ProgressStep(uint64_t done, uint64_t total);
  void ProgressEnd(bool finished, uint64_t total);
  // Temporary files this load made that no track holds yet; deleted on failure.
  void KeepTemporary(const std::string& path) { temporaries_.push_back(path); }
  // The files went to a track: they go again only if the whole load fails.
  void ForgetTemporaries();
  void DeleteTemporaries();
  // The marker records of the document in file order and their count; `splitLabels` writes a
  // label once per channel of its track, numbered in order, with the channel's name.
  std::vector<BYTE> BuildMarkerRecords(bool splitLabels, uint32_t* count);
  // The document takes the stored video path only when it names an existing regular local file.
  void ApplyVideoPath(const std::string& path);
  // Multiplies a position by document rate / file rate.
  int64_t Rescale(int64_t position, DWORD fileRate) const;
  // The document's start for a stored track start (a negative one is 0) of a track of `length`
  // document frames; a start or end past what the engine's arithmetic holds fails as damaged.
  int64_t PlacedStart(int64_t start, DWORD fileRate, int64_t length) const;

  // The save protocol: the temporary file in the target's folder (created), the journal mark.
  HRESULT BeginSave(const std::string& target, std::string* temporary);
  // Flushes and moves the finished temporary file over the target, or cuts the mark and deletes it.
  HRESULT FinishSave(const std::string& target, const std::string& temporary, HRESULT result);
  // Shows a save failure as the Part's writers do.
  void ReportSaveFailure(HRESULT code);

  EditDocument* document_;
  IMultiTrack* multiTrack_;
  EditMarkers* markers_;
  EditHost* host_;
  WORD generation_;
  bool newDocument_ = false;
  bool ownFile_ = false;
  std::string creator_;
  std::string path_;
  vs::com::ComPtr<IEditCommand> transaction_;
  LONG firstNewTrack_ = -1;
  bool firstImport_ = true;
  std::vector<std::string> temporaries_;
  std::vector<std::string> imported_;
  // What an empty document was before it took the file's format.
  bool formatTaken_ = false;
  WORD oldBits_ = 16;
  DWORD oldRate_ = 44100;
  WORD oldDeclaredBits_ = 16;
  DWORD oldDeclaredRate_ = 44100;
  bool typeTaken_ = false;
  uint32_t oldDocumentType_ = 0;
  WORD oldOutputChannels_ = 2;
  bool progressOpen_ = false;
  vs::com::ComPtr<IEditSaveMark> saveMark_;
  bool marked_ = false;
  // Names the temporary file from BeginSave to FinishSave.
  std::unique_ptr<TemporaryNote> note_;
};

// Generations 2 and 4: the chunk trees.
class ProjectFileChunks : public ProjectFileBase {
 public:
  LONG Load(const char* path, LONG reserved, IEditCommand** importCommand) override;
  LONG Save(const char* path) override;

 protected:
  ProjectFileChunks(EditDocument* document, IMultiTrack* multiTrack, EditMarkers* markers, WORD generation)
      : ProjectFileBase(document, multiTrack, markers, generation) {}

 private:
  struct TrackRead;
  // ---- reading ----
  void ReadHeader(IChunkFile* file);
  void ValidateHeader();
  void ReadTracks(IChunkFile* file);
  void ReadTrack(IChunkFile* file, int number, TrackRead& track);
  void ReadEnvelopes(IChunkFile* file, TrackRead& track);
  std::string CopyChunkToFile(IChunkFile* file, uint64_t size, int number, bool unpack, WORD channels);
  void FinishTrack(TrackRead& track);
  void ApplyTrackProperties(ITrack* track, const TrackRead& read);
  void ReadMarkers(IChunkFile* file);
  void ApplyWorkspace();
  DWORD FileRate() const;
  WORD FileBits() const;    // declared
  WORD StoredBits() const;
  int FileTrackCount() const;

  // ---- writing ----
  void WriteFileHead(IChunkFile* file);
  void WriteTracksV4(IChunkFile* file);
  void WriteTracksV2(IChunkFile* file);
  void WriteEnvelopes(IChunkFile* file, ITrack* track);
  void WriteMarkers(IChunkFile* file);
  // Copies a temporary file into the open chunk; `held` is the file's bytes when they were kept,
  // copied in the same blocks with the same progress without reading the file back.
  void CopyFileToChunk(IChunkFile* file, const std::string& path, uint64_t expected, int n, int of,
                       std::optional<std::span<const BYTE>> held = std::nullopt);

  projfmt::FileInfo4 info4_;
  projfmt::FileInfo2 info2_;
  projfmt::Workspace4 workspace4_;
  projfmt::Workspace2 workspace2_;
  bool haveWorkspace_ = false;
};

class ProjectFileV2 final : public ProjectFileChunks {
 public:
  ProjectFileV2(EditDocument* document, IMultiTrack* multiTrack, EditMarkers* markers)
      : ProjectFileChunks(document, multiTrack, markers, 2) {}
};

class ProjectFileV4 final : public ProjectFileChunks {
 public:
  ProjectFileV4(EditDocument* document, IMultiTrack* multiTrack, EditMarkers* markers)
      : ProjectFileChunks(document, multiTrack, markers, 4) {}
};

// Generation 1: the flat legacy layout, every channel a mono track.
class ProjectFileV1 final : public ProjectFileBase {
 public:
  ProjectFileV1(EditDocument* document, IMultiTrack* multiTrack, EditMarkers* markers)
      : ProjectFileBase(document, multiTrack, markers, 1) {}
  LONG Load(const char* path, LONG reserved, IEditCommand** importCommand) override;
  LONG Save(const char* path) override;
  // The 16-byte tag of the last load.
  const std::string& Tag() const { return tag_; }

 private:
  struct Header;
  void LoadChannel(HANDLE file, const Header& header, uint32_t index, uint64_t offset);
  void ApplyLegacyWorkspace(const projfmt::LegacyBlock& block);
  std::string tag_;
};

// The object for a generation (1, 2 or 4), null for any other.
std::unique_ptr<ProjectFileBase> CreateProjectFile(LONG generation, EditDocument* document, IMultiTrack* multiTrack,
                                                   EditMarkers* markers);
