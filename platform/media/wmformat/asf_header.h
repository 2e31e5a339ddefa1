// The values a Windows Media file's header holds, read from its ASF header objects: the file
// properties, the titles and tags, the codec list and whether the content is encrypted. Every read
// stays inside the header's and each object's own size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kernel/types.h"

namespace vs::media {

struct AsfCodecEntry {
  int type = 0;  // 0 audio, 1 video, 2 other (the run time's numbering, not the file's)
  std::string name;
  std::string description;
};

// One value of the extended content description, by its file type: 0 text, 1 bytes, 2 BOOL,
// 3 DWORD, 4 QWORD, 5 WORD.
struct AsfAttribute {
  std::string name;
  int type = 0;
  std::vector<BYTE> value;  // as stored; text as UTF-16LE
  std::string text;         // type 0 converted to UTF-8
};

struct VS_PLATFORM_API AsfHeader {
  uint64_t headerSize = 0;      // the header object's size: where the data object starts
  uint64_t durationHns = 0;     // play duration less preroll, 100 ns
  bool seekable = false;
  uint32_t bitrate = 0;
  bool isProtected = false;     // a content-encryption object is present
  std::string title, author, copyright, description, rating;
  bool hasContentDescription = false;
  std::vector<AsfAttribute> attributes;
  std::vector<AsfCodecEntry> codecs;
  std::vector<std::string> languages;  // the header extension's language list

  const AsfAttribute* Find(const std::string& name) const;
  // A text attribute as the run time answers it: "Title", "Author", "Copyright", "Description" from
  // the content description, else from an extended value of that name in any case (some muxers put
  // them there); other names from the extended values. Empty when absent or not text.
  std::string Text(const std::string& name) const;
};

// Parses the header at the start of `bytes`. Null when the bytes do not start with a header object,
// or when it or its file properties object is cut or runs past the bytes; a damaged optional object
// is skipped.
VS_PLATFORM_API std::optional<AsfHeader> ParseAsfHeader(const BYTE* bytes, size_t size);

// The size the header object states, or 0 when the bytes do not start with one (needs 30 bytes).
VS_PLATFORM_API uint64_t AsfHeaderSize(const BYTE* bytes, size_t size);

// Adds a language list of `language` to the header extension of the ASF file at `path`, in a copy
// that replaces the file; false (the file as it was) when it has no header extension or can't be
// rewritten.
VS_PLATFORM_API bool AddAsfLanguage(const std::string& path, const std::string& language);

// Reads the header of the file at `path` (at most kMaxHeader bytes) and parses it.
VS_PLATFORM_API std::optional<AsfHeader> ReadAsfHeader(const std::string& path);

inline constexpr uint64_t kMaxAsfHeader = 64ull << 20;

// UTF-16LE bytes to UTF-8, stopping at a terminator.
VS_PLATFORM_API std::string Utf16LeToUtf8(const BYTE* bytes, size_t size);
VS_PLATFORM_API std::vector<BYTE> Utf8ToUtf16Le(const std::string& text, bool terminator);

}  // namespace vs::media
