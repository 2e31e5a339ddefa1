/*
 * Checks window classes, creation and destruction, parent links, data slots, subclassing and
 * registered messages. Tests that watch messages create their windows with CreateRecordingWindow,
 * whose Recorder notes what arrives and lets a handler answer, and then compare message order,
 * return values and the last error. Classes belong to the process and not to a test, so the tests
 * that register one use different names. SetLastError(0) before a failing call keeps an older code
 * from satisfying the check.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kernel/handles.h"
#include "kernel/threads.h"
#include "testing/test_support.h"
#include "user/tests/test_window.h"

namespace {

using vs::user::testing::CreateRecordingWindow;
using vs::user::testing::Recorder;

// A class needs a procedure to register; this one adds no behaviour, and its address is what
// GetClassInfo must give back.
LRESULT CALLBACK PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProc(hwnd, message, wParam, lParam);
}

// Fields not set here are zero, so a test changes only what it is about. The name is kept as a
// pointer, so the caller's string must outlive the use of the struct.
WNDCLASS PlainClass(const char* name, int wndExtra = 0) {
  WNDCLASS wc{};
  wc.lpfnWndProc = &PlainProc;
  wc.cbWndExtra = wndExtra;
  wc.lpszClassName = name;
  return wc;
}

TEST(WindowEnumeration, TopLevelWindowsAreVisitedWithTheirClassNames) {
  WNDCLASS wc = PlainClass("VsEnumTopLevel");
  ASSERT_NE(RegisterClass(&wc), 0);
  HWND first = CreateWindowEx(0, "VsEnumTopLevel", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  // The lowercase spelling must find the same class.
  HWND second = CreateWindowEx(0, "vsenumtoplevel", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  HWND child = CreateWindowEx(0, "VsEnumTopLevel", "", WS_CHILD, 0, 0, 5, 5, first, nullptr, nullptr, nullptr);
  ASSERT_TRUE(first && second && child);
  struct Seen {
    std::vector<HWND> windows;
    // The callback returns FALSE once this many windows are noted: 100 is meant to let the walk
    // finish, 1 ends it at the first window.
    size_t stopAfter = 100;
  } seen;
  // A lambda without captures converts to the plain function pointer EnumWindows takes, so its
  // state has to travel through the LPARAM.
  auto visit = [](HWND hwnd, LPARAM lParam) -> BOOL {
    auto* s = reinterpret_cast<Seen*>(lParam);
    s->windows.push_back(hwnd);
    return s->windows.size() < s->stopAfter;
  };
  EXPECT_TRUE(EnumWindows(visit, reinterpret_cast<LPARAM>(&seen)));
  // Counting single handles instead of comparing the whole list leaves room for other top-level
  // windows that may exist.
  EXPECT_EQ(std::count(seen.windows.begin(), seen.windows.end(), first), 1);
  EXPECT_EQ(std::count(seen.windows.begin(), seen.windows.end(), second), 1);
  EXPECT_EQ(std::count(seen.windows.begin(), seen.windows.end(), child), 0) << "children are not top-level";
  Seen once{{}, 1};
  EXPECT_FALSE(EnumWindows(visit, reinterpret_cast<LPARAM>(&once))) << "the callback stops the walk";
  EXPECT_EQ(once.windows.size(), 1u);
  EXPECT_FALSE(EnumWindows(nullptr, 0));

  char name[64];
  EXPECT_EQ(GetClassNameA(second, name, sizeof name), 14);
  EXPECT_STREQ(name, "VsEnumTopLevel") << "the class's own spelling";
  // Four bytes hold three characters and the terminating zero, so the 14-character name is cut to
  // "VsE" and the length returned is 3.
  char small[4];
  EXPECT_EQ(GetClassNameA(second, small, sizeof small), 3);
  EXPECT_STREQ(small, "VsE");
  EXPECT_EQ(GetClassNameA(second, nullptr, 0), 0);
  // This also destroys child, so just the two top-level windows need a call.
  DestroyWindow(first);
  DestroyWindow(second);
  EXPECT_EQ(GetClassNameA(second, name, sizeof name), 0);
}

TEST(WindowClasses, RegistrationIsCheckedAndLookedUpWithoutCase) {
  WNDCLASS wc = PlainClass("VsClassA");
  wc.style = CS_DBLCLKS;
  wc.lpszMenuName = "Menu";
  ATOM atom = RegisterClass(&wc);
  ASSERT_NE(atom, 0);
  SetLastError(0);
  // Differs from the registered name in case alone, which must still count as a duplicate.
  WNDCLASS again = PlainClass("vsclassa");
  EXPECT_EQ(RegisterClass(&again), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));

  WNDCLASS info{};
  ASSERT_TRUE(GetClassInfo(nullptr, "VSCLASSA", &info));
  EXPECT_EQ(info.lpfnWndProc, &PlainProc);
  EXPECT_EQ(info.style, static_cast<UINT>(CS_DBLCLKS));
  EXPECT_STREQ(info.lpszMenuName, "Menu");
  WNDCLASSEX ex{};
  ex.cbSize = sizeof(ex);
  // The atom takes the place of the name, and the result still carries the spelling used at
  // registration.
  EXPECT_TRUE(GetClassInfoEx(nullptr, MAKEINTATOM(atom), &ex));
  EXPECT_STREQ(ex.lpszClassName, "VsClassA");

  struct Bad {
    const char* what;
    WNDCLASS wc;
  };
  WNDCLASS noProc = PlainClass("VsNoProc");
  noProc.lpfnWndProc = nullptr;
  WNDCLASS negative = PlainClass("VsNegative", -4);
  // Kept in a local that outlives the loop, because the class struct only points at the
  // characters.
  const std::string longName(256, 'x');
  for (const Bad& bad : {Bad{"no procedure", noProc}, Bad{"negative extra", negative},
                         Bad{"empty name", PlainClass("")}, Bad{"null name", PlainClass(nullptr)},
                         Bad{"long name", PlainClass(longName.c_str())}}) {
    SetLastError(0);
    EXPECT_EQ(RegisterClass(&bad.wc), 0) << bad.what;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << bad.what;
  }
  EXPECT_EQ(RegisterClass(nullptr), 0);
  WNDCLASSEX wrongSize{};
  // cbSize tells the call which struct it was given; the smaller WNDCLASS size does not match
  // WNDCLASSEX, so registration is refused.
  wrongSize.cbSize = sizeof(WNDCLASS);
  EXPECT_EQ(RegisterClassEx(&wrongSize), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  SetLastError(0);
  EXPECT_FALSE(GetClassInfo(nullptr, "VsNoSuchClass", &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));
}

TEST(WindowClasses, ClassWithWindowsCannotBeUnregistered) {
  WNDCLASS wc = PlainClass("VsClassB");
  ASSERT_NE(RegisterClass(&wc), 0);
  // A message-only window is enough to keep the class in use.
  HWND hwnd = CreateWindowEx(0, "VsClassB", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);
  SetLastError(0);
  EXPECT_FALSE(UnregisterClass("VsClassB", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_HAS_WINDOWS));
  ASSERT_TRUE(DestroyWindow(hwnd));
  // With its last window gone the class can be removed, by a name in another case; the second call
  // then finds no class.
  EXPECT_TRUE(UnregisterClass("vsclassb", nullptr));
  EXPECT_FALSE(UnregisterClass("VsClassB", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));
  SetLastError(0);
  EXPECT_EQ(CreateWindowEx(0, "VsClassB", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
}

TEST(Windows, CreationSendsNcCreateAndCreateWithTheCreateStruct) {
  Recorder recorder;
  const CREATESTRUCT* seen = nullptr;
  int x = 0;
  recorder.handler = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message == WM_CREATE) {
      seen = reinterpret_cast<const CREATESTRUCT*>(lParam);
      // The create struct is only valid while the message is handled, so x is copied now and the
      // pointer is later just compared with null.
      x = seen->x;
      EXPECT_EQ(seen->lpCreateParams, &recorder);
      EXPECT_STREQ(seen->lpszName, "recorder");
      EXPECT_TRUE(IsWindow(hwnd));
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
  };
  HWND hwnd = CreateRecordingWindow(&recorder);
  ASSERT_NE(hwnd, nullptr);
  // The whole list is compared, so an additional message during creation would fail the test too.
  EXPECT_EQ(recorder.Messages(), (std::vector<UINT>{WM_NCCREATE, WM_CREATE}));
  EXPECT_NE(seen, nullptr);
  EXPECT_EQ(x, 0);
  DWORD pid = 0;
  EXPECT_EQ(GetWindowThreadProcessId(hwnd, &pid), GetCurrentThreadId());
  EXPECT_EQ(pid, GetCurrentProcessId());
  // Windows have their own destruction call.
  EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(hwnd)));
  // The refused CloseHandle must have left the window alive.
  EXPECT_TRUE(IsWindow(hwnd));
  ASSERT_TRUE(DestroyWindow(hwnd));
  EXPECT_FALSE(IsWindow(hwnd));
  SetLastError(0);
  EXPECT_FALSE(DestroyWindow(hwnd));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST(Windows, RefusedCreationDestroysTheWindow) {
  struct Case {
    UINT refusing;
    LRESULT answer;
    std::vector<UINT> expected;
  };
  // The last case destroys itself during WM_CREATE.
  constexpr LRESULT kDestroyItself = 12345;
  for (const Case& c : {Case{WM_NCCREATE, FALSE, {WM_NCCREATE, WM_NCDESTROY}},
                        Case{WM_CREATE, -1, {WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}},
                        Case{WM_CREATE, kDestroyItself, {WM_NCCREATE, WM_CREATE, WM_DESTROY, WM_NCDESTROY}}}) {
    // A refusal in WM_NCCREATE is followed by WM_NCDESTROY alone, while one in WM_CREATE brings
    // WM_DESTROY before it. In each case creation gives null and the handle is dead.
    Recorder recorder;
    HWND created = nullptr;
    recorder.handler = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
      // Creation returns null in these cases, so the handler is the only place to learn the
      // handle.
      created = hwnd;
      // 12345 is a marker and is not returned. A successful DestroyWindow makes the answer 0,
      // which accepts WM_CREATE, so creation can give null only by noticing that the window has
      // gone. The expected list also shows that the destroy messages come once.
      if (message == c.refusing && c.answer == kDestroyItself) return DestroyWindow(hwnd) ? 0 : -1;
      if (message == c.refusing) return c.answer;
      return DefWindowProc(hwnd, message, wParam, lParam);
    };
    EXPECT_EQ(CreateRecordingWindow(&recorder), nullptr);
    EXPECT_EQ(recorder.Messages(), c.expected);
    EXPECT_FALSE(IsWindow(created));
  }
}

TEST(Windows, DestructionReachesChildrenBeforeTheParentEnds) {
  std::vector<std::pair<HWND, UINT>> order;
  Recorder parentRecorder, childRecorder, grandRecorder;
  // The three windows share this handler so that their messages land in one list; separate
  // recorders would not show the order between windows.
  auto track = [&](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
    if (message == WM_DESTROY || message == WM_NCDESTROY) order.emplace_back(hwnd, message);
    return DefWindowProc(hwnd, message, wParam, lParam);
  };
  parentRecorder.handler = childRecorder.handler = grandRecorder.handler = track;
  HWND parent = CreateRecordingWindow(&parentRecorder);
  HWND child = CreateRecordingWindow(&childRecorder, parent);
  HWND grand = CreateRecordingWindow(&grandRecorder, child);
  ASSERT_TRUE(parent && child && grand);
  EXPECT_EQ(GetParent(grand), child);
  EXPECT_EQ(GetParent(child), parent);
  EXPECT_EQ(GetParent(parent), nullptr);

  ASSERT_TRUE(DestroyWindow(parent));
  // WM_DESTROY goes down from the parent to the deepest child, and WM_NCDESTROY comes back up, so
  // a parent handling WM_DESTROY still has its children and gets its own WM_NCDESTROY last.
  std::vector<std::pair<HWND, UINT>> expected{{parent, WM_DESTROY}, {child, WM_DESTROY},   {grand, WM_DESTROY},
                                              {grand, WM_NCDESTROY}, {child, WM_NCDESTROY}, {parent, WM_NCDESTROY}};
  EXPECT_EQ(order, expected);
  EXPECT_FALSE(IsWindow(child));
  EXPECT_FALSE(IsWindow(grand));
}

TEST(Windows, SetParentMovesAWindowAndRefusesCycles) {
  Recorder a, b;
  HWND first = CreateRecordingWindow(&a);
  HWND second = CreateRecordingWindow(&b);
  // The result is the previous parent. It is not null even for a window that was top-level, which
  // leaves null free to mean failure.
  EXPECT_NE(SetParent(second, first), nullptr);
  EXPECT_EQ(GetParent(second), first);
  SetLastError(0);
  // second is already below first, so this would make first its own ancestor.
  EXPECT_EQ(SetParent(first, second), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // The same checks through the window data.
  SetLastError(0);
  EXPECT_EQ(SetWindowLongPtr(first, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(second)), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // 0x6666 is no window. The last error still holds the code of the cycle check, which differs
  // from the one expected here.
  EXPECT_EQ(SetWindowLongPtr(second, GWLP_HWNDPARENT, 0x6666), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  // Both refused writes must leave the parent as it was.
  EXPECT_EQ(GetWindowLongPtr(second, GWLP_HWNDPARENT), reinterpret_cast<LONG_PTR>(first));
  EXPECT_EQ(SetParent(second, HWND_MESSAGE), first);
  EXPECT_EQ(GetParent(second), nullptr);
  // second was moved out from under first, so it must survive this.
  DestroyWindow(first);
  EXPECT_TRUE(IsWindow(second));
  DestroyWindow(second);
}

TEST(Windows, DataSlotsArePointerWideAndShared) {
  Recorder recorder;
  HWND hwnd = CreateRecordingWindow(&recorder);
  ASSERT_NE(hwnd, nullptr);
  // The two halves differ, so a slot that kept only 32 bits would show. The low half, 0x9ABCDEF0,
  // is negative as a LONG.
  const LONG_PTR wide = static_cast<LONG_PTR>(0x123456789ABCDEF0);
  // The dialog user slot, another extra slot, and the id.
  for (int index : {DWLP_USER, 0, 28, GWLP_ID}) {
    SetWindowLongPtr(hwnd, index, wide);
    EXPECT_EQ(GetWindowLongPtr(hwnd, index), wide) << index;
    EXPECT_EQ(GetWindowLong(hwnd, index), static_cast<LONG>(0x9ABCDEF0)) << index;
    // The 32-bit write must fill the whole slot with the sign-extended value: reading it back
    // gives -5, not 0x12345678FFFFFFFB.
    EXPECT_EQ(SetWindowLong(hwnd, index, -5), static_cast<LONG>(0x9ABCDEF0)) << index;
    EXPECT_EQ(GetWindowLongPtr(hwnd, index), -5) << index;
  }
  // The user data still holds the recorder's address, so the writes above did not spill into it.
  EXPECT_EQ(GetWindowLongPtr(hwnd, GWLP_USERDATA), reinterpret_cast<LONG_PTR>(&recorder));

  // Outside the extra bytes, between slots, and pointers through the 32-bit calls.
  for (int index : {32, -2, 6}) {
    // Zero is also a value a slot can hold, so only the last error tells a refused index from an
    // empty slot.
    SetLastError(0);
    EXPECT_EQ(GetWindowLongPtr(hwnd, index), 0) << index;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX)) << index;
  }
  for (int index : {GWL_WNDPROC, GWL_HINSTANCE, GWL_HWNDPARENT}) {
    SetLastError(0);
    // These fields hold pointers or handles, which a LONG would cut in half, so the index is
    // refused instead.
    EXPECT_EQ(GetWindowLong(hwnd, index), 0) << index;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX)) << index;
  }
  DestroyWindow(hwnd);
  SetLastError(0);
  // For a dead window the handle is reported, not the index.
  EXPECT_EQ(GetWindowLongPtr(hwnd, GWLP_USERDATA), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

// The procedure that SubclassProc replaced. It is a global because a window procedure is a plain
// function and cannot capture it.
WNDPROC g_previous = nullptr;
int g_subclassCalls = 0;

// Answers WM_USER + 1 itself, so the recorder does not see that message, and hands the others to
// the replaced procedure. CallWindowProc is the documented way to call a procedure obtained from
// SetWindowLongPtr.
LRESULT CALLBACK SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  ++g_subclassCalls;
  if (message == WM_USER + 1) return 42;
  return CallWindowProc(g_previous, hwnd, message, wParam, lParam);
}

TEST(Windows, SubclassingReplacesTheProcedureAndForwards) {
  Recorder recorder;
  HWND hwnd = CreateRecordingWindow(&recorder);
  g_previous = reinterpret_cast<WNDPROC>(SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassProc)));
  EXPECT_EQ(g_previous, &vs::user::testing::RecordingProc);
  EXPECT_EQ(GetWindowLongPtr(hwnd, GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(&SubclassProc));
  // Drops the creation messages, so that the list holds only what the two sends below let through.
  recorder.received.clear();
  EXPECT_EQ(SendMessage(hwnd, WM_USER + 1, 0, 0), 42);
  EXPECT_EQ(SendMessage(hwnd, WM_USER + 2, 7, 0), 0);
  // Both messages passed through the subclass, but only WM_USER + 2 with its wParam of 7 went on
  // to the recorder.
  EXPECT_EQ(g_subclassCalls, 2);
  ASSERT_EQ(recorder.received.size(), 1u);
  EXPECT_EQ(recorder.received[0].wParam, 7u);
  // Putting the old procedure back ends the subclassing.
  SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_previous));
  SendMessage(hwnd, WM_USER + 1, 0, 0);
  // The count stays at 2 because the last message went straight to the old procedure.
  EXPECT_EQ(g_subclassCalls, 2);
  DestroyWindow(hwnd);
}

TEST(Windows, CloseThroughDefaultProcedureDestroys) {
  Recorder recorder;
  HWND hwnd = CreateRecordingWindow(&recorder);
  // The default procedure answers WM_CLOSE by destroying the window, so the send returns only
  // after WM_NCDESTROY has been recorded.
  EXPECT_EQ(SendMessage(hwnd, WM_CLOSE, 0, 0), 0);
  EXPECT_FALSE(IsWindow(hwnd));
  EXPECT_EQ(recorder.Messages().back(), static_cast<UINT>(WM_NCDESTROY));
}

TEST(Windows, BadParentIsRefused) {
  Recorder recorder;
  SetLastError(0);
  EXPECT_EQ(CreateRecordingWindow(&recorder, reinterpret_cast<HWND>(0x4321)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  // The parent is checked before any message is sent, so the procedure never hears of the failed
  // window.
  EXPECT_TRUE(recorder.received.empty());
}

TEST(RegisteredMessages, SameNameSameNumberInEveryProcess) {
  UINT open = RegisterWindowMessage("MsgOpenProgress");
  UINT stop = RegisterWindowMessage("QnTracksStop");
  // Registered messages have the range 0xC000 to 0xFFFF to themselves, above WM_USER and WM_APP
  // numbers.
  EXPECT_GE(open, 0xC000u);
  EXPECT_LE(open, 0xFFFFu);
  EXPECT_NE(open, stop);
  EXPECT_EQ(RegisterWindowMessage("msgopenprogress"), open);
  for (const char* bad : {static_cast<const char*>(nullptr), ""}) {
    SetLastError(0);
    EXPECT_EQ(RegisterWindowMessage(bad), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  }
  // Another process registering in the other order gets the same numbers.
  const std::string out = vs::testing::TestPath("registered.txt");
  // The child registers the two names in reverse and one of them in capitals. Numbers handed out
  // by order of registration within a process would come out swapped.
  ASSERT_EQ(vs::testing::RunChild({vs::testing::TestBinary("VsUserChild"), "register", out, "QNTRACKSSTOP",
                                   "MsgOpenProgress"}),
            0);
  // The child writes the numbers in the order of its arguments, so stop comes first.
  EXPECT_EQ(vs::testing::ReadFile(out), std::to_string(stop) + " " + std::to_string(open));
}

}  // namespace
