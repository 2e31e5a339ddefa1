/*
 * Lists a folder's entries whose names match a wildcard pattern, one per call. FindFirstFileA
 * splits the path into folder and pattern, opens the folder and issues a handle once a first match
 * is found; FindNextFileA reads on in the same directory stream, and FindClose gives the handle
 * up. For each entry, pattern and name are decoded to code points, the pattern is compiled to
 * tokens, and Matcher tries the ways they can fit. errno carries the difference between the end of
 * the listing and a failure from Next to its callers.
 */
#include "kernel/find.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/errors.h"
#include "kernel/files.h"
#include "kernel/handles.h"
#include "kernel/paths.h"

namespace vs::kernel {

namespace {

// Code points of UTF-8 text; a byte that starts no valid sequence stands for itself (above the
// Unicode range, so it only ever equals the same byte).
std::u32string Decode(std::string_view text) {
  std::u32string out;
  for (size_t i = 0; i < text.size();) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The lead byte tells how many continuation bytes follow; -1 marks a byte that cannot lead. C3
    // A9 has one, giving (0x03 << 6) | 0x29 = 0xE9.
    int extra = b < 0x80 ? 0 : (b >> 5) == 0x6 ? 1 : (b >> 4) == 0xE ? 2 : (b >> 3) == 0x1E ? 3 : -1;
    char32_t cp = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    bool ok = extra >= 0 && i + static_cast<size_t>(extra) < text.size();
    for (int k = 1; ok && k <= extra; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if ((c & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (!ok) {
      out.push_back(0x110000 + b);
      // Only the lead byte is used up, so the bytes after it get their own chance to start a
      // sequence.
      ++i;
      continue;
    }
    out.push_back(cp);
    i += 1 + static_cast<size_t>(extra);
  }
  return out;
}

// Simple case folding for the scripts names are written in here: Latin, Greek, Cyrillic.
char32_t Fold(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c < 0x80) return c;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7) || (c >= 0x391 && c <= 0x3AB && c != 0x3A2) || (c >= 0x410 && c <= 0x42F))
    return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) {
    // Pairs start on even code points up to U+0137 and on odd ones from U+0139 to U+0148 and U+0179.
    const bool evenPairs = c <= 0x137 || (c >= 0x14A && c <= 0x177);
    const bool upper = evenPairs ? (c % 2 == 0) : (c % 2 == 1);
    // This capital's small letter lies outside the block, so the neighbour rule cannot reach it.
    if (c == 0x178) return 0xFF;
    return upper ? c + 1 : c;
  }
  return c;
}

enum class Token { Literal, Star, DosStar, DosQm, DosDot };

struct Element {
  Token token;
  char32_t c;
};

// Each wildcard's meaning depends on the character after it, with 0 standing for the end. "*.*"
// becomes DosStar, DosDot, Star, while the dot in "*.txt" stays a literal.
std::vector<Element> Compile(const std::u32string& pattern) {
  std::vector<Element> out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const char32_t c = pattern[i];
    const char32_t next = i + 1 < pattern.size() ? pattern[i + 1] : 0;
    if (c == U'*') {
      out.push_back({next == U'.' ? Token::DosStar : Token::Star, 0});
    } else if (c == U'?') {
      out.push_back({Token::DosQm, 0});
    } else if (c == U'.' && (next == 0 || next == U'*' || next == U'?')) {
      out.push_back({Token::DosDot, 0});
    } else {
      out.push_back({Token::Literal, Fold(c)});
    }
  }
  return out;
}

class Matcher {
 public:
  Matcher(std::vector<Element> pattern, std::u32string name)
      : pattern_(std::move(pattern)), name_(std::move(name)), lastDot_(name_.rfind(U'.')),
        memo_((pattern_.size() + 1) * (name_.size() + 1), -1) {}

  // Remembers the answer for each pair of pattern and name positions: -1 unknown, 0 no, 1 yes.
  // Without it, several stars would try the same tails again and again. The reference stays valid
  // through the recursion because memo_ is never resized after construction.
  bool Match(size_t p, size_t n) {
    signed char& known = memo_[p * (name_.size() + 1) + n];
    if (known >= 0) return known;
    known = static_cast<signed char>(Step(p, n));
    return known;
  }

 private:
  bool Step(size_t p, size_t n) {
    if (p == pattern_.size()) return n == name_.size();
    const Element& e = pattern_[p];
    const bool atEnd = n == name_.size();
    switch (e.token) {
      case Token::Literal:
        return !atEnd && Fold(name_[n]) == e.c && Match(p + 1, n + 1);
      case Token::Star:
        for (size_t k = n; k <= name_.size(); ++k) {
          if (Match(p + 1, k)) return true;
        }
        return false;
      case Token::DosStar: {
        // Never runs past the last dot of the name.
        const size_t limit = lastDot_ == std::u32string::npos || lastDot_ < n ? name_.size() : lastDot_;
        // With "*." the limit keeps the star from swallowing "a.txt" whole and letting the final
        // dot match at the end. "readme" has no dot, so there the star may take everything and the
        // pattern matches.
        for (size_t k = n; k <= limit; ++k) {
          if (Match(p + 1, k)) return true;
        }
        return false;
      }
      case Token::DosQm:
        if (atEnd || name_[n] == U'.') return Match(p + 1, n);
        return Match(p + 1, n + 1);
      case Token::DosDot:
        if (atEnd) return Match(p + 1, n);
        return name_[n] == U'.' && Match(p + 1, n + 1);
    }
    return false;
  }

