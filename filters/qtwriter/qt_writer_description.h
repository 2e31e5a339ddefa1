// The words the writer's page and its settings description share: names of sound formats,
// qualities and the codec, from the library's string table.
#pragma once

#include <string>

#include "filters/qtwriter/qt_writer_settings.h"

// A string of the library's table; empty when it has none.
std::string QtWriterString(unsigned id);
// The string id of a sound format's name; `withFloat64` names 'fl64' too (the page has no row for it).
unsigned SoundFormatNameId(OSType format, bool withFloat64);
unsigned QualityNameId(CodecQ quality);
// String 32 for 'rpza', else the block's codec name.
std::string CodecDisplayName(const QtWriterSettings& settings);
// Lines of the sound format, rate, size and channels, then, when there is video or
// no-recompression is on, of the codec and quality (or of the no-recompression state).
std::string DescribeQtWriterSettings(const QtWriterSettings& settings, bool videoConnected);
// The printf format of string `id` with one value.
std::string FormatQtWriterString(unsigned id, const std::string& value);
std::string FormatQtWriterString(unsigned id, int value);
