// Folder and path checks of the settings pages and the open dialog. Both separators count.
#pragma once

#include <string>

#include "kernel/types.h"

// The messages EnsureFolder shows.
class FolderPrompt {
 public:
  virtual ~FolderPrompt() = default;
  virtual void ShowError(UINT textId) = 0;
  // True for OK.
  virtual bool AskCreate(UINT textId) = 0;
};

inline constexpr UINT kTextFolderDoesNotExist = 20295;  // "... Create a new folder?"
inline constexpr UINT kTextCreateFolderFailed = 20296;
inline constexpr UINT kTextInvalidFolderName = 20297;
inline constexpr UINT kTextFolderNameHasBadCharacters = 20299;

class PathUtil {
 public:
  // Drive and folder of the path with its trailing separator, or without it when asked.
  static std::string GetFolder(const std::string& path, bool dropTrailingSeparator);
  // File name and extension.
  static std::string GetFileName(const std::string& path);
  static bool IsFolder(const std::string& path);
  // Every component is a valid folder name: none of \ / : , ; * ? " < > |, no "..", and no device
  // name (PRN, AUX, CON, NUL, alone or followed by a dot).
  static bool IsValidFolderPath(const std::string& path);
  // Checks a folder typed by the user and offers to create it, outermost missing folder first;
  // true when the folder is usable. The messages are the program's message boxes.
  static bool EnsureFolder(const std::string& path);
  static bool EnsureFolder(const std::string& path, FolderPrompt& prompt);
};
