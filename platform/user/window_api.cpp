// The flat window functions: classes, creation and destruction, the window tree and window data.
#include <algorithm>
#include <cstring>
#include <unistd.h>

#include "kernel/handles.h"
#include "user/hook_slot.h"
#include "user/thread_queues.h"
#include "user/window_object.h"

using vs::kernel::HandleTable;
using vs::user::ClassKey;
using vs::user::ClassRegistry;
using vs::user::WindowFromHandle;
using vs::user::WindowObject;
using vs::user::WindowTree;

namespace {

// Fields are filled by position, so the order must follow WNDCLASSEX. The closing null is the
// small icon, for which WNDCLASS has no field.
WNDCLASSEX Extend(const WNDCLASS& wc) {
  return WNDCLASSEX{sizeof(WNDCLASSEX), wc.style,  wc.lpfnWndProc, wc.cbClsExtra,    wc.cbWndExtra, wc.hInstance,
                    wc.hIcon,           wc.hCursor, wc.hbrBackground, wc.lpszMenuName, wc.lpszClassName, nullptr};
}

// On failure the registry has already set the last error, so 0 is returned without touching it.
ATOM Register(const WNDCLASSEX& wc) {
  auto cls = ClassRegistry::Instance().Register(wc);
  return cls ? cls->Atom() : 0;
}

// A null or empty name gives an invalid key and is reported like an unknown class. The registry's
// Find sets no error of its own, so it is set here.
std::shared_ptr<vs::user::WindowClass> FindClass(HINSTANCE instance, LPCSTR className) {
  ClassKey key(className);
  auto cls = key.Valid() ? ClassRegistry::Instance().Find(key, instance) : nullptr;
  if (!cls) SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
  return cls;
}

// Calls the procedure directly on the current thread, without a queue. The procedure is read
// afresh each time, so a window subclassed during WM_NCCREATE gets WM_CREATE through its new
// procedure.
LRESULT CallProc(const std::shared_ptr<WindowObject>& window, UINT message, WPARAM wParam, LPARAM lParam) {
  return window->Procedure()(window->Handle(), message, wParam, lParam);
}

// Ends a window's existence after its last message.
void Discard(const std::shared_ptr<WindowObject>& window) {
  HWND hwnd = window->Handle();
  // The peer goes first, while the handle and the tree entry still exist for the UI layer to look
  // up. The hook is fetched again because this may run long after creation.
  if (!window->IsMessageOnly()) {
    if (auto hook = vs::user::InstalledHook()) hook->DestroyPeer(hwnd);
  }
  window->Retire();
  // Children still linked here become top-level windows. This is how DestroyWindow cuts loose the
  // children of other threads.
  WindowTree::Instance().Remove(hwnd);
  HandleTable::Instance().Remove(reinterpret_cast<HANDLE>(hwnd));
}

bool ValidIndexFor32Bits(int index) {
  // Pointers do not fit in the 32-bit calls: the platform refuses these indices there.
  return index != GWLP_WNDPROC && index != GWLP_HINSTANCE && index != GWLP_HWNDPARENT;
}

}  // namespace

ATOM RegisterClass(const WNDCLASS* wc) {
  if (!wc) return vs::kernel::Fail<ATOM>(ERROR_INVALID_PARAMETER, 0);
  return Register(Extend(*wc));
}
// Both names take byte strings, so one simply forwards to the other, as in the other A pairs
// below.
ATOM RegisterClassA(const WNDCLASS* wc) { return RegisterClass(wc); }

ATOM RegisterClassEx(const WNDCLASSEX* wc) {
  // The size is checked before any other field is read, so a caller that forgot to set cbSize is
  // refused here.
  if (!wc || wc->cbSize != sizeof(WNDCLASSEX)) return vs::kernel::Fail<ATOM>(ERROR_INVALID_PARAMETER, 0);
  return Register(*wc);
}
ATOM RegisterClassExA(const WNDCLASSEX* wc) { return RegisterClassEx(wc); }

// The registry sets the last error: one code for an unknown class, another for a class that still
// has windows.
BOOL UnregisterClass(LPCSTR className, HINSTANCE instance) {
  return ClassRegistry::Instance().Unregister(ClassKey(className), instance) ? TRUE : FALSE;
}
BOOL UnregisterClassA(LPCSTR className, HINSTANCE instance) { return UnregisterClass(className, instance); }

