/*
 * Turns a settings block into display text, keeping the wording in the library's string table and
 * choosing only ids here. Format codes and quality values are mapped to ids, QtWriterString loads
 * the text, and FormatQtWriterString uses a loaded string as the printf pattern for one value.
 * DescribeQtWriterSettings chains these into one text. No state is kept between calls, but the ids
 * must stay in step with the string table.
 */
#include "filters/qtwriter/qt_writer_description.h"

#include <cstdio>
#include <cstring>

#include "kernel/modules.h"
#include "kernel/resources.h"

namespace {

// Its address lies inside this library, which lets the string lookup find this module rather than
// the host program.
const int kAnchor = 0;

struct FormatName {
  OSType format;
  unsigned id;
};

// Several codes may share an id: 'NONE', 'raw ', 'twos' and 'sowt' all map to 2. Codes not listed
// fall through to 19.
const FormatName kFormatNames[] = {
    {QtFourCc('M', 'A', 'C', '3'), 8},  {QtFourCc('M', 'A', 'C', '6'), 9},  {QtFourCc('N', 'O', 'N', 'E'), 2},
    {QtFourCc('r', 'a', 'w', ' '), 2},  {QtFourCc('t', 'w', 'o', 's'), 2},  {QtFourCc('s', 'o', 'w', 't'), 2},
    {QtFourCc('Q', 'D', 'M', '2'), 17}, {QtFourCc('Q', 'D', 'M', 'C'), 17}, {QtFourCc('Q', 'c', 'l', 'p'), 18},
    {QtFourCc('a', 'l', 'a', 'w'), 7},  {QtFourCc('c', 'd', 'x', '2'), 13}, {QtFourCc('c', 'd', 'x', '4'), 12},
    {QtFourCc('d', 'v', 'c', 'a'), 16}, {QtFourCc('f', 'l', '3', '2'), 5},  {QtFourCc('i', 'm', 'a', '4'), 11},
    {QtFourCc('i', 'n', '2', '4'), 3},  {QtFourCc('i', 'n', '3', '2'), 4},  {0x6D730002, 14},
    {0x6D730011, 15},                   {QtFourCc('u', 'l', 'a', 'w'), 10},
};

}  // namespace

std::string QtWriterString(unsigned id) {
  char text[256] = {};
  if (LoadStringA(ModuleHandleFromAddress(&kAnchor), id, text, sizeof(text)) <= 0) return {};
  return text;
}

unsigned SoundFormatNameId(OSType format, bool withFloat64) {
  if (withFloat64 && format == QtFourCc('f', 'l', '6', '4')) return 6;
  for (const FormatName& name : kFormatNames) {
    if (name.format == format) return name.id;
  }
  return 19;
}

unsigned QualityNameId(CodecQ quality) {
  // Tests run from high to low and the first match wins, so 1023 must come before the 768 test:
  // 1023 gives 27, 800 gives 28.
  if (quality >= 1024) return 26;
  if (quality == 1023) return 27;
  if (quality >= 768) return 28;
  if (quality >= 512) return 29;
  if (quality >= 256) return 30;
  return 31;
}

std::string CodecDisplayName(const QtWriterSettings& settings) {
  if (settings.spatial.codecType == QtFourCc('r', 'p', 'z', 'a')) return QtWriterString(32);
  // The length is capped at 256, so a name filling the field without a terminator is still read
  // within bounds.
  return std::string(settings.codecName, strnlen(settings.codecName, 256));
}

std::string FormatQtWriterString(unsigned id, const std::string& value) {
  char line[128];
  // The table string must hold exactly one string conversion here, and one int conversion in the
  // overload below. Output beyond 127 characters is cut.
  std::snprintf(line, sizeof(line), QtWriterString(id).c_str(), value.c_str());
  return line;
}

std::string FormatQtWriterString(unsigned id, int value) {
  char line[128];
  std::snprintf(line, sizeof(line), QtWriterString(id).c_str(), value);
  return line;
}

std::string DescribeQtWriterSettings(const QtWriterSettings& settings, bool videoConnected) {
  std::string text;
  const std::string format = QtWriterString(SoundFormatNameId(settings.audioFormat, true));
  if (!format.empty()) text += FormatQtWriterString(20, format) + "\r\n";
  text += FormatQtWriterString(21, settings.sampleRate) + "\r\n";
  text += FormatQtWriterString(22, settings.sampleSize) + "\r\n";
  // From here the line break goes before each added line, so the text never ends in one.
  text += FormatQtWriterString(23, settings.channels);
  if (videoConnected || settings.noRecompression) {
    if (settings.noRecompression) {
      text += "\r\n" + FormatQtWriterString(33, std::string(settings.noRecompression ? "ON" : "OFF"));
    } else {
      const std::string codec = CodecDisplayName(settings);
      if (!codec.empty()) text += "\r\n" + FormatQtWriterString(24, codec);
      const std::string quality = QtWriterString(QualityNameId(settings.spatial.spatialQuality));
      if (!quality.empty()) text += "\r\n" + FormatQtWriterString(25, quality);
    }
  }
  return text;
}
