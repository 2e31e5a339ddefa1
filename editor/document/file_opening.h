// One open or import of a file into a multitrack document, as its steps: examine the file, check
// its channels against the document, match the document's format, reuse the instances the engine
// already holds, load a project, convert with the file helper, adopt the file's description, and
// import the converted files. The file is examined once; every later step works from that record.
//
// Each step answers S_OK to go on, S_FALSE when the open ends without a message of the road's own
// (the user was told already, or cancelled), or the failure the road then reports.
#pragma once

#include <string>
#include <vector>

#include "com/com_ptr.h"
#include "common/fileio/file_helper_interface.h"
#include "engine/core/instance_interfaces.h"
#include "kernel/types.h"

class CQnMultiTrackDoc;
class DocumentAppLink;
struct IEditCommand;
struct IEnumStreamInstance;

// How the file helper's 0x83EA000A for a CD track path is shown: the one code stands for a drive
// that is not ready (0x83E800D1), a disc whose table of contents cannot be read (0x83E800D7) and a
// disc that failed while read (the code's own text); the drive tells them apart afterwards.
// Any other path keeps 0x83E800D1.
HRESULT ShownCdReadFailure(const char* path);

class FileOpening {
 public:
  // insert: an import into the document's tracks (1) or the document's own file (0).
  FileOpening(CQnMultiTrackDoc* document, const char* path, LONG insert);
  ~FileOpening();
  FileOpening(const FileOpening&) = delete;
  FileOpening& operator=(const FileOpening&) = delete;

  // All steps in order: 1 when the file is in the document, else 0 with the failure reported. The
  // format status is 1 when the document keeps its own format, 2 when it took the file's; the
  // command is the open's undoable transaction.
  LONG Run(LONG* formatStatus, IEditCommand** command);

  // ---- the steps ----
  // The file helper's record of the file, under the open dialog's type hint (used once), with a
  // project's generation; the helper's own failures become the codes the user is shown.
  HRESULT Examine();
  // A file of more than two channels turns a new document to surround and is refused by a stereo
  // one it is imported into; an import without sound is refused.
  HRESULT CheckChannels();
  // Starts the transaction that the open's commands join, undone on every way out that fails.
  HRESULT BeginTransaction();
  // An empty document takes the file's rate and bits (status 2); one with sound keeps its own, and
  // the import is converted to it (status 1).
  HRESULT MatchFormat();
  // The first file of a new document gives the document its file description.
  void AdoptFileInfo();
  // Where an import starts, whether the file's channels become one track each, and its label.
  void PlaceTracks();
  // The instances the engine already holds for the file: when they are all there, the tracks are
  // made over them and `reused` is set.
  HRESULT ReuseInstances(bool* reused);
  // A project through its own reader.
  HRESULT LoadProject();
  // The file helper's conversion into data and peak files, one pair per track; an empty result
  // is a failed conversion. A video's sound is checked and matched once it is known.
  HRESULT Convert();
  // One track per converted pair, in the document's format.
  HRESULT ImportConverted();

  const FileInfoRecord& Info() const { return info_; }
  LONG FormatStatus() const { return status_; }
  const std::vector<std::string>& ConvertedFiles() const { return files_; }

 private:
  bool IsVideo() const { return kind_ == kFileKindVideo; }
  HRESULT KeyOf(const std::string& file, DWORD rate, WORD bits, WORD number, WORD count, StreamInstanceKey* key) const;
  HRESULT ImportInstances(IEnumStreamInstance* list, LONG index);
  void DeleteFiles(size_t from = 0);
  void Report(HRESULT code);

  CQnMultiTrackDoc* document_;
  IFileHelper* helper_;
  DocumentAppLink* app_;
  const char* path_;
  std::string source_;
  LONG insert_;
  BYTE record_[kFileInfoRecordSize] = {};
  FileInfoRecord info_;
  LONG kind_ = 0;
  WORD channels_ = 1;
  vs::com::ComPtr<IEditCommand> transaction_;
  bool committed_ = false;
  LONG status_ = 0;
  bool firstFile_ = false;
  int64_t position_ = 0;
  bool split_ = false;
  std::string label_;
  std::vector<std::string> files_;
};

// Entry `id` of the string table, and the same with its "%s" replaced: the open road's messages.
std::string OpenRoadText(UINT id);
std::string OpenRoadText(UINT id, const std::string& argument);
