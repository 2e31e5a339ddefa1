/*
 * Runs the standard open or save dialog modally and turns what was chosen into paths. The
 * constructor points m_ofn at strings and a name buffer held by the object, and DoModal hands that
 * structure to the system. The hook attaches the object to the template's window at WM_INITDIALOG;
 * from then on CDN_ notifications reach the virtual handlers and queries go to the standard
 * dialog, that window's parent. Once the dialog has closed the object is detached, and paths are
 * read from the name buffer instead.
 */
#include "ui/framework/file_dialog_wnd.h"

#include <algorithm>
#include <cstring>

#include "ui/framework/app.h"

IMPLEMENT_DYNAMIC(CFileDialog, CDialog)

namespace {

constexpr size_t kDefaultNameSize = 4096;
// The dialog whose window is about to appear: DoModal sets it, and the hook reads it at
// WM_INITDIALOG, when no window handle leads to the object yet. One per thread, so dialogs started
// on two threads don't take each other's window.
thread_local CFileDialog* startingFileDialog = nullptr;

}  // namespace

CFileDialog::CFileDialog(BOOL openFileDialog, const char* defExt, const char* fileName, DWORD flags, const char* filter,
                         CWnd* parent)
    : CDialog(0, parent), m_bOpenFileDialog(openFileDialog) {
  m_ofn.lStructSize = sizeof(m_ofn);
  m_ofn.Flags = flags | OFN_EXPLORER | OFN_ENABLEHOOK;
  if (defExt) {
    defExt_ = defExt;
    m_ofn.lpstrDefExt = defExt_.c_str();
  }
  if (filter) {
    filter_ = filter;
    // The system wants pairs of zero-terminated strings closed by an empty one. "Wave|*.wav"
    // becomes "Wave", zero, "*.wav", zero; the added zero and the one c_str() supplies close the
    // list even without a trailing "||".
    for (char& c : filter_) {
      if (c == '|') c = '\0';
    }
    filter_.push_back('\0');
    m_ofn.lpstrFilter = filter_.c_str();
  }
  m_ofn.nFilterIndex = 1;
  ownName_.assign(kDefaultNameSize, '\0');
  // At most 4095 bytes are copied into the zero-filled buffer, so the last byte stays zero and a
  // longer name is cut.
  if (fileName) std::strncpy(ownName_.data(), fileName, ownName_.size() - 1);
  m_ofn.lpstrFile = ownName_.data();
  m_ofn.nMaxFile = static_cast<DWORD>(ownName_.size());
}

INT_PTR CFileDialog::DoModal() {
  CWnd* parent = m_pParentWnd ? m_pParentWnd : AfxGetMainWnd();
  m_ofn.hwndOwner = parent ? parent->m_hWnd : nullptr;
  if (!m_ofn.hInstance) m_ofn.hInstance = AfxGetInstanceHandle();
  // m_ofn is public and a caller may have replaced Flags since construction; without these two
  // bits the hook would not run and the object would get no window.
  m_ofn.Flags |= OFN_ENABLEHOOK | OFN_EXPLORER;
  m_ofn.lpfnHook = &CFileDialog::HookProc;
  CFileDialog* outer = startingFileDialog;
  startingFileDialog = this;
  const BOOL chosen = m_bOpenFileDialog ? ::GetOpenFileName(&m_ofn) : ::GetSaveFileName(&m_ofn);
  startingFileDialog = outer;
  if (m_hWnd) Detach();
  return chosen ? IDOK : IDCANCEL;
}

UINT_PTR CFileDialog::HookProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    CFileDialog* dialog = startingFileDialog;
    if (!dialog || dialog->m_hWnd) return FALSE;
    dialog->Attach(hwnd);
    return dialog->OnInitDialog();
  }
  // Messages that arrive before WM_INITDIALOG find no attached object and are left to the default
  // handling.
  auto* dialog = dynamic_cast<CFileDialog*>(FromHandlePermanent(hwnd));
  if (!dialog) return FALSE;
  if (message == WM_NOTIFY) {
    const auto* notify = reinterpret_cast<const OFNOTIFY*>(lParam);
    // Only the standard dialog's own notifications are taken here; those of the template's
    // controls go on to DialogProc. A dialog procedure returns its answer through DWLP_MSGRESULT,
    // and TRUE says it is there.
    if (notify && notify->hdr.hwndFrom == ::GetParent(hwnd)) {
      ::SetWindowLongPtr(hwnd, DWLP_MSGRESULT, dialog->Notified(notify->hdr.code));
      return TRUE;
    }
  }
  return static_cast<UINT_PTR>(CDialog::DialogProc(hwnd, message, wParam, lParam));
}

LRESULT CFileDialog::Notified(UINT code) {
  switch (code) {
    case CDN_INITDONE: OnInitDone(); return 0;
    case CDN_SELCHANGE: OnFileNameChange(); return 0;
    case CDN_FOLDERCHANGE: OnFolderChange(); return 0;
    case CDN_TYPECHANGE: OnTypeChange(); return 0;
    case CDN_FILEOK:
      if (OnFileNameOK()) return 1;
      FitNameBuffer();
      return 0;
  }
  return 0;
}

