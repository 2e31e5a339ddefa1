/*
 * Checks text conversion between the system code page, UTF-8 and UTF-16, through the string
 * helpers and through the flat Windows calls. The state shared by the fixture's tests is the
 * VS_CODEPAGE variable: they set it and then expect the very next conversion to follow it, so the
 * page must not be remembered from an earlier call. The other tests leave the variable alone and
 * name a code page where a call needs one.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "kernel/errors.h"
#include "kernel/text.h"

namespace {

using namespace vs::kernel;

// Clears the variable after each test, even one that an ASSERT ended early, so a chosen page
// cannot leak into the next test.
class CodePageEnv : public ::testing::Test {
 protected:
  void TearDown() override { unsetenv("VS_CODEPAGE"); }
};

TEST_F(CodePageEnv, SystemCodePageRoundTrips) {
  struct Case {
    const char* env;  // null: unset
    const char* utf8;
    std::string bytes;
  };
  // Each row must convert in both directions. The euro sign is three bytes in UTF-8 and the single
  // byte 0x80 in Windows-1252, while 28591 maps that same byte to U+0080. In 932 both characters
  // take two bytes.
  const Case cases[] = {
      {nullptr, "Caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D", "Caf\xE9 \x80 \x93q\x94"},
      {"1252", "\xC5\xA0\xC5\x92\xC5\xB8", "\x8A\x8C\x9F"},
      {"1252", "\xC2\x81\xC2\x8D", "\x81\x8D"},  // unassigned bytes keep their C1 control
      {"28591", "\xC3\xBF\xC2\x80", "\xFF\x80"},
      {"932", "\xE3\x81\x82\xCE\xBC", "\x82\xA0\x83\xCA"},
      {"65001", "\xE2\x82\xAC", "\xE2\x82\xAC"},
  };
  for (const Case& c : cases) {
    if (c.env) {
      setenv("VS_CODEPAGE", c.env, 1);
    } else {
      unsetenv("VS_CODEPAGE");
    }
    SCOPED_TRACE(c.env ? c.env : "default");
    EXPECT_EQ(SystemCodePage(), c.env ? static_cast<UINT>(std::atoi(c.env)) : 1252u);
    EXPECT_EQ(Utf8ToCodePage(c.utf8), c.bytes);
    EXPECT_EQ(CodePageToUtf8(c.bytes), c.utf8);
    // The same through the flat calls.
    std::u16string wide = Utf8ToUtf16(c.utf8);
    // The call without a buffer returns the needed size, and the second call fills exactly that
    // many units. Lengths are passed explicitly, so no terminator is counted.
    int n = MultiByteToWideChar(CP_ACP, 0, c.bytes.data(), static_cast<int>(c.bytes.size()), nullptr, 0);
    ASSERT_EQ(n, static_cast<int>(wide.size()));
    std::u16string got(static_cast<size_t>(n), u'\0');
    ASSERT_EQ(MultiByteToWideChar(CP_ACP, 0, c.bytes.data(), static_cast<int>(c.bytes.size()), got.data(), n), n);
    EXPECT_EQ(got, wide);
    // Starts as TRUE so that the check below passes only if the call itself clears it.
    BOOL usedDefault = TRUE;
    std::string back(c.bytes.size(), '\0');
    // With UTF-8 the flat call refuses a used-default pointer, so null is passed and the flag is
    // not checked.
    const bool utf8 = SystemCodePage() == CP_UTF8;
    ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), back.data(),
                                  static_cast<int>(back.size()), nullptr, utf8 ? nullptr : &usedDefault),
              static_cast<int>(c.bytes.size()));
    EXPECT_EQ(back, c.bytes);
    if (!utf8) {
      EXPECT_FALSE(usedDefault);
    }
  }
}

TEST_F(CodePageEnv, CutsOnWholeCharactersAndMarksMissingOnes) {
  // Five bytes into Windows-1252: "é" is one byte there, "€" one, "中" is not in it.
  EXPECT_EQ(Utf8ToCodePage("\xC3\xA9\xE2\x82\xAC\xE4\xB8\xAD" "abc", 5), "\xE9\x80?ab");
  EXPECT_EQ(Utf8ToCodePage("abc", 0), "");
  // A double-byte character never splits: four bytes hold "a" and one character of two bytes.
  setenv("VS_CODEPAGE", "932", 1);
  // "a" and the first character use three bytes. The one byte left cannot hold the second
  // character, so the result stops short of the limit.
  EXPECT_EQ(Utf8ToCodePage("a\xE3\x81\x82\xE3\x81\x84", 4), "a\x82\xA0");
  // A field cut after a lead byte loses the half character instead of showing garbage.
  EXPECT_EQ(CodePageToUtf8("a\x82\xA0\x82"), "a\xE3\x81\x82");
  // UTF-8 as the system code page cuts on whole characters too.
  setenv("VS_CODEPAGE", "65001", 1);
  // The euro sign needs three bytes and only two of the four remain after "ab".
  EXPECT_EQ(Utf8ToCodePage("ab\xE2\x82\xAC", 4), "ab");
  EXPECT_EQ(CodePageToUtf8("ab\xE2\x82"), "ab");
  // An unknown number falls back to Windows-1252.
  setenv("VS_CODEPAGE", "garbage", 1);
  EXPECT_EQ(SystemCodePage(), 1252u);
}

TEST(Text, Utf16AndUtf8) {
  // One character of each UTF-8 length, 1 to 4 bytes. The last lies above U+FFFF and becomes a
  // surrogate pair, so ten bytes match five UTF-16 units.
  const std::string utf8 = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\xB5";
  const std::u16string utf16 = u"a\u00E9\u20AC\U0001F3B5";
  EXPECT_EQ(Utf8ToUtf16(utf8), utf16);
  EXPECT_EQ(Utf16ToUtf8(utf16), utf8);
  // The stray byte and the cut sequence at the end each become one U+FFFD. The literal is split so
  // that "b" is not read as part of the hex escape.
  EXPECT_EQ(Utf8ToUtf16("a\xFF" "b\xC3"), u"a\uFFFDb\uFFFD");
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, u'\xD800') + u"x"), "\xEF\xBF\xBDx");
  // Each of the five bytes is replaced on its own, not each sequence as a whole.
  EXPECT_EQ(Utf8ToUtf16("\xC0\xAF\xED\xA0\x80"), u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD");  // overlong, surrogate
}

TEST(Text, FlatCallsSizeAndErrorRules) {
  // -1 counts the terminator.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, nullptr, 0), 4);
  WCHAR wide[8] = {};
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, wide, 8), 4);
  EXPECT_EQ(std::u16string(wide), u"abc");
  // Three units do not fit in two: the result is 0, not the number that would fit.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 3, wide, 2), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF", 2, wide, 8), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  // Without the strict flag the bad byte becomes U+FFFD and counts as one unit.
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xFF", 2, wide, 8), 2);
  EXPECT_EQ(wide[1], u'\uFFFD');

  char bytes[8] = {};
  // Three bytes for the euro sign and one for the terminator.
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u20AC", -1, nullptr, 0, nullptr, nullptr), 4);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u20AC", 1, bytes, 2, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  BOOL used = FALSE;
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", 1, bytes, 8, nullptr, &used), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // The second unit is a low surrogate with no high one before it, which has no valid UTF-8 form.
  const WCHAR lone[] = {u'a', 0xDC00, 0};
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, -1, bytes, 8, nullptr, nullptr), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
  // Characters missing from the code page take the default character and say so.
  EXPECT_EQ(WideCharToMultiByte(28591, 0, u"a\u4E2Db", 3, bytes, 8, "#", &used), 3);
  EXPECT_EQ(std::string(bytes, 3), "a#b");
  EXPECT_TRUE(used);
  // With no default character given, "?" is used.
  EXPECT_EQ(WideCharToMultiByte(28591, 0, u"a\u4E2Db", 3, bytes, 8, nullptr, &used), 3);
  EXPECT_EQ(std::string(bytes, 3), "a?b");

  // Clears the last error before the call, so the code returned was set by that call.
  auto errorOf = [](auto&& call) {
    SetLastError(0);
    call();
    return GetLastError();
  };
  EXPECT_EQ(errorOf([&] { MultiByteToWideChar(CP_UTF8, 0, nullptr, 3, wide, 8); }), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // A length of zero is an error, not an empty string.
  EXPECT_EQ(errorOf([&] { MultiByteToWideChar(CP_UTF8, 0, "abc", 0, wide, 8); }), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(errorOf([&] { MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, "abc", 3, wide, 8); }), static_cast<DWORD>(ERROR_INVALID_FLAGS));
  EXPECT_EQ(errorOf([&] { MultiByteToWideChar(12345, 0, "abc", 3, wide, 8); }), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  // The strict flag is accepted for UTF-8 above but refused for a single-byte page.
  EXPECT_EQ(errorOf([&] { WideCharToMultiByte(1252, WC_ERR_INVALID_CHARS, u"a", 1, bytes, 8, nullptr, nullptr); }),
            static_cast<DWORD>(ERROR_INVALID_FLAGS));
}

}  // namespace
