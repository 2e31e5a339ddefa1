/*
 * Shows a modal open or save dialog built from an in-memory template and writes the chosen path
 * back into the caller's OPENFILENAME. Run checks the structure, fills a FileDialog on its stack
 * and hands its address to FileDialogProc through WM_INITDIALOG; from then on messages go to
 * FileDialog::Message. The folder listing marks sub-folders with a trailing '/', and the selection
 * and double-click handling depend on that mark. Accept turns the edit's text into paths, checks
 * them, asks the hook's child with CDN_FILEOK and only then lets Store fill the caller's buffers.
 * Failure reasons stay in a per-thread code.
 */
#include "ui/file_dialog.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/errors.h"
#include "ui/dialog_internal.h"

namespace vs::ui {

namespace {

namespace rsrc = kernel::rsrc;

// Kept per thread, so CommDlgExtendedError must be called on the thread that showed the dialog,
// and before the next dialog, since Run clears it on entry.
thread_local DWORD gExtendedError = 0;

// Dialog-unit layout of the standard part.
constexpr int kWidth = 264;
constexpr int kHeight = 152;

// stat follows symbolic links, so a link to a folder counts as a folder; an empty path or a failed
// stat gives false.
bool IsFolder(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::string Slashes(std::string path) {
  for (char& c : path)
    if (c == '\\') c = '/';
  return path;
}

// An absolute name replaces the folder, so a full path typed into the edit works: "/music" with
// "a.wav" gives "/music/a.wav", with "/tmp/b.wav" just "/tmp/b.wav". The root does not get a
// second slash.
std::string Join(const std::string& folder, const std::string& name) {
  if (!name.empty() && name[0] == '/') return name;
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// Case-insensitive glob over one pattern: '*' any run, '?' one byte.
bool Glob(const char* pattern, const char* name) {
  if (*pattern == 0) return *name == 0;
  if (*pattern == '*') {
    // '*' tries the rest of the pattern at each position, the end of the name included: "*.wav" on
    // "a.wav" fails at "a.wav" and matches at ".wav". The terminator is tried before giving up, so
    // a closing '*' may match nothing.
    for (const char* n = name;; ++n) {
      if (Glob(pattern + 1, n)) return true;
      if (*n == 0) return false;
    }
  }
  if (*name == 0) return false;
  if (*pattern != '?' && std::tolower(static_cast<unsigned char>(*pattern)) != std::tolower(static_cast<unsigned char>(*name)))
    return false;
  return Glob(pattern + 1, name + 1);
}

rsrc::DialogControl Control(const char* windowClass, const char* title, uint32_t id, uint32_t style, int x, int y,
                            int cx, int cy) {
  rsrc::DialogControl control;
  control.windowClass.text = windowClass;
  control.title.text = title;
  control.id = id;
  control.style = WS_CHILD | WS_VISIBLE | style;
  control.x = static_cast<int16_t>(x);
  control.y = static_cast<int16_t>(y);
  control.cx = static_cast<int16_t>(cx);
  control.cy = static_cast<int16_t>(cy);
  return control;
}

struct Filter {
  std::string description;
  std::string patterns;
};

// State of one dialog run. It lives on Run's stack and the window holds only its address, so it
// must outlast the window's message handling; `ofn` is the caller's structure, read and written
// during the run.
struct FileDialog {
  LPOPENFILENAME ofn = nullptr;
  bool save = false;
  std::vector<Filter> filters;
  std::string folder;
  // Without a leading dot, as Accept puts one in; CDM_SETDEFEXT can replace it while the dialog is
  // open.
  std::string defExt;
  std::string pendingPath;  // the path being accepted, for CDN_FILEOK's CDM_GETFILEPATH
  HWND hwnd = nullptr;
  HWND child = nullptr;
  bool multi = false;

  HWND Item(int id) const { return GetDlgItem(hwnd, id); }

  std::string EditText() const {
    char buffer[4096] = {};
    GetDlgItemText(hwnd, edt1, buffer, sizeof buffer);
    return buffer;
  }

  // nFilterIndex counts from 1: 2 picks filters[1], while 0 or a number past the list falls back
  // to the first entry. The pointer belongs to `filters`, which does not change while the dialog
  // runs.
  const char* CurrentPatterns() const {
    if (filters.empty()) return "*";
    DWORD index = ofn->nFilterIndex >= 1 && ofn->nFilterIndex <= filters.size() ? ofn->nFilterIndex : 1;
    return filters[index - 1].patterns.c_str();
  }

  // Without a child nobody can object, so 0 stands for consent. SendMessage returns after the
  // child has answered, which is why the structure can live on the stack. pszFile is the caller's
  // buffer, still without the new path during CDN_FILEOK; a hook gets that path through
  // CDM_GETFILEPATH.
  LRESULT Notify(UINT code) {
    if (!child) return 0;
    OFNOTIFY notify{};
    notify.hdr.hwndFrom = hwnd;
    notify.hdr.idFrom = 0;
    notify.hdr.code = code;
    notify.lpOFN = ofn;
    notify.pszFile = ofn->lpstrFile;
    return SendMessage(child, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify));
  }

  // Rebuilds the list from disk: "../" first, except at the root, then folders, then files, each
  // group sorted without regard to case. The filter applies to files only. A folder that cannot be
  // read still shows "../", so the user can leave it.
  void Refresh() {
    HWND list = Item(lst1);
    SendMessage(list, LB_RESETCONTENT, 0, 0);
    std::vector<std::string> folders, files;
    if (DIR* dir = ::opendir(folder.c_str())) {
      while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (name.empty() || name[0] == '.') continue;
        // The trailing '/' is what SelectionChanged and Message later use to tell a folder from a
        // file.
        if (IsFolder(Join(folder, name))) folders.push_back(name + "/");
        else if (MatchesFilePatterns(name.c_str(), CurrentPatterns())) files.push_back(name);
      }
      ::closedir(dir);
    }
    auto byName = [](const std::string& a, const std::string& b) { return ::strcasecmp(a.c_str(), b.c_str()) < 0; };
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    if (folder != "/") SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("../"));
    for (const std::string& name : folders) SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    for (const std::string& name : files) SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    SetDlgItemText(hwnd, cmb2, folder.c_str());
  }