// The strings in the result point into the class's own storage. They must not be used after the
// class is unregistered.
BOOL GetClassInfoEx(HINSTANCE instance, LPCSTR className, LPWNDCLASSEX wc) {
  if (!wc) return vs::kernel::Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  auto cls = FindClass(instance, className);
  if (!cls) return FALSE;
  *wc = cls->Info();
  // The platform answers the class atom, which is non-zero.
  return cls->Atom();
}
BOOL GetClassInfoExA(HINSTANCE instance, LPCSTR className, LPWNDCLASSEX wc) {
  return GetClassInfoEx(instance, className, wc);
}

BOOL GetClassInfo(HINSTANCE instance, LPCSTR className, LPWNDCLASS wc) {
  if (!wc) return vs::kernel::Fail<BOOL>(ERROR_INVALID_PARAMETER, FALSE);
  // The lookup fills a local structure first, so the caller's one is written only on success.
  WNDCLASSEX ex{};
  ex.cbSize = sizeof(ex);
  BOOL found = GetClassInfoEx(instance, className, &ex);
  if (!found) return FALSE;
  *wc = WNDCLASS{ex.style,   ex.lpfnWndProc,   ex.cbClsExtra,   ex.cbWndExtra,   ex.hInstance,
                 ex.hIcon,   ex.hCursor,       ex.hbrBackground, ex.lpszMenuName, ex.lpszClassName};
  return found;
}
BOOL GetClassInfoA(HINSTANCE instance, LPCSTR className, LPWNDCLASS wc) { return GetClassInfo(instance, className, wc); }

// Creation runs in fixed stages: find the class, settle the parent, make the object with its
// handle and tree entry, create the peer, then send WM_NCCREATE and WM_CREATE. Each stage that can
// fail undoes what the earlier ones set up and returns null with the last error set.
HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  // Not done through FindClass, because creation reports an unknown class with a different error
  // code.
  ClassKey key(className);
  auto cls = key.Valid() ? ClassRegistry::Instance().Find(key, instance) : nullptr;
  if (!cls) return vs::kernel::Fail<HWND>(ERROR_CANNOT_FIND_WND_CLASS, nullptr);
  auto hook = vs::user::InstalledHook();
  // Without a hook there is no UI layer to hold a peer, so every window is then message-only.
  bool messageOnly = parent == HWND_MESSAGE || !hook;
  if (parent && parent != HWND_MESSAGE) {
    auto parentWindow = WindowFromHandle(parent);
    if (!parentWindow) return nullptr;
    // A window inside a message-only parent has no peer to attach to, so it becomes message-only
    // too.
    messageOnly = messageOnly || parentWindow->IsMessageOnly();
    // Only a top-level window can own one: a child named as owner stands for its top-level ancestor.
    if (!(style & WS_CHILD)) {
      LONG_PTR parentStyle = 0;
      // Climbs until a window without WS_CHILD is found. If a button in a panel in a frame is
      // named as owner, parent moves from button to panel to frame and stops there.
      while (parentWindow && parentWindow->GetLong(GWL_STYLE, &parentStyle) && (parentStyle & WS_CHILD)) {
        HWND up = WindowTree::Instance().ParentOf(parent);
        // A WS_CHILD window without a parent ends the climb and is itself used as owner.
        if (!up) break;
        parent = up;
        parentWindow = WindowFromHandle(parent);
      }
      // An ancestor can be destroyed by its own thread during the climb. WindowFromHandle has then
      // set the error.
      if (!parentWindow) return nullptr;
    }
  }

  // Built after the climb, so the procedure and the hook see the final owner. CREATESTRUCT puts
  // height before width and y before x.
  CREATESTRUCT create{param,  instance, menu, parent, height, width, y, x, static_cast<LONG>(style), windowName,
                      className, exStyle};
  // The window takes the calling thread's queue, and that makes this thread its owner.
  auto window = std::make_shared<WindowObject>(cls, vs::user::CurrentQueueShared(), create);
  HWND hwnd = reinterpret_cast<HWND>(HandleTable::Instance().Insert(window));
  window->SetHandle(hwnd);
  // Add must come before SetParent, which ignores a handle that has no node yet.
  WindowTree::Instance().Add(hwnd, window->ThreadId());
  WindowTree::Instance().SetParent(hwnd, parent);
  window->BeginDestroy();  // until creation completes, DestroyWindow of it is a no-op

  // The hook is non-null here, since a missing one has already made messageOnly true.
  if (!messageOnly) {
    if (!hook->CreatePeer(hwnd, create)) {
      // The error is saved first because the cleanup may overwrite it. The procedure has had no
      // message yet, so it gets no WM_NCDESTROY either.
      DWORD error = GetLastError();
      Discard(window);
      return vs::kernel::Fail<HWND>(error ? error : ERROR_NOT_SUPPORTED, nullptr);
    }
    // Set only after success, so that Discard does not ask the hook to destroy a peer that was
    // never made.
    window->SetHasPeer();
  }
  // Zero refuses the window. It then gets WM_NCDESTROY but no WM_DESTROY, and is discarded
  // directly because DestroyWindow would still do nothing at this point.
  if (!CallProc(window, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create))) {
    CallProc(window, WM_NCDESTROY, 0, 0);
    Discard(window);
    return vs::kernel::Fail<HWND>(ERROR_CANCELLED, nullptr);
  }
  // Must come before WM_CREATE: it clears the destroying flag, so a DestroyWindow from the
  // handler, or the one just below, takes effect.
  window->EndCreation();
  if (CallProc(window, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    // A full destruction is needed here, because the handler may already have created child
    // windows.
    DestroyWindow(hwnd);
    return vs::kernel::Fail<HWND>(ERROR_CANCELLED, nullptr);
  }
  // The procedure may have destroyed the window itself.
  if (window->Destroyed()) return vs::kernel::Fail<HWND>(ERROR_INVALID_WINDOW_HANDLE, nullptr);
  if (!messageOnly) {
    // The hook may run code that destroys the window, hence the second check after it.
    hook->PeerCreated(hwnd);
    if (window->Destroyed()) return vs::kernel::Fail<HWND>(ERROR_INVALID_WINDOW_HANDLE, nullptr);
  }
  return hwnd;
}

HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  return CreateWindowEx(exStyle, className, windowName, style, x, y, width, height, parent, menu, instance, param);
}

BOOL DestroyWindow(HWND hwnd) {
  auto window = WindowFromHandle(hwnd);
  if (!window) return FALSE;
  // The messages below are direct calls on the current thread, so only the owning thread may go
  // on.
  if (!window->OwnedByCaller()) return vs::kernel::Fail<BOOL>(ERROR_ACCESS_DENIED, FALSE);
  if (!window->BeginDestroy()) return TRUE;  // already being destroyed further up the stack

  // The window first, then its children; children of other threads are only cut loose.
  std::vector<std::shared_ptr<WindowObject>> doomed{window};
  // Subtree returns a copy, so no tree lock is held while procedures run. All windows are claimed
  // before the first message, so a handler that destroys a child of its own does not make it
  // receive the messages twice.
  for (HWND child : WindowTree::Instance().Subtree(hwnd)) {
    if (child == hwnd) continue;
    auto w = HandleTable::Instance().Get<WindowObject>(reinterpret_cast<HANDLE>(child));
    // BeginDestroy must stay last in the condition because it sets a flag. Marking another
    // thread's window would turn that thread's own DestroyWindow into a no-op.
    if (w && w->OwnedByCaller() && w->BeginDestroy()) doomed.push_back(std::move(w));
  }
  // For window W with child A and grandchild B, WM_DESTROY goes to W, A, B while the whole tree
  // still stands. WM_NCDESTROY then goes to B, A, W, so a parent outlives its children.
  for (const auto& w : doomed) CallProc(w, WM_DESTROY, 0, 0);
  for (auto it = doomed.rbegin(); it != doomed.rend(); ++it) {
    CallProc(*it, WM_NCDESTROY, 0, 0);
    Discard(*it);
  }
  return TRUE;
}

// Asks the handle table directly, so that a plain test does not set ERROR_INVALID_WINDOW_HANDLE
// the way WindowFromHandle does.
BOOL IsWindow(HWND hwnd) {
  auto window = HandleTable::Instance().Get<WindowObject>(reinterpret_cast<HANDLE>(hwnd));
  return window && !window->Destroyed();
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
  auto window = WindowFromHandle(hwnd);
  if (!window) return 0;
  // The handle table belongs to this process, so its own id is the answer. On a bad handle the
  // output is left untouched.
  if (processId) *processId = static_cast<DWORD>(getpid());
  return window->ThreadId();
}

