/*
 * Keeps a table of genre names by index, filled with built-in defaults and open to changes from a
 * file or a caller. LoadFromFile passes each line to GenreFileParser and stores the result over
 * the current entries without a Reset first, so genres the file doesn't mention keep their names.
 * GetName and FindGenre look only at indices below VLS_GENRE_LISTED, while SetName and the file
 * can write any index below VLS_GENRE_COUNT.
 */
#include "streams/genre_list.h"

#include <cstring>

#include "common/stream/stream_object.h"
#include "kernel/files.h"
#include "kernel/handles.h"
#include "streams/genre_file_parser.h"

namespace {

// The position in this list is the genre index. With fewer names than VLS_GENRE_LISTED the code
// would still compile, but the remaining entries would be null pointers, which Reset can't turn
// into strings.
constexpr const char* kDefaultNames[VLS_GENRE_LISTED] = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal",
    "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial",
    "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop", "Vocal",
    "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game", "Sound Clip",
    "Gospel", "Noise", "AlternRock", "Bass", "Soul", "Punk", "Space", "Meditative", "Instrumental Pop",
    "Instrumental Rock", "Ethnic", "Gothic", "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk",
    "Eurodance", "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk",
    "Jungle", "Native American", "Cabaret", "New Wave", "Psychadelic", "Rave", "Showtunes", "Trailer", "Lo-Fi",
    "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock", "Folk",
    "Folk/Rock", "National Folk", "Swing", "Fast-Fusion", "Bebob", "Latin", "Revival", "Celtic", "Bluegrass",
    "Avantgarde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock", "Symphonic Rock", "Slow Rock",
    "Big Band", "Chorus", "Easy Listening", "Acoustic", "Humour", "Speech", "Chanson", "Opera",
    "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus", "Porn Groove", "Satire", "Slow Jam",
    "Club", "Tango", "Samba", "Folklore", "Ballad", "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet",
    "Punk Rock", "Drum Solo", "A Cappella", "Euro-House", "Dance Hall", "Goa", "Drum & Bass", "Club-House",
    "Hardcore", "Terror", "Indie", "BritPop", "Negerpunk", "Polsk Punk", "Beat", "Christian Gangsta Rap",
    "Heavy Metal", "Black Metal", "Crossover", "Contemporary Christian", "Christian Rock", "Merengue", "Salsa",
    "Thrash Metal", "Anime", "JPop", "Synthpop"};

// Closes the file on each way out of LoadFromFile. Copying is disabled because two owners would
// close the same handle twice.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() {
    if (handle_ != INVALID_HANDLE_VALUE) {
      CloseHandle(handle_);
    }
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  HANDLE Get() const { return handle_; }

 private:
  HANDLE handle_;
};

}  // namespace

GenreList::GenreList() { Reset(); }

void GenreList::Reset() {
  for (size_t i = 0; i < names_.size(); ++i) {
    names_[i] = i < VLS_GENRE_LISTED ? kDefaultNames[i] : "";
  }
  // Set after the loop, which would otherwise overwrite it.
  names_[VLS_GENRE_UNKNOWN] = "Unknown";
  state_ = 0;
}

HRESULT GenreList::LoadFromFile(const char* path) {
  // A missing path or a file that can't be opened isn't an error: the names stay as they are.
  if (!path) {
    return S_OK;
  }
  FileHandle file(
      CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.Get() == INVALID_HANDLE_VALUE) {
    return S_OK;
  }
  // Lines are read in pieces of at most 255 characters, each ending at its line feed.
  std::string piece;
  char buffer[4096];
  DWORD read = 0;
  auto flush = [&] {
    // The parser returns only indices below VLS_GENRE_COUNT. A later line for the same index
    // replaces an earlier one.
    if (auto line = GenreFileParser::ParseLine(piece)) {
      names_[line->index] = line->name;
    }
    piece.clear();
  };
  while (ReadFile(file.Get(), buffer, sizeof(buffer), &read, nullptr) && read > 0) {
    for (DWORD i = 0; i < read; ++i) {
      piece.push_back(buffer[i]);
      if (buffer[i] == '\n' || piece.size() == GenreFileParser::kMaxLine) {
        flush();
      }
    }
  }
  // The last line may come without a line feed.
  if (!piece.empty()) {
    flush();
  }
  return S_OK;
}

HRESULT GenreList::Reserved(ULONG_PTR) { return S_OK; }

void GenreList::GetName(LONG index, char* buffer, LONG length) {
  if (!buffer || length <= 0) {
    return;
  }
  static const std::string kEmpty;
  const std::string& name = index >= 0 && index < VLS_GENRE_LISTED ? names_[index] : kEmpty;
  // One byte is kept for the terminator and the rest of the buffer is zeroed: a length of 5 turns
  // Blues into Blue plus one zero.
  const size_t copied = std::min(name.size(), static_cast<size_t>(length) - 1);
  std::memcpy(buffer, name.data(), copied);
  std::memset(buffer + copied, 0, static_cast<size_t>(length) - copied);
}

void GenreList::SetName(LONG index, const char* text) {
  if (index >= 0 && index < VLS_GENRE_COUNT) {
    names_[index] = text ? text : "";
  }
}

LONG GenreList::GetFallbackIndex() { return VLS_GENRE_UNKNOWN; }

LONG GenreList::FindGenre(const char* text) {
  if (text) {
    for (LONG i = 0; i < VLS_GENRE_LISTED; ++i) {
      // The comparison is exact, case included; among equal names the lowest index wins.
      if (names_[i] == text) {
        return i;
      }
    }
  }
  return VLS_GENRE_NONE;
}

DWORD GenreList::GetState() { return state_; }

void GenreList::Destroy(DWORD flags) {
  // The object frees itself, so it must have come from new and can't be used after this call.
  if (flags & VLS_DESTROY_FREE) {
    delete this;
  }
}
