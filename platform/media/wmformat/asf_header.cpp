/*
 * Turns the leading objects of an ASF file into an AsfHeader, and can write a language list back
 * into such a file. ReadAsfHeader loads as many bytes as the header object states and hands them
 * to ParseAsfHeader, which walks the objects by GUID and passes each known body to its own parser.
 * Those parsers gather values in locals and store them in the shared AsfHeader only once the
 * values have been read whole. AddAsfLanguage walks the same layout by raw offsets instead, so its
 * numbers must stay in step with what the parsers skip and read.
 */
#include "media/wmformat/asf_header.h"

#include <strings.h>

#include <cstring>
#include <cstdio>
#include <fstream>
#include <iterator>

#include "kernel/byte_reader.h"
#include "kernel/text.h"

namespace vs::media {
namespace {

// The GUIDs as they lie in the file: the first three fields little-endian.
constexpr BYTE kHeaderObject[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                    0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr BYTE kFileProperties[16] = {0xA1, 0xDC, 0xAB, 0x8C, 0x47, 0xA9, 0xCF, 0x11,
                                      0x8E, 0xE4, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr BYTE kContentDescription[16] = {0x33, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                          0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr BYTE kExtendedContentDescription[16] = {0x40, 0xA4, 0xD0, 0xD2, 0x07, 0xE3, 0xD2, 0x11,
                                                  0x97, 0xF0, 0x00, 0xA0, 0xC9, 0x5E, 0xA8, 0x50};
constexpr BYTE kCodecList[16] = {0x40, 0x52, 0xD1, 0x86, 0x1D, 0x31, 0xD0, 0x11,
                                 0xA3, 0xA4, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0xF6};
constexpr BYTE kContentEncryption[16] = {0xFB, 0xB3, 0x11, 0x22, 0x23, 0xBD, 0xD2, 0x11,
                                         0xB4, 0xB7, 0x00, 0xA0, 0xC9, 0x55, 0xFC, 0x6E};
constexpr BYTE kExtendedContentEncryption[16] = {0x14, 0xE6, 0x8A, 0x29, 0x22, 0x26, 0x17, 0x4C,
                                                 0xB9, 0x35, 0xDA, 0xE0, 0x7E, 0xE9, 0x28, 0x9C};

constexpr BYTE kHeaderExtension[16] = {0xB5, 0x03, 0xBF, 0x5F, 0x2E, 0xA9, 0xCF, 0x11,
                                       0x8E, 0xE3, 0x00, 0xC0, 0x0C, 0x20, 0x53, 0x65};
constexpr BYTE kLanguageList[16] = {0xA9, 0x46, 0x43, 0x7C, 0xE0, 0xEF, 0xFC, 0x4B,
                                    0xB2, 0x29, 0x39, 0x3E, 0xDE, 0x41, 0x5C, 0x85};

// The length is tested first so that memcmp cannot read past a short or empty span.
bool Is(std::span<const BYTE> guid, const BYTE (&expected)[16]) {
  return guid.size() == 16 && std::memcmp(guid.data(), expected, 16) == 0;
}

// A counted UTF-16 string of `bytes` bytes.
bool CountedText(kernel::ByteReader& r, size_t bytes, std::string* out) {
  std::span<const BYTE> raw;
  if (!r.Bytes(bytes, raw)) return false;
  *out = Utf16LeToUtf8(raw.data(), raw.size());
  return true;
}

// The objects inside the header extension: only the language list is read.
bool ParseHeaderExtension(std::span<const BYTE> body, AsfHeader* header) {
  // The body starts after the object's own 24 bytes (GUID and size). A 16-byte GUID and a 2-byte
  // field come before the data size, which therefore lies at offset 24 + 18 = 42 of the whole
  // object, the offset AddAsfLanguage patches.
  kernel::ByteReader r(body);
  uint32_t dataSize = 0;
  if (!r.Skip(18) || !r.U32(dataSize) || dataSize > r.Remaining()) return false;
  // Fewer than 24 bytes cannot hold another object's GUID and size, so a short tail is ignored,
  // not treated as damage.
  while (r.Remaining() >= 24) {
    std::span<const BYTE> guid;
    uint64_t size = 0;
    // The stated size counts the 24 bytes just read. Testing for less than 24 first keeps the
    // subtraction from wrapping, and the test against what remains means the read of the object
    // below has its bytes.
    if (!r.Bytes(16, guid) || !r.U64(size) || size < 24 || size - 24 > r.Remaining()) return false;
    std::span<const BYTE> object;
    r.Bytes(static_cast<size_t>(size - 24), object);
    if (!Is(guid, kLanguageList)) continue;
    kernel::ByteReader list(object);
    uint16_t count = 0;
    if (!list.U16(count)) return false;
    // Filled aside, so a cut list leaves the languages found earlier in place. A later whole list
    // replaces an earlier one, which is why AddAsfLanguage may append its list without removing an
    // old one.
    std::vector<std::string> languages;
    for (uint16_t i = 0; i < count; ++i) {
      uint8_t length = 0;
      std::string language;
      // The length is a single byte and counts bytes, not characters, so a stored tag takes at
      // most 255 bytes.
      if (!list.U8(length) || !CountedText(list, length, &language)) return false;
      languages.push_back(std::move(language));
    }
    header->languages = std::move(languages);
  }
  return true;
}

// Reads the fields in file order after a 16-byte GUID. Several are read only to reach the ones
// behind them, and a body too short for the whole run fails before the header is touched.
bool ParseFileProperties(std::span<const BYTE> body, AsfHeader* header) {
  kernel::ByteReader r(body);
  uint64_t fileSize, created, packets, play, send, preroll;
  uint32_t flags, minPacket, maxPacket, maxBitrate;
  if (!r.Skip(16) || !r.U64(fileSize) || !r.U64(created) || !r.U64(packets) || !r.U64(play) || !r.U64(send) ||
      !r.U64(preroll) || !r.U32(flags) || !r.U32(minPacket) || !r.U32(maxPacket) || !r.U32(maxBitrate)) {
    return false;
  }
  // Preroll is stored in milliseconds and the play duration in 100 ns units. A play duration of
  // 50,000,000 with a preroll of 3000 gives 50,000,000 - 30,000,000 = 20,000,000, or 2 seconds. A
  // preroll as long as the duration or longer gives 0 instead of wrapping.
  const uint64_t prerollHns = preroll * 10000;
  header->durationHns = play > prerollHns ? play - prerollHns : 0;
  // Bit 1 of the flags marks a seekable file; the other bits are not looked at.
  header->seekable = (flags & 2) != 0;
  header->bitrate = maxBitrate;
  return true;
}

bool ParseContentDescription(std::span<const BYTE> body, AsfHeader* header) {
  kernel::ByteReader r(body);
  // The five lengths come together ahead of the five texts, so they must be read before the first
  // text can be found.
  uint16_t lengths[5];
  for (uint16_t& length : lengths) {
    if (!r.U16(length)) return false;
  }
  // The order here is the order in the file and must match that of the lengths.
  std::string* fields[5] = {&header->title, &header->author, &header->copyright, &header->description,
                            &header->rating};
  std::string values[5];
  for (int i = 0; i < 5; ++i) {
    if (!CountedText(r, lengths[i], &values[i])) return false;
  }
  // Moved over only after the last text was read, so a cut object changes none of the fields and
  // leaves hasContentDescription as it was.
  for (int i = 0; i < 5; ++i) *fields[i] = std::move(values[i]);
  header->hasContentDescription = true;
  return true;
}

bool ParseExtendedContent(std::span<const BYTE> body, AsfHeader* header) {
  kernel::ByteReader r(body);
  uint16_t count;
  if (!r.U16(count)) return false;
  std::vector<AsfAttribute> attributes;
  // The count comes from the file and reserves no memory; a count larger than the body holds ends
  // at the first read that fails.
  for (uint16_t i = 0; i < count; ++i) {
    AsfAttribute a;
    uint16_t nameLength, type, valueLength;
    // Name and value lengths are in bytes here, unlike the codec list, which counts characters.
    if (!r.U16(nameLength) || !CountedText(r, nameLength, &a.name) || !r.U16(type) || !r.U16(valueLength)) return false;
    std::span<const BYTE> value;
    if (!r.Bytes(valueLength, value)) return false;
    a.type = type;
    a.value.assign(value.begin(), value.end());
    // The raw bytes are kept for the other types too, while the text stays empty for them; that is
    // how a caller tells a number from a string.
    if (type == 0) a.text = Utf16LeToUtf8(value.data(), value.size());
    attributes.push_back(std::move(a));
  }
  header->attributes = std::move(attributes);
  return true;
}

bool ParseCodecList(std::span<const BYTE> body, AsfHeader* header) {
  kernel::ByteReader r(body);
  uint32_t count;
  if (!r.Skip(16) || !r.U32(count)) return false;
  std::vector<AsfCodecEntry> codecs;
  for (uint32_t i = 0; i < count; ++i) {
    uint16_t type, nameChars, descriptionChars, infoBytes;
    AsfCodecEntry entry;
    // Name and description lengths count UTF-16 characters, so they are doubled to bytes: 10
    // characters take 20 bytes. The codec's private data that follows is skipped, but must be
    // present.
    if (!r.U16(type) || !r.U16(nameChars) || !CountedText(r, size_t{nameChars} * 2, &entry.name) ||
        !r.U16(descriptionChars) || !CountedText(r, size_t{descriptionChars} * 2, &entry.description) ||
        !r.U16(infoBytes) || !r.Skip(infoBytes)) {
      return false;
    }
    // The file stores 2 for audio and 1 for video; these become 0 and 1, and other values become
    // 2.
    entry.type = type == 2 ? 0 : type == 1 ? 1 : 2;
    codecs.push_back(std::move(entry));
  }
  header->codecs = std::move(codecs);
  return true;
}

}  // namespace

// Matches the exact case and returns the first hit. The pointer leads into `attributes`, so it is
// good only while that vector is unchanged and the header lives.
const AsfAttribute* AsfHeader::Find(const std::string& name) const {
  for (const AsfAttribute& a : attributes) {
    if (a.name == name) return &a;
  }
  return nullptr;
}

std::string AsfHeader::Text(const std::string& name) const {
  const std::pair<const char*, const std::string*> described[] = {
      {"Title", &title}, {"Author", &author}, {"Copyright", &copyright}, {"Description", &description}};
  bool isDescribed = false;
  for (const auto& [key, value] : described) {
    if (name == key) {
      // A filled content description wins. An empty one falls through to the extended values,
      // where the four described names are compared without regard to case: "Title" then also
      // finds "TITLE", while a name outside the four must match exactly.
      if (!value->empty()) return *value;
      isDescribed = true;
    }
  }
  for (const AsfAttribute& a : attributes) {
    if (a.type != 0) continue;
    if (isDescribed ? strcasecmp(a.name.c_str(), name.c_str()) == 0 : a.name == name) return a.text;
  }
  return {};
}

std::string Utf16LeToUtf8(const BYTE* bytes, size_t size) {
  std::u16string wide;
  const vs::kernel::ByteReader chars({bytes, size});
  // The bound needs two bytes for each character, so an odd last byte is dropped and U16At stays
  // inside the buffer.
  for (size_t i = 0; i + 1 < size; i += 2) {
    const char16_t c = static_cast<char16_t>(chars.U16At(i));
    if (c == 0) break;
    wide.push_back(c);
  }
  return kernel::Utf16ToUtf8(wide);
}

std::vector<BYTE> Utf8ToUtf16Le(const std::string& text, bool terminator) {
  const std::u16string wide = kernel::Utf8ToUtf16(text);
  std::vector<BYTE> out;
  for (char16_t c : wide) {
    // Low byte first, whatever the host's order: "A" becomes 0x41 0x00. A character beyond 16 bits
    // goes out as its two surrogates.
    out.push_back(static_cast<BYTE>(c & 0xFF));
    out.push_back(static_cast<BYTE>(c >> 8));
  }
  if (terminator) out.insert(out.end(), {0, 0});
  return out;
}

uint64_t AsfHeaderSize(const BYTE* bytes, size_t size) {
  kernel::ByteReader r(std::span<const BYTE>(bytes, size));
  std::span<const BYTE> guid;
  uint64_t objectSize = 0;
  // The smallest header is 30 bytes: GUID 16, size 8, object count 4 and 2 more bytes. Callers
  // subtract 30 or read at offset 24 on the strength of this test.
  if (!r.Bytes(16, guid) || !Is(guid, kHeaderObject) || !r.U64(objectSize) || objectSize < 30) return 0;
  return objectSize;
}

std::optional<AsfHeader> ParseAsfHeader(const BYTE* bytes, size_t size) {
  const uint64_t headerSize = AsfHeaderSize(bytes, size);
  if (headerSize == 0 || headerSize > size) return std::nullopt;
  // The reader ends where the header does, even if the caller passed more of the file, so no
  // object can reach into the data behind it.
  kernel::ByteReader r(std::span<const BYTE>(bytes, static_cast<size_t>(headerSize)));
  uint32_t count = 0;
  if (!r.Seek(24) || !r.U32(count) || !r.Skip(2)) return std::nullopt;
  AsfHeader header;
  header.headerSize = headerSize;
  bool fileProperties = false;
  for (uint32_t i = 0; i < count && r.Remaining() >= 24; ++i) {
    std::span<const BYTE> guid;
    uint64_t objectSize = 0;
    const size_t start = r.Position();
    if (!r.Bytes(16, guid) || !r.U64(objectSize)) return std::nullopt;
    // The size is measured from the object's start, so it may be at most what the header has left
    // from there. At least 24 is needed for the subtraction below.
    if (objectSize < 24 || objectSize > headerSize - start) return std::nullopt;
    std::span<const BYTE> body;
    if (!r.Bytes(static_cast<size_t>(objectSize - 24), body)) return std::nullopt;
    if (Is(guid, kFileProperties)) {
      if (!ParseFileProperties(body, &header)) return std::nullopt;
      fileProperties = true;
    } else if (Is(guid, kContentDescription)) {
      // The result is dropped on purpose here and for the other optional objects: the walk goes on
      // from the object's stated end, not from where its parser stopped.
      ParseContentDescription(body, &header);
    } else if (Is(guid, kExtendedContentDescription)) {
      ParseExtendedContent(body, &header);
    } else if (Is(guid, kHeaderExtension)) {
      ParseHeaderExtension(body, &header);
    } else if (Is(guid, kCodecList)) {
      ParseCodecList(body, &header);
    } else if (Is(guid, kContentEncryption) || Is(guid, kExtendedContentEncryption)) {
      header.isProtected = true;
    }
  }
  if (!fileProperties) return std::nullopt;
  return header;
}

bool AddAsfLanguage(const std::string& path, const std::string& language) {
  std::ifstream in(path, std::ios::binary);
  std::vector<BYTE> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const uint64_t headerSize = AsfHeaderSize(file.data(), file.size());
  // At most 100 bytes of UTF-8 make at most 100 UTF-16 units, so with the terminator the name
  // takes no more than 202 bytes and fits the list's one-byte length. An unreadable or empty file
  // ends here too, with a header size of 0.
  if (headerSize == 0 || headerSize > file.size() || language.empty() || language.size() > 100) return false;
  auto get64 = [&](size_t at) {
    uint64_t v = 0;
    // memcpy copes with unaligned offsets but takes the bytes in the host's order, so this relies
    // on a little-endian host.
    std::memcpy(&v, &file[at], 8);
    return v;
  };
  auto put64 = [&](size_t at, uint64_t v) { std::memcpy(&file[at], &v, 8); };
  // The language list object.
  std::vector<BYTE> name = Utf8ToUtf16Le(language, true);
  std::vector<BYTE> object(kLanguageList, kLanguageList + 16);
  // Object header 24, language count 2, name length 1, then the name. "en-us" takes 12 bytes with
  // its terminator, giving 39.
  const uint64_t objectSize = 24 + 2 + 1 + name.size();
  for (int i = 0; i < 8; ++i) object.push_back(static_cast<BYTE>(objectSize >> (8 * i)));
  object.insert(object.end(), {1, 0, static_cast<BYTE>(name.size())});
  object.insert(object.end(), name.begin(), name.end());
  // Find the header extension among the header's objects.
  uint32_t count = 0;
  std::memcpy(&count, &file[24], 4);
  size_t at = 30;
  for (uint32_t i = 0; i < count && at + 24 <= headerSize; ++i) {
    const uint64_t size = get64(at + 16);
    if (size < 24 || size > headerSize - at) return false;
    // 46 is the extension's fixed part: 24 bytes of object header, 18 skipped and 4 of data size.
    if (std::memcmp(&file[at], kHeaderExtension, 16) == 0 && size >= 46) {
      uint32_t dataSize = 0;
      std::memcpy(&dataSize, &file[at + 42], 4);
      if (46 + static_cast<uint64_t>(dataSize) != size) return false;
      const size_t end = at + static_cast<size_t>(size);
      // Inserting at the extension's end leaves the offsets before it valid, so the size fields
      // can still be patched through `at`. The header's object count stays as it is, because the
      // new object is nested.
      file.insert(file.begin() + static_cast<ptrdiff_t>(end), object.begin(), object.end());
      // The extension's size, its data size and the header's size must grow by the same amount, or
      // a reader would lose its place at the next object.
      put64(at + 16, size + objectSize);
      dataSize += static_cast<uint32_t>(objectSize);
      std::memcpy(&file[at + 42], &dataSize, 4);
      put64(16, headerSize + objectSize);
      // The file properties' file size.
      for (size_t p = 30; p + 48 <= headerSize + objectSize;) {
        const uint64_t s = get64(p + 16);
        if (s < 24) break;
        if (std::memcmp(&file[p], kFileProperties, 16) == 0) {
          // The file size follows the object header and a GUID, at 24 + 16 = 40. file.size()
          // already includes the inserted object.
          put64(p + 40, file.size());
          break;
        }
        p += static_cast<size_t>(s);
      }
      // Written beside the original, so the rename stays within one directory and swaps the file
      // in one step.
      const std::string copy = path + ".language";
      {
        std::ofstream out(copy, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        if (!out) {
          std::remove(copy.c_str());
          return false;
        }
      }
      if (std::rename(copy.c_str(), path.c_str()) != 0) {
        std::remove(copy.c_str());
        return false;
      }
      return true;
    }
    at += static_cast<size_t>(size);
  }
  return false;
}

std::optional<AsfHeader> ReadAsfHeader(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  BYTE head[30] = {};
  in.read(reinterpret_cast<char*>(head), sizeof(head));
  if (in.gcount() != sizeof(head)) return std::nullopt;
  const uint64_t size = AsfHeaderSize(head, sizeof(head));
  // The stated size is capped before it decides an allocation.
  if (size == 0 || size > kMaxAsfHeader) return std::nullopt;
  std::vector<BYTE> bytes(static_cast<size_t>(size));
  std::memcpy(bytes.data(), head, sizeof(head));
  in.read(reinterpret_cast<char*>(bytes.data() + sizeof(head)), static_cast<std::streamsize>(size - sizeof(head)));
  if (static_cast<uint64_t>(in.gcount()) != size - sizeof(head)) return std::nullopt;
  return ParseAsfHeader(bytes.data(), bytes.size());
}

}  // namespace vs::media
