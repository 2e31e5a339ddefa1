// The open dialog's file types: the filter text built from the file helper's type records, which
// types are offered at all, and the dialog's chosen files.
#pragma once

#include <string>
#include <vector>

#include "common/fileio/file_helper_interface.h"
#include "common/format/version_text.h"

struct OpenFilter {
  std::string text;                // "desc|patterns|...|" in the framework's form, "||" at the end
  std::vector<LONG> entryTypes;    // per filter entry: the index into the type list, -1 for the two "All"
};

// "*." before the list and after every ";": wav;wave gives *.wav;*.wave.
std::string PatternsOf(const std::string& extensions);
// Types left out by `offered` (false) don't appear. The all-patterns text takes each entry's
// patterns cut before their first ";*.*".
OpenFilter BuildOpenFilter(const std::vector<FileTypeRecord>& types, const std::vector<bool>& offered,
                           const std::string& allSoundFiles, const std::string& allFiles);

// The setting's folder with a trailing separator; empty stays empty.
std::string InitialOpenFolder(const std::string& lastLoadDir);

// The IC recorder type is offered when its editor's key holds a version of at least 2.2 and a
// folder with "PrlEdit.exe"; a missing value leaves it out.
bool IcRecorderAvailable();
// The DSS type is offered when "DSSCORE.DLL" in `systemFolder` (the system folder when empty) opens
// for reading, loads by that full path, has both its start and end entries and starts a decoding
// run; the run is ended again and the library stays loaded. Anything less frees it.
bool DssDecoderAvailable(const std::string& systemFolder = std::string());

// The paths of an open dialog's answer: one path, or a folder and names, each ending in a zero.
std::vector<std::string> ChosenPaths(const char* answer, size_t size);
