// The image drive's file-level operations: the file header, the session chain, the CD-TEXT area,
// opening, recognising and creating images.
#include <sys/stat.h>

#include <cstring>

#include "cd/drives/drive_image.h"
#include "common/records/field_walk.h"
#include "kernel/paths.h"
#include "user/ui_forwarders.h"

using namespace drivelib::image;

namespace {

// Shown when an image of another version is refused (the user is to delete it).
constexpr char kOldVersionText[] =
    "このイメージファイルは古いバージョンです。\n"
    "リリース後はファイルのバージョン管理し、互換性を持たせますが、\n"
    "現バージョンは一旦イメージファイルをエクスプローラ等で削除してください。";

template <class Fields, class Header>
void WalkCdTextHeader(Fields& f, Header& h) {
  // Reading and writing share this one walk, so the two layouts cannot drift apart. Word i sits at
  // byte 4 * i, so word 3 is at byte 12.
  for (size_t i = 0; i < kCdTextHeaderSize / 4; ++i) f.Int(4 * i, h.words[i]);
}

}  // namespace

// Puts the code in the record's third byte, cut to 8 bits, and hands it back so that a caller can
// record and return in one statement.
uint32_t CDriveImage::Fail(uint32_t code) {
  SetErrorData(0x80, 0, static_cast<uint8_t>(code), 0);
  return code;
}

// Seeks on every call, so it does not depend on where the last operation left the file. The seek
// is also what stdio demands when an update stream switches between writing and reading. A short
// read counts as failure.
uint32_t CDriveImage::ReadAt(uint64_t offset, void* data, size_t size) {
  if (!file_) return Fail(drivelib::kNotReady);
  if (fseeko(file_.get(), static_cast<off_t>(offset), SEEK_SET) != 0) return Fail(drivelib::kSeekFailed);
  if (std::fread(data, 1, size, file_.get()) != size) return Fail(drivelib::kReadFailed);
  return drivelib::kDone;
}

uint32_t CDriveImage::WriteAt(uint64_t offset, const void* data, size_t size) {
  if (!file_) return Fail(drivelib::kNotReady);
  if (fseeko(file_.get(), static_cast<off_t>(offset), SEEK_SET) != 0) return Fail(drivelib::kSeekFailed);
  // Success may only mean that the bytes reached the stdio buffer. The header setters therefore
  // flush afterwards, where a full disk can still show up.
  if (std::fwrite(data, 1, size, file_.get()) != size) return Fail(drivelib::kWriteFailed);
  return drivelib::kDone;
}

// Hands the stdio buffer to the system; no sync to the disk.
uint32_t CDriveImage::Flush() {
  // Needs an open file: fflush on a null pointer would flush every open stream instead.
  return std::fflush(file_.get()) == 0 ? drivelib::kDone : Fail(drivelib::kWriteFailed);
}

uint32_t CDriveImage::GetFileHeader(FileHeader* header) {
  FileHeaderBytes bytes;
  const uint32_t result = ReadAt(0, bytes.data(), bytes.size());
  if (result != drivelib::kDone) return result;
  *header = ReadFileHeader(bytes);
  return drivelib::kDone;
}

uint32_t CDriveImage::SetFileHeader(FileHeader header) {
  const FileHeaderBytes bytes = Write(header);
  const uint32_t result = WriteAt(0, bytes.data(), bytes.size());
  return result != drivelib::kDone ? result : Flush();
}