std::string CFileDialog::Query(UINT message) const {
  // Asked twice: with no buffer the dialog answers the size it needs, then it fills a string of
  // that size, which is cut at its first zero.
  HWND standard = GetStandardDialog();
  if (!standard) return {};
  const LRESULT size = ::SendMessage(standard, message, 0, 0);
  if (size <= 0) return {};
  std::string text(static_cast<size_t>(size), '\0');
  ::SendMessage(standard, message, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(text.data()));
  text.resize(std::strlen(text.c_str()));
  return text;
}

void CFileDialog::FitNameBuffer() {
  // At most the folder, its zero, every name with its zero and the closing zero: the name box's
  // text with its quotation marks and spaces is never shorter than the names it holds.
  const size_t needed = std::max(Query(CDM_GETFOLDERPATH).size() + Query(CDM_GETSPEC).size() + 3,
                                 Query(CDM_GETFILEPATH).size() + 2);
  // For the folder "/home/user" (10) and two quoted names "a.wav" "b.wav" (15) the first estimate
  // is 28 bytes, while the stored list takes 24.
  if (m_ofn.lpstrFile && needed <= m_ofn.nMaxFile) return;
  std::vector<char> larger(needed, '\0');
  // The copy must precede the move: lpstrFile may point into ownName_, whose storage the move
  // releases. Afterwards the result is in m_ofn.lpstrFile, not in a buffer the caller had put
  // there.
  if (m_ofn.lpstrFile && m_ofn.nMaxFile > 0) std::memcpy(larger.data(), m_ofn.lpstrFile, std::min<size_t>(m_ofn.nMaxFile, needed));
  ownName_ = std::move(larger);
  m_ofn.lpstrFile = ownName_.data();
  m_ofn.nMaxFile = static_cast<DWORD>(ownName_.size());
}

CString CFileDialog::GetPathName() const {
  if (m_hWnd) return CString(Query(CDM_GETFILEPATH));
  const std::vector<std::string> paths = GetPathNames();
  return CString(paths.empty() ? std::string() : paths.front());
}

CString CFileDialog::GetFileName() const {
  const std::string path = GetPathName().GetString();
  const size_t slash = path.rfind('/');
  return CString(slash == std::string::npos ? path : path.substr(slash + 1));
}

CString CFileDialog::GetFolderPath() const { return CString(m_hWnd ? Query(CDM_GETFOLDERPATH) : std::string()); }

size_t CFileDialog::GetStartPosition() const {
  // 1 is a mark for the first name, not an offset; later positions are offsets into the buffer and
  // are larger.
  return m_ofn.lpstrFile && m_ofn.lpstrFile[0] ? 1 : 0;
}

CString CFileDialog::GetNextPathName(size_t& position) const {
  if (!position || !m_ofn.lpstrFile) {
    position = 0;
    return CString("");
  }
  const char* text = m_ofn.lpstrFile;
  const size_t limit = m_ofn.nMaxFile;
  // A multiple selection is the folder, a zero, then the names, each ending in a zero.
  const bool many = m_ofn.nFileOffset > 0 && m_ofn.nFileOffset < limit && text[m_ofn.nFileOffset - 1] == '\0';
  if (!many) {
    position = 0;
    return CString(std::string(text, strnlen(text, limit)));
  }
  const std::string folder(text, strnlen(text, limit));
  // With "/snd", zero, "a.wav", zero, "b.wav", zero, zero and nFileOffset 5, position 1 reads at 5
  // and moves to 11; position 11 reads "b.wav", finds a zero at 17 and becomes 0.
  const size_t at = position == 1 ? m_ofn.nFileOffset : position;
  if (at >= limit || text[at] == '\0') {
    position = 0;
    return CString("");
  }
  const std::string name(text + at, strnlen(text + at, limit - at));
  const size_t next = at + name.size() + 1;
  position = next < limit && text[next] != '\0' ? next : 0;
  return CString(folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name);
}

std::vector<std::string> CFileDialog::GetPathNames() const {
  std::vector<std::string> paths;
  for (size_t position = GetStartPosition(); position;) {
    std::string path = GetNextPathName(position).GetString();
    if (!path.empty()) paths.push_back(std::move(path));
  }
  return paths;
}

void CFileDialog::SetDefExt(const char* extension) {
  if (HWND standard = GetStandardDialog()) ::SendMessage(standard, CDM_SETDEFEXT, 0, reinterpret_cast<LPARAM>(extension));
}

void CFileDialog::SetControlText(int id, const char* text) {
  if (HWND standard = GetStandardDialog())
    ::SendMessage(standard, CDM_SETCONTROLTEXT, static_cast<WPARAM>(id), reinterpret_cast<LPARAM>(text));
}
