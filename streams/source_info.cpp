/*
 * Answers questions about a source's tags and format by asking the source's attribute object,
 * keeping no values of its own. SetSource must come first: it takes a reference to the source and
 * asks it for its attributes. Until then, or when the source has none, setters return E_FAIL and
 * getters give their fallbacks. Getters go through Int or one of the two Text helpers, each of
 * which accepts S_OK alone as an answer. A title that is not available is replaced by the file's
 * base name.
 */
#include "streams/source_info.h"

#include <cstring>
#include <new>
#include <vector>


namespace keys = attribute_keys;

namespace {

constexpr LONG kMaxPath = 260;

// Returns the characters copied, without the terminator: "track01" into 5 bytes gives "trac" and
// 4.
LONG CopyOut(const std::string& text, char* buffer, LONG length) {
  // Must precede the cast below, where a length of 0 would wrap to a huge size.
  if (!buffer || length <= 0) {
    return 0;
  }
  const size_t copied = std::min(text.size(), static_cast<size_t>(length) - 1);
  std::memcpy(buffer, text.data(), copied);
  buffer[copied] = '\0';
  return static_cast<LONG>(copied);
}

}  // namespace

HRESULT SourceInfo::Create(DWORD idLo, DWORD idHi, void** out) {
  return CreateOwnObject<SourceInfo>(StreamId(idLo, idHi) == kClassSourceInfo, out);
}

// Ids it does not know get E_FAIL; known ones whose object is missing, E_NOINTERFACE.
HRESULT SourceInfo::QueryInterface(DWORD idLo, DWORD idHi, void** out) {
  const StreamId id(idLo, idHi);
  // A null out skips this test and is left to the base class.
  if (out && id != kClassSourceInfo && id != kInterfaceAttributes && id != kCategoryReader) return E_FAIL;
  return StreamObjectBase::QueryInterface(idLo, idHi, out);
}

IStreamObject* SourceInfo::FindInterface(const StreamId& id) {
  if (id == kClassSourceInfo) return Self();
  if (id == kInterfaceAttributes) return attributes_;
  if (id == kCategoryReader) return source_;
  return nullptr;
}

// Both old references are dropped before the new source is taken, and a null source stops there,
// which is how the object lets go of everything.
void SourceInfo::SetSource(IStreamObject* source) {
  if (attributes_) {
    attributes_->Release();
    attributes_ = nullptr;
  }
  if (source_) {
    source_->Release();
    source_ = nullptr;
  }
  if (!source) {
    return;
  }
  source->AddRef();
  source_ = source;
  void* attributes = nullptr;
  // A successful query hands over a reference, released by the next SetSource. On failure
  // attributes_ stays null, and the source is still held.
  if (SUCCEEDED(source->QueryInterface(kInterfaceAttributes.lo, kInterfaceAttributes.hi, &attributes))) {
    attributes_ = static_cast<IStreamAttributes*>(attributes);
  }
}

HRESULT SourceInfo::SetText(const char* key, const char* text) {
  if (!attributes_) {
    return E_FAIL;
  }
  // Null text is stored as an empty string.
  return attributes_->SetAttribute(key, kAttributeText, text ? text : "", 0);
}

HRESULT SourceInfo::SetInt(const char* key, LONG value) {
  return attributes_ ? attributes_->SetAttribute(key, kAttributeInt, &value, sizeof value) : E_FAIL;
}

// A missing attribute object, or a result other than S_OK, gives the fallback, even if value was
// written.
LONG SourceInfo::Int(const char* key, LONG fallback) {
  LONG value = 0;
  LONG size = sizeof value;
  return attributes_ && attributes_->GetAttribute(key, kAttributeInt, &value, &size) == S_OK ? value : fallback;
}