// Hops along nextHeaderPosition from the first header. For session 3 it reads headers 1 and 2 and
// returns the offset of the third unread; session 1 needs no read. A missing session is no error:
// the result is kDone with position 0, so callers must test both.
uint32_t CDriveImage::FindSessionHeader(uint32_t session, uint32_t& position) {
  position = 0;
  if (!file_) return Fail(drivelib::kNotReady);
  if (fseeko(file_.get(), kFirstSessionPosition, SEEK_SET) != 0) return Fail(drivelib::kSeekFailed);
  uint32_t at = kFirstSessionPosition;
  for (uint32_t step = 1; step < session; ++step) {
    SessionHeaderBytes bytes;
    if (std::fread(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size()) return Fail(drivelib::kReadFailed);
    const uint32_t next = ReadSessionHeader(bytes).nextHeaderPosition;
    if (next == 0) return drivelib::kDone;  // no such session
    // A chain that does not move forward would never end.
    if (next < at + kSessionHeaderSize) return Fail(drivelib::kBadFile);
    if (fseeko(file_.get(), next, SEEK_SET) != 0) return Fail(drivelib::kSeekFailed);
    at = next;
  }
  position = at;
  return drivelib::kDone;
}

// Position is set only after a complete walk, so a failure also comes out as 0.
uint32_t CDriveImage::GetSessionHeaderPos(uint32_t session) {
  uint32_t position = 0;
  FindSessionHeader(session, position);
  return position;
}

uint32_t CDriveImage::GetSessionHeader(uint32_t session, SessionHeader* header) {
  *header = SessionHeader{};
  uint32_t position = 0;
  const uint32_t found = FindSessionHeader(session, position);
  if (found != drivelib::kDone) return found;
  if (position == 0) return 0;
  SessionHeaderBytes bytes;
  const uint32_t result = ReadAt(position, bytes.data(), bytes.size());
  if (result != drivelib::kDone) return result;
  const SessionHeader read = ReadSessionHeader(bytes);
  // Checked on the local copy, so a refused header leaves the caller's record zero and no caller
  // sees counts beyond the limits.
  if (read.trackCount > kMaxTracks || read.cdTextBlockCount > kMaxCdTextBlocks) return Fail(drivelib::kBadFile);
  *header = read;
  return drivelib::kDone;
}

// Overwrites in place a header that the chain already reaches. A session not yet linked gives 0
// and nothing is written, so this cannot append one.
uint32_t CDriveImage::SetSessionHeader(uint32_t session, SessionHeader header) {
  uint32_t position = 0;
  const uint32_t found = FindSessionHeader(session, position);
  if (found != drivelib::kDone) return found;
  if (position == 0) return 0;
  const SessionHeaderBytes bytes = Write(header);
  const uint32_t result = WriteAt(position, bytes.data(), bytes.size());
  return result != drivelib::kDone ? result : Flush();
}

// Call this before ReadCdTextString: it sets the limit that bounds each text as well as the
// position. With a CD-TEXT size of 0 the limit equals the start, and no text can be read.
uint32_t CDriveImage::SeekCdTextDataHeadPos() {
  if (!file_) return Fail(drivelib::kNotReady);
  SessionHeaderBytes bytes;
  const uint32_t result = ReadAt(kFirstSessionPosition, bytes.data(), bytes.size());
  if (result != drivelib::kDone) return result;
  cdTextLimit_ = uint64_t{kFirstDataPosition} + ReadSessionHeader(bytes).cdTextSize;
  if (fseeko(file_.get(), kFirstDataPosition, SEEK_SET) != 0) return Fail(drivelib::kSeekFailed);
  return drivelib::kDone;
}

// The header is filled in either way; the answer only tells whether its word 1 is nonzero. The
// file position is left just behind the header.
uint32_t CDriveImage::GetCdTextHeader(CdTextHeader* header) {
  uint8_t bytes[kCdTextHeaderSize];
  const uint32_t result = ReadAt(kFirstDataPosition, bytes, sizeof bytes);
  if (result != drivelib::kDone) return result;
  records::FieldReader fields({bytes, kCdTextHeaderSize});
  WalkCdTextHeader(fields, *header);
  return header->words[1] != 0 ? 1 : 0;
}

uint32_t CDriveImage::SetCdTextHeader(CdTextHeader* header) {
  uint8_t bytes[kCdTextHeaderSize];
  records::FieldWriter fields({bytes, kCdTextHeaderSize});
  WalkCdTextHeader(fields, *header);
  const uint32_t result = WriteAt(kFirstDataPosition, bytes, sizeof bytes);
  return result != drivelib::kDone ? result : Flush();
}

uint32_t CDriveImage::WriteCdTextString(CString text) {
  if (!file_) return Fail(drivelib::kNotReady);
  // Writes at the current position and includes the zero byte at which ReadCdTextString stops:
  // "Abc" takes four bytes, an empty text one.
  const size_t size = static_cast<size_t>(text.GetLength()) + 1;
  if (std::fwrite(text.GetString(), 1, size, file_.get()) != size) return Fail(drivelib::kWriteFailed);
  return Flush();
}

CString CDriveImage::ReadCdTextString() try {
  if (!file_) {
    Fail(drivelib::kNotReady);
    return CString();
  }
  std::string text;
  // The CD-TEXT area bounds a text, so a damaged area cannot run into the sector data.
  for (off_t at = ftello(file_.get()); at >= 0 && static_cast<uint64_t>(at) < cdTextLimit_; ++at) {
    const int c = std::fgetc(file_.get());
    if (c == EOF) break;
    // The position now lies just behind the zero byte, so the next call reads the following text.
    if (c == 0) return CString(text);
    text += static_cast<char>(c);
  }
  Fail(drivelib::kReadFailed);
  return CString(text);
} catch (const std::bad_alloc&) {
  // Guarded returns a number and cannot carry a CString, so an exhausted heap is caught here.
  Fail(drivelib::kOutOfMemory);
  return CString();
}

uint32_t CDriveImage::SetFileEndPosision(uint32_t offset) {
  FileHeader header;
  const uint32_t result = GetFileHeader(&header);
  if (result != drivelib::kDone) return result;
  header.fileEndPosition = offset;
  const uint32_t written = SetFileHeader(header);
  // The cached offset changes only once the file holds the new one, so the two stay in step.
  if (written == drivelib::kDone) fileEndPosition_ = offset;
  return written;
}

// Compares with the cached value and does not touch the file. The end itself passes: with an end
// of 1000, 1000 gives 1 and 1001 gives 0.
int32_t CDriveImage::CheckFileEndPosision(uint32_t offset) { return offset <= fileEndPosition_ ? 1 : 0; }

// Refuses a file that is not a consistent image of version 1, so that no later read can overrun a
// table or follow a chain out of the file.
uint32_t CDriveImage::Recognise() {
  struct stat info {};
  // Failures here return the bare code; OpenFile records it, replacing whatever a failed read
  // recorded.
  if (fstat(fileno(file_.get()), &info) != 0) return drivelib::kBadFile;
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  FileHeader header;
  if (size < kFileHeaderSize || GetFileHeader(&header) != drivelib::kDone) return drivelib::kBadFile;
  if (strncmp(header.signature, kSignature, sizeof header.signature) != 0) return drivelib::kBadFile;
  if (header.version != kVersion) {
    MessageBoxA(nullptr, kOldVersionText, nullptr, MB_OK);
    return drivelib::kBadFile;
  }
  uint64_t tracks = 0;
  uint32_t headers = 0;
  // The offset is 64 bits wide, so adding 32-bit sizes from a damaged header cannot wrap past the
  // size check.
  for (uint64_t at = kFirstSessionPosition; at != 0;) {
    if (at + kSessionHeaderSize > size) return drivelib::kBadFile;
    SessionHeaderBytes bytes;
    if (ReadAt(at, bytes.data(), bytes.size()) != drivelib::kDone) return drivelib::kBadFile;
    const SessionHeader session = ReadSessionHeader(bytes);
    if (session.headerPosition != at || session.trackCount > kMaxTracks ||
        session.cdTextBlockCount > kMaxCdTextBlocks || at + kSessionHeaderSize + session.cdTextSize > size) {
      return drivelib::kBadFile;
    }
    tracks += session.trackCount;
    ++headers;
    const uint64_t next = session.nextHeaderPosition;
    // The next header must lie behind this one and its CD-TEXT. Offsets therefore keep growing and
    // the file size ends the walk, even for a chain meant to loop.
    if (next != 0 && next < at + kSessionHeaderSize + session.cdTextSize) return drivelib::kBadFile;
    at = next;
  }
  const DiscInfomation& disc = header.discInformation;
  // The chain may hold more headers than the disc has sessions, but not fewer: with three headers,
  // counts 1 to 3 pass.
  if (tracks != header.trackCount || disc.sessionCount < 1 || disc.sessionCount > headers) return drivelib::kBadFile;
  fileEndPosition_ = header.fileEndPosition;
  return drivelib::kDone;
}

uint32_t CDriveImage::CreateBlank(const CString& path) {
  // This mode empties an existing file, so OpenFile must have recognised it as an image first.
  file_.reset(std::fopen(vs::kernel::NormalizeSeparators(path.Str()).c_str(), "w+b"));
  if (!file_) return Fail(drivelib::kCannotCreateFile);
  const uint32_t result = SetFileHeader(BlankFileHeader());
  if (result != drivelib::kDone) return result;
  SessionHeader first{};
  // Recognise compares this field with the header's real offset. The fields left zero mean no
  // tracks and no next session.
  first.headerPosition = kFirstSessionPosition;
  const SessionHeaderBytes bytes = Write(first);
  // There is no seek: the first session header goes directly behind the file header, where
  // SetFileHeader left the position.
  if (std::fwrite(bytes.data(), 1, bytes.size(), file_.get()) != bytes.size()) return Fail(drivelib::kWriteFailed);
  fileEndPosition_ = 0;
  return drivelib::kDone;
}

uint32_t CDriveImage::OpenFile(CString path, int32_t create) {
  return Guarded([&]() -> uint32_t {
    CloseFile();
    const std::string native = vs::kernel::NormalizeSeparators(path.Str());
    // This mode does not create a file, so a null result leads on to CreateBlank.
    file_.reset(native.empty() ? nullptr : std::fopen(native.c_str(), "r+b"));
    if (file_) {
      if (Recognise() != drivelib::kDone) {
        file_.reset();
        return Fail(drivelib::kBadFile);
      }
      if (!create) {
        fileName_ = path;
        return drivelib::kDone;
      }
      // Even with create set, the old file had to pass Recognise. It is closed here because
      // CreateBlank would otherwise open the same path again before dropping this handle.
      file_.reset();
    }
    const uint32_t result = native.empty() ? Fail(drivelib::kCannotCreateFile) : CreateBlank(path);
    if (result != drivelib::kDone) {
      file_.reset();
      return result;
    }
    fileName_ = path;
    // CreateBlank leaves the first session header in the stdio buffer; this passes it on.
    Flush();
    return drivelib::kDone;
  });
}

// Also works with nothing open, as OpenFile calls it first every time. The session map and end
// offset describe the closed file and must not carry over to the next image.
void CDriveImage::CloseFile() {
  fileName_.Empty();
  file_.reset();
  sessionMap_.clear();
  hasSessionMap_ = false;
  fileEndPosition_ = 0;
}
