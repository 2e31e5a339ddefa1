// The profile folder as both noise plug-ins know it: the host's work folder (INoiseProfile) with
// "\VsSSpectralSubtraction" appended, and the checks that keep the profile inside it: the work
// folder must be absolute, and the profile folder a real folder of this user, mode 0700, not a
// link.
#pragma once

#include <string>

#include "kernel/types.h"

class NoiseProfileFolder {
 public:
  static constexpr const char* kFolderName = "\\VsSSpectralSubtraction";
  static constexpr const char* kSettingsName = "\\setting.ini";

  HRESULT GetFolder(char* buffer, unsigned len) const;
  HRESULT SetFolder(const char* path);
  const std::string& Folder() const { return folder_; }

  // The profile folder, or false (with a debug line) when no absolute work folder was named.
  bool ProfileFolder(std::string& out) const;
  // Creates the profile folder when missing; false when it can't be had as a private folder.
  static bool EnsureProfileFolder(const std::string& profileFolder);
  // Whether `path` is an existing private folder of this user (no link).
  static bool IsPrivateFolder(const std::string& path);
  // Whether `path` is an existing regular file (no link).
  static bool IsRegularFile(const std::string& path);

 private:
  std::string folder_;
};
