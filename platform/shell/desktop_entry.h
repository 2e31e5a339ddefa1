// Shortcuts and the program's document type, as the desktop's own files: .desktop entries and a
// shared-MIME-info package under $XDG_DATA_HOME.
#pragma once

#include <string>
#include <vector>

#include "kernel/types.h"

namespace vs::shell {

// A value of a .desktop entry: backslash, newline, tab and carriage return escaped.
VS_PLATFORM_API std::string EscapeDesktopValue(const std::string& value);
// One argument of an Exec line: quoted when needed, with '%' doubled so no field code can appear.
VS_PLATFORM_API std::string QuoteExecArgument(const std::string& argument);

struct DocumentType {
  std::string progId;        // the document type's name, e.g. "VelnorSound.MultiTrack"
  std::string mimeType;      // e.g. "application/x-velnorsound-multitrack"
  std::string description;   // shown by file managers
  std::vector<std::string> extensions;  // without the dot
  std::string program;       // absolute path of the program that opens it
};

// A launcher for a program: Exec runs `target` (quoted), in `workingFolder` (Path) when not empty,
// with `icon` (Icon) when not empty. Separators may be '\\' or '/'.
struct LauncherEntry {
  std::string target;
  std::string workingFolder;
  std::string icon;
};

// Writes `entry` to `linkFile` with its extension replaced by ".desktop", executable, through a
// temporary name beside it. E_INVALIDARG without a link or target, else S_OK or the error of writing.
VS_PLATFORM_API HRESULT WriteLauncherEntry(const std::string& linkFile, const LauncherEntry& entry);

// Writes <data>/mime/packages/<progId>.xml and <data>/applications/<progId>.desktop, whose Exec
// passes the files to the program (a second start hands them to the running instance). The
// desktop's databases pick them up on their next update. S_OK or the error of writing.
VS_PLATFORM_API HRESULT RegisterDocumentType(const DocumentType& type);

}  // namespace vs::shell

// A shortcut to `targetPath`: a launcher entry at `linkFile`, whose extension becomes ".desktop".
// 1 when written, 0 otherwise.
VS_API int CreateLink(const char* linkFile, const char* targetPath, const char* workingFolder,
                      const char* iconFile, int iconIndex);
