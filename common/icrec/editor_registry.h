// The IC recorder voice editor's registry key, which both IC recorder deliverables read: its
// version and its program folder, whose "krus" folder is the codec library's plug-in folder.
#pragma once

#include <array>
#include <string>

#include "kernel/types.h"

inline constexpr char kVoiceEditorKey[] = "SoftWare\\Keru Corporation\\Parlo Editor";
inline constexpr size_t kAppDirSize = 260;
inline constexpr size_t kVersionSize = 32;

// Reads "Version" and "AppDir" into the buffers, each terminated within its size (a value that is
// missing, not text or too long leaves its buffer empty). E_FAIL without the key (buffers
// untouched) or with a version below 2.2, compared number by number.
HRESULT ReadEditorRegistry(char appDir[kAppDirSize], char version[kVersionSize]);

// AppDir with "\krus" appended; empty when that does not fit in 260 characters.
std::string PlugInFolder(const char* appDir);

// Which of ST, STLP, SP and LP the editor's version text enables: one digit each at positions 0, 2
// and 4 (0 for anything else); below 2 none, 2.1 and 2.2 before 2.2.8 all but STLP.
std::array<bool, 4> RecordingTypesEnabled(const char* version);
