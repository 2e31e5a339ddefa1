/*
 * Hands out cursor handles, remembers the current one and draws it on a Qt window. LoadCursor gets
 * a handle from the table of standard shapes or by decoding a module's resource; CursorTable
 * caches both kinds, so equal requests share one handle. SetCursor and ShowCursor change two
 * globals, the current handle and the display count, and on the GUI thread call Apply, which turns
 * both into the window's cursor.
 */
#include "ui/cursors.h"

#include <QCursor>
#include <QImage>
#include <QPixmap>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "kernel/byte_reader.h"
#include "kernel/errors.h"
#include "kernel/resources.h"
#include "ui/input_state.h"
#include "ui/ui_start.h"
#include "ui/window_peer.h"

struct HCURSOR__ {
  QCursor cursor;
};

namespace {

using vs::kernel::Fail;

constexpr WORD kGroupCursorType = 12;
// Where a .cur file keeps the hot spot of its first image: after the 6-byte header, at +4 and +6.
constexpr size_t kHotSpotOffset = 6 + 4;

class CursorTable {
 public:
  // The table is never deleted, so handles stay usable even while static objects are destroyed at
  // exit.
  static CursorTable& Instance() {
    static auto* table = new CursorTable();
    return *table;
  }

  HCURSOR Standard(WORD id) {
    Qt::CursorShape shape;
    if (!ShapeOf(id, &shape)) return nullptr;
    std::lock_guard guard(mutex_);
    auto& slot = standard_[id];
    if (!slot) slot = Add(QCursor(shape));
    return slot;
  }

  // The first cursor stored under a module and key wins; later calls ignore the cursor argument
  // and get the old handle.
  HCURSOR Loaded(HINSTANCE module, const std::string& key, const QCursor& cursor) {
    std::lock_guard guard(mutex_);
    auto& slot = loaded_[{module, key}];
    if (!slot) slot = Add(cursor);
    return slot;
  }

  // Looks the pointer up without dereferencing it, so any value may be passed. Null is never
  // stored and counts as invalid.
  bool Valid(HCURSOR cursor) {
    std::lock_guard guard(mutex_);
    return known_.count(cursor) != 0;
  }

 private:
  static bool ShapeOf(WORD id, Qt::CursorShape* shape) {
    static const std::map<WORD, Qt::CursorShape> shapes = {
        {32512, Qt::ArrowCursor},     {32513, Qt::IBeamCursor},     {32514, Qt::WaitCursor},
        {32515, Qt::CrossCursor},     {32516, Qt::UpArrowCursor},   {32642, Qt::SizeFDiagCursor},
        {32643, Qt::SizeBDiagCursor}, {32644, Qt::SizeHorCursor},   {32645, Qt::SizeVerCursor},
        {32646, Qt::SizeAllCursor},   {32648, Qt::ForbiddenCursor}, {32649, Qt::PointingHandCursor},
        {32650, Qt::BusyCursor},      {32651, Qt::WhatsThisCursor}};
    auto it = shapes.find(id);
    if (it == shapes.end()) return false;
    *shape = it->second;
    return true;
  }

  // The caller must hold mutex_, which is not recursive. Handles are the addresses of separate
  // heap objects, so they survive the growth of owned_.
  HCURSOR Add(const QCursor& cursor) {
    owned_.push_back(std::make_unique<HCURSOR__>(HCURSOR__{cursor}));
    known_.insert(owned_.back().get());
    return owned_.back().get();
  }

  std::mutex mutex_;
  std::vector<std::unique_ptr<HCURSOR__>> owned_;
  std::set<HCURSOR> known_;
  std::map<WORD, HCURSOR> standard_;
  std::map<std::pair<HINSTANCE, std::string>, HCURSOR> loaded_;
};

HCURSOR gCurrent = nullptr;
int gShowCount = 0;

// A window that has the capture goes before cursorWindow. Without a peer nothing is drawn, but the
// globals keep their values for the next call.
void Apply() {
  auto& state = vs::ui::InputState::Instance();
  vs::ui::WindowPeer* peer = vs::ui::PeerTable::Instance().Peek(state.capture ? state.capture : state.cursorWindow);
  if (!peer) return;
  if (!gCurrent || gShowCount < 0) {
    peer->setCursor(Qt::BlankCursor);
  } else {
    peer->setCursor(gCurrent->cursor);
  }
}

}  // namespace

HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name) {
  if (!name) return Fail<HCURSOR>(ERROR_INVALID_PARAMETER, nullptr);
  if (!instance) {
    if (!IS_INTRESOURCE(name)) return Fail<HCURSOR>(ERROR_RESOURCE_NAME_NOT_FOUND, nullptr);
    HCURSOR cursor = CursorTable::Instance().Standard(static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name)));
    return cursor ? cursor : Fail<HCURSOR>(ERROR_RESOURCE_NAME_NOT_FOUND, nullptr);
  }
  std::span<const BYTE> data;
  if (!vs::kernel::FindResourceData(reinterpret_cast<HMODULE>(instance), MAKEINTRESOURCE(kGroupCursorType), name, 0,
                                    data)) {
    return nullptr;
  }
  vs::kernel::ByteReader reader(data, kHotSpotOffset);
  uint16_t hotX = 0, hotY = 0;
  QImage image;
  if (!reader.U16(hotX) || !reader.U16(hotY)) return Fail<HCURSOR>(ERROR_INVALID_DATA, nullptr);
  const auto size = static_cast<int>(data.size());
  if (!image.loadFromData(data.data(), size, "CUR") && !image.loadFromData(data.data(), size, "ICO")) {
    return Fail<HCURSOR>(ERROR_INVALID_DATA, nullptr);
  }
  // The numeric id 101 becomes the key "#101"; its pointer form is no real address and must not be
  // read as a string.
  const std::string key = IS_INTRESOURCE(name) ? "#" + std::to_string(reinterpret_cast<ULONG_PTR>(name)) : name;
  return CursorTable::Instance().Loaded(instance, key, QCursor(QPixmap::fromImage(image), hotX, hotY));
}
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name) { return LoadCursor(instance, name); }

// Nothing is freed because other callers may hold the same cached handle and gCurrent may still
// point to it.
BOOL DestroyCursor(HCURSOR cursor) {
  return CursorTable::Instance().Valid(cursor) ? TRUE : Fail<BOOL>(ERROR_INVALID_CURSOR_HANDLE, FALSE);
}

HCURSOR SetCursor(HCURSOR cursor) {
  // A bad handle leaves the current cursor alone. A null result can also mean success with no
  // cursor set before.
  if (cursor && !CursorTable::Instance().Valid(cursor)) return Fail<HCURSOR>(ERROR_INVALID_CURSOR_HANDLE, nullptr);
  HCURSOR previous = gCurrent;
  gCurrent = cursor;
  if (vs::ui::IsGuiThread()) Apply();
  return previous;
}

HCURSOR GetCursor() { return gCurrent; }

int ShowCursor(BOOL show) {
  // Calls nest: two hides from 0 give -2, so two shows are needed before the cursor is back.
  gShowCount += show ? 1 : -1;
  if (vs::ui::IsGuiThread()) Apply();
  return gShowCount;
}

namespace vs::ui {

HCURSOR StandardCursorForHit(int hit) {
  switch (hit) {
    case HTLEFT: case HTRIGHT: return LoadCursor(nullptr, IDC_SIZEWE);
    case HTTOP: case HTBOTTOM: return LoadCursor(nullptr, IDC_SIZENS);
    case HTTOPLEFT: case HTBOTTOMRIGHT: return LoadCursor(nullptr, IDC_SIZENWSE);
    case HTTOPRIGHT: case HTBOTTOMLEFT: return LoadCursor(nullptr, IDC_SIZENESW);
    default: return LoadCursor(nullptr, IDC_ARROW);
  }
}

}  // namespace vs::ui
