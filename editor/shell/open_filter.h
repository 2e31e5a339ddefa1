// The open dialog's file types: the filter text built from the file helper's type records, which
// types are offered at all, and the dialog's chosen files.
#pragma once

#include <string>
#include <vector>

#include "common/fileio/file_helper_interface.h"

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

// Compares dotted versions number by number: 2.10 is above 2.2. Negative, 0 or positive.
int CompareVersions(const std::string& a, const std::string& b);
// The IC recorder type is offered when its editor's key holds a version of at least 2.2 and a
// folder with "PrlEdit.exe"; a missing value leaves it out.
bool IcRecorderAvailable();

// The paths of an open dialog's answer: one path, or a folder and names, each ending in a zero.
std::vector<std::string> ChosenPaths(const char* answer, size_t size);
