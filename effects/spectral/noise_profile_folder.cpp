/*
 * Keeps the host's work folder exactly as given and judges it only when the profile path is asked
 * for. That path keeps the stored spelling, so the disk checks normalise separators on a copy of
 * their own. They remember no result: each call asks the file system again.
 */
#include "effects/spectral/noise_profile_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "kernel/debug.h"
#include "kernel/errors.h"
#include "kernel/paths.h"
#include "kernel/tempfiles.h"

HRESULT NoiseProfileFolder::GetFolder(char* buffer, unsigned len) const {
  if (!buffer) return E_POINTER;
  if (len == 0) return E_INVALIDARG;
  // A cut copy still returns S_OK. With "/é" in UTF-8 (2F C3 A9) and len 3, n starts at 2, byte 2
  // continues a character, and only "/" is copied.
  size_t n = folder_.size() < len - 1 ? folder_.size() : len - 1;
  // Never half a character.
  while (n > 0 && n < folder_.size() && (static_cast<unsigned char>(folder_[n]) & 0xC0) == 0x80) --n;
  std::memcpy(buffer, folder_.data(), n);
  buffer[n] = '\0';
  return S_OK;
}

HRESULT NoiseProfileFolder::SetFolder(const char* path) {
  // Null clears the folder, so ProfileFolder then fails.
  folder_ = path ? path : "";
  return S_OK;
}

bool NoiseProfileFolder::ProfileFolder(std::string& out) const {
  const std::string native = vs::kernel::NormalizeSeparators(folder_);
  // On failure `out` keeps its old value.
  if (native.empty() || native[0] != '/') {
    OutputDebugStringA(("noise profile: no absolute work folder (\"" + folder_ + "\")\n").c_str());
    return false;
  }
  out = folder_ + kFolderName;
  return true;
}

bool NoiseProfileFolder::EnsureProfileFolder(const std::string& profileFolder) {
  return vs::kernel::EnsurePrivateFolder(profileFolder.c_str()) != FALSE;
}

bool NoiseProfileFolder::IsPrivateFolder(const std::string& path) {
  const std::string native = vs::kernel::NormalizeSeparators(path);
  struct stat info {};
  // lstat reports a link itself, so a link to a folder fails S_ISDIR. Mode 0750 fails too: 0750 &
  // 077 is 050.
  return lstat(native.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
         info.st_uid == geteuid() && (info.st_mode & 077) == 0;
}

bool NoiseProfileFolder::IsRegularFile(const std::string& path) {
  const std::string native = vs::kernel::NormalizeSeparators(path);
  struct stat info {};
  return lstat(native.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}
