// The drive library's registry values and its drive support file.
#include <gtest/gtest.h>

#include <string>

#include "cd/drives/drive_settings.h"
#include "kernel/registry.h"
#include "testing/test_support.h"

namespace {

using drivelib::ProductKeyName;
using drivelib::ReadDriveSupportFile;
using drivelib::ReadSettingString;
using drivelib::RegReadDword;
using drivelib::RegWriteDword;

// The tests join this path and a sub-key to reach the registry directly, while the library calls
// take the sub-key alone. It must therefore equal the library's default root, or values stored
// here would not be found by the reads below.
constexpr char kRoot[] = "Software\\Velnor\\VelnorDisc\\VsDriveLib";

// Creates the key when it does not exist yet, so a call with a new path also makes that key
// appear, which matters where the tests depend on a user's key being missing. The size is passed
// on unchanged, so a text can be stored without its terminating zero. A failed ASSERT leaves this
// helper only; the calling test runs on.
void Store(HKEY root, const std::string& path, const char* name, DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueEx(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  RegCloseKey(key);
}

void StoreDword(HKEY root, const std::string& path, const char* name, DWORD value) {
  Store(root, path, name, REG_DWORD, &value, 4);
}

TEST(DriveRegistry, MachineValuesCountOnlyBelowAKeyTheUserHas) {
  const std::string drive = std::string(kRoot) + "\\CDR-9000";
  StoreDword(HKEY_LOCAL_MACHINE, drive, "BCD_BIN", 1);
  // The value exists under the machine root with the value 1, yet the read gives the default 0.
  EXPECT_EQ(RegReadDword("CDR-9000", "BCD_BIN", 0), 0) << "the user's key is missing";
  CString list;
  Store(HKEY_LOCAL_MACHINE, drive, "DriveList", REG_SZ, "A,B", 3);
  // The result is the length of the text delivered, here the 8 characters of the default, and not
  // a success flag.
  EXPECT_EQ(ReadSettingString("CDR-9000", "DriveList", "fallback", list), 8);
  EXPECT_EQ(list, "fallback");

  // Writes go to the user's key; once it exists the machine's values show through it.
  EXPECT_EQ(RegWriteDword("CDR-9000", "RegBurnProof", 0), 1);
  // The write above created the user's CDR-9000 key with only RegBurnProof in it. BCD_BIN is still
  // absent there, so the 1 comes from the machine's key.
  EXPECT_EQ(RegReadDword("CDR-9000", "BCD_BIN", 0), 1);
  // With no default given, the 3 can only come from the stored text. It was stored as 3 bytes
  // without a terminating zero, so the reader has to end the text itself.
  EXPECT_EQ(ReadSettingString("CDR-9000", "DriveList", nullptr, list), 3);
  EXPECT_EQ(list, "A,B");
  EXPECT_EQ(RegReadDword("CDR-9000", "RegBurnProof", 1), 0);
  HKEY machine = nullptr;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, drive.c_str(), 0, KEY_READ, &machine), ERROR_SUCCESS);
  // Looks into the machine's key directly, because a read through the library could not tell which
  // of the two keys received the write.
  EXPECT_NE(RegQueryValueEx(machine, "RegBurnProof", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  RegCloseKey(machine);

  // The user's value wins.
  StoreDword(HKEY_CURRENT_USER, drive, "BCD_BIN", 2);
  EXPECT_EQ(RegReadDword("CDR-9000", "BCD_BIN", 0), 2);
  // The empty sub-key is the root itself.
  EXPECT_EQ(RegWriteDword("", "VirtualCD Flag", 1), 1);
  // A null sub-key reads the value just written with an empty one, so both name the same key.
  EXPECT_EQ(RegReadDword(nullptr, "VirtualCD Flag", 0), 1);
}

TEST(DriveRegistry, ValuesOfAnotherTypeOrSizeReadAsMissing) {
  const std::string drive = std::string(kRoot) + "\\KMEControl";
  // The same bytes serve several wrong shapes. "Binary" has the 4 bytes of a DWORD but another
  // type, "Long" is a number of 8 bytes, and "Empty" has no data at all.
  const uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  Store(HKEY_CURRENT_USER, drive, "Binary", REG_BINARY, eight, 4);
  Store(HKEY_CURRENT_USER, drive, "Long", REG_QWORD, eight, 8);
  Store(HKEY_CURRENT_USER, drive, "Empty", REG_BINARY, eight, 0);
  Store(HKEY_CURRENT_USER, drive, "Text", REG_SZ, "12", 2);
  Store(HKEY_CURRENT_USER, drive, "EmptyText", REG_SZ, "", 0);
  StoreDword(HKEY_CURRENT_USER, drive, "Number", 0xFFFFFFFF);
  for (const char* name : {"Binary", "Long", "Empty", "Text", "Missing"}) {
    EXPECT_EQ(RegReadDword("KMEControl", name, -1), -1) << name;
  }
  // All 32 bits set come back as the signed value -1. The default is 0 here, so this -1 is the
  // stored number and not the fallback that the loop above expects.
  EXPECT_EQ(RegReadDword("KMEControl", "Number", 0), -1);
  CString text("old");
  for (const char* name : {"Number", "Binary", "Empty", "Missing"}) {
    // A null default empties the caller's text. Only the first name, "Number", meets the old
    // content "old"; the later ones start from a text that is already empty.
    EXPECT_EQ(ReadSettingString("KMEControl", name, nullptr, text), 0) << name;
    EXPECT_TRUE(text.IsEmpty());
  }
  // The result 0 is a length. Had the empty text counted as missing, the call would have returned
  // 7 for "default".
  EXPECT_EQ(ReadSettingString("KMEControl", "EmptyText", "default", text), 0) << "an empty text is a value";
  EXPECT_EQ(ReadSettingString("KMEControl", "Text", "default", text), 2);
  EXPECT_EQ(text, "12");
}

TEST(DriveRegistry, ProductTextsThatCouldNameAnotherKeyAreStoredInHex) {
  const struct {
    const char* product;
    const char* key;
  } cases[] = {
      {"CDR-9000        ", "CDR-9000"}, {"A/B", "412F42"},  {"..", "2E2E"},        {".", "2E"},
      {"X\\Y", "585C59"},             {"T\x01Z", "54015A"}, {"...", "..."}, {"Model .. 2", "Model .. 2"},
  };
  // Trailing blanks are cut first. A product with a path separator or a control character, or one
  // made of just one or two dots, becomes the hex of its bytes: "A/B" is 41 2F 42. Three dots, or
  // dots inside a longer name, stay as they are.
  for (const auto& c : cases) EXPECT_EQ(ProductKeyName(c.product), c.key) << c.product;

  EXPECT_EQ(RegWriteDword(ProductKeyName("..").c_str(), "BCD_BIN", 5), 1);
  // Reads through the literal hex name, which shows that the write for the product ".." landed in
  // an ordinary sub-key below the root.
  EXPECT_EQ(RegReadDword("2E2E", "BCD_BIN", 0), 5);
  EXPECT_EQ(RegReadDword("", "BCD_BIN", 0), 0) << "the root itself is untouched";
}

TEST(DriveRegistry, AnotherRootMovesEveryValue) {
  drivelib::SetRegistryRoot("Software\\Other");
  EXPECT_EQ(RegWriteDword("D", "v", 7), 1);
  // The root is state shared by the whole process. Null brings back the default, and this has to
  // happen before the test ends or later tests would read below the other root.
  drivelib::SetRegistryRoot(nullptr);
  EXPECT_EQ(RegReadDword("D", "v", 0), 0);
  HKEY key = nullptr;
  // Opening the key by its full path shows that the write made under the other root is still
  // there; changing the root moves no stored values.
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Other\\D", 0, KEY_READ, &key), ERROR_SUCCESS);
  RegCloseKey(key);
}

class DriveSupportFile : public ::testing::Test {
 protected:
  // The bare name lies in the Windows folder, which is the test's registry folder.
  void Write(const std::string& text) { vs::testing::WriteFile(vs::testing::TestPath("registry/VsDriveLib.ini"), text); }

  // Presets both outputs before each search, so that a test can tell an untouched structure from a
  // filled one. After a match reserved15 is 0; without one it is still 77 and the command type
  // still -1.
  int32_t Find(const char* product) {
    commandType_ = -1;
    support_ = SupportFunction{};
    support_.reserved15 = 77;
    return ReadDriveSupportFile(product, commandType_, support_);
  }

  int32_t commandType_ = -1;
  SupportFunction support_{};
};

TEST_F(DriveSupportFile, TheMatchingSectionGivesItsValuesAndDefaults) {
  // The three sections differ on purpose: CR LF and plain LF line ends, blanks inside the
  // brackets, around the equals sign and after the value. The third sets only some keys, so the
  // remaining fields show the defaults.
  Write("[CDR DRIVE0]\r\nINQUERY=FIRST\r\nCOMMAND TYPE=4\r\n"
        "[CDR DRIVE1]\nINQUERY=SECOND\nCOMMAND TYPE=5\n"
        "[ CDR DRIVE2 ]\nINQUERY = THIRD  \nCOMMAND TYPE=12\nSessionAtOnce=0\nTocBCD=11\nCdText=1\n"
        "RWriteMax=24\nBurnProof=1\nWaitBlank=yes\n");
  ASSERT_EQ(Find("THIRD           "), 1) << "trailing blanks of the product are ignored";
  EXPECT_EQ(commandType_, 12);
  EXPECT_EQ(support_.reserved0, 0);
  EXPECT_EQ(support_.SessionAtOnce, 0);
  // TrackAtOnce is not in the section, so this is a default. SessionAtOnce has a default too, but
  // the written 0 must replace it.
  EXPECT_EQ(support_.TrackAtOnce, 1);
  EXPECT_EQ(support_.MultisessionCopyTest, 1);
  EXPECT_EQ(support_.MultisessionSAO, 1);
  EXPECT_EQ(support_.FirstAudioSAOOnly, 0);
  EXPECT_EQ(support_.TestWriteReset, 1);
  EXPECT_EQ(support_.ReadCommand, 1);
  EXPECT_EQ(support_.TocBCD, 11);
  EXPECT_EQ(support_.CdText, 1);
  EXPECT_EQ(support_.ReadMax, 48);
  EXPECT_EQ(support_.RWriteMax, 24);
  EXPECT_EQ(support_.RWWriteMax, 8);
  EXPECT_EQ(support_.WaitBlank, 0) << "a value that is no number";
  EXPECT_EQ(support_.BurnProof, 1);
  // The 77 preset by Find is gone, so a match writes the whole structure and not just the fields
  // with a key in the file.
  EXPECT_EQ(support_.reserved15, 0);

  ASSERT_EQ(Find("SECOND"), 1);
  EXPECT_EQ(commandType_, 5);
  EXPECT_EQ(Find("second"), 0) << "the match is exact";
  EXPECT_EQ(commandType_, -1) << "no match leaves the outputs alone";
  EXPECT_EQ(support_.reserved15, 77);
}

TEST_F(DriveSupportFile, ASectionWithoutInqueryHidesTheRest) {
  Write("[CDR DRIVE0]\nINQUERY=FIRST\n[CDR DRIVE1]\nCOMMAND TYPE=3\n[CDR DRIVE2]\nINQUERY=THIRD\n");
  // Section 0 comes before the incomplete section 1 and is still found. The search ends at the
  // first section without INQUERY, so section 2 is not reached.
  EXPECT_EQ(Find("FIRST"), 1);
  EXPECT_EQ(Find("THIRD"), 0);
  Write("[CDR DRIVE0]\nINQUERY=FIRST\n[CDR DRIVE1]\nINQUERY=SECOND\n[CDR DRIVE3]\nINQUERY=FOURTH\n");
  EXPECT_EQ(Find("SECOND"), 1);
  EXPECT_EQ(Find("FOURTH"), 0) << "a gap after section 1";
}

TEST_F(DriveSupportFile, OnlyAHundredSectionsAndFortyNineCharactersAreRead) {
  std::string text;
  // Writes sections 0 to 100, which is 101 of them. D99 is in the hundredth section and is the
  // last one read.
  for (int n = 0; n <= 100; ++n) text += "[CDR DRIVE" + std::to_string(n) + "]\nINQUERY=D" + std::to_string(n) + "\n";
  text += "[CDR DRIVE101]\nINQUERY=" + std::string(60, 'L') + "\n";
  Write(text);
  EXPECT_EQ(Find("D99"), 1);
  EXPECT_EQ(Find("D100"), 0);
  Write("[CDR DRIVE0]\nINQUERY=" + std::string(60, 'L') + "\n");
  // The file's 60 letters are cut to 49 on reading but the product is not, so the full name does
  // not match while its first 49 letters do.
  EXPECT_EQ(Find(std::string(60, 'L').c_str()), 0);
  EXPECT_EQ(Find(std::string(49, 'L').c_str()), 1) << "the text is read up to 49 characters";
}

TEST_F(DriveSupportFile, AMissingFileMatchesNothing) { EXPECT_EQ(Find("ANY"), 0); }

}  // namespace
