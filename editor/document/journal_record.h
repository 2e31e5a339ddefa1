// The document record at the head of every journal file, the recording journal, the two writing
// sequences (the document's new edit journal, a take's recording journal) and the scan of the
// temporary folder that the Recover Files dialog restores from.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "com/com_ptr.h"
#include "editor/document/edit_host.h"
#include "editor/document/edit_interfaces.h"
#include "editor/document/edit_journal_binding.h"
#include "editor/document/journal_chunks.h"

inline constexpr size_t kJournalRecordSize = 500;
inline constexpr size_t kJournalPathField = 260;

// The 500-byte record of chunk "VNCMDDOC".
struct JournalDocumentRecord {
  std::string versionText = "5.00";
  std::string editionText = "H";
  std::string revisionText = "R4";
  std::string title;     // 128 bytes
  std::string pathName;  // 260 bytes
  DWORD surroundMode = 0;
  DWORD sampleRate = 0;
  WORD bitsPerSample = 16;
  WORD recordChannels = 2;
  DWORD channelSplit = 0;

  // Texts are cut on whole characters so that each ends inside its field.
  void ToBytes(BYTE* bytes) const;
  // Fields without a terminator are taken whole.
  static JournalDocumentRecord FromBytes(const BYTE* bytes);
  bool IsThisVersion() const { return versionText == "5.00" && editionText == "H" && revisionText == "R4"; }
};

// The text after the last '\' or '/' of a path.
std::string TitleOfPath(const std::string& path);
// The record of a document: its format, its multitrack's recording channels and the surround flag.
JournalDocumentRecord DocumentRecordOf(EditDocument* document);

// Writes "VNCMDDOC" (and "VNCMDPTH" with the whole path when it does not fit the record, and
// "VNCMDJNL" with an edit journal's path when given) at the journal's current position, flushed.
HRESULT WriteJournalRecord(IEditJournal* journal, const JournalDocumentRecord& record, const std::string& fullPath,
                           const std::string& editJournalPath = {});

// The document's new edit journal: closes and deletes the history's current one, names a new
// "VNC" file in the program's temporary folder, opens it through the history and writes the record
// (Title: the path's file name, or `documentTitle` for a document without a path). A failure is
// reported through the host (warning) and leaves the history without a journal.
HRESULT StartEditJournal(EditDocument* document, IEditHistory* history, const char* path, const char* documentTitle);
// Closes the history's journal and deletes its file.
HRESULT EndEditJournal(IEditHistory* history);

// A recording journal (root "VNCMDREC"): opened or created at once by the constructor, deleted by
// CloseJournal and by the last release, so it outlives only an abnormal end.
class EditJournalFile final : public EditJournalBinding {
 public:
  explicit EditJournalFile(const char* path);
  EditJournalFile(const EditJournalFile&) = delete;
  EditJournalFile& operator=(const EditJournalFile&) = delete;

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++references_); }
  STDMETHODIMP_(ULONG) Release() override;

  STDMETHODIMP OpenJournal(const char* path) override;
  STDMETHODIMP CloseJournal() override;
  STDMETHODIMP GetChunkFile(IChunkFile** out) override;

  bool IsOpen() const { return static_cast<bool>(file_); }

 private:
  ~EditJournalFile();
  std::atomic<LONG> references_{1};
  ChunkFileRef file_;
};

// A take's recording journal: a new "VNC" file holding the record (Title and PathName the
// document's path, ChannelSplit 0), the path of the document's edit journal and the take's
// "recording" command, flushed. `out` keeps the file alive until the take ends.
HRESULT CreateRecordingJournal(EditDocument* document, const char* documentPath, const char* editJournalPath,
                               IEditCommand* recording, EditJournalFile** out);

// What the scan found in one journal file.
struct JournalScanEntry {
  enum Kind {
    kEditJournal,         // offer it for restoring
    kPendingRecording,    // replay it into the document of its edit journal or path
    kFinishedRecording,   // its take is already in its edit journal: delete it, do not replay
    kSuperseded,          // a save it marks was committed: the target holds its state
    kForeign,             // another version's record: left alone
    kIncomplete,          // a journal root without a whole record: nothing to restore
  };
  Kind kind = kIncomplete;
  std::string path;
  JournalDocumentRecord record;
  // The document's whole path (from "VNCMDPTH" when present, else the record's PathName).
  std::string documentPath;
  // Recordings: the edit journal of the take's document ("VNCMDJNL"), empty when none.
  std::string editJournalPath;
  // Superseded journals: the target of the committed save.
  std::string savedTarget;
  // Edit journals: the whole commands recorded after the record.
  size_t commands = 0;
  // Whether the file ends inside a chunk: the program ended while it wrote one.
  bool torn = false;
};

// Scans `folder` (the program's temporary folder when empty) for "VNC*.tmp": regular files owned
// by the user, opened without following links. Repairs each root's length, reads and checks the
// record and classifies the file. Deletes no journal: only the temporary file of an unfinished
// save and its mark.
std::vector<JournalScanEntry> ScanJournalFolder(const std::string& folder = {});
