// The drive library's settings: its registry key and its drive support file.
//
// Every registry value lives below one module-wide root ("Software\Velnor\VelnorDisc\VsDriveLib"
// unless the drive list is given another). Values are read from the user's key; a value missing
// there is read from the machine's key, but only while the user's key exists. Writes go to the
// user's key. Numbers are REG_DWORD, the one text REG_SZ; a value of another type reads as missing.
//
// The drive support file "VsDriveLib.ini" (in the Windows folder) describes drive models the drive
// list does not know, in sections "CDR DRIVE0", "CDR DRIVE1", ... without gaps.
#pragma once

#include <cstdint>
#include <string>

#include "cd/drives/drive_records.h"
#include "kernel/cstring.h"

namespace drivelib {

inline constexpr char kDefaultRegistryRoot[] = "Software\\Velnor\\VelnorDisc\\VsDriveLib";
inline constexpr char kDriveSupportFile[] = "VsDriveLib.ini";

// The module-wide root; null restores the default.
void SetRegistryRoot(const char* root);
std::string RegistryRoot();

// The sub-key is appended to the root with a backslash between; an empty one names the root.
int32_t RegReadDword(const char* subKey, const char* name, int32_t defaultValue);
// Fills `text` with the value or the default (empty when null); the text's length.
int32_t ReadSettingString(const char* subKey, const char* name, const char* defaultText, CString& text);
// 1 when written, 0 when the key cannot be created or the write fails.
int32_t RegWriteDword(const char* subKey, const char* name, int32_t value);

// The sub-key of a drive model: its INQUIRY product text without trailing blanks. A text holding
// '\', '/' or a control character, or that is "." or "..", is given as the hexadecimal form of its
// bytes, so that no device can address another key.
std::string ProductKeyName(const char* product);

// Looks the product text (trailing white space removed) up in sections 0 to 99 of the drive
// support file; a section without INQUERY ends the search. A match fills the command type and the
// support record, each missing key taking its default, and gives 1; otherwise 0, outputs untouched.
int32_t ReadDriveSupportFile(const char* product, int32_t& commandType, SupportFunction& support);

}  // namespace drivelib