  // Keep this order of declaration: lastDot_ and memo_ are initialized from pattern_ and name_,
  // which must be set by then.
  std::vector<Element> pattern_;
  std::u32string name_;
  size_t lastDot_;
  std::vector<signed char> memo_;
};

class DirCloser {
 public:
  void operator()(DIR* dir) const {
    if (dir) closedir(dir);
  }
};

// Owns the directory stream, whose position is the state of the search. Duplicated handles share
// that position, and a call in progress holds a reference, so closing the handle meanwhile does
// not close the stream under it.
class FindObject : public KernelObject {
 public:
  FindObject(DIR* dir, std::string pattern) : dir_(dir), pattern_(std::move(pattern)) {}
  ObjectKind Kind() const override { return ObjectKind::Find; }
  // FindClose, not CloseHandle, ends a search.
  bool ClosedByCloseHandle() const override { return false; }

  // The next matching entry; false at the end (errno 0) or on a failure.
  bool Next(WIN32_FIND_DATAA& data) {
    for (;;) {
      // readdir returns null both at the end and on failure, and only errno tells them apart. It
      // is reset on every pass because the calls further down may have changed it.
      errno = 0;
      dirent* entry = readdir(dir_.get());
      if (!entry) return false;
      if (!MatchFindPattern(pattern_, entry->d_name)) continue;
      const size_t length = std::strlen(entry->d_name);
      // The name and its terminating zero must fit cFileName, so longer names are left out of the
      // listing.
      if (length >= MAX_PATH) continue;
      FileFacts facts;
      // A link reports what it points to; a dangling one reports itself.
      if (!StatFile(dirfd(dir_.get()), entry->d_name, 0, entry->d_name, facts) &&
          !StatFile(dirfd(dir_.get()), entry->d_name, AT_SYMLINK_NOFOLLOW, entry->d_name, facts)) {
        continue;  // vanished meanwhile
      }
      std::memset(&data, 0, sizeof(data));
      data.dwFileAttributes = facts.attributes;
      data.ftCreationTime = facts.creation;
      data.ftLastAccessTime = facts.lastAccess;
      data.ftLastWriteTime = facts.lastWrite;
      data.nFileSizeHigh = static_cast<DWORD>(facts.size >> 32);
      data.nFileSizeLow = static_cast<DWORD>(facts.size);
      std::memcpy(data.cFileName, entry->d_name, length + 1);
      return true;
    }
  }

 private:
  std::unique_ptr<DIR, DirCloser> dir_;
  std::string pattern_;
};

}  // namespace

bool MatchFindPattern(std::string_view pattern, std::string_view name) {
  Matcher matcher(Compile(Decode(pattern)), Decode(name));
  return matcher.Match(0, 0);
}

}  // namespace vs::kernel

using namespace vs::kernel;

HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
  std::string native;
  if (!NativePath(pattern, native)) return INVALID_HANDLE_VALUE;
  if (!data) return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  std::string name = FileNameOf(native);
  if (name.empty()) return Fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
  std::string folder = native.find('/') == std::string::npos ? "." : FolderOf(native);
  DIR* dir = opendir(folder.c_str());
  if (!dir) {
    // Saved at once, before another call can change errno.
    const int err = errno;
    return Fail(err == ENOENT || err == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(err), INVALID_HANDLE_VALUE);
  }
  auto find = std::make_shared<FindObject>(dir, std::move(name));
  // The first match is read before a handle exists, so a search that finds nothing leaves no
  // handle to close; the stream closes with the object.
  if (!find->Next(*data)) {
    return Fail(errno ? ErrorFromErrno(errno) : static_cast<DWORD>(ERROR_FILE_NOT_FOUND), INVALID_HANDLE_VALUE);
  }
  return HandleTable::Instance().Insert(std::move(find));
}

HANDLE FindFirstFile(LPCSTR pattern, LPWIN32_FIND_DATAA data) { return FindFirstFileA(pattern, data); }

BOOL FindNextFileA(HANDLE handle, LPWIN32_FIND_DATAA data) {
  auto find = HandleAs<FindObject>(handle);
  if (!find) return FALSE;
  if (!data) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (!find->Next(*data)) return Fail(errno ? ErrorFromErrno(errno) : static_cast<DWORD>(ERROR_NO_MORE_FILES), FALSE);
  return TRUE;
}

BOOL FindNextFile(HANDLE handle, LPWIN32_FIND_DATAA data) { return FindNextFileA(handle, data); }

BOOL FindClose(HANDLE handle) {
  // Remove accepts a handle of any kind, so this test keeps FindClose from closing a file or an
  // event.
  if (!HandleAs<FindObject>(handle)) return FALSE;
  // Another thread may have closed the handle since the test; only one of the two removals
  // succeeds.
  if (!HandleTable::Instance().Remove(handle)) return Fail(ERROR_INVALID_HANDLE, FALSE);
  return TRUE;
}