BOOL EnumWindows(WNDENUMPROC callback, LPARAM lParam) {
  if (!callback) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // TopLevel returns a copy, so the callback may create and destroy windows. Those created
  // meanwhile are not visited.
  for (HWND hwnd : WindowTree::Instance().TopLevel()) {
    // A window destroyed since the list was taken is skipped.
    if (!IsWindow(hwnd)) continue;
    // A callback that stops early makes the whole call return FALSE.
    if (!callback(hwnd, lParam)) return FALSE;
  }
  return TRUE;
}

int GetClassNameA(HWND hwnd, LPSTR name, int size) {
  auto window = WindowFromHandle(hwnd);
  if (!window) return 0;
  if (!name || size <= 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // The reference stays valid because the window held here keeps its class alive.
  const std::string& cls = window->ClassName();
  // A size of 5 for "Button" copies "Butt" plus the terminator and returns 4. The check above
  // keeps size - 1 from going negative and turning into a huge size_t.
  const size_t n = std::min(cls.size(), static_cast<size_t>(size - 1));
  std::memcpy(name, cls.data(), n);
  name[n] = 0;
  return static_cast<int>(n);
}

int GetClassName(HWND hwnd, LPSTR name, int size) { return GetClassNameA(hwnd, name, size); }

HWND GetParent(HWND hwnd) {
  // ParentOf answers null both for an unknown handle and for a top-level window. This check sets
  // the error that tells them apart.
  if (!WindowFromHandle(hwnd)) return nullptr;
  return WindowTree::Instance().ParentOf(hwnd);
}

// Null means failure, so a window that had no parent answers HWND_MESSAGE instead.
HWND SetParent(HWND child, HWND newParent) {
  auto window = WindowFromHandle(child);
  if (!window) return nullptr;
  if (newParent && newParent != HWND_MESSAGE) {
    if (!WindowFromHandle(newParent)) return nullptr;
    // Putting a window under itself or its own descendant would form a loop, and the walks up and
    // down the tree would not end.
    if (WindowTree::Instance().IsSelfOrAncestor(child, newParent)) {
      return vs::kernel::Fail<HWND>(ERROR_INVALID_PARAMETER, nullptr);
    }
  }
  HWND previous = WindowTree::Instance().ParentOf(child);
  WindowTree::Instance().SetParent(child, newParent);
  // The platform answers the desktop for a window that had no parent; headless there is none.
  return previous ? previous : HWND_MESSAGE;
}

// Zero is both a possible value and the failure result. Nothing here resets the last error on
// success, so a caller that must tell them apart clears it first.
LONG_PTR GetWindowLongPtr(HWND hwnd, int index) {
  auto window = WindowFromHandle(hwnd);
  LONG_PTR value = 0;
  return window && window->GetLong(index, &value) ? value : 0;
}
LONG_PTR GetWindowLongPtrA(HWND hwnd, int index) { return GetWindowLongPtr(hwnd, index); }

LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
  auto window = WindowFromHandle(hwnd);
  LONG_PTR previous = 0;
  if (!window || !window->SetLong(index, value, &previous)) return 0;
  // The UI layer routes a subclassed control's input through its new procedure.
  if (index == GWLP_WNDPROC && previous != value && window->OwnedByCaller() && window->Queue().IsGui()) {
    // Told after the exchange, so a hook that reads the procedure finds the new one.
    if (auto hook = vs::user::InstalledHook()) hook->ProcedureChanged(hwnd);
  }
  return previous;
}
LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value) { return SetWindowLongPtr(hwnd, index, value); }

// Only the low 32 bits come back: 0x100000005 stored through SetWindowLongPtr reads as 5.
LONG GetWindowLong(HWND hwnd, int index) {
  if (!ValidIndexFor32Bits(index)) return vs::kernel::Fail<LONG>(ERROR_INVALID_INDEX, 0);
  return static_cast<LONG>(GetWindowLongPtr(hwnd, index));
}
LONG GetWindowLongA(HWND hwnd, int index) { return GetWindowLong(hwnd, index); }

