// The clipboard: registered formats stay in the process behind a token; text goes to the system.
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <cstring>
#include <string>

#include "ui/clipboard.h"
#include "ui/tests/ui_test_support.h"

namespace vs::ui::testing {
namespace {

// Copies the bytes into a movable block, which has to be locked to get a pointer. After a
// successful SetClipboardData the block belongs to the clipboard, so the tests do not free it.
HGLOBAL Block(const std::string& bytes) {
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  std::memcpy(GlobalLock(block), bytes.data(), bytes.size());
  GlobalUnlock(block);
  return block;
}

// Takes the length from the block and not from a terminator, so zero bytes inside the data survive
// the comparison.
std::string Read(HANDLE block) {
  std::string out(static_cast<const char*>(GlobalLock(block)), GlobalSize(block));
  GlobalUnlock(block);
  return out;
}

class ClipboardTest : public UiTest {};

TEST_F(ClipboardTest, ARegisteredFormatRoundTripsInTheProcessWithOnlyATokenOutside) {
  const UINT format = RegisterClipboardFormat("Velnor Audio Region");
  // Registered formats have numbers from 0xC000 up, apart from the predefined ones such as
  // CF_TEXT.
  ASSERT_GE(format, 0xC000u);
  // The name is matched without regard to case, so the second call finds the first registration.
  EXPECT_EQ(RegisterClipboardFormat("velnor audio region"), format);

  // The length is given because the data holds zero bytes: six raw bytes, seven characters of "
  // region" and the closing zero make 14.
  const std::string region("\x01\x00\x02\x00\xFF\x7F region", 14);
  ASSERT_TRUE(OpenClipboard(nullptr));
  ASSERT_TRUE(EmptyClipboard());
  EXPECT_TRUE(SetClipboardData(format, Block(region)));
  // Nine characters and the written-out zero: CF_TEXT data carries its own terminator.
  EXPECT_TRUE(SetClipboardData(CF_TEXT, Block(std::string("3 samples\0", 10))));
  ASSERT_TRUE(CloseClipboard());

  EXPECT_TRUE(IsClipboardFormatAvailable(format));
  EXPECT_EQ(CountClipboardFormats(), 3);  // the region, and the text in both encodings
  const QMimeData* system = QGuiApplication::clipboard()->mimeData();
  ASSERT_TRUE(system);
  EXPECT_EQ(system->text(), QStringLiteral("3 samples"));
  // Looks through every format the system clipboard offers, since the raw bytes could leak out
  // under any type name.
  for (const QString& type : system->formats()) {
    EXPECT_FALSE(system->data(type).contains(QByteArray(region.data(), static_cast<int>(region.size()))))
        << type.toStdString();
  }

  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE data = GetClipboardData(format);
  ASSERT_TRUE(data);
  EXPECT_EQ(Read(data), region);
  HANDLE wide = GetClipboardData(CF_UNICODETEXT);
  ASSERT_TRUE(wide);
  EXPECT_EQ(std::u16string(static_cast<const char16_t*>(GlobalLock(wide))), u"3 samples");
  GlobalUnlock(wide);
  CloseClipboard();

  // Another program takes the clipboard: the region is gone, its text is offered.
  QGuiApplication::clipboard()->setText(QStringLiteral("from elsewhere"));
  EXPECT_FALSE(IsClipboardFormatAvailable(format));
  ASSERT_TRUE(OpenClipboard(nullptr));
  // Asked again with the clipboard open: the old block must not be handed out after the contents
  // have changed hands.
  EXPECT_EQ(GetClipboardData(format), nullptr);
  HANDLE text = GetClipboardData(CF_TEXT);
  ASSERT_TRUE(text);
  EXPECT_STREQ(static_cast<const char*>(GlobalLock(text)), "from elsewhere");
  GlobalUnlock(text);
  CloseClipboard();
}

constexpr UINT kDestroyClipboard = 0x0307;

// Adds one for each journal entry that matches both window and message. The tests set the
// journal's watched list first, so that the message is recorded.
size_t DestroyNotices(HWND hwnd) {
  size_t count = 0;
  for (const Event& event : Journal::Instance().events) count += event.hwnd == hwnd && event.message == kDestroyClipboard;
  return count;
}

// Makes `owner` the clipboard's owner with a block of a registered format.
void Own(HWND owner, UINT format) {
  // A failed ASSERT here leaves just this helper, not the calling test, which then goes on with
  // its own checks.
  ASSERT_TRUE(OpenClipboard(owner));
  ASSERT_TRUE(EmptyClipboard());
  ASSERT_TRUE(SetClipboardData(format, Block("clips")));
  ASSERT_TRUE(CloseClipboard());
  ASSERT_EQ(GetClipboardOwner(), owner);
}

TEST_F(ClipboardTest, EmptyingTellsThePreviousOwner) {
  Journal::Instance().watched = {kDestroyClipboard};
  const UINT format = RegisterClipboardFormat("Velnor Clip List");
  HWND owner = Create(0, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100);
  HWND other = Create(0, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100);
  Own(owner, format);
  // The owner's own EmptyClipboard made it the owner; it must not be told of the loss of contents
  // it has only just taken over.
  EXPECT_EQ(DestroyNotices(owner), 0u);

  ASSERT_TRUE(OpenClipboard(other));
  ASSERT_TRUE(EmptyClipboard());
  EXPECT_EQ(DestroyNotices(owner), 1u) << "sent before EmptyClipboard returns";
  EXPECT_FALSE(IsClipboardFormatAvailable(format));
  ASSERT_TRUE(CloseClipboard());
  EXPECT_EQ(GetClipboardOwner(), other);
  // Lets any late change signal from the system clipboard arrive, to show that it brings no second
  // notice.
  Pump();
  EXPECT_EQ(DestroyNotices(owner), 1u);
  EXPECT_EQ(DestroyNotices(other), 0u);
}

TEST_F(ClipboardTest, AnotherProgramReplacingTheContentsTellsTheOwner) {
  Journal::Instance().watched = {kDestroyClipboard};
  const UINT format = RegisterClipboardFormat("Velnor Clip List");
  HWND owner = Create(0, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100);
  Own(owner, format);
  // Our own publishing and a text of ours change the system clipboard without ending ownership.
  ASSERT_TRUE(OpenClipboard(owner));
  // Five bytes: four letters and the terminator.
  ASSERT_TRUE(SetClipboardData(CF_TEXT, Block(std::string("ours\0", 5))));
  ASSERT_TRUE(CloseClipboard());
  Pump();
  EXPECT_EQ(DestroyNotices(owner), 0u);

  QGuiApplication::clipboard()->setText(QStringLiteral("from elsewhere"));
  Pump();
  EXPECT_EQ(DestroyNotices(owner), 1u);
  EXPECT_EQ(GetClipboardOwner(), nullptr);
  // By now nobody owns the clipboard, so a further change has no one to tell.
  QGuiApplication::clipboard()->setText(QStringLiteral("again"));
  Pump();
  EXPECT_EQ(DestroyNotices(owner), 1u) << "told once";
}

TEST_F(ClipboardTest, UseWithoutOpeningFails) {
  // Without an open clipboard both reading and emptying fail with the same error code.
  EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLIPBOARD_NOT_OPEN));
  EXPECT_FALSE(EmptyClipboard());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLIPBOARD_NOT_OPEN));
  ASSERT_TRUE(OpenClipboard(nullptr));
  EXPECT_FALSE(OpenClipboard(nullptr));  // opened twice
  // With the clipboard open the null handle itself is what is refused, hence a different error.
  EXPECT_EQ(SetClipboardData(CF_TEXT, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_TRUE(CloseClipboard());
  // The first close ended the one successful open; the refused second OpenClipboard did not add a
  // level.
  EXPECT_FALSE(CloseClipboard());
  EXPECT_EQ(RegisterClipboardFormat(""), 0u);
}

}  // namespace
}  // namespace vs::ui::testing
