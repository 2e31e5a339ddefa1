/*
 * Opens readers and writers by class id or by file extension, finds the language library's path,
 * and keeps the host's information block. Both open calls take the stream manager from the
 * services object, pick or check a class in its registry, create an instance and attach the file.
 * The helpers below them report some failures by throwing, and OpenReader and OpenWriter turn
 * those exceptions into result codes at the interface. The language calls read the "Lang" section
 * of the manager's profile and fall back to built-in values when there is no profile.
 */
#include "streams/stream_functions.h"

#include <strings.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "common/results.h"
#include "common/stream/stream_exception.h"
#include "common/stream/stream_profile.h"
#include "kernel/modules.h"
#include "kernel/paths.h"
#include "kernel/files.h"
#include "streams/streams_library.h"
#include "streams/user_language.h"

namespace {

constexpr const char* kDefaultLanguagePattern = "VLRS%04d.dll";
constexpr const char* kFallbackLanguageModule = "VLSTRMRS.DLL";
constexpr WORD kLanguageUsEnglish = 0x0409;
constexpr size_t kMaxPattern = 128;

// The text after the last dot of the file name, without it.
std::string_view Extension(const char* path) {
  // The result is a view into the caller's path, so it must not outlive that string; a null path
  // gives an empty view.
  std::string_view name(path ? path : "");
  // The folder is cut off first so that a dot in it isn't taken for the extension: "C:\a.b\song"
  // leaves "song" and gives nothing, while "x.tar.gz" gives "gz".
  const size_t slash = name.find_last_of("\\/");
  if (slash != std::string_view::npos) {
    name.remove_prefix(slash + 1);
  }
  const size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Whether a ';'-separated extension list names `extension`; `wildcard` lets a "*" piece match all.
bool ListsExtension(const char* list, std::string_view extension, bool wildcard) {
  // With "wav;mp3" and "MP3", the first piece "wav" fails, four characters are dropped, and the
  // last piece "mp3" matches without regard to case.
  std::string_view rest(list ? list : "");
  while (!rest.empty()) {
    const size_t end = rest.find(';');
    const std::string_view piece = rest.substr(0, end);
    // Empty pieces, as in "wav;;mp3", are skipped, so a file without an extension can match only
    // through a wildcard piece.
    if ((wildcard && !piece.empty() && piece[0] == '*') || (!piece.empty() && EqualNoCase(piece, extension))) {
      return true;
    }
    if (end == std::string_view::npos) {
      break;
    }
    rest.remove_prefix(end + 1);
  }
  return false;
}

bool FileExists(const std::string& path) {
  const DWORD attributes = GetFileAttributes(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Owns the reference that GetProfile adds and releases it at the end of the scope. It tests false
// when there is no manager or no profile, so it must be tested before "->" is used.
class ProfileReference {
 public:
  explicit ProfileReference(IStreamManager* manager) {
    if (manager && FAILED(manager->GetProfile(&profile_))) {
      profile_ = nullptr;
    }
  }
  ~ProfileReference() {
    if (profile_) {
      profile_->Release();
    }
  }
  ProfileReference(const ProfileReference&) = delete;
  ProfileReference& operator=(const ProfileReference&) = delete;
  IStreamProfile* operator->() const { return profile_; }
  explicit operator bool() const { return profile_ != nullptr; }

 private:
  IStreamProfile* profile_ = nullptr;
};

}  // namespace

StreamFunctions::StreamFunctions(StreamServices& services) : services_(services) {}

StreamFunctions& StreamFunctions::Instance() {
  static StreamFunctions functions(streams::Services());
  return functions;
}

HRESULT StreamFunctions::Create(DWORD idLo, DWORD idHi, void** out) {
  // The id is checked before the out pointer, so a wrong id gives E_FAIL even when `out` is null.
  if (StreamId(idLo, idHi) != kClassFunctions) {
    return E_FAIL;
  }
  if (!out) {
    return E_POINTER;
  }
  *out = static_cast<IStreamFunctions*>(&Instance());
  return S_OK;
}

LONG StreamFunctions::GetVersion() { return VLS_FUNCTIONS_VERSION; }

void StreamFunctions::CreateAndAttach(IStreamManager& manager, const StreamId& id, const StreamId& kind,
                                      const char* path, void** out) {
  void* created = nullptr;
  ThrowIfFailed(manager.CreateObject(id.lo, id.hi, &created));
  auto* object = static_cast<IStreamObject*>(created);
  // Without a path the object is returned with no file attached, which is how a device or an
  // unopened stream is obtained.
  if (path && *path) {
    void* main = nullptr;
    // An object that doesn't offer the `kind` interface is still returned, but the file is not
    // attached to it.
    if (SUCCEEDED(object->QueryInterface(kind.lo, kind.hi, &main))) {
      auto* typed = static_cast<IStreamObject*>(main);
      const HRESULT attached = services_.AttachFile(typed, kind, path);
      // QueryInterface added its own reference, which is given back whether or not the attach
      // worked; `object` keeps the one from CreateObject.
      typed->Release();
      if (FAILED(attached)) {
        object->Release();
        throw CVsSSException(attached);
      }
    }
  }
  *out = object;
}

HRESULT StreamFunctions::FindReader(IStreamManager& manager, const char* path, void** out) {
  // The extension decides; a WAV file holding MPEG audio is served by the readers of "mp3", which the
  // RIFF file and wave file reader classes tell apart once they are registered.
  const std::string extension(Extension(path));
  // This code survives only if no registered reader lists the extension; otherwise the caller gets
  // the error of the last reader tried.
  HRESULT last = VLS_E_NO_READER;
  for (LONG i = 0;; ++i) {
    if (i >= manager.GetClassCount()) {
      return last;
    }
    const StreamClassInfo* info = manager.GetClassInfo(i);
    if (!info) {
      return VLS_E_CLASS_NOT_REGISTERED;
    }
    // Readers are tried in index order, and one with a "*" piece takes part for all extensions, so
    // an earlier wildcard reader can win over a later exact match.
    if (info->categoryId != kCategoryReader || !info->extensions ||
        !ListsExtension(info->extensions, extension, true)) {
      continue;
    }
    void* created = nullptr;
    // A failed creation ends the whole search by exception, whereas a failed attach below only
    // moves on to the next reader.
    ThrowIfFailed(manager.CreateObject(info->classId.lo, info->classId.hi, &created));
    auto* reader = static_cast<IStreamObject*>(created);
    const HRESULT attached = services_.AttachFile(reader, kCategoryReader, path);
    if (SUCCEEDED(attached)) {
      *out = reader;
      return S_OK;
    }
    reader->Release();
    last = attached;
  }
}

HRESULT StreamFunctions::OpenReader(const char* path, DWORD idLo, DWORD idHi, void** out) {
  if (!out) {
    return E_POINTER;
  }
  IStreamManager* manager = services_.Manager();
  if (!manager) {
    return E_FAIL;
  }
  try {
    const StreamId id(idLo, idHi);
    // A blank id means the caller leaves the choice to the extension; a given id must belong to a
    // source or reader class.
    if (id.IsBlank()) {
      return FindReader(*manager, path, out);
    }
    const StreamClassInfo* info = manager->FindClassInfo(idLo, idHi);
    if (!info) {
      return VLS_E_CLASS_NOT_REGISTERED;
    }
    if (info->categoryId != kCategorySource && info->categoryId != kCategoryReader) {
      return E_FAIL;
    }
    CreateAndAttach(*manager, id, kCategoryReader, path, out);
    return S_OK;
  } catch (const CVsSSException& e) {
    return e.Code();
  } catch (...) {
    return E_FAIL;
  }
}

StreamId StreamFunctions::FindWriterClass(IStreamManager& manager, const char* path) {
  // With no path there is no extension to go by, so the wave output is chosen, and CreateAndAttach
  // then skips the attach.
  if (!path) {
    return kClassWaveOutput;
  }
  const std::string extension(Extension(path));
  for (LONG i = 0; i < manager.GetClassCount(); ++i) {
    const StreamClassInfo* info = manager.GetClassInfo(i);
    if (!info) {
      throw CVsSSException(VLS_E_CLASS_NOT_REGISTERED);
    }
    // Wildcards don't count for writers, so an unknown extension ends in VLS_E_NO_WRITER instead
    // of a file in an unexpected format. The first match is final; later writers aren't tried if
    // its attach fails.
    if (info->categoryId == kCategoryWriter && ListsExtension(info->extensions, extension, false)) {
      return info->classId;
    }
  }
  throw CVsSSException(VLS_E_NO_WRITER);
}

HRESULT StreamFunctions::OpenWriter(const char* path, DWORD idLo, DWORD idHi, void** out) {
  if (!out) {
    return E_POINTER;
  }
  IStreamManager* manager = services_.Manager();
  if (!manager) {
    return E_FAIL;
  }
  try {
    StreamId id(idLo, idHi);
    if (id.IsBlank()) {
      id = FindWriterClass(*manager, path);
    } else {
      const StreamClassInfo* info = manager->FindClassInfo(idLo, idHi);
      if (!info) {
        return VLS_E_CLASS_NOT_REGISTERED;
      }
      if (info->categoryId != kCategoryRenderer && info->categoryId != kCategoryWriter) {
        return E_FAIL;
      }
    }
    CreateAndAttach(*manager, id, kCategoryWriter, path, out);
    return S_OK;
  } catch (const CVsSSException& e) {
    return e.Code();
  } catch (...) {
    return E_FAIL;
  }
}

HRESULT StreamFunctions::Reserved1(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) { return E_FAIL; }

GenreManager* StreamFunctions::GetGenreManager() { return services_.Genres(); }

HRESULT StreamFunctions::CreateRegProfile(const char* key, IStreamProfile** out) {
  return services_.CreateRegProfile(key, out);
}

HRESULT StreamFunctions::GetErrorText(DWORD, DWORD, DWORD) { return S_OK; }

WORD StreamFunctions::GetLanguageId() {
  if (ProfileReference profile{services_.Manager()}) {
    profile->OpenSection("Lang", 1);
    const LONG forced = profile->GetInt("FourceLangId", 0);
    profile->CloseSection();
    // Only the low 16 bits count: 0x10409 forces 0x0409, while 0x10000 becomes 0 and means "not
    // forced".
    if (static_cast<WORD>(forced) != 0) {
      return static_cast<WORD>(forced);
    }
  }
  return UserLanguage::Id();
}

std::string StreamFunctions::FormatLanguageModuleName(const std::string& pattern, WORD language) {
  // The pattern is used as a printf format and comes from the profile, so it is checked in full
  // before use. Separators are refused because the result must stay a bare file name.
  if (pattern.empty() || pattern.size() >= kMaxPattern || pattern.find_first_of("\\/") != std::string::npos) {
    return {};
  }
  int conversions = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') {
      continue;
    }
    // "%%" prints a plain percent sign and takes no argument, so both characters are skipped
    // uncounted.
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      ++i;
      continue;
    }
    // %[0][width]d, u or i, width at most two digits.
    size_t at = i + 1;
    if (at < pattern.size() && pattern[at] == '0') {
      ++at;
    }
    // A third width digit is left for the letter test below to refuse: "%04d" and "%99d" pass,
    // "%100d" and "%s" don't.
    size_t digits = 0;
    while (at < pattern.size() && pattern[at] >= '0' && pattern[at] <= '9' && digits < 2) {
      ++at;
      ++digits;
    }
    if (at >= pattern.size() || (pattern[at] != 'd' && pattern[at] != 'u' && pattern[at] != 'i')) {
      return {};
    }
    ++conversions;
    i = at;
  }
  // Exactly one argument is passed to snprintf, so a second conversion would read one that isn't
  // there, and none would give the same name for all languages.
  if (conversions != 1) {
    return {};
  }
  // A pattern has at most 127 characters and a conversion prints at most 99, so the result fits in
  // 256 bytes.
  char name[kMaxPattern + 128];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  // The language is printed in decimal: "VLRS%04d.dll" with 0x0407 (1031) gives "VLRS1031.dll".
  const int length = std::snprintf(name, sizeof(name), pattern.c_str(), static_cast<unsigned>(language));
#pragma GCC diagnostic pop
  if (length <= 0 || static_cast<size_t>(length) >= sizeof(name)) {
    return {};
  }
  return std::string(name, static_cast<size_t>(length));
}

