// The editor's settings: values of a section of the program key, read with a default and written
// to the user's key. Every call opens and closes its own RegistryKey.
#pragma once

#include <string>

#include "kernel/types.h"

// The stored value when it is four bytes, else the default.
LONG ReadSettingInt(const char* section, const char* name, LONG defaultValue);
// The stored string, or the default (an empty text for a null default) when the section or the
// value is missing or the value is not a string. Returns the length of `text`.
LONG ReadSettingString(const char* section, const char* name, const char* defaultText, std::string& text);
// 1 on success, 0 when the section can't be created or the value can't be written.
BOOL WriteSettingInt(const char* section, const char* name, LONG value);
// A null value deletes the value instead.
BOOL WriteSettingString(const char* section, const char* name, const char* value);
