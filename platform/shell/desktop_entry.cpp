/*
 * Writes freedesktop files that stand in for shortcuts and document type registration. Both
 * registration functions build their text in memory, escaping each value for the format it goes
 * into, and hand it to WriteWhole, which replaces the target in one step. Failures below them are
 * passed up through errno, which is turned into an HRESULT before anything else can change it.
 */
#include "shell/desktop_entry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <string>

#include "kernel/errors.h"
#include "shell/known_folders.h"

namespace vs::shell {

namespace {

// Works character by character on the input, so the '&' of an entity just added is not escaped
// again: \"a<b\" becomes \"a&lt;b\".
std::string XmlEscape(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Creates each parent in turn: \"/a/b\" makes \"/a\", then \"/a/b\". Starting at 1 skips the
// leading slash, and folders that already exist are accepted. On failure errno still holds mkdir's
// error.
bool MakeFolders(const std::string& path) {
  for (std::size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      if (::mkdir(path.substr(0, i).c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
  }
  return true;
}

// Replaces `path` with `text` through a temporary name beside it, so a reader never sees half.
bool WriteWhole(const std::string& path, const std::string& text, mode_t mode) {
  // The temporary file has to be in the target's folder, since rename replaces a file atomically
  // only within one filesystem.
  std::string temporary = path + ".tmp-XXXXXX";
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) return false;
  // mkstemp creates the file for its owner alone. fchmod then sets the wanted mode exactly, which
  // the umask does not reduce.
  bool ok = ::fchmod(fd, mode) == 0;
  const char* data = text.data();
  std::size_t left = text.size();
  while (ok && left > 0) {
    // write may take only part of the data, so the loop moves on by what was accepted and repeats
    // a call interrupted by a signal.
    ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else data += n, left -= static_cast<std::size_t>(n);
  }
  // close stands first so that the descriptor is released even when writing failed. Its own error
  // counts as a failed write.
  ok = ::close(fd) == 0 && ok;
  if (ok && ::rename(temporary.c_str(), path.c_str()) == 0) return true;
  // unlink may overwrite errno, which the callers still need for their result.
  int saved = errno;
  ::unlink(temporary.c_str());
  errno = saved;
  return false;
}

// A progId becomes a file name: only letters, digits, '.', '_' and '-' survive.
std::string FileNameOf(const std::string& name) {
  std::string out;
  for (char c : name)
    out += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-') ? c : '_';
  // An empty name or one starting with a dot gets a leading underscore, so \".x\" becomes \"_.x\"
  // and not a hidden file.
  if (out.empty() || out[0] == '.') out.insert(0, "_");
  return out;
}

std::string ToPosix(const char* path) {
  std::string out = path ? path : "";
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

}  // namespace

std::string EscapeDesktopValue(const std::string& value) {
  std::string out;
  for (char c : value) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

// This is the inner of two layers: callers pass the result through EscapeDesktopValue, which
// doubles its backslashes. For /a b/$x, this gives \"/a b/\\$x\" with one backslash, and the file
// then holds two. A '%' is doubled with or without quotes and does not itself cause quoting, while
// an empty argument becomes a pair of quotes.
std::string QuoteExecArgument(const std::string& argument) {
  static const std::string kReserved = " \t\n\"'\\><~|&;$*?#()`";
  bool quote = argument.empty() || argument.find_first_of(kReserved) != std::string::npos;
  std::string out;
  if (quote) out += '"';
  for (char c : argument) {
    if (c == '%') out += "%%";
    else if (quote && (c == '"' || c == '`' || c == '$' || c == '\\')) (out += '\\') += c;
    else out += c;
  }
  if (quote) out += '"';
  return out;
}

HRESULT RegisterDocumentType(const DocumentType& type) {
  // The program must be an absolute path, as the entry gives no folder to resolve it against.
  if (type.progId.empty() || type.mimeType.empty() || type.program.empty() || type.program[0] != '/')
    return E_INVALIDARG;
  std::string data = KnownFolderPath(KnownFolder::LocalAppData);
  if (data.empty()) return E_FAIL;
  std::string name = FileNameOf(type.progId);
  std::string mimeFolder = data + "/mime/packages";
  std::string appFolder = data + "/applications";
  if (!MakeFolders(mimeFolder) || !MakeFolders(appFolder)) return HRESULT_FROM_WIN32(vs::kernel::ErrorFromErrno(errno));

  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
      "  <mime-type type=\"" + XmlEscape(type.mimeType) + "\">\n"
      "    <comment>" + XmlEscape(type.description) + "</comment>\n";
  for (const std::string& extension : type.extensions) xml += "    <glob pattern=\"*." + XmlEscape(extension) + "\"/>\n";
  xml += "  </mime-type>\n</mime-info>\n";

  // %F is added after quoting and escaping, so it stays a field code, while a '%' in the program's
  // path has been doubled.
  std::string entry =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=" + EscapeDesktopValue(type.description) + "\n"
      "Exec=" + EscapeDesktopValue(QuoteExecArgument(type.program)) + " %F\n"
      "MimeType=" + EscapeDesktopValue(type.mimeType) + ";\n"
      "NoDisplay=true\n";
  // The MIME package is written first, and if that fails the entry is not attempted. If only the
  // second write fails, the package stays in place.
  if (!WriteWhole(mimeFolder + "/" + name + ".xml", xml, 0644) ||
      !WriteWhole(appFolder + "/" + name + ".desktop", entry, 0644))
    return HRESULT_FROM_WIN32(vs::kernel::ErrorFromErrno(errno));
  return S_OK;
}

// The folder of the link must already exist; unlike RegisterDocumentType, this creates none.
HRESULT WriteLauncherEntry(const std::string& linkFile, const LauncherEntry& entry) {
  if (linkFile.empty() || entry.target.empty()) return E_INVALIDARG;
  std::string link = ToPosix(linkFile.c_str());
  std::size_t slash = link.rfind('/');
  std::size_t dot = link.rfind('.');
  // Only a dot after the last slash starts an extension: \"menu/App.lnk\" becomes
  // \"menu/App.desktop\", but \"v1.2/App\" keeps its folder name and becomes \"v1.2/App.desktop\".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) link.erase(dot);
  link += ".desktop";
  std::string target = ToPosix(entry.target.c_str());
  // Without a slash, rfind gives npos and adding 1 wraps to 0, so the whole target becomes the
  // title.
  std::string title = target.substr(target.rfind('/') + 1);
  std::string text = "[Desktop Entry]\nType=Application\nName=" + EscapeDesktopValue(title) + "\nExec=" +
                     EscapeDesktopValue(QuoteExecArgument(target)) + "\n";
  if (!entry.workingFolder.empty()) text += "Path=" + EscapeDesktopValue(ToPosix(entry.workingFolder.c_str())) + "\n";
  if (!entry.icon.empty()) text += "Icon=" + EscapeDesktopValue(ToPosix(entry.icon.c_str())) + "\n";
  // Launchers are trusted by desktops only when executable.
  if (!WriteWhole(link, text, 0755)) return HRESULT_FROM_WIN32(vs::kernel::ErrorFromErrno(errno));
  return S_OK;
}

}  // namespace vs::shell

int CreateLink(const char* linkFile, const char* targetPath, const char* workingFolder, const char* iconFile,
               int /*iconIndex: a desktop icon is one image*/) {
  // A null link or target is refused before a string is built from it. A null folder or icon
  // becomes empty, which leaves out the Path or Icon line.
  if (!linkFile || !targetPath) return 0;
  vs::shell::LauncherEntry entry{targetPath, workingFolder ? workingFolder : "", iconFile ? iconFile : ""};
  return SUCCEEDED(vs::shell::WriteLauncherEntry(linkFile, entry)) ? 1 : 0;
}