HRESULT StreamFunctions::GetLanguageModuleName(char* buffer, DWORD length) {
  if (!buffer || length == 0) {
    return E_FAIL;
  }
  const WORD language = GetLanguageId();
  // US English has no library to look for, so the caller gets a failure and no name.
  if (language == kLanguageUsEnglish) {
    return E_FAIL;
  }
  std::string pattern = kDefaultLanguagePattern;
  if (ProfileReference profile{services_.Manager()}) {
    char text[kMaxPattern] = {};
    profile->OpenSection("Lang", 1);
    profile->GetString("LangModuleFormat", kDefaultLanguagePattern, text, sizeof(text));
    profile->CloseSection();
    // Ends the text even if GetString filled the whole buffer, since it is read as a C string
    // next.
    text[sizeof(text) - 1] = '\0';
    pattern = text;
  }
  // Language libraries come only from VsStreams' own folder, whatever "LangPath" says, and only a
  // plain file name pattern is taken.
  std::string name = FormatLanguageModuleName(pattern, language);
  // A refused profile pattern falls back to the default one, which passes the checks.
  if (name.empty()) {
    name = FormatLanguageModuleName(kDefaultLanguagePattern, language);
  }
  const std::string folder = services_.OwnFolder();
  std::string candidate = vs::kernel::LibraryPath(folder + name);
  if (!FileExists(candidate)) {
    // The fallback module carries no language number; it serves when the library for the chosen
    // language isn't in the folder.
    candidate = vs::kernel::LibraryPath(folder + kFallbackLanguageModule);
    if (!FileExists(candidate)) {
      return E_FAIL;
    }
  }
  // The terminator needs a byte too: a path of 20 characters takes a buffer of at least 21.
  if (candidate.size() >= length) {
    return E_FAIL;
  }
  std::memcpy(buffer, candidate.c_str(), candidate.size() + 1);
  return S_OK;
}