  // Resolves a closing ".." in the text itself: "/music/rock/.." loses "/..", then "/rock", and
  // becomes "/music"; "/music/.." becomes "/". The folder is set and listed before
  // CDN_FOLDERCHANGE, so a hook asking CDM_GETFOLDERPATH gets the new one.
  void ChangeFolder(const std::string& to) {
    std::string target = to;
    if (target.size() >= 3 && target.compare(target.size() - 3, 3, "/..") == 0) {
      target.resize(target.size() - 3);
      std::size_t slash = target.rfind('/');
      target = slash == 0 || slash == std::string::npos ? "/" : target.substr(0, slash);
    }
    while (target.size() > 1 && target.back() == '/') target.pop_back();
    folder = target;
    Refresh();
    Notify(CDN_FOLDERCHANGE);
  }

  std::string ListText(int index) const {
    HWND list = Item(lst1);
    LRESULT length = SendMessage(list, LB_GETTEXTLEN, index, 0);
    if (length < 0) return {};
    // LB_GETTEXTLEN leaves out the zero that LB_GETTEXT writes, hence one byte more, cut off again
    // below.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    SendMessage(list, LB_GETTEXT, index, reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return text;
  }

  // Copies the selected file names into the edit, from which Accept reads them. If only folders
  // are selected, the edit keeps its text and no CDN_SELCHANGE goes out.
  void SelectionChanged() {
    HWND list = Item(lst1);
    std::vector<std::string> names;
    if (multi) {
      LRESULT count = SendMessage(list, LB_GETSELCOUNT, 0, 0);
      std::vector<int> items(count > 0 ? static_cast<std::size_t>(count) : 0);
      if (count > 0) SendMessage(list, LB_GETSELITEMS, count, reinterpret_cast<LPARAM>(items.data()));
      for (int i : items) names.push_back(ListText(i));
    } else {
      LRESULT index = SendMessage(list, LB_GETCURSEL, 0, 0);
      if (index >= 0) names.push_back(ListText(static_cast<int>(index)));
    }
    names.erase(std::remove_if(names.begin(), names.end(), [](const std::string& n) { return !n.empty() && n.back() == '/'; }),
                names.end());
    if (names.empty()) return;
    std::string text;
    if (names.size() == 1) {
      text = names[0];
    } else {
      for (const std::string& n : names) text += (text.empty() ? "\"" : " \"") + n + "\"";
    }
    SetDlgItemText(hwnd, edt1, text.c_str());
    Notify(CDN_SELCHANGE);
  }