// The value is widened with its sign, so -1 fills a whole pointer-wide slot with ones.
LONG SetWindowLong(HWND hwnd, int index, LONG value) {
  if (!ValidIndexFor32Bits(index)) return vs::kernel::Fail<LONG>(ERROR_INVALID_INDEX, 0);
  return static_cast<LONG>(SetWindowLongPtr(hwnd, index, value));
}
LONG SetWindowLongA(HWND hwnd, int index, LONG value) { return SetWindowLong(hwnd, index, value); }

LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // The UI layer is asked first. When it declines, or none is installed, the window's own state
  // below answers.
  if (auto hook = vs::user::InstalledHook()) {
    LRESULT result = 0;
    if (hook->DefaultProcessing(hwnd, message, wParam, lParam, &result)) return result;
  }
  switch (message) {
    // Zero would make CreateWindowEx cancel any window whose procedure forwards this message here.
    case WM_NCCREATE: return TRUE;
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_SETTEXT: {
      auto window = WindowFromHandle(hwnd);
      if (!window) return FALSE;
      // Null text counts as empty, since a std::string cannot be built from a null pointer.
      window->SetText(lParam ? reinterpret_cast<const char*>(lParam) : "");
      return TRUE;
    }
    case WM_GETTEXT: {
      auto window = WindowFromHandle(hwnd);
      auto* buffer = reinterpret_cast<char*>(lParam);
      // wParam counts the terminator, so zero leaves no room even for that and would wrap in the
      // subtraction below.
      if (!window || !buffer || wParam == 0) return 0;
      std::string text = window->Text();
      // With "aé", bytes 61 C3 A9, and wParam 3, n starts at 2. Byte 2 is a continuation byte, so
      // n drops to 1 and only "a" is copied. Text that fits whole is not shortened.
      size_t n = std::min(text.size(), static_cast<size_t>(wParam) - 1);
      // Never end inside a multi-byte character.
      while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
      std::memcpy(buffer, text.data(), n);
      buffer[n] = '\0';
      return static_cast<LRESULT>(n);
    }
    // Counts bytes without the terminator, so a buffer for the text needs one more.
    case WM_GETTEXTLENGTH: {
      auto window = WindowFromHandle(hwnd);
      return window ? static_cast<LRESULT>(window->Text().size()) : 0;
    }
    // Zero also lets WM_CREATE succeed, as only -1 cancels creation.
    default: return 0;
  }
}

BOOL SetWindowText(HWND hwnd, LPCSTR text) {
  if (!IsWindow(hwnd)) return vs::kernel::Fail<BOOL>(ERROR_INVALID_WINDOW_HANDLE, FALSE);
  // Sent as a message instead of calling SetText, so a procedure with its own WM_SETTEXT handling
  // sees the change.
  return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0 ? TRUE : FALSE;
}
BOOL SetWindowTextA(HWND hwnd, LPCSTR text) { return SetWindowText(hwnd, text); }

int GetWindowText(HWND hwnd, LPSTR buffer, int maxCount) {
  if (!IsWindow(hwnd)) return vs::kernel::Fail<int>(ERROR_INVALID_WINDOW_HANDLE, 0);
  // A negative count would become a huge WPARAM.
  if (!buffer || maxCount <= 0) return 0;
  return static_cast<int>(SendMessage(hwnd, WM_GETTEXT, static_cast<WPARAM>(maxCount), reinterpret_cast<LPARAM>(buffer)));
}
int GetWindowTextA(HWND hwnd, LPSTR buffer, int maxCount) { return GetWindowText(hwnd, buffer, maxCount); }

int GetWindowTextLength(HWND hwnd) {
  if (!IsWindow(hwnd)) return vs::kernel::Fail<int>(ERROR_INVALID_WINDOW_HANDLE, 0);
  return static_cast<int>(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0));
}
int GetWindowTextLengthA(HWND hwnd) { return GetWindowTextLength(hwnd); }
LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(hwnd, message, wParam, lParam);
}

// Lets a subclass procedure pass messages on to the one SetWindowLongPtr returned. It is a plain
// call on the current thread.
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!proc) return vs::kernel::Fail<LRESULT>(ERROR_INVALID_PARAMETER, 0);
  return proc(hwnd, message, wParam, lParam);
}
LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return CallWindowProc(proc, hwnd, message, wParam, lParam);
}
