/*
 * Keeps the clipboard's blocks in this process and mirrors their text to Qt's system clipboard.
 * Between OpenClipboard and CloseClipboard, changes only gather in data_ and set changed_; closing
 * publishes them once, together with a token. Later reads compare that token with the system
 * clipboard: a match serves the stored blocks, anything else serves the system's text, converted
 * into rendered_. The state lives in one Clipboard object without a lock, so the entry points that
 * touch it check for the GUI thread first.
 */
#include "ui/clipboard.h"

#include <unistd.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "kernel/errors.h"
#include "ui/ui_start.h"

using vs::kernel::Fail;

namespace {

// The system clipboard's mark of contents this process put there.
const char kTokenMime[] = "application/x-velnor-clipboard-token";

// Owns a global memory handle.
class GlobalBlock {
 public:
  GlobalBlock() = default;
  explicit GlobalBlock(HANDLE handle) : handle_(handle) {}
  // The source is left null, so that the handle has one owner and is freed once.
  GlobalBlock(GlobalBlock&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  GlobalBlock& operator=(GlobalBlock&& other) noexcept {
    if (this != &other) {
      Reset();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  ~GlobalBlock() { Reset(); }
  HANDLE Get() const { return handle_; }

  static GlobalBlock FromBytes(const void* bytes, size_t size) {
    // Zero bytes still get a block, one byte long. When allocation fails the result holds null,
    // which Get passes on.
    GlobalBlock block(GlobalAlloc(GMEM_MOVEABLE, size ? size : 1));
    if (void* p = block.handle_ ? GlobalLock(block.handle_) : nullptr) {
      if (size) std::memcpy(p, bytes, size);
      GlobalUnlock(block.handle_);
    }
    return block;
  }

  // Copies the whole block, whose size GlobalSize may report larger than was asked for;
  // TerminatedText then cuts the surplus.
  std::string Bytes() const {
    std::string out;
    const SIZE_T size = GlobalSize(handle_);
    if (const void* p = size ? GlobalLock(handle_) : nullptr) {
      out.assign(static_cast<const char*>(p), size);
      GlobalUnlock(handle_);
    }
    return out;
  }

 private:
  void Reset() {
    if (handle_) GlobalFree(handle_);
    handle_ = nullptr;
  }
  HANDLE handle_ = nullptr;
};

// Text up to its terminator, or the whole block.
std::string TerminatedText(std::string bytes, size_t unit) {
  // Steps in whole units so that zero bytes of two neighbours are not taken for an end: the UTF-16
  // bytes 41 00 00 01 are two characters, while 68 00 69 00 00 00 is cut to its first 4 bytes.
  for (size_t i = 0; i + unit <= bytes.size(); i += unit) {
    if (std::all_of(bytes.begin() + static_cast<long>(i), bytes.begin() + static_cast<long>(i + unit),
                    [](char c) { return c == 0; })) {
      bytes.resize(i);
      break;
    }
  }
  return bytes;
}

constexpr UINT kDestroyClipboard = 0x0307;  // WM_DESTROYCLIPBOARD

class Clipboard {
 public:
  static Clipboard& Instance() {
    // Never deleted, so no block is freed during the process's exit. Watch runs on each call
    // because the application object, and with it the clipboard, can come later or be replaced.
    static auto* clipboard = new Clipboard();
    clipboard->Watch();
    return *clipboard;
  }

  bool open = false;
  HWND opener = nullptr;
  HWND owner = nullptr;

  // Tells the owner once that its contents are gone: sent when an opener empties the clipboard,
  // posted when another program replaced them.
  void Empty() {
    // The owner is cleared before the message goes out, so that a handler which looks finds no
    // owner and is not told twice.
    if (HWND previous = std::exchange(owner, nullptr); previous && IsWindow(previous)) {
      SendMessage(previous, kDestroyClipboard, 0, 0);
    }
    data_.clear();
    rendered_.clear();
    changed_ = true;
    // A new serial makes a new token, so that contents published earlier no longer pass as ours.
    ++serial_;
  }

  void Set(UINT format, GlobalBlock block) {
    rendered_.erase(format);
    data_[format] = std::move(block);
    changed_ = true;
  }

  // Publishes the contents on the system clipboard (at close, as the platform announces them).
  void Publish() {
    if (!changed_) return;
    changed_ = false;
    auto mime = std::make_unique<QMimeData>();
    mime->setData(kTokenMime, Token());
    // UTF-16 is preferred when both text formats are present. With neither, only the token is
    // published, which still replaces what the system clipboard held.
    if (auto it = data_.find(CF_UNICODETEXT); it != data_.end()) {
      std::string bytes = TerminatedText(it->second.Bytes(), 2);
      mime->setText(QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.data()),
                                       static_cast<qsizetype>(bytes.size() / 2)));
    } else if (auto text = data_.find(CF_TEXT); text != data_.end()) {
      mime->setText(QString::fromStdString(TerminatedText(text->second.Bytes(), 1)));
    }
    QGuiApplication::clipboard()->setMimeData(mime.release());
  }

  // The formats on offer: ours while the system clipboard still holds our token, else its text.
  std::vector<UINT> Formats() const {
    std::vector<UINT> formats;
    if (Ours()) {
      // Ascending format numbers, as the map is ordered; with 13 and 49200 stored and published,
      // the text below adds 1, giving 13, 49200, 1.
      for (const auto& [format, block] : data_) formats.push_back(format);
    }
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (mime && mime->hasText()) {
      for (UINT text : {static_cast<UINT>(CF_TEXT), static_cast<UINT>(CF_UNICODETEXT)}) {
        if (std::find(formats.begin(), formats.end(), text) == formats.end()) formats.push_back(text);
      }
    }
    return formats;
  }

  HANDLE Get(UINT format) {
    if (Ours()) {
      if (auto it = data_.find(format); it != data_.end()) return it->second.Get();
    }
    if (format != CF_TEXT && format != CF_UNICODETEXT) return nullptr;
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    if (!mime || !mime->hasText()) return nullptr;
    const QString text = mime->text();
    GlobalBlock block;
    if (format == CF_TEXT) {
      const QByteArray utf8 = text.toUtf8();
      // The extra one takes in the terminator that QByteArray keeps behind its data; the UTF-16
      // case doubles the sum, so 3 characters take 8 bytes.
      block = GlobalBlock::FromBytes(utf8.constData(), static_cast<size_t>(utf8.size()) + 1);
    } else {
      block = GlobalBlock::FromBytes(text.utf16(), (static_cast<size_t>(text.size()) + 1) * 2);
    }
    HANDLE handle = block.Get();
    rendered_[format] = std::move(block);
    return handle;
  }

  // Converted text lives until the clipboard closes.
  void ForgetRendered() {
    for (auto it = rendered_.begin(); it != rendered_.end();) {
      it = data_.count(it->first) ? std::next(it) : rendered_.erase(it);
    }
  }

 private:
  QByteArray Token() const {
    return QByteArray::number(static_cast<qlonglong>(getpid())) + ':' + QByteArray::number(serial_) + ':' +
           QByteArray::number(reinterpret_cast<quintptr>(this));
  }
  bool Ours() const {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    // Changes not yet published count as ours, since the system clipboard cannot carry their token
    // before the close.
    return !changed_ ? (mime && mime->data(kTokenMime) == Token()) : true;
  }

  // Qt reports a change of the system clipboard on the GUI thread; one that took our token away
  // ends our ownership. Each application object has its own clipboard to watch.
  void Watch() {
    QClipboard* system = QGuiApplication::clipboard();
    if (!system || system == watched_) return;
    watched_ = system;
    // The clipboard is also the connection's context, so the connection ends with it.
    QObject::connect(system, &QClipboard::dataChanged, system, [this] { SystemChanged(); });
  }

  void SystemChanged() {
    if (open || changed_ || !owner || Ours()) return;
    HWND previous = std::exchange(owner, nullptr);
    data_.clear();
    rendered_.clear();
    ++serial_;
    if (IsWindow(previous)) PostMessage(previous, kDestroyClipboard, 0, 0);
  }

  std::map<UINT, GlobalBlock> data_;
  std::map<UINT, GlobalBlock> rendered_;
  bool changed_ = false;
  qulonglong serial_ = 0;
  QPointer<QClipboard> watched_;
};

bool RequireOpen() {
  if (!vs::ui::IsGuiThread()) return Fail<bool>(ERROR_WINDOW_OF_OTHER_THREAD, false);
  if (!Clipboard::Instance().open) return Fail<bool>(ERROR_CLIPBOARD_NOT_OPEN, false);
  return true;
}

}  // namespace

UINT RegisterClipboardFormat(LPCSTR name) {
  if (!name || !*name) return Fail<UINT>(ERROR_INVALID_PARAMETER, 0);
  return RegisterWindowMessage(name);
}
UINT RegisterClipboardFormatA(LPCSTR name) { return RegisterClipboardFormat(name); }

BOOL OpenClipboard(HWND owner) {
  if (!vs::ui::IsGuiThread()) return Fail<BOOL>(ERROR_WINDOW_OF_OTHER_THREAD, FALSE);
  if (owner && !IsWindow(owner)) return Fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  auto& clipboard = Clipboard::Instance();
  // Openings do not nest: even the window that has it open is refused.
  if (clipboard.open) return Fail<BOOL>(ERROR_ACCESS_DENIED, FALSE);
  clipboard.open = true;
  clipboard.opener = owner;
  return TRUE;
}

BOOL CloseClipboard() {
  if (!RequireOpen()) return FALSE;
  auto& clipboard = Clipboard::Instance();
  // Published while open is still true, so that SystemChanged ignores the change this causes.
  clipboard.Publish();
  clipboard.ForgetRendered();
  clipboard.open = false;
  clipboard.opener = nullptr;
  return TRUE;
}

BOOL EmptyClipboard() {
  if (!RequireOpen()) return FALSE;
  auto& clipboard = Clipboard::Instance();
  clipboard.Empty();
  // Set after Empty, which clears the owner and notifies the previous one. An opening without a
  // window leaves no owner.
  clipboard.owner = clipboard.opener;
  return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
  if (!RequireOpen()) return nullptr;
  // The checks come before the block is taken over: after a failure the caller still owns the
  // handle, after success it must not free it.
  if (!format || !data || !GlobalSize(data)) return Fail<HANDLE>(ERROR_INVALID_PARAMETER, nullptr);
  Clipboard::Instance().Set(format, GlobalBlock(data));
  return data;
}

HANDLE GetClipboardData(UINT format) {
  if (!RequireOpen()) return nullptr;
  HANDLE data = Clipboard::Instance().Get(format);
  return data ? data : Fail<HANDLE>(ERROR_NOT_FOUND, nullptr);
}

BOOL IsClipboardFormatAvailable(UINT format) {
  if (!vs::ui::IsGuiThread()) return Fail<BOOL>(ERROR_WINDOW_OF_OTHER_THREAD, FALSE);
  auto formats = Clipboard::Instance().Formats();
  return std::find(formats.begin(), formats.end(), format) != formats.end() ? TRUE : FALSE;
}

int CountClipboardFormats() {
  if (!vs::ui::IsGuiThread()) return Fail<int>(ERROR_WINDOW_OF_OTHER_THREAD, 0);
  return static_cast<int>(Clipboard::Instance().Formats().size());
}

UINT EnumClipboardFormats(UINT format) {
  if (!RequireOpen()) return 0;
  auto formats = Clipboard::Instance().Formats();
  // Lets the caller tell the end of the list, 0 without an error, from a failure. An unknown
  // format also ends the walk with 0.
  SetLastError(ERROR_SUCCESS);
  if (format == 0) return formats.empty() ? 0 : formats.front();
  auto it = std::find(formats.begin(), formats.end(), format);
  return it == formats.end() || it + 1 == formats.end() ? 0 : *(it + 1);
}

HWND GetClipboardOwner() { return vs::ui::IsGuiThread() ? Clipboard::Instance().owner : nullptr; }