HRESULT StreamFunctions::SetHostInfo(const HostInfo* info) {
  if (!info) {
    return E_FAIL;
  }
  // Cleared first so that a caller with a shorter structure leaves zeros, not values from an
  // earlier call, in the fields it doesn't know.
  host_ = HostInfo{};
  host_.size = sizeof(HostInfo);
  std::memcpy(&host_, info, std::min<size_t>(info->size, sizeof(HostInfo)));
  return S_OK;
}

HRESULT StreamFunctions::GetHostInfo(HostInfo* info) {
  // `host_.size` is zero until SetHostInfo has run, so this fails when there is nothing to report.
  if (!info || info->size == 0 || host_.size == 0) {
    return E_FAIL;
  }
  // The copy stays within the caller's buffer, the size on record and the real structure; the size
  // on record may be larger than the structure when the host declared more.
  const size_t bytes = std::min<size_t>({size_t{info->size}, size_t{host_.size}, sizeof(HostInfo)});
  std::memcpy(info, &host_, bytes);
  return S_OK;
}

HRESULT StreamFunctions::Reserved17() { return E_NOTIMPL; }
HRESULT StreamFunctions::Reserved18() { return E_NOTIMPL; }
HRESULT StreamFunctions::Reserved19() { return E_NOTIMPL; }
HRESULT StreamFunctions::Reserved20() { return E_NOTIMPL; }
HRESULT StreamFunctions::Reserved21() { return E_NOTIMPL; }
HRESULT StreamFunctions::Reserved22() { return E_NOTIMPL; }
HRESULT StreamFunctions::Reserved23() { return E_NOTIMPL; }
HRESULT StreamFunctions::Reserved24() { return E_NOTIMPL; }
HRESULT StreamFunctions::Reserved25() { return E_NOTIMPL; }