  // The names of the edit: one, or several in quotation marks.
  std::vector<std::string> Names(const std::string& text) const {
    std::vector<std::string> names;
    if (text.find('"') == std::string::npos) {
      if (!text.empty()) names.push_back(text);
      return names;
    }
    std::size_t at = 0;
    // Takes pairs of quotation marks: in "a.wav" "b.wav" the first pair is at 0 and 6, and the
    // search goes on at 7. Text between pairs is skipped, an empty pair gives no name, and an
    // unpaired mark ends the search.
    while ((at = text.find('"', at)) != std::string::npos) {
      std::size_t end = text.find('"', at + 1);
      if (end == std::string::npos) break;
      if (end > at + 1) names.push_back(text.substr(at + 1, end - at - 1));
      at = end + 1;
    }
    return names;
  }

  // Builds the whole result first and writes it only if it fits, zeros included. One path
  // "/music/a.wav" gives offset 7, extension 9 and 13 bytes; "a.wav" and "b.wav" in "/music" give
  // the folder, a zero, each name with its zero and one closing zero, with offset 7.
  bool Store(const std::vector<std::string>& paths) {
    std::string out;
    WORD fileOffset = 0, extension = 0;
    if (paths.size() == 1) {
      out = paths[0];
      std::size_t slash = out.rfind('/');
      fileOffset = static_cast<WORD>(slash == std::string::npos ? 0 : slash + 1);
      std::size_t dot = out.rfind('.');
      // A dot that starts the name or lies in a folder's name is no extension; the offset then
      // points at the closing zero.
      extension = static_cast<WORD>(dot != std::string::npos && dot > fileOffset ? dot + 1 : out.size());
      out.push_back('\0');
    } else {
      out = folder;
      out.push_back('\0');
      fileOffset = static_cast<WORD>(folder.size() + 1);
      for (const std::string& p : paths) {
        out += p.substr(p.rfind('/') + 1);
        out.push_back('\0');
      }
      out.push_back('\0');
    }
    if (!ofn->lpstrFile || out.size() > ofn->nMaxFile) {
      if (ofn->lpstrFile && ofn->nMaxFile >= 2) {
        // The size needed, in the first two bytes, as the platform reports it.
        ofn->lpstrFile[0] = static_cast<char>(out.size() & 0xFF);
        ofn->lpstrFile[1] = static_cast<char>((out.size() >> 8) & 0xFF);
      }
      gExtendedError = FNERR_BUFFERTOOSMALL;
      return false;
    }
    std::memcpy(ofn->lpstrFile, out.data(), out.size());
    ofn->nFileOffset = fileOffset;
    ofn->nFileExtension = extension;
    if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0 && paths.size() == 1) {
      std::string title = paths[0].substr(fileOffset);
      std::size_t n = std::min<std::size_t>(title.size(), ofn->nMaxFileTitle - 1);
      std::memcpy(ofn->lpstrFileTitle, title.data(), n);
      ofn->lpstrFileTitle[n] = 0;
    }
    return true;
  }

