// The program's open and save dialogs as the shell and the document reach them: installed at
// start-up by the dialogs' library; without one the standard open dialog is used and saving asks
// nothing.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/fileio/file_helper_interface.h"

struct IMultiTrack;
struct SaveDialogRequest;
class CWnd;

// What the open dialog is given, and after OK what it answers.
struct OpenDialogRequest {
  UINT command = 0;  // File Open 57601, Import 1000, the burn dialog's files 1105
  IFileHelper* helper = nullptr;
  std::vector<FileTypeRecord> formats;  // the filter's formats, in its order
  std::string filter;                   // "|" form, the two "All" entries last
  DWORD flags = 0;
  std::string title;
  std::string initialFolder;
  IMultiTrack* multiTrack = nullptr;  // the document's, for Import
  CWnd* parent = nullptr;
  // After OK.
  std::vector<std::string> paths;
  DWORD filterIndex = 0;  // from 1
  LONG splitChannels = 0;
};

struct FileDialogRunners {
  // IDOK with the answers filled, else IDCANCEL.
  std::function<int(OpenDialogRequest&)> open;
  std::function<int(SaveDialogRequest&)> save;
};

FileDialogRunners& GetFileDialogRunners();
