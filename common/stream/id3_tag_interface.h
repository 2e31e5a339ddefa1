// The ID3 version 1 tag object ("VNID3   "): the fields of one 128-byte tag block (with the
// version 1.1 track number), answered through the tag keys of the attribute interface. Texts are
// held as UTF-8; the block holds them in the system code page.
#pragma once

#include "common/stream/stream_attributes.h"
#include "common/stream/stream_file.h"

inline constexpr StreamId kClassId3Tag("VNID3   ");
inline constexpr DWORD kId3v1BlockSize = 128;

class IId3Tag : public IStreamAttributes {
 public:
  // E_FAIL and no change for a block that does not begin with "TAG"; else every field is taken.
  virtual HRESULT ParseV1(const BYTE* block) = 0;
  // Writes the 128-byte block; 0.
  virtual HRESULT RenderV1(BYTE* block) = 0;
  virtual LONG IsModified() = 0;
  // 0 when all fields equal the other tag's, else -1.
  virtual LONG Compare(IId3Tag* other) = 0;
  // Empty texts, no track, year or genre (255); not modified, not read.
  virtual void Clear() = 0;

 protected:
  ~IId3Tag() = default;
};

inline constexpr StreamId kClassId3FileReader("VNID3FR ");

// The ID3 tag file reader ("VNID3FR "): the audio bytes of a plain MPEG audio file, between a
// leading ID3 version 2 tag (skipped) and a trailing version 1 tag (parsed, written back).
class IId3FileReader : public IStreamFile {
 public:
  virtual LONG Attach(IStreamFile* file) = 0;
  // Writes a changed tag back, then lets the file go; 0.
  virtual LONG Detach() = 0;
  virtual LONG GetFile(void** out) = 0;
  virtual LONG WriteTags() = 0;
  virtual LONG Reserved1(ULONG_PTR value) = 0;
  virtual LONG Reserved2() = 0;
  virtual LONG RemoveId3v1Tag() = 0;

 protected:
  ~IId3FileReader() = default;
};