// Asks twice: first with no destination to learn the size, then for the text itself. On failure
// the caller's string is left as it was.
bool SourceInfo::Text(const char* key, std::string& text) {
  LONG size = 0;
  if (!attributes_ || attributes_->GetAttribute(key, kAttributeText, nullptr, &size) != S_OK || size < 0) {
    return false;
  }
  // One extra zero byte keeps the text terminated even when the answer fills all of size: 5
  // characters get 6 bytes.
  std::vector<char> buffer(static_cast<size_t>(size) + 1, '\0');
  LONG given = size;
  // A size of 0 needs no second call and counts as an answered, empty text.
  if (size > 0 && attributes_->GetAttribute(key, kAttributeText, buffer.data(), &given) != S_OK) {
    return false;
  }
  // Cut at the first zero byte, in case the reported size included a terminator or padding.
  text.assign(buffer.data(), strnlen(buffer.data(), buffer.size()));
  return true;
}

bool SourceInfo::Text(const char* key, char* buffer, LONG length, LONG& copied) {
  copied = 0;
  if (!buffer || length <= 0) {
    return false;
  }
  buffer[0] = '\0';
  LONG size = length;
  if (!attributes_ || attributes_->GetAttribute(key, kAttributeText, buffer, &size) != S_OK) {
    buffer[0] = '\0';
    return false;
  }
  // Terminates an answer that filled the buffer, so copied is at most length - 1.
  buffer[length - 1] = '\0';
  copied = static_cast<LONG>(std::strlen(buffer));
  return true;
}

std::string SourceInfo::FileTitle() {
  char path[kMaxPath + 1] = {};
  LONG copied = 0;
  if (!Text(keys::kFileName, path, sizeof path, copied)) {
    return std::string();
  }
  std::string name(path);
  // The folder goes first, so that a dot in a folder name isn't taken for the extension:
  // "/a.b/track" gives "track".
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) {
    name.erase(0, slash + 1);
  }
  // Only the last extension is cut: "song.live.mp3" gives "song.live".
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos) {
    name.erase(dot);
  }
  return name;
}

LONG SourceInfo::HasTitle() {
  char title[256];
  LONG copied = 0;
  // An answered but empty title still counts as 1.
  return Text(keys::kTitleName, title, sizeof title, copied) ? 1 : 0;
}

uint64_t SourceInfo::GetSourceType() {
  uint64_t value = 0;
  LONG size = sizeof value;
  return attributes_ && attributes_->GetAttribute(keys::kSourceType, kAttributeInt64, &value, &size) == S_OK ? value
                                                                                                             : 0;
}

HRESULT SourceInfo::SetTitle(const char* text) { return SetText(keys::kTitleName, text); }
HRESULT SourceInfo::SetArtist(const char* text) { return SetText(keys::kArtistName, text); }
HRESULT SourceInfo::SetAlbum(const char* text) { return SetText(keys::kAlbumName, text); }
HRESULT SourceInfo::SetYear(LONG year) { return SetInt(keys::kYear, year); }

HRESULT SourceInfo::SetComment(const char* text, LONG track) {
  // Both values are attempted even if the first fails; the text's failure is reported ahead of the
  // track's.
  const HRESULT result = SetText(keys::kComment, text);
  const HRESULT trackResult = SetInt(keys::kTrackNumber, track);
  return FAILED(result) ? result : trackResult;
}

HRESULT SourceInfo::SetGenreCode(LONG code) { return SetInt(keys::kGenreCode, code); }

void SourceInfo::GetTitle(std::string& title) {
  std::string text;
  // Here an empty title is replaced by the file's base name as well as a missing one.
  if (Text(keys::kTitleName, text) && !text.empty()) {
    title = text;
    return;
  }
  title = FileTitle();
}

LONG SourceInfo::GetTitle(char* buffer, LONG length) {
  LONG copied = 0;
  // A buffer of fewer than 2 bytes can't hold a character and goes straight to CopyOut, which
  // writes at most the terminator. An answered empty title returns 0 without trying the file name.
  if (length >= 2 && Text(keys::kTitleName, buffer, length, copied)) {
    return copied;
  }
  return CopyOut(FileTitle(), buffer, length);
}

