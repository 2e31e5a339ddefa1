// The list of ID3 genre names, one per process; a plain interface, not reference counted.
#pragma once

#include "kernel/errors.h"

#define VLS_GENRE_COUNT 257   // names 0 to 256
#define VLS_GENRE_LISTED 148  // names 0 to 147 are the ones looked up
#define VLS_GENRE_NONE 255    // the ID3 value of a missing genre
#define VLS_GENRE_UNKNOWN 256

class GenreManager {
 public:
  // Restores the default names.
  virtual void Reset() = 0;
  // Replaces names from a genre file; 0, also when the file can't be read.
  virtual HRESULT LoadFromFile(const char* path) = 0;
  // Does nothing; 0.
  virtual HRESULT Reserved(ULONG_PTR value) = 0;
  // The name of a listed genre (0 to 147), terminated and zero-filled within the buffer; an empty text
  // for any other index.
  virtual void GetName(LONG index, char* buffer, LONG length) = 0;
  // Replaces a name below 257; other indices are ignored.
  virtual void SetName(LONG index, const char* text) = 0;
  // The index of "Unknown".
  virtual LONG GetFallbackIndex() = 0;
  // The first listed index whose name equals the text exactly; VLS_GENRE_NONE when none does.
  virtual LONG FindGenre(const char* text) = 0;
  virtual DWORD GetState() = 0;
  virtual void Destroy(DWORD flags) = 0;

 protected:
  ~GenreManager() = default;
};
