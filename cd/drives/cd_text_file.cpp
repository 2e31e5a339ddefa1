/*
 * Saves CD-Text to a file and loads it again. The file is a 72-byte header with the two counts and
 * the language codes, followed by zero-terminated texts without lengths or tags. A text is
 * therefore known only by its position: block by block, entry by entry, title, performer, writer,
 * composer, arranger. Saving and loading must keep the same order, and both turn a lack of memory
 * into a result code.
 */
#include "cd/drives/cd_text_file.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/records/field_walk.h"
#include "kernel/paths.h"

namespace {

constexpr char kFileText[] = "CD-TEXT FILE(VELNOR)";
constexpr size_t kHeaderSize = 72;

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// The header's counts and language codes, behind the file's name text.
struct Header {
  uint8_t blocks = 0;
  uint8_t entries = 0;
  int32_t codes[CCdTextInfo::kMaxBlocks] = {};
};

// One walk serves both writer and reader, so the two layouts cannot drift apart. Codes start at
// offset 40, four bytes each: block 1 is at 44, and an eighth code at 68 would end exactly at the
// header's 72 bytes.
template <class Fields, class H>
void WalkHeader(Fields& f, H& h) {
  f.Int(36, h.blocks);
  f.Int(37, h.entries);
  for (size_t b = 0; b < static_cast<size_t>(CCdTextInfo::kMaxBlocks); ++b) f.Int(40 + 4 * b, h.codes[b]);
}

File Open(const CString& path, const char* mode) {
  return File(std::fopen(vs::kernel::NormalizeSeparators(path.Str()).c_str(), mode));
}

// Reads one zero-terminated text; false when the file ends first.
bool ReadText(FILE* file, std::string& text) {
  text.clear();
  // The int keeps a 0xFF byte apart from EOF, which a char could not.
  for (int c; (c = std::fgetc(file)) != EOF;) {
    if (c == 0) return true;
    text += static_cast<char>(c);
  }
  return false;
}

}  // namespace

uint32_t CdTextSaveFile(CString path, CCdTextInfo* info) try {
  if (!info) return drivelib::kCannotCreateFile;
  File file = Open(path, "wb");
  if (!file || std::fflush(file.get()) != 0) return drivelib::kCannotCreateFile;

  const int32_t blocks = info->GetLangCount();
  const int32_t entries = info->GetTrackCount();
  // Each count is stored in one byte while the loops below use the full value, so both must stay
  // within 255 for the file to be read back.
  Header fields{static_cast<uint8_t>(blocks), static_cast<uint8_t>(entries)};
  for (int b = 0; b < CCdTextInfo::kMaxBlocks; ++b) fields.codes[b] = info->GetLangCode(b);
  std::vector<uint8_t> header(kHeaderSize, 0);
  records::FieldWriter put(header);
  put.Text(0, kFileText, 36);
  WalkHeader(put, fields);
  if (std::fseek(file.get(), 0, SEEK_SET) != 0 || std::fwrite(header.data(), 1, kHeaderSize, file.get()) != kHeaderSize) {
    return drivelib::kWriteFailed;
  }

  for (int32_t b = 0; b < blocks; ++b) {
    for (int32_t e = 0; e < entries; ++e) {
      for (const CString& text : {info->GetTitle(b, e), info->GetPerformer(b, e), info->GetWriter(b, e),
                                  info->GetComposer(b, e), info->GetArranger(b, e)}) {
        if (std::fseek(file.get(), 0, SEEK_END) != 0) return drivelib::kSeekFailed;
        // The terminator is written too, so an empty text still takes one zero byte and holds its
        // place in the order.
        const size_t size = static_cast<size_t>(text.GetLength()) + 1;
        if (std::fwrite(text.GetString(), 1, size, file.get()) != size) return drivelib::kWriteFailed;
      }
    }
  }
  // A failed close may have lost the buffered texts.
  return std::fclose(file.release()) == 0 ? drivelib::kDone : drivelib::kWriteFailed;
} catch (const std::bad_alloc&) {
  return drivelib::kOutOfMemory;
}

uint32_t CdTextReadFile(CString path, CCdTextInfo& info) try {
  File file = Open(path, "rb");
  if (!file) return drivelib::kCannotCreateFile;
  uint8_t header[kHeaderSize];
  if (std::fseek(file.get(), 0, SEEK_SET) != 0 || std::fread(header, 1, kHeaderSize, file.get()) != kHeaderSize) {
    return drivelib::kReadFailed;
  }
  // The first zero must sit right behind the 20 characters of the name text, so a longer text that
  // merely begins with it is refused.
  const void* end = std::memchr(header, 0, 32);
  if (!end || static_cast<const uint8_t*>(end) - header != static_cast<ptrdiff_t>(sizeof kFileText - 1) ||
      std::memcmp(header, kFileText, sizeof kFileText - 1) != 0) {
    return drivelib::kBadFile;
  }
  Header fields;
  records::FieldReader get({header, kHeaderSize});
  WalkHeader(get, fields);
  const int32_t blocks = fields.blocks;
  const int32_t entries = fields.entries;
  // The stored count includes entry 0 while the creation call takes one less: a stored 13 passes
  // 12, and the loops below run from 0 to 12.
  if (info.CreateCdTextInfo(blocks, entries - 1, fields.codes) != 0) return drivelib::kBadFile;

  bool cut = false;
  std::string text;
  // Once the file runs out, this and each later text becomes "*" and a half-read one is dropped.
  // The loops still finish, so info is filled completely even though the result is kReadFailed.
  const auto next = [&]() -> CString {
    if (!ReadText(file.get(), text)) {
      cut = true;
      return CString("*");
    }
    return CString(text);
  };
  for (int32_t b = 0; b < blocks; ++b) {
    for (int32_t e = 0; e < entries; ++e) {
      info.SetTitle(b, e, next());
      info.SetPerformer(b, e, next());
      info.SetWriter(b, e, next());
      info.SetComposer(b, e, next());
      info.SetArranger(b, e, next());
    }
  }
  return cut ? drivelib::kReadFailed : drivelib::kDone;
} catch (const std::bad_alloc&) {
  return drivelib::kOutOfMemory;
}