void SourceInfo::GetArtist(std::string& artist) {
  // Text leaves the string alone on failure, so it is cleared to keep an earlier artist from
  // showing.
  if (!Text(keys::kArtistName, artist)) artist.clear();
}

LONG SourceInfo::GetArtist(char* buffer, LONG length) {
  LONG copied = 0;
  // The result can be ignored: on failure copied is 0 and a usable buffer is already emptied.
  Text(keys::kArtistName, buffer, length, copied);
  return copied;
}

void SourceInfo::GetAlbum(std::string& album) {
  if (!Text(keys::kAlbumName, album)) album.clear();
}

LONG SourceInfo::GetAlbum(char* buffer, LONG length) {
  LONG copied = 0;
  Text(keys::kAlbumName, buffer, length, copied);
  return copied;
}

// 0 also when the year is not answered.
LONG SourceInfo::GetYear() { return Int(keys::kYear); }

void SourceInfo::GetComment(std::string& comment) {
  if (!Text(keys::kComment, comment)) comment.clear();
}

LONG SourceInfo::GetComment(char* buffer, LONG length) {
  LONG copied = 0;
  Text(keys::kComment, buffer, length, copied);
  return copied;
}

LONG SourceInfo::GetTrackNumber() { return Int(keys::kTrackNumber); }
// A missing code gives 255, which keeps it apart from a stored 0.
LONG SourceInfo::GetGenreCode() { return Int(keys::kGenreCode, 255); }
// The four length getters ask the text keys again, but with the integer type, for which the
// attribute object supplies the number.
LONG SourceInfo::GetTitleMaxLength() { return Int(keys::kTitleName); }
LONG SourceInfo::GetArtistMaxLength() { return Int(keys::kArtistName); }
LONG SourceInfo::GetAlbumMaxLength() { return Int(keys::kAlbumName); }
LONG SourceInfo::GetCommentMaxLength() { return Int(keys::kComment); }
LONG SourceInfo::GetMpegVersion() { return Int(keys::kMpegVersion); }
LONG SourceInfo::GetMpegLayer() { return Int(keys::kMpegLayer); }
LONG SourceInfo::GetBitrate() { return Int(keys::kBitrate); }
LONG SourceInfo::GetSamplerate() { return Int(keys::kSamplerate); }
LONG SourceInfo::GetBitPerSample() { return Int(keys::kBitPerSample); }
LONG SourceInfo::GetChannels() { return Int(keys::kChannels); }
LONG SourceInfo::GetMpegChannelMode() { return Int(keys::kMpegChannelMode); }
LONG SourceInfo::GetProtection() { return Int(keys::kProtection); }
LONG SourceInfo::GetMpegPrivate() { return Int(keys::kMpegPrivate); }
LONG SourceInfo::GetCopyright() { return Int(keys::kCopyright); }
LONG SourceInfo::GetMpegOriginal() { return Int(keys::kMpegOriginal); }
LONG SourceInfo::GetTypeVBR() { return Int(keys::kTypeVBR); }
LONG SourceInfo::GetDuration() { return Int(keys::kDuration); }
LONG SourceInfo::GetFileSize() { return Int(keys::kFileSize); }

// Without an answer the caller's string keeps its old content, unlike the artist, album and
// comment getters.
void SourceInfo::GetFormatType(std::string& text) { Text(keys::kFormatType, text); }

LONG SourceInfo::GetFormatType(char* buffer, LONG length) {
  LONG copied = 0;
  Text(keys::kFormatType, buffer, length, copied);
  return copied;
}

void SourceInfo::GetFormatName(std::string& text) { Text(keys::kFormatName, text); }

LONG SourceInfo::GetFormatName(char* buffer, LONG length) {
  LONG copied = 0;
  Text(keys::kFormatName, buffer, length, copied);
  return copied;
}

LONG SourceInfo::Reserved() { return 0; }