  // Runs for OK and for a double-clicked file. The returns before Store leave the dialog open for
  // another try; only the two EndDialog calls close it.
  void Accept() {
    std::string text = Slashes(EditText());
    if (text.empty()) return;
    std::string whole = Join(folder, text);
    // A folder's name is a request to go there, not a result; quoted text is a list of files and
    // skips this test.
    if (text.find('"') == std::string::npos && IsFolder(whole)) {
      SetDlgItemText(hwnd, edt1, "");
      ChangeFolder(whole);
      return;
    }
    std::vector<std::string> paths;
    for (const std::string& name : Names(text)) paths.push_back(Join(folder, name));
    if (paths.empty() || (!multi && paths.size() > 1)) return;
    const char* caption = ofn->lpstrTitle ? ofn->lpstrTitle : (save ? "Save As" : "Open");
    for (std::string& path : paths) {
      std::string name = path.substr(path.rfind('/') + 1);
      // The default extension goes on before the checks, so they test the path that will be
      // returned: "song" with "wav" becomes "song.wav", while "song.v2" stays.
      if (save && !defExt.empty() && name.find('.') == std::string::npos) path += "." + defExt;
      std::string parent = path.substr(0, path.rfind('/'));
      if ((ofn->Flags & OFN_PATHMUSTEXIST) && !IsFolder(parent.empty() ? "/" : parent)) {
        MessageBoxA(hwnd, (path + "\nPath does not exist.\nCheck the path and try again.").c_str(), caption,
                    MB_OK | MB_ICONEXCLAMATION);
        return;
      }
      if ((ofn->Flags & OFN_FILEMUSTEXIST) && !Exists(path)) {
        MessageBoxA(hwnd, (name + "\nFile not found.\nCheck the file name and try again.").c_str(), caption,
                    MB_OK | MB_ICONEXCLAMATION);
        return;
      }
      if (save && (ofn->Flags & OFN_OVERWRITEPROMPT) && Exists(path) &&
          MessageBoxA(hwnd, (name + " already exists.\nDo you want to replace it?").c_str(), caption,
                      MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
        return;
    }
    // For several names this is the folder followed by the edit's quoted text, not a path that can
    // be opened.
    pendingPath = paths.size() == 1 ? paths[0] : Join(folder, text);
    if (Notify(CDN_FILEOK) != 0) {
      pendingPath.clear();
      return;
    }
    pendingPath.clear();
    // Store has already set the error code, so it must not be cleared on this way out.
    if (!Store(paths)) {
      EndDialog(hwnd, 0);
      return;
    }
    gExtendedError = 0;
    EndDialog(hwnd, 1);
  }

  // During CDN_FILEOK this is the path being accepted, default extension included; at other times
  // it is built from the edit as it stands.
  std::string FilePath() const {
    if (!pendingPath.empty()) return pendingPath;
    std::string text = Slashes(EditText());
    return text.empty() ? std::string() : Join(folder, text);
  }

  // Copies `text` for a CDM_ query: the length with its zero, or -1 when the buffer is short.
  static LRESULT Answer(const std::string& text, WPARAM size, LPARAM buffer) {
    // Copies the whole text or nothing: "/music" has 6 bytes and needs a size of at least 7.
    if (buffer && size > text.size()) std::memcpy(reinterpret_cast<char*>(buffer), text.c_str(), text.size() + 1);
    return static_cast<LRESULT>(text.size() + 1);
  }

  // Runs inside WM_INITDIALOG. `hwnd` comes first because Item needs it, and the listing is filled
  // before the child exists, so CDN_INITDONE finds the standard part complete.
  void Init(HWND dialog) {
    hwnd = dialog;
    HWND types = Item(cmb1);
    for (const Filter& f : filters) SendMessage(types, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(f.description.c_str()));
    if (ofn->nFilterIndex < 1 || ofn->nFilterIndex > filters.size()) ofn->nFilterIndex = filters.empty() ? 0 : 1;
    if (!filters.empty()) SendMessage(types, CB_SETCURSEL, ofn->nFilterIndex - 1, 0);
    if (ofn->lpstrFile && ofn->lpstrFile[0]) {
      std::string initial = Slashes(ofn->lpstrFile);
      std::size_t slash = initial.rfind('/');
      // lpstrInitialDir wins over the folder in lpstrFile: "/music/a.wav" sets "/music" only when
      // `folder` is empty, but "a.wav" goes into the edit either way.
      if (slash != std::string::npos && folder.empty()) folder = slash == 0 ? "/" : initial.substr(0, slash);
      SetDlgItemText(dialog, edt1, slash == std::string::npos ? initial.c_str() : initial.substr(slash + 1).c_str());
    }
    if (folder.empty() || !IsFolder(folder)) {
      char cwd[4096];
      folder = ::getcwd(cwd, sizeof cwd) ? cwd : "/";
    }
    Refresh();

    if (ofn->Flags & (OFN_ENABLETEMPLATE | OFN_ENABLEHOOK)) AddChild();
    Notify(CDN_INITDONE);
  }

  void AddChild() {
    rsrc::DialogTemplate extra;
    if (ofn->Flags & OFN_ENABLETEMPLATE) {
      if (!LoadDialogTemplate(ofn->hInstance, ofn->lpTemplateName, extra)) return;
    } else {
      extra.style = WS_CHILD | DS_CONTROL;
    }
    extra.style = (extra.style & ~(WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_MODALFRAME | WS_DISABLED)) |
                  WS_CHILD | DS_CONTROL | WS_VISIBLE;
    // The template's placeholder stands for the standard part, which lies above the child.
    int shift = 0;
    for (const rsrc::DialogControl& c : extra.controls)
      if (c.id == stc32) shift = c.y + c.cy;
    std::vector<rsrc::DialogControl> kept;
    for (rsrc::DialogControl c : extra.controls) {
      if (c.id == stc32) continue;
      // With a placeholder at y 0 and height 152, a control at y 160 moves to 8; controls above
      // the placeholder's lower edge keep their place.
      if (c.y >= shift) c.y = static_cast<int16_t>(c.y - shift);
      kept.push_back(c);
    }
    extra.controls = kept;
    extra.cy = static_cast<int16_t>(std::max(0, extra.cy - shift));
    DLGPROC proc = (ofn->Flags & OFN_ENABLEHOOK) && ofn->lpfnHook ? reinterpret_cast<DLGPROC>(ofn->lpfnHook) : nullptr;
    child = CreateDialogFromTemplate(ofn->hInstance, extra, hwnd, proc, reinterpret_cast<LPARAM>(ofn), false);
    if (!child) return;
    RECT standard{0, 0, kWidth, kHeight};
    MapDialogRect(hwnd, &standard);
    RECT childRect{};
    GetClientRect(child, &childRect);
    SetWindowPos(child, nullptr, 0, standard.bottom, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT window{}, client{};
    GetWindowRect(hwnd, &window);
    GetClientRect(hwnd, &client);
    // The client area must hold the wider part and both heights; the difference between window and
    // client size adds the frame and caption, which SetWindowPos counts in.
    const int width = std::max<int>(standard.right, childRect.right);
    const int height = standard.bottom + childRect.bottom;
    SetWindowPos(hwnd, nullptr, 0, 0, width + (window.right - window.left) - client.right,
                 height + (window.bottom - window.top) - client.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  INT_PTR Message(UINT message, WPARAM wParam, LPARAM lParam) {
    // A dialog procedure's own result says only whether the message was handled; the value for the
    // SendMessage caller goes through DWLP_MSGRESULT.
    auto answer = [&](LONG_PTR value) {
      SetWindowLongPtr(hwnd, DWLP_MSGRESULT, value);
      return TRUE;
    };
    switch (message) {
      case WM_COMMAND:
        switch (LOWORD(wParam)) {
          case IDOK: Accept(); return TRUE;
          case IDCANCEL:
            gExtendedError = 0;
            EndDialog(hwnd, 0);
            return TRUE;
          case lst1:
            if (HIWORD(wParam) == LBN_SELCHANGE) SelectionChanged();
            if (HIWORD(wParam) == LBN_DBLCLK) {
              LRESULT index = SendMessage(Item(lst1), LB_GETCARETINDEX, 0, 0);
              if (index < 0) index = SendMessage(Item(lst1), LB_GETCURSEL, 0, 0);
              std::string name = index >= 0 ? ListText(static_cast<int>(index)) : std::string();
              if (!name.empty() && name.back() == '/') ChangeFolder(Join(folder, name.substr(0, name.size() - 1)));
              else if (!name.empty()) Accept();
            }
            return TRUE;
          case cmb1:
            if (HIWORD(wParam) == CBN_SELCHANGE) {
              LRESULT index = SendMessage(Item(cmb1), CB_GETCURSEL, 0, 0);
              // Combo entries count from 0, nFilterIndex from 1. It must change before Refresh,
              // which filters by it.
              if (index >= 0) ofn->nFilterIndex = static_cast<DWORD>(index + 1);
              Refresh();
              Notify(CDN_TYPECHANGE);
            }
            return TRUE;
        }
        return FALSE;
      case WM_CLOSE:
        gExtendedError = 0;
        EndDialog(hwnd, 0);
        return TRUE;
      case CDM_GETFILEPATH: return answer(Answer(FilePath(), wParam, lParam));
      case CDM_GETFOLDERPATH: return answer(Answer(folder, wParam, lParam));
      case CDM_GETSPEC: return answer(Answer(EditText(), wParam, lParam));
      case CDM_SETDEFEXT:
        defExt = lParam ? reinterpret_cast<LPCSTR>(lParam) : "";
        return answer(0);
      case CDM_SETCONTROLTEXT: SetDlgItemText(hwnd, static_cast<int>(wParam), reinterpret_cast<LPCSTR>(lParam)); return answer(0);
      case CDM_HIDECONTROL:
        if (HWND control = Item(static_cast<int>(wParam))) ShowWindow(control, SW_HIDE);
        return answer(0);
    }
    return FALSE;
  }
};

INT_PTR FileDialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // Stored before Init, because the child created there may send CDM_ queries that come back
    // through this procedure.
    SetWindowLongPtr(hwnd, DWLP_USER, lParam);
    reinterpret_cast<FileDialog*>(lParam)->Init(hwnd);
    SetFocus(GetDlgItem(hwnd, edt1));
    return FALSE;
  }
  auto* dialog = reinterpret_cast<FileDialog*>(GetWindowLongPtr(hwnd, DWLP_USER));
  return dialog ? dialog->Message(message, wParam, lParam) : FALSE;
}

BOOL Run(LPOPENFILENAME ofn, bool save) {
  gExtendedError = 0;
  if (!ofn || ofn->lStructSize < sizeof(OPENFILENAME)) {
    gExtendedError = CDERR_STRUCTSIZE;
    return FALSE;
  }
  FileDialog state;
  state.ofn = ofn;
  state.save = save;
  state.multi = !save && (ofn->Flags & OFN_ALLOWMULTISELECT);
  state.defExt = ofn->lpstrDefExt ? ofn->lpstrDefExt : "";
  // Walks zero-terminated pairs: for "Wave", "*.wav" the pointer moves on by 5, then by 6. An
  // empty string ends the list, and a description without patterns is dropped.
  for (const char* p = ofn->lpstrFilter; p && *p;) {
    Filter f;
    f.description = p;
    p += f.description.size() + 1;
    if (!*p) break;
    f.patterns = p;
    p += f.patterns.size() + 1;
    state.filters.push_back(f);
  }
  if (ofn->lpstrInitialDir && *ofn->lpstrInitialDir) {
    state.folder = Slashes(ofn->lpstrInitialDir);
    while (state.folder.size() > 1 && state.folder.back() == '/') state.folder.pop_back();
  }

  rsrc::DialogTemplate frame;
  frame.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_CENTER;
  frame.pointSize = 8;
  frame.fontFace = "MS Shell Dlg";
  frame.caption = ofn->lpstrTitle ? ofn->lpstrTitle : (save ? "Save As" : "Open");
  frame.cx = kWidth;
  frame.cy = kHeight;
  frame.controls = {
      Control("Static", "Look &in:", stc2, SS_LEFT, 7, 7, 46, 8),
      Control("Edit", "", cmb2, ES_AUTOHSCROLL | ES_READONLY | WS_BORDER, 56, 5, 201, 12),
      Control("ListBox", "", lst1,
              LBS_NOTIFY | WS_VSCROLL | WS_BORDER | WS_TABSTOP | (state.multi ? LBS_EXTENDEDSEL : 0), 7, 22, 250, 88),
      Control("Static", "File &name:", stc3, SS_LEFT, 7, 118, 46, 8),
      Control("Edit", "", edt1, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 56, 116, 140, 12),
      Control("Static", "Files of &type:", -1, SS_LEFT, 7, 134, 46, 8),
      Control("ComboBox", "", cmb1, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 56, 132, 140, 100),
      Control("Button", save ? "&Save" : "&Open", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, 204, 115, 53, 14),
      Control("Button", "Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 204, 131, 53, 14),
  };
  HWND hwnd = CreateDialogFromTemplate(ofn->hInstance, frame, ofn->hwndOwner, FileDialogProc,
                                       reinterpret_cast<LPARAM>(&state), true);
  if (!hwnd) {
    gExtendedError = CDERR_DIALOGFAILURE;
    return FALSE;
  }
  // Accept alone ends the dialog with 1; cancelling or a short buffer ends it with 0.
  return RunModalDialog(hwnd, ofn->hwndOwner) == 1 ? TRUE : FALSE;
}

}  // namespace

// Tries the patterns in turn and stops at the first match; blanks before a pattern are skipped, so
// "*.wav; *.wave" works. A null argument or a list without patterns matches nothing.
bool MatchesFilePatterns(const char* name, const char* patterns) {
  if (!name || !patterns) return false;
  std::string list = patterns;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(';', start);
    if (end == std::string::npos) end = list.size();
    std::string pattern = list.substr(start, end - start);
    while (!pattern.empty() && pattern.front() == ' ') pattern.erase(0, 1);
    // "*.*" is every file, dotted or not, as the platform treats it.
    if (pattern == "*.*" || pattern == "*") return true;
    if (!pattern.empty() && Glob(pattern.c_str(), name)) return true;
    start = end + 1;
  }
  return false;
}

}  // namespace vs::ui

BOOL GetOpenFileName(LPOPENFILENAME ofn) { return vs::ui::Run(ofn, false); }
BOOL GetOpenFileNameA(LPOPENFILENAME ofn) { return vs::ui::Run(ofn, false); }
BOOL GetSaveFileName(LPOPENFILENAME ofn) { return vs::ui::Run(ofn, true); }
BOOL GetSaveFileNameA(LPOPENFILENAME ofn) { return vs::ui::Run(ofn, true); }
DWORD CommDlgExtendedError() { return vs::ui::gExtendedError; }
