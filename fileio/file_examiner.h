// Examine: a file opened through the reader of its kind, described in the file info record.
#pragma once

#include <string>
#include <vector>

#include "common/fileio/file_helper_interface.h"
#include "common/stream/held.h"
#include "common/stream/stream_reader.h"
#include "common/wave/wave_format.h"

namespace fileio {

struct OpenedFile {
  vs::Held<IStreamReader> reader;
  LONG kind = kFileKindNone;
  WaveFormat fileFormat;  // the file's own format
  WORD validBits = 0;     // the file's own 8, 16, 20, 24 or 32
  // A coded file's own format as its reader names it ("MP3 128kbps 44100Hz Joint Stereo"); empty
  // for the linear forms, which FormatText names.
  std::string codedFormatText;
  int64_t frames = 0;
  // A video file's: its frame duration (100 ns) and whether it has sound (else its sound is silence).
  LONG videoFrameDuration = 0;
  bool hasSound = true;
};

// The reader of kind `typeHint`, else of the file's extension, else the first that takes the
// file. 0x83E800C9 for a missing file, 0x83EA0003 (or the reader's own code) for one no reader takes.
HRESULT OpenSoundFile(const char* path, LONG typeHint, OpenedFile& file);
void DescribeFile(const OpenedFile& file, FileInfoRecord& record);
// The defaults of a new file of `kind`, from the record's rate and bits; E_INVALIDARG for a kind the
// helper doesn't serve.
HRESULT DescribeDefaults(LONG kind, FileInfoRecord& record);

// "PCM 24 bit", "IEEE Float 32 bit".
std::string FormatText(const WaveFormat& format, WORD validBits);
// "44,100Hz 24 bit Stereo".
std::string PropertiesText(DWORD rate, WORD bits, WORD channels);

// The engine's container for a file of `bits`: 8, 16, or 32-bit float above 16.
WORD ContainerBits(WORD bits);

}  // namespace fileio
