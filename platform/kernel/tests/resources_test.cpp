/*
 * Reads resources and version data out of library files by path and compares them with the source
 * assets or with tables of expected values. Most tests fetch raw bytes with Find, hand them to one
 * of the rsrc readers and check the structure it fills. The failure tests go through tables of
 * calls and the error code each must leave. The tests share the test library but depend on no
 * order among themselves. The last one overwrites a file, and does so on a copy of its own.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "kernel/errors.h"
#include "kernel/resource_format.h"
#include "kernel/resources.h"
#include "kernel/version.h"
#include "resource.h"
#include "resources_test_support.h"

using namespace vs::kernel;
using vs::testing::AssetBytes;
using vs::testing::ResourceLibraryPath;
using vs::testing::ToVector;

namespace {

// Fetches data that must exist. A failed lookup is recorded against the running test but does not
// stop it. The result is a view that owns nothing, so tests that compare whole contents copy it
// with ToVector.
std::span<const BYTE> Find(LPCSTR type, LPCSTR name, WORD language = 0) {
  std::span<const BYTE> data;
  EXPECT_TRUE(FindResourceDataInFile(ResourceLibraryPath(), type, name, language, data)) << GetLastError();
  return data;
}

// Each of the two builders leaves the field of the other kind at its empty value: no text for an
// ordinal, ordinal 0 for a text. That lets Same compare all three fields without asking which kind
// it has.
rsrc::NameOrId Ordinal(uint16_t n) { return {true, n, {}}; }
rsrc::NameOrId Text(const char* s) { return {false, 0, s}; }
// The kind counts as well: an ordinal 0 and an empty text differ only in isOrdinal.
bool Same(const rsrc::NameOrId& a, const rsrc::NameOrId& b) {
  return a.isOrdinal == b.isOrdinal && a.ordinal == b.ordinal && a.text == b.text;
}

// The child bit 0x40000000 and the visible bit 0x10000000, which nearly every expected control
// below carries. The "Custom" control is listed with 0x40000000 alone because it is not visible.
constexpr uint32_t kChildVisible = 0x50000000;

}  // namespace

// The stored data is the whole source file, also for icons, cursors and bitmaps. The row with
// "png" and "#1" shows that type names ignore case and that "#1" means the ordinal 1.
TEST(ResourceFile, FileTypesAreEmbeddedByteForByte) {
  struct Case {
    LPCSTR type;
    LPCSTR name;
    const char* asset;
  } cases[] = {
      {RT_GROUP_ICON, MAKEINTRESOURCE(IDI_APP), "app.ico"},
      {RT_GROUP_CURSOR, MAKEINTRESOURCE(IDC_HAND), "hand.cur"},
      {RT_BITMAP, MAKEINTRESOURCE(IDB_TILE), "tile.bmp"},
      {"PNG", MAKEINTRESOURCE(IDP_SKIN), "skin.png"},
      {"png", "#1", "skin.png"},
      {RT_RCDATA, MAKEINTRESOURCE(IDP_SKIN), "skin.png"},
      {RT_RCDATA, MAKEINTRESOURCE(IDR_BLOB), "blob.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asset);
    EXPECT_EQ(ToVector(Find(c.type, c.name)), AssetBytes(c.asset));
  }
}

TEST(ResourceFile, InlineDataKeepsWordsLongsAndStrings) {
  // Numbers are stored little-endian and strings without a terminator: 1, 0 is the word 1, 3, 2 is
  // the word 0x0203, 7, 6, 5, 4 is the long 0x04050607, then "ab" and the word 0xFFFF.
  EXPECT_EQ(ToVector(Find(RT_RCDATA, MAKEINTRESOURCE(IDR_INLINE))),
            (std::vector<uint8_t>{1, 0, 3, 2, 7, 6, 5, 4, 'a', 'b', 0xFF, 0xFF}));
  // The language-range record the stream manager checks: highest, lowest.
  EXPECT_EQ(ToVector(Find(MAKEINTRESOURCE(RT_LANGUAGE_RANGE), MAKEINTRESOURCE(IDR_LANGUAGE_RANGE))),
            (std::vector<uint8_t>{120, 0, 100, 0}));
  // Type and name may both be texts. The five bytes of "named" end without a zero.
  EXPECT_EQ(ToVector(Find("custom type", "settings")), (std::vector<uint8_t>{'n', 'a', 'm', 'e', 'd'}));
}

TEST(ResourceFile, LookupFailuresSayWhatIsMissing) {
  std::string library = ResourceLibraryPath();
  std::string notLibrary = vs::testing::TestPath("text.so");
  // 200 bytes of 'x' make a file that exists and can be read but is no library, so it must fail
  // with ERROR_BAD_EXE_FORMAT and not as a missing file.
  vs::testing::WriteFile(notLibrary, std::string(200, 'x'));
  // Each row breaks one part of the lookup: type, name, language, argument or file. The text
  // "IDD_SETTINGS" is not the number IDD_SETTINGS, so it counts as a missing name, while "" and
  // "#0" are refused as invalid parameters.
  struct Case {
    std::string path;
    LPCSTR type;
    LPCSTR name;
    WORD language;
    DWORD error;
  } cases[] = {
      {library, "NOSUCHTYPE", MAKEINTRESOURCE(1), 0, ERROR_RESOURCE_TYPE_NOT_FOUND},
      {library, RT_DIALOG, MAKEINTRESOURCE(999), 0, ERROR_RESOURCE_NAME_NOT_FOUND},
      {library, RT_DIALOG, "IDD_SETTINGS", 0, ERROR_RESOURCE_NAME_NOT_FOUND},
      {library, RT_DIALOG, MAKEINTRESOURCE(IDD_SETTINGS), MAKELANGID(0x07, 0x01), ERROR_RESOURCE_LANG_NOT_FOUND},
      {library, nullptr, MAKEINTRESOURCE(1), 0, ERROR_INVALID_PARAMETER},
      {library, RT_RCDATA, "", 0, ERROR_INVALID_PARAMETER},
      {library, RT_RCDATA, "#0", 0, ERROR_INVALID_PARAMETER},
      {vs::testing::TestPath("missing.so"), RT_RCDATA, MAKEINTRESOURCE(1), 0, ERROR_FILE_NOT_FOUND},
      {notLibrary, RT_RCDATA, MAKEINTRESOURCE(1), 0, ERROR_BAD_EXE_FORMAT},
      // A library without resources: the platform library itself.
      {vs::testing::ProgramDir() + "/VsPlatform.so", RT_RCDATA, MAKEINTRESOURCE(1), 0, ERROR_RESOURCE_DATA_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    std::span<const BYTE> data;
    // Neighbouring rows share an error code, so the old one is cleared before each call.
    SetLastError(0);
    EXPECT_FALSE(FindResourceDataInFile(c.path, c.type, c.name, c.language, data));
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST(ResourceFile, LanguageIsExactOrNeutralFirst) {
  WORD german = MAKELANGID(0x07, 0x01);
  // Without a language argument Find passes 0, and the neutral bundle is chosen although a German
  // one exists under the same name.
  std::span<const BYTE> neutral = Find(RT_STRING, MAKEINTRESOURCE(IDS_GREETING / 16 + 1));
  std::span<const BYTE> translated = Find(RT_STRING, MAKEINTRESOURCE(IDS_GREETING / 16 + 1), german);
  std::string_view text;
  ASSERT_TRUE(rsrc::ReadStringFromBundle(neutral, IDS_GREETING, text));
  EXPECT_EQ(text, "Hello, resources");
  ASSERT_TRUE(rsrc::ReadStringFromBundle(translated, IDS_GREETING, text));
  EXPECT_EQ(text, "Hallo");
  // Only the German bundle carries nothing else.
  ASSERT_TRUE(rsrc::ReadStringFromBundle(translated, IDS_UTF8, text));
  // Reading an empty slot of a bundle succeeds and gives an empty text. Only the LoadString calls
  // turn that into an error.
  EXPECT_EQ(text, "");
}

TEST(ResourceStrings, LoadStringCopiesCutsAndReports) {
  std::string library = ResourceLibraryPath();
  // bufferMax includes the terminator: 17 holds all 16 characters of the greeting, 16 cuts it to
  // 15, and 1 leaves room for the terminator only. Results count UTF-8 bytes, so "Grüße, ½ ♪" with
  // its 10 characters gives 15. The id 70000 does not fit in 16 bits and must be reported as
  // missing, not wrapped to 4464.
  struct Case {
    UINT id;
    int bufferMax;
    int result;
    const char* text;
    DWORD error;  // checked when result is 0
  } cases[] = {
      {IDS_GREETING, 64, 16, "Hello, resources", 0},
      {IDS_GREETING, 17, 16, "Hello, resources", 0},
      {IDS_GREETING, 16, 15, "Hello, resource", 0},
      {IDS_GREETING, 1, 0, "", 0},
      {IDS_SECOND_BUNDLE, 64, 18, "seventeen\t\"quoted\"", 0},
      {IDS_LAST, 8, 4, "last", 0},
      {IDS_UTF8, 64, 15, "Grüße, ½ ♪", 0},
      // "Gr" + "ü" (2 bytes) would need 4 bytes: the cut keeps whole characters.
      {IDS_UTF8, 4, 2, "Gr", 0},
      {IDS_UTF8, 5, 4, "Grü", 0},
      {IDS_EMPTY, 64, 0, "", ERROR_RESOURCE_NAME_NOT_FOUND},
      {IDS_TEXT_ONLY_SECTION, 64, 0, "", ERROR_RESOURCE_NAME_NOT_FOUND},
      {70000, 64, 0, "", ERROR_RESOURCE_NAME_NOT_FOUND},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + "/" + std::to_string(c.bufferMax));
    char buffer[64];
    // Filled with a non-zero byte so that the terminator EXPECT_STREQ finds must have been written
    // by the call, also when it fails.
    std::memset(buffer, 'z', sizeof buffer);
    SetLastError(0);
    EXPECT_EQ(LoadStringFromFile(library, c.id, buffer, c.bufferMax), c.result);
    EXPECT_STREQ(buffer, c.text);
    // A result of 0 has two meanings. With a buffer of 1 the string exists but nothing of it fits,
    // and the row's error of 0 skips this check.
    if (c.result == 0 && c.error) {
      EXPECT_EQ(GetLastError(), c.error);
    }
  }
  char buffer[4];
  // A null buffer and a size of 0 are both refused, even though the string exists.
  EXPECT_EQ(LoadStringFromFile(library, IDS_GREETING, nullptr, 4), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(LoadStringFromFile(library, IDS_GREETING, buffer, 0), 0);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// Covers the extended dialog form: help ids, extended style and the weight and italic fields of
// the font, then every control in the order of the template.
TEST(ResourceTemplates, DialogExKeepsEveryField) {
  rsrc::DialogTemplate d;
  ASSERT_TRUE(rsrc::ReadDialogTemplate(Find(RT_DIALOG, MAKEINTRESOURCE(IDD_SETTINGS)), d));
  EXPECT_TRUE(d.extended);
  EXPECT_EQ(d.style, 0x40u | 0x80u | 0x80000000u | 0x00C00000u | 0x00080000u);
  EXPECT_EQ(d.exStyle, 0x00010000u);
  EXPECT_EQ(d.helpId, 77u);
  EXPECT_EQ(std::make_tuple(d.x, d.y, d.cx, d.cy), std::make_tuple(int16_t{10}, int16_t{20}, int16_t{240}, int16_t{120}));
  EXPECT_EQ(d.caption, "Settings ♪");
  EXPECT_EQ(d.fontFace, "DejaVu Sans");
  EXPECT_EQ(d.pointSize, 8);
  EXPECT_EQ(d.weight, 700);
  EXPECT_EQ(d.italic, 1);
  // The menu is given by number. No window class was set, so that field stays empty and does not
  // become a default.
  EXPECT_TRUE(Same(d.menu, Ordinal(IDR_MAIN_MENU)));
  EXPECT_TRUE(d.windowClass.Empty());

  // One row for each control, matched by position. Predefined classes are ordinals and others are
  // texts, as with the spin control. The icon control's title is the ordinal of the icon it shows.
  // An id of 0xFFFFFFFF is -1 in 32 bits, and several controls share it, so ids cannot serve as
  // keys.
  struct Expected {
    uint32_t id;
    rsrc::NameOrId windowClass;
    rsrc::NameOrId title;
    uint32_t style;
    uint32_t exStyle;
    int16_t x, y, cx, cy;
    uint32_t helpId;
  } expected[] = {
      {0xFFFFFFFF, Ordinal(rsrc::kClassStatic), Text("&Name:"), kChildVisible | 0x00020000, 0, 7, 9, 40, 8, 0},
      {IDC_NAME, Ordinal(rsrc::kClassEdit), Text(""), kChildVisible | 0x00010000 | 0x0080, 0x200, 50, 7, 100, 14, 0},
      {IDC_SPIN, Text("msctls_updown32"), Text(""), kChildVisible | 0x20 | 0x02 | 0x04, 0, 150, 7, 10, 14, 0},
      {IDC_MODE, Ordinal(rsrc::kClassComboBox), Text(""), kChildVisible | 0x00010000 | 0x0003 | 0x00200000, 0, 50, 25, 100, 60, 0},
      {IDC_LIST, Ordinal(rsrc::kClassListBox), Text(""), kChildVisible | 0x0001 | 0x00800000, 0, 50, 40, 100, 30, 0},
      {0xFFFFFFFF, Ordinal(rsrc::kClassButton), Text("Options"), kChildVisible | 0x0007, 0, 160, 25, 70, 50, 0},
      {IDC_ENABLE, Ordinal(rsrc::kClassButton), Text("Enable"), kChildVisible | 0x00010000 | 0x0003, 0, 165, 35, 60, 10, 0},
      {IDC_OPTION_A, Ordinal(rsrc::kClassButton), Text("A"), kChildVisible | 0x00010000 | 0x00020000 | 0x0009, 0, 165, 47, 30, 10, 0},
      {IDC_OPTION_B, Ordinal(rsrc::kClassButton), Text("B"), kChildVisible | 0x00010000 | 0x0004, 0, 195, 47, 30, 10, 0},
      {0xFFFFFFFF, Ordinal(rsrc::kClassButton), Text("Plain"), kChildVisible | 0x00010000 | 0x0002, 0, 165, 60, 60, 10, 0},
      {IDC_SCROLL, Ordinal(rsrc::kClassScrollBar), Text(""), kChildVisible, 0, 7, 75, 140, 10, 0},
      {IDC_APP_ICON, Ordinal(rsrc::kClassStatic), Ordinal(IDI_APP), kChildVisible | 0x0003, 0, 7, 90, 0, 0, 0},
      {0xFFFFFFFF, Ordinal(rsrc::kClassStatic), Text("right"), kChildVisible | 0x00020000 | 0x0002, 0, 7, 100, 40, 8, 0},
      {0xFFFFFFFF, Ordinal(rsrc::kClassStatic), Text("centre"), kChildVisible | 0x00020000 | 0x0001, 0, 50, 100, 40, 8, 0},
      {0xFFFFFFFF, Ordinal(rsrc::kClassButton), Text("Custom"), 0x40000000 | 0x0003, 0, 100, 100, 40, 10, 55},
      {1, Ordinal(rsrc::kClassButton), Text("OK"), kChildVisible | 0x00010000 | 0x0001, 0, 130, 100, 50, 14, 0},
      {2, Ordinal(rsrc::kClassButton), Text("Cancel"), kChildVisible | 0x00010000, 0, 185, 100, 50, 14, 0},
  };
  // Must stop the test on a mismatch, because the loop indexes both lists with the same i.
  ASSERT_EQ(d.controls.size(), std::size(expected));
  for (size_t i = 0; i < d.controls.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& c = d.controls[i];
    const auto& e = expected[i];
    EXPECT_EQ(c.id, e.id);
    EXPECT_TRUE(Same(c.windowClass, e.windowClass)) << c.windowClass.ordinal << c.windowClass.text;
    EXPECT_TRUE(Same(c.title, e.title)) << c.title.text;
    EXPECT_EQ(c.style, e.style);
    EXPECT_EQ(c.exStyle, e.exStyle);
    EXPECT_EQ(std::make_tuple(c.x, c.y, c.cx, c.cy), std::make_tuple(e.x, e.y, e.cx, e.cy));
    EXPECT_EQ(c.helpId, e.helpId);
  }
}

TEST(ResourceTemplates, ClassicDialogTakesDefaultStyleAndClass) {
  rsrc::DialogTemplate d;
  ASSERT_TRUE(rsrc::ReadDialogTemplate(Find(RT_DIALOG, MAKEINTRESOURCE(IDD_CLASSIC)), d));
  EXPECT_FALSE(d.extended);
  // Without STYLE: popup, border, system menu; CAPTION adds the caption bits.
  EXPECT_EQ(d.style, 0x80000000u | 0x00800000u | 0x00080000u | 0x00C00000u);
  EXPECT_TRUE(Same(d.windowClass, Text("VsClassicDialog")));
  EXPECT_TRUE(d.menu.Empty());
  // No font in the template leaves an empty face name, not a default one.
  EXPECT_EQ(d.fontFace, "");
  ASSERT_EQ(d.controls.size(), 1u);
  // The classic form has to give the same 32-bit -1 as the extended one.
  EXPECT_EQ(d.controls[0].id, 0xFFFFFFFFu);
}

// Both menu forms are read into one structure: flags such as grayed and checked go into state,
// separators and the like into type. The first half checks the classic form, the second the
// extended one.
TEST(ResourceTemplates, MenusKeepTreeAndFlags) {
  rsrc::MenuTemplate menu;
  ASSERT_TRUE(rsrc::ReadMenuTemplate(Find(RT_MENU, MAKEINTRESOURCE(IDR_MAIN_MENU)), menu));
  EXPECT_FALSE(menu.extended);
  // The size checks here and below are ASSERTs because the following lines index into the lists.
  ASSERT_EQ(menu.items.size(), 3u);
  const auto& file = menu.items[0];
  EXPECT_TRUE(file.popup);
  EXPECT_EQ(file.text, "&File");
  ASSERT_EQ(file.children.size(), 4u);
  EXPECT_EQ(file.children[0].text, "&Open...\tCtrl+O");
  EXPECT_EQ(file.children[0].id, static_cast<uint32_t>(ID_FILE_OPEN));
  EXPECT_EQ(file.children[1].state, 0x1u);     // GRAYED
  EXPECT_EQ(file.children[2].type, 0x800u);    // SEPARATOR
  EXPECT_EQ(file.children[3].id, static_cast<uint32_t>(ID_FILE_EXIT));
  const auto& edit = menu.items[1];
  ASSERT_EQ(edit.children.size(), 2u);
  EXPECT_EQ(edit.children[0].state, 0x8u | 0x2u);  // CHECKED, INACTIVE
  EXPECT_TRUE(edit.children[1].popup);
  // A popup without entries is still a popup. It is told from a plain item by the flag, not by
  // having children.
  EXPECT_TRUE(edit.children[1].children.empty());
  EXPECT_FALSE(menu.items[2].popup);
  EXPECT_EQ(menu.items[2].type, 0x4000u);  // HELP

  rsrc::MenuTemplate context;
  ASSERT_TRUE(rsrc::ReadMenuTemplate(Find(RT_MENU, MAKEINTRESOURCE(IDR_CONTEXT_MENU)), context));
  EXPECT_TRUE(context.extended);
  ASSERT_EQ(context.items.size(), 1u);
  EXPECT_EQ(context.items[0].helpId, 9u);
  ASSERT_EQ(context.items[0].children.size(), 3u);
  const auto& paste = context.items[0].children[0];
  // A plain text item: type 0 and only the state bit 0x1000.
  EXPECT_EQ(std::make_tuple(paste.text, paste.id, paste.type, paste.state),
            std::make_tuple(std::string("&Paste"), static_cast<uint32_t>(ID_EDIT_PASTE), 0u, 0x1000u));
  EXPECT_EQ(context.items[0].children[1].type, 0x800u);
  EXPECT_EQ(context.items[0].children[2].type, 0x200u);
  // Checked and grayed together: 0x8 | 0x3 is 0xB. The extended form marks a grayed item with 0x3,
  // where the classic item above has 0x1.
  EXPECT_EQ(context.items[0].children[2].state, 0x8u | 0x3u);
}

TEST(ResourceTemplates, AcceleratorsKeepKeysAndFlags) {
  std::vector<rsrc::AccelEntry> entries;
  ASSERT_TRUE(rsrc::ReadAcceleratorTable(Find(RT_ACCELERATOR, MAKEINTRESOURCE(IDR_ACCELERATORS)), entries));
  // The key depends on how the entry was written. "^S" is 'S' (0x53) less 0x40, which gives 0x13.
  // Letters used as virtual keys are upper case, and plain characters keep their case.
  struct Expected {
    uint16_t flags, key, command;
  } expected[] = {
      {0x01 | 0x08, 'O', ID_FILE_OPEN},
      {0x00, 0x13, ID_FILE_SAVE},                          // "^S": control character
      {0x01 | 0x04 | 0x10 | 0x02, 'A', ID_EDIT_COPY},      // a virtual key is the upper-case letter
      {0x00, 'a', ID_EDIT_PASTE},                          // a character stays as written
      {0x01, 0x70, ID_HELP_ABOUT},
      {0x01 | 0x08 | 0x04, 0x2E, ID_FILE_EXIT},
  };
  ASSERT_EQ(entries.size(), std::size(expected));
  for (size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    // The last row lists no end mark, so the flags are expected without it. The mark itself is
    // checked on the raw bytes below.
    EXPECT_EQ(entries[i].flags, expected[i].flags);
    EXPECT_EQ(entries[i].key, expected[i].key);
    EXPECT_EQ(entries[i].command, expected[i].command);
  }
  // The last entry carries the end mark in the data itself.
  auto raw = Find(RT_ACCELERATOR, MAKEINTRESOURCE(IDR_ACCELERATORS));
  EXPECT_EQ(raw.size(), 6u * rsrc::kAccelEntrySize);
  // An entry takes 8 bytes and starts with its flags, so this is the low flag byte of the last
  // entry.
  EXPECT_EQ(raw[raw.size() - 8] & rsrc::kAccelLast, rsrc::kAccelLast);
}

// Reads version data by path alone. The marker file is removed first and looked for at the very
// end, so the test also proves that none of these calls ran the library.
TEST(ResourceVersion, ReadFromALibraryThatNeverRan) {
  std::string marker = std::string(std::getenv("TMPDIR")) + "/resource_test_library_ran";
  std::filesystem::remove(marker);
  std::string library = ResourceLibraryPath();
  // Starts non-zero so that the 0 expected below must have been written by the call.
  DWORD handle = 7;
  DWORD size = GetFileVersionInfoSizeA(library.c_str(), &handle);
  ASSERT_GT(size, 0u) << GetLastError();
  EXPECT_EQ(handle, 0u);
  std::vector<uint8_t> block(size);
  ASSERT_TRUE(GetFileVersionInfoA(library.c_str(), 0, size, block.data()));

  VS_FIXEDFILEINFO* info = nullptr;
  UINT length = 0;
  // The pointers VerQueryValueA hands out lead into the block, so the block has to outlive info,
  // translation and each value.
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&info), &length));
  ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
  EXPECT_EQ(info->dwSignature, VS_FFI_SIGNATURE);
  EXPECT_EQ(info->dwStrucVersion, VS_FFI_STRUCVERSION);
  EXPECT_EQ(info->dwFileVersionMS, 0x00020007u);
  EXPECT_EQ(info->dwFileVersionLS, 0x0001012Cu);
  EXPECT_EQ(info->dwProductVersionMS, 0x00020007u);
  EXPECT_EQ(info->dwProductVersionLS, 0u);
  EXPECT_EQ(info->dwFileFlagsMask, VS_FFI_FILEFLAGSMASK);
  EXPECT_EQ(info->dwFileFlags, VS_FF_PRERELEASE);
  EXPECT_EQ(info->dwFileOS, VOS_NT_WINDOWS32);
  EXPECT_EQ(info->dwFileType, VFT_DLL);

  WORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length));
  // Two pairs of language and code page, each of two 16-bit words. The pair 0x409 and 1200 (0x4B0)
  // matches the key 040904b0 in the queries below.
  ASSERT_EQ(length, 8u);
  EXPECT_EQ(translation[0], 0x409);
  EXPECT_EQ(translation[1], 1200);
  EXPECT_EQ(translation[2], 0x407);

  // Queries ignore case in both the table key and the value name. The German table has its own
  // company name under 040704b0.
  struct Text {
    const char* query;
    const char* value;
  } texts[] = {
      {"\\StringFileInfo\\040904b0\\CompanyName", "Velnor Test Works"},
      {"\\StringFileInfo\\040904B0\\companyname", "Velnor Test Works"},
      {"\\StringFileInfo\\040704b0\\CompanyName", "Velnor Testwerk"},
      {"\\StringFileInfo\\040904b0\\FileDescription", "Resource test library ♪"},
      {"\\StringFileInfo\\040904b0\\FileVersion", "2.7.1.300"},
  };
  for (const auto& t : texts) {
    SCOPED_TRACE(t.query);
    char* value = nullptr;
    ASSERT_TRUE(VerQueryValueA(block.data(), t.query, reinterpret_cast<void**>(&value), &length));
    EXPECT_STREQ(value, t.value);
    // The length includes the terminator and counts bytes, so the note sign in the description
    // adds three.
    EXPECT_EQ(length, std::strlen(t.value) + 1);
  }
  // Missing here are a value in an existing table, a whole table and a whole branch.
  // "\\StringFileInfo" alone exists but only groups tables, and it is refused in the same way.
  for (const char* missing : {"\\StringFileInfo\\040904b0\\ProductName", "\\StringFileInfo\\041104b0\\CompanyName",
                              "\\Nothing", "\\StringFileInfo"}) {
    SCOPED_TRACE(missing);
    // Points at something so that the null expected after the failure must come from the call.
    void* value = &length;
    EXPECT_FALSE(VerQueryValueA(block.data(), missing, &value, &length));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_EQ(value, nullptr);
  }
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(ResourceVersion, RefusesWhatItCannotAnswer) {
  std::string library = ResourceLibraryPath();
  // The handle argument may be null.
  std::vector<uint8_t> block(GetFileVersionInfoSizeA(library.c_str(), nullptr));
  ASSERT_FALSE(block.empty());
  // A buffer one byte too small is refused outright, not filled with part of the data.
  EXPECT_FALSE(GetFileVersionInfoA(library.c_str(), 0, static_cast<DWORD>(block.size() - 1), block.data()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_FALSE(GetFileVersionInfoA(library.c_str(), 0, static_cast<DWORD>(block.size()), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  // The table keeps only the c_str() pointer, so this string has to live as long as the table.
  std::string platform = vs::testing::ProgramDir() + "/VsPlatform.so";
  struct Case {
    const char* path;
    DWORD error;
  } cases[] = {
      {platform.c_str(), ERROR_RESOURCE_DATA_NOT_FOUND},
      {"/nonexistent/lib.so", ERROR_PATH_NOT_FOUND},
      {"", ERROR_PATH_NOT_FOUND},
      {nullptr, ERROR_INVALID_PARAMETER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(GetFileVersionInfoSizeA(c.path, nullptr), 0u);
    EXPECT_EQ(GetLastError(), c.error);
  }
  void* value;
  UINT length;
  // Without a block there is nothing to search, so even the root query fails.
  EXPECT_FALSE(VerQueryValueA(nullptr, "\\", &value, &length));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(ResourceFile, RewrittenFileIsReadAgainAndOldDataStays) {
  std::string path = vs::testing::TestPath("rewritten.so");
  auto library = vs::testing::ReadBytes(ResourceLibraryPath());
  vs::testing::WriteFile(path, std::string(library.begin(), library.end()));
  char text[32];
  // Reading before the rewrite matters: only then could an answer kept from the old contents show
  // up afterwards.
  ASSERT_EQ(LoadStringFromFile(path, IDS_GREETING, text, sizeof text), 16);
  std::span<const BYTE> before;
  ASSERT_TRUE(FindResourceDataInFile(path, RT_RCDATA, MAKEINTRESOURCE(IDR_BLOB), 0, before));

  // The same path now holds the test program, whose string 1 is its own.
  auto program = vs::testing::ReadBytes(vs::testing::TestBinary("VsResourceTests"));
  vs::testing::WriteFile(path, std::string(program.begin(), program.end()));
  EXPECT_EQ(LoadStringFromFile(path, 1, text, sizeof text), 19);
  EXPECT_STREQ(text, "from the executable");
  std::span<const BYTE> after;
  // The test program has no RT_RCDATA type at all. An answer drawn from the old library would have
  // succeeded here.
  EXPECT_FALSE(FindResourceDataInFile(path, RT_RCDATA, MAKEINTRESOURCE(IDR_BLOB), 0, after));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
  // What was handed out before still reads as it did.
  EXPECT_EQ(ToVector(before), AssetBytes("blob.bin"));
}
