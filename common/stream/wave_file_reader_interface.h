// The wave file reader ("VNWAVFR "): parses a RIFF sound file ("WAVE", or "RMP3" carrying MPEG
// audio) through an attached RIFF file and then reads as a file whose bytes are the data chunk's.
#pragma once

#include "common/stream/stream_file.h"

class IWaveFileReader : public IStreamFile {
 public:
  // Parses the file of any object that answers "VNRFFIL "; 0, or the failing code. The file is
  // left open or closed as it was found.
  virtual LONG Attach(IStreamObject* file) = 0;
  // Writes changed tags back, then lets the file go; 0.
  virtual LONG Detach() = 0;
  // The attached file with a new reference; E_FAIL when detached.
  virtual LONG GetFile(void** out) = 0;
  virtual LONG WriteTags() = 0;
  virtual LONG Reserved1(ULONG_PTR value) = 0;
  virtual LONG Reserved2() = 0;
  // "WAVE", "RMP3", or four blanks when detached.
  virtual DWORD GetFormType() = 0;
  // The fmt chunk as a WAVEFORMATEX with its extension; null for "RMP3" and when detached.
  virtual const BYTE* GetFormat() = 0;
  virtual LONG RemoveId3v1Tag() = 0;

 protected:
  ~IWaveFileReader() = default;
};
