/*
 * Reads and writes the drive library's settings: registry values below one shared root key, and
 * drive model descriptions in an ini file. Each registry call builds its full path with KeyPath,
 * which takes a copy of the root under a lock, then opens its own key and turns a failure into the
 * caller's default or 0. Nothing is cached, so a changed root takes effect with the next call.
 * ReadDriveSupportFile leaves the registry alone and walks the ini sections in order up to the
 * first match or the first gap.
 */
#include "cd/drives/drive_settings.h"

#include <cstdio>
#include <cstring>
#include <mutex>

#include "common/registry/registry_key.h"
#include "kernel/byte_reader.h"
#include "kernel/profile.h"

namespace drivelib {

namespace {

// Guards g_root. Readers get a copy, so no reference to the string outlives the lock.
std::mutex g_rootLock;
std::string g_root = kDefaultRegistryRoot;

std::string KeyPath(const char* subKey) {
  std::string path = RegistryRoot();
  if (subKey && *subKey) {
    path += '\\';
    path += subKey;
  }
  return path;
}

std::string WithoutTrailingSpace(const char* text) {
  std::string s = text ? text : "";
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.pop_back();
  return s;
}

}  // namespace

void SetRegistryRoot(const char* root) {
  std::lock_guard lock(g_rootLock);
  g_root = root ? root : kDefaultRegistryRoot;
}

std::string RegistryRoot() {
  std::lock_guard lock(g_rootLock);
  return g_root;
}

int32_t RegReadDword(const char* subKey, const char* name, int32_t defaultValue) {
  RegistryKey key;
  // The machine's value counts only below a key the user has.
  if (key.OpenKey(KeyPath(subKey).c_str()) != ERROR_SUCCESS || !key.HasUserKey()) return defaultValue;
  DWORD type = 0;
  uint8_t bytes[4];
  DWORD size = sizeof bytes;
  // Type and length must both fit: a text, or a value that is not four bytes long, gives the
  // default.
  if (key.QueryValue(name, &type, bytes, &size) != ERROR_SUCCESS || type != REG_DWORD || size != 4) return defaultValue;
  return vs::kernel::ByteReader(bytes).I32At(0);
}

int32_t ReadSettingString(const char* subKey, const char* name, const char* defaultText, CString& text) {
  text = defaultText ? defaultText : "";
  RegistryKey key;
  if (key.OpenKey(KeyPath(subKey).c_str()) != ERROR_SUCCESS || !key.HasUserKey()) return text.GetLength();
  DWORD type = 0;
  DWORD size = 0;
  // This query passes no buffer and asks for the type alone. The text holds the default until a
  // value has really been read.
  if (key.QueryValue(name, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ) return text.GetLength();
  std::string value;
  if (key.QueryString(name, value) == ERROR_SUCCESS) text = value.c_str();
  return text.GetLength();
}

int32_t RegWriteDword(const char* subKey, const char* name, int32_t value) {
  RegistryKey key;
  if (key.CreateKey(KeyPath(subKey).c_str()) != ERROR_SUCCESS) return 0;
  return key.WriteDword(name, static_cast<DWORD>(value)) == ERROR_SUCCESS ? 1 : 0;
}

std::string ProductKeyName(const char* product) {
  std::string name = product ? product : "";
  while (!name.empty() && name.back() == ' ') name.pop_back();
  // "A/B" becomes "412F42", while "VS-R12 012" comes back unchanged. The dot names matter only as
  // the whole text, so "A.B" is kept too.
  bool unsafe = name == "." || name == "..";
  for (unsigned char c : name) unsafe = unsafe || c == '\\' || c == '/' || c < 0x20 || c == 0x7F;
  if (!unsafe) return name;
  std::string hex;
  char digits[3];
  for (unsigned char c : name) {
    std::snprintf(digits, sizeof digits, "%02X", c);
    hex += digits;
  }
  return hex;
}

int32_t ReadDriveSupportFile(const char* product, int32_t& commandType, SupportFunction& support) {
  const std::string wanted = WithoutTrailingSpace(product);
  for (int n = 0; n < 100; ++n) {
    char section[32];
    std::snprintf(section, sizeof section, "CDR DRIVE%d", n);
    char inquiry[50] = {};
    GetPrivateProfileStringA(section, "INQUERY", "", inquiry, sizeof inquiry, kDriveSupportFile);
    if (!inquiry[0]) return 0;
    // The comparison is exact and case-sensitive. Only the caller's text is trimmed here.
    if (wanted != inquiry) continue;

    const auto read = [&](const char* key, int32_t fallback) {
      return static_cast<int32_t>(GetPrivateProfileIntA(section, key, fallback, kDriveSupportFile));
    };
    // Gathered aside and copied out at the end, so the two reserved members reach the caller as 0.
    SupportFunction found{};
    commandType = read("COMMAND TYPE", 0);
    found.SessionAtOnce = read("SessionAtOnce", 1);
    found.TrackAtOnce = read("TrackAtOnce", 1);
    found.MultisessionCopyTest = read("MultisessionCopyTest", 1);
    found.MultisessionSAO = read("MultisessionSAO", 1);
    found.FirstAudioSAOOnly = read("FirstAudioSAOOnly", 0);
    found.TestWriteReset = read("TestWriteReset", 1);
    found.ReadCommand = read("ReadCommand", 1);
    found.TocBCD = read("TocBCD", 0);
    found.CdText = read("CdText", 0);
    found.ReadMax = read("ReadMax", 48);
    found.RWriteMax = read("RWriteMax", 12);
    found.RWWriteMax = read("RWWriteMax", 8);
    found.WaitBlank = read("WaitBlank", 0);
    found.BurnProof = read("BurnProof", 0);
    support = found;
    return 1;
  }
  return 0;
}

}  // namespace drivelib
