// The registry layers over the test's own hives: the user-then-machine fallback, the write cases,
// bounded and terminated texts, and the profile's keys and sections.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "common/registry/reg_profile.h"
#include "common/registry/registry_key.h"
#include "common/registry/registry_values.h"
#include "common/registry/settings_store.h"
#include "common/stream/stream_id.h"

namespace {

// Creates the key when it is absent and stores exactly the given number of bytes, adding no
// terminator, so a test can also plant malformed values. It goes straight to the registry API
// because the code under test offers no way to write the machine's hive. A failed ASSERT leaves
// only this helper; the calling test runs on.
void SetRaw(HKEY root, const std::string& path, const char* name, DWORD type, const void* data, DWORD size) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyEx(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueEx(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  RegCloseKey(key);
}

// REG_SZ data counts its terminator, hence the extra byte: "machine" is stored as 8 bytes.
void SetMachineString(const std::string& path, const char* name, const char* text) {
  SetRaw(HKEY_LOCAL_MACHINE, path, name, REG_SZ, text, static_cast<DWORD>(std::strlen(text) + 1));
}

void SetMachineDword(const std::string& path, const char* name, DWORD value) {
  SetRaw(HKEY_LOCAL_MACHINE, path, name, REG_DWORD, &value, 4);
}

// The raw value of one root, or "<none>".
std::string RawString(HKEY root, const std::string& path, const char* name) {
  // Reads one hive without the fallback, so a test can tell which root really holds a value.
  HKEY key = nullptr;
  // A missing key gives its own text, so a failed comparison shows whether the key or only the
  // value is absent.
  if (RegOpenKeyEx(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return "<no key>";
  char buffer[512] = {};
  DWORD size = sizeof(buffer) - 1;
  const LSTATUS error = RegQueryValueEx(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(key);
  return error == ERROR_SUCCESS ? std::string(buffer) : "<none>";
}

// Opens instead of creating, so the check itself cannot bring the key into being.
bool KeyExists(HKEY root, const std::string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyEx(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// Profiles are reference counted, so the owner gives back its one reference instead of deleting
// the object.
struct ProfileRelease {
  void operator()(IStreamProfile* profile) const { profile->Release(); }
};
using ProfilePtr = std::unique_ptr<IStreamProfile, ProfileRelease>;

// EXPECT is used because ASSERT cannot return from a function with a result. If creation leaves
// the pointer null, the unique_ptr holds nothing and skips the Release.
ProfilePtr NewProfile(const char* key) {
  IStreamProfile* profile = nullptr;
  EXPECT_EQ(RegProfile::Create(key, &profile), S_OK);
  return ProfilePtr(profile);
}

std::string ProgramSection(const char* section) { return std::string(kProgramKey) + "\\" + section; }

// Each layer reads a machine-only value, writes it, and from then on reads the user's copy while
// the machine's stays as installed.
struct FallbackLayer {
  const char* label;
  std::string path;  // where the layer's values live
  // Some layers ignore the path argument and build their own location, so that location has to
  // match the path field, where the test plants and inspects values.
  std::string (*readString)(const std::string& path);
  LONG (*readInt)(const std::string& path);
  bool (*writeString)(const std::string& path, const char* text);
  bool (*writeInt)(const std::string& path, LONG value);
};

std::string FreeReadString(const std::string& path) {
  char buffer[64];
  RegReadString(path.c_str(), "Text", "default", buffer, sizeof(buffer));
  return buffer;
}

// Base key plus section gives Software\Fallback\Profile, the path listed for this layer. A new
// profile is made for each call, so no open key is carried from one step of the test to the next.
std::string ProfileReadString(const std::string&) {
  auto profile = NewProfile("Software\\Fallback");
  profile->OpenSection("Profile", 0);
  char buffer[64];
  profile->GetString("Text", "default", buffer, sizeof(buffer));
  return buffer;
}

std::string SettingReadString(const std::string&) {
  std::string text;
  ReadSettingString("Fallback", "Text", "default", text);
  return text;
}

// The lambdas capture nothing, which lets them convert to the plain function pointers of
// FallbackLayer. Every layer uses the value names Text and Number and the defaults "default" and
// 7, because the test compares against these.
const FallbackLayer kLayers[] = {
    {"free functions", "Software\\Fallback\\Free", FreeReadString,
     [](const std::string& path) { return static_cast<LONG>(RegReadDword(path.c_str(), "Number", 7)); },
     [](const std::string& path, const char* text) { return RegWriteString(path.c_str(), "Text", text) == TRUE; },
     [](const std::string& path, LONG value) {
       // A negative number travels as its unsigned bit pattern: -5 is stored as 0xFFFFFFFB, and
       // the cast in the reader turns it back into -5.
       return RegWriteDword(path.c_str(), "Number", static_cast<DWORD>(value)) == TRUE;
     }},
    {"profile", "Software\\Fallback\\Profile", ProfileReadString,
     [](const std::string&) {
       auto profile = NewProfile("Software\\Fallback");
       profile->OpenSection("Profile", 1);
       return profile->GetInt("Number", 7);
     },
     [](const std::string&, const char* text) {
       auto profile = NewProfile("Software\\Fallback");
       profile->OpenSection("Profile", 0);
       return profile->WriteString("Text", text) == TRUE;
     },
     [](const std::string&, LONG value) {
       // This base ends in a separator while the reader's does not; both must lead to the same
       // key, or the value written here would not be read back.
       auto profile = NewProfile("Software\\Fallback\\");
       profile->OpenSection("Profile", 0);
       return profile->WriteInt("Number", value) == TRUE;
     }},
    {"settings", ProgramSection("Fallback"), SettingReadString,
     [](const std::string&) { return ReadSettingInt("Fallback", "Number", 7); },
     [](const std::string&, const char* text) { return WriteSettingString("Fallback", "Text", text) == TRUE; },
     [](const std::string&, LONG value) { return WriteSettingInt("Fallback", "Number", value) == TRUE; }},
};

// Runs each layer through three stages whose values all differ: the default, the machine's value,
// then the user's. A wrong source therefore shows at once. The order matters, since the first
// reads need both hives empty at the layer's path.
TEST(RegistryFallback, MachineValueIsReadUntilTheUserWritesOwnCopy) {
  for (const FallbackLayer& layer : kLayers) {
    SCOPED_TRACE(layer.label);
    EXPECT_EQ(layer.readString(layer.path), "default");
    EXPECT_EQ(layer.readInt(layer.path), 7);

    SetMachineString(layer.path, "Text", "machine");
    SetMachineDword(layer.path, "Number", 42);
    EXPECT_EQ(layer.readString(layer.path), "machine");
    EXPECT_EQ(layer.readInt(layer.path), 42);
    // Checked after the reads and before the first write, the only point where a key created by
    // reading could be told from one created by writing.
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, layer.path)) << "reading must not create the user's key";

    ASSERT_TRUE(layer.writeString(layer.path, "user"));
    ASSERT_TRUE(layer.writeInt(layer.path, -5));
    EXPECT_EQ(layer.readString(layer.path), "user");
    EXPECT_EQ(layer.readInt(layer.path), -5);
    // Both hives are read raw here, because the layer's own read would show the user's copy and
    // hide a change to the machine's.
    EXPECT_EQ(RawString(HKEY_LOCAL_MACHINE, layer.path, "Text"), "machine");
    EXPECT_EQ(RawString(HKEY_CURRENT_USER, layer.path, "Text"), "user");
  }
}

// The size argument carries the buffer's capacity in and the value's length out.
TEST(RegistryFallback, BinaryValueFallsBackAndSizeIsReported) {
  const std::string path = "Software\\Fallback\\Binary";
  const BYTE machine[3] = {1, 2, 3};
  SetRaw(HKEY_LOCAL_MACHINE, path, "Block", REG_BINARY, machine, sizeof(machine));
  BYTE buffer[8] = {};
  DWORD size = sizeof(buffer);
  EXPECT_EQ(RegReadBinary(path.c_str(), "Block", buffer, &size), 3u);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(std::memcmp(buffer, machine, 3), 0);

  const BYTE user[5] = {9, 8, 7, 6, 5};
  ASSERT_TRUE(RegWriteBinary(path.c_str(), "Block", user, sizeof(user)));
  // The earlier read left 3 in size, which would be too small a capacity for the user's 5 bytes.
  size = sizeof(buffer);
  EXPECT_EQ(RegReadBinary(path.c_str(), "Block", buffer, &size), 5u);
  EXPECT_EQ(std::memcmp(buffer, user, 5), 0);

  // Too small a buffer reads nothing; the machine's smaller value is not taken instead.
  size = 4;
  // The user's 5 bytes do not fit in 4, while the machine's 3 would. The result is 0 because the
  // user's value, once present, decides the outcome.
  EXPECT_EQ(RegReadBinary(path.c_str(), "Block", buffer, &size), 0u);
  // A null buffer gives 0 and not the length needed, unlike a size query on the plain registry
  // API.
  EXPECT_EQ(RegReadBinary(path.c_str(), "Block", nullptr, &size), 0u);
  EXPECT_EQ(RegReadBinary(path.c_str(), "Missing", buffer, &size), 0u);
}

// One RegistryKey stands for a user key and a machine key on the same path. Opening succeeds when
// only the machine's exists, and reads then come from it.
TEST(RegistryKeyPair, MachineOnlyKeyOpensButIsNeverWritten) {
  const std::string path = "Software\\Pair";
  SetMachineDword(path, "Number", 3);
  RegistryKey key;
  ASSERT_EQ(key.OpenKey(path.c_str()), ERROR_SUCCESS);
  EXPECT_FALSE(key.HasUserKey());
  EXPECT_TRUE(key.HasMachineKey());
  DWORD value = 0;
  EXPECT_EQ(key.QueryDword("Number", &value), ERROR_SUCCESS);
  EXPECT_EQ(value, 3u);
  // Changes go through the user's key alone. With none open they fail with an invalid handle and
  // do not turn to the machine's key.
  EXPECT_EQ(key.WriteDword("Number", 4), ERROR_INVALID_HANDLE);
  EXPECT_EQ(key.DeleteValue("Number"), ERROR_INVALID_HANDLE);
  EXPECT_EQ(key.DeleteKey("Sub"), ERROR_INVALID_HANDLE);

  // A failed open also drops the pair held before, so the object does not go on reading the
  // previous path.
  EXPECT_NE(key.OpenKey("Software\\Nowhere"), ERROR_SUCCESS);
  EXPECT_FALSE(key.HasMachineKey());
  EXPECT_EQ(key.OpenKey(nullptr), ERROR_INVALID_PARAMETER);
}

TEST(RegistryKeyPair, CreateReportsDispositionAndOpensTheMachineTwin) {
  const std::string path = "Software\\Created";
  SetMachineDword(path, "Installed", 1);
  RegistryKey key;
  DWORD disposition = 0;
  ASSERT_EQ(key.CreateKey(path.c_str(), &disposition), ERROR_SUCCESS);
  // The disposition speaks of the user's key: the machine's twin was already there, yet the result
  // is "created".
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  EXPECT_TRUE(key.HasMachineKey());
  DWORD value = 0;
  // Installed exists only in the machine's hive, so this success proves that the twin is used for
  // reading.
  EXPECT_EQ(key.QueryDword("Installed", &value), ERROR_SUCCESS);
  // The same object may create again over its open keys; the user's key now exists from the first
  // call, so it is reported as opened.
  ASSERT_EQ(key.CreateKey(path.c_str(), &disposition), ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
}

// Plants a value of the wrong length and values of the wrong type, and checks that a refused query
// leaves the caller's variable as it was.
TEST(RegistryKeyPair, QueriesCheckSizeAndType) {
  const std::string path = "Software\\Types";
  const BYTE two[2] = {1, 2};
  SetRaw(HKEY_CURRENT_USER, path, "Short", REG_BINARY, two, 2);
  SetRaw(HKEY_CURRENT_USER, path, "Text", REG_SZ, "abc", 4);
  const DWORD number = 9;
  SetRaw(HKEY_CURRENT_USER, path, "Number", REG_DWORD, &number, 4);
  RegistryKey key;
  ASSERT_EQ(key.OpenKey(path.c_str()), ERROR_SUCCESS);

  DWORD value = 77;
  // Two bytes cannot fill a DWORD, so the query is refused and the 77 set beforehand survives.
  EXPECT_EQ(key.QueryDword("Short", &value), ERROR_INVALID_DATA);
  EXPECT_EQ(value, 77u);
  EXPECT_EQ(RegReadDword(path.c_str(), "Short", 5), 5u);

  std::string text = "kept";
  // The number is refused as text although its data is present; the free function below turns the
  // same case into its default and returns that text's length, 4.
  EXPECT_EQ(key.QueryString("Number", text), ERROR_INVALID_DATA);
  EXPECT_EQ(text, "kept");
  EXPECT_EQ(key.QueryString("Text", text), ERROR_SUCCESS);
  EXPECT_EQ(text, "abc");
  char buffer[16];
  EXPECT_EQ(RegReadString(path.c_str(), "Number", "dflt", buffer, sizeof(buffer)), 4u);
  EXPECT_STREQ(buffer, "dflt");

  char name[16];
  DWORD nameSize = sizeof(name);
  DWORD type = 0;
  // FALSE picks the user's key and TRUE the machine's. Index 1 expects the values in the order
  // they were set above: Short, Text, Number.
  ASSERT_EQ(key.EnumValue(FALSE, 1, name, &nameSize, &type), ERROR_SUCCESS);
  EXPECT_STREQ(name, "Text");
  EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
  // The size is both input and output, so the full capacity is set again before the next call.
  nameSize = sizeof(name);
  EXPECT_EQ(key.EnumValue(TRUE, 0, name, &nameSize, &type), ERROR_INVALID_HANDLE);
}

// Walks through the meanings of null: a null name addresses the key's default value, a null text
// deletes the named value, and both null delete the key itself.
TEST(RegistryValues, WriteStringCases) {
  const std::string path = "Software\\Cases\\Leaf";
  ASSERT_TRUE(RegWriteString(path.c_str(), "Name", "text"));
  EXPECT_EQ(RawString(HKEY_CURRENT_USER, path, "Name"), "text");
  ASSERT_TRUE(RegWriteString(path.c_str(), nullptr, "default text"));
  EXPECT_EQ(RawString(HKEY_CURRENT_USER, path, ""), "default text");

  ASSERT_TRUE(RegWriteString(path.c_str(), "Name", nullptr));
  EXPECT_EQ(RawString(HKEY_CURRENT_USER, path, "Name"), "<none>");
  EXPECT_FALSE(RegWriteString(path.c_str(), "Name", nullptr)) << "deleting a missing value";

  ASSERT_TRUE(RegWriteString(path.c_str(), nullptr, nullptr));
  // Only the last key of the path goes; its parent stays.
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, path));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software\\Cases"));
  // Never the root itself, nor a key that has subkeys.
  EXPECT_FALSE(RegWriteString("", nullptr, nullptr));
  // Creates Leaf again, this time with a subkey under it, so that the next deletion has something
  // to refuse.
  ASSERT_TRUE(RegWriteString("Software\\Cases\\Leaf\\Sub", "x", "y"));
  EXPECT_FALSE(RegWriteString("Software\\Cases\\Leaf", nullptr, nullptr));
  EXPECT_FALSE(RegWriteString(nullptr, "x", "y"));
}

TEST(RegistryValues, WriteBinaryCases) {
  const std::string path = "Software\\BinaryCases\\Leaf";
  // The zero bytes inside the block show that its length comes from the size and not from a text's
  // end.
  const BYTE data[4] = {0, 1, 0, 2};
  ASSERT_TRUE(RegWriteBinary(path.c_str(), "Block", data, sizeof(data)));
  BYTE buffer[4] = {};
  DWORD size = sizeof(buffer);
  ASSERT_EQ(RegReadBinary(path.c_str(), "Block", buffer, &size), 4u);
  EXPECT_EQ(std::memcmp(buffer, data, 4), 0);
  // Null data with size 0 deletes the value, as a null text does for strings. The machine's hive
  // has nothing on this path, so the read that follows finds no fallback.
  ASSERT_TRUE(RegWriteBinary(path.c_str(), "Block", nullptr, 0));
  size = sizeof(buffer);
  EXPECT_EQ(RegReadBinary(path.c_str(), "Block", buffer, &size), 0u);
  // With the name null as well, the whole key is deleted.
  ASSERT_TRUE(RegWriteBinary(path.c_str(), nullptr, nullptr, 0));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, path));
}

// Reading a string never overruns the buffer and always leaves a terminated text.
TEST(RegistryValues, ReadStringIsBoundedAndTerminated) {
  const std::string path = "Software\\Bounds";
  ASSERT_TRUE(RegWriteString(path.c_str(), "Seven", "1234567"));
  struct Case {
    const char* name;
    const char* defaultText;
    DWORD size;
    const char* expected;
  };
  const Case cases[] = {
      {"Seven", "dflt", 8, "1234567"},        // fits with its terminator
      {"Seven", "dflt", 7, "dflt"},           // one short: the default, not a cut text
      {"Seven", nullptr, 7, ""},              // no default: empty
      {"Seven", "a long default", 5, "a lo"},  // the default is cut to the buffer
      {"Missing", nullptr, 8, ""},
      {"Missing", "", 8, ""},
      {"Seven", "x", 1, ""},  // room for the terminator only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " size " + std::to_string(c.size));
    char buffer[32];
    // The filler makes stray writes visible. At 32 bytes the buffer is larger than any size in the
    // table, so looking at the byte just past the given size stays inside it.
    std::memset(buffer, '#', sizeof(buffer));
    const DWORD length = RegReadString(path.c_str(), c.name, c.defaultText, buffer, c.size);
    EXPECT_STREQ(buffer, c.expected);
    // The returned length leaves out the terminator and counts what was delivered: "a long
    // default" cut to 5 bytes returns 4.
    EXPECT_EQ(length, std::strlen(c.expected));
    EXPECT_EQ(buffer[c.size], '#') << "wrote past the buffer";
  }
  char untouched = '#';
  // With size 0 there is no room even for a terminator, so the byte must stay as it was.
  EXPECT_EQ(RegReadString(path.c_str(), "Seven", "dflt", &untouched, 0), 0u);
  EXPECT_EQ(untouched, '#');
  EXPECT_EQ(RegReadString(path.c_str(), "Seven", "dflt", nullptr, 8), 0u);
}

TEST(RegistryValues, UnterminatedStoredTextIsTerminatedWithinTheBuffer) {
  const std::string path = "Software\\Raw";
  // Stores the four letters without a terminator, which the registry accepts for REG_SZ.
  SetRaw(HKEY_CURRENT_USER, path, "Bare", REG_SZ, "abcd", 4);
  char buffer[8];
  std::memset(buffer, '#', sizeof(buffer));
  // Five bytes hold the four letters and the terminator that the read adds.
  EXPECT_EQ(RegReadString(path.c_str(), "Bare", nullptr, buffer, 5), 4u);
  EXPECT_STREQ(buffer, "abcd");
  std::memset(buffer, '#', sizeof(buffer));
  // The stored bytes alone would fill the 4 byte buffer and leave no room for the terminator, so
  // the default is delivered and its length, 1, returned.
  EXPECT_EQ(RegReadString(path.c_str(), "Bare", "d", buffer, 4), 1u);
  EXPECT_STREQ(buffer, "d");
}

// Uses a bare pointer because the test balances the references itself: creation gives one, AddRef
// makes two, and the two Releases return 1 and 0. The object must not be touched after the second.
TEST(RegProfileObject, CountingAndIdentity) {
  IStreamProfile* profile = nullptr;
  ASSERT_EQ(RegProfile::Create(nullptr, &profile), S_OK);
  EXPECT_EQ(profile->AddRef(), 2);
  void* other = reinterpret_cast<void*>(1);
  EXPECT_EQ(profile->QueryInterface(0x20202020u, 0x20202020u, &other), E_NOINTERFACE);
  EXPECT_EQ(profile->GetClassId(), StreamId().Value());
  EXPECT_EQ(profile->Release(), 1);
  EXPECT_EQ(profile->Release(), 0);
  EXPECT_EQ(RegProfile::Create("x", nullptr), E_POINTER);
}

TEST(RegProfileObject, SetKeyAddsOneSeparatorAndRefusesLongPaths) {
  auto profile = NewProfile(nullptr);
  // SetKey returns the length of the stored base with its closing separator. Software\A has 10
  // characters and gives 11, and the form that already ends in a separator gives 11 too.
  EXPECT_EQ(profile->SetKey("Software\\A"), 11);
  EXPECT_EQ(profile->SetKey("Software\\A\\"), 11);
  EXPECT_EQ(profile->SetKey(""), 1);

  // The longest base that still fits: kMaxKeyPath - 1 characters plus the separator make exactly
  // kMaxKeyPath. One more character, unless it is the separator itself, is refused with 0.
  const std::string longest(kMaxKeyPath - 1, 'k');
  EXPECT_EQ(profile->SetKey(longest.c_str()), static_cast<LONG>(kMaxKeyPath));
  EXPECT_EQ(profile->SetKey((longest + "\\").c_str()), static_cast<LONG>(kMaxKeyPath));
  EXPECT_EQ(profile->SetKey((longest + "k").c_str()), 0);
  // A refused key writes nowhere, and reads give the defaults.
  EXPECT_EQ(profile->OpenSection("", 0), E_FAIL);
  EXPECT_FALSE(profile->WriteInt("Number", 1));
  EXPECT_EQ(profile->GetInt("Number", 9), 9);
  EXPECT_EQ(profile->SetKey(nullptr), 0);
}

TEST(RegProfileObject, SectionsFollowTheBaseKeyDirectly) {
  auto profile = NewProfile("Software\\Host\\VsSSStream");
  ASSERT_EQ(profile->OpenSection("Lang", 0), S_OK);
  ASSERT_TRUE(profile->WriteString("Name", "in section"));
  EXPECT_EQ(RawString(HKEY_CURRENT_USER, "Software\\Host\\VsSSStream\\Lang", "Name"), "in section");
  // An empty section name selects the base key itself, so the value lands directly in VsSSStream.
  ASSERT_EQ(profile->OpenSection("", 1), S_OK);
  ASSERT_TRUE(profile->WriteString("PlugInPath", ""));
  EXPECT_EQ(RawString(HKEY_CURRENT_USER, "Software\\Host\\VsSSStream", "PlugInPath"), "");

  const BYTE block[2] = {5, 6};
  ASSERT_TRUE(profile->WriteBinary("Block", block, 2));
  BYTE read[4] = {};
  DWORD size = sizeof(read);
  EXPECT_EQ(profile->GetBinary("Block", read, &size), 2u);
  EXPECT_EQ(read[1], 6);

  // Without a section the root keys themselves are addressed.
  ASSERT_EQ(profile->CloseSection(), S_OK);
  ASSERT_TRUE(profile->WriteInt("ProfileRootValue", 12));
  // An empty path in the free functions also means the root, which confirms where the profile
  // wrote.
  EXPECT_EQ(RegReadDword("", "ProfileRootValue", 0), 12u);
  EXPECT_EQ(profile->GetInt("ProfileRootValue", 0), 12);

  // A section that would make the path too long is refused and leaves no current key.
  const std::string tooLong(kMaxKeyPath, 's');
  // The section alone has kMaxKeyPath characters, so any base in front of it takes the path over
  // the limit.
  EXPECT_LT(profile->OpenSection(tooLong.c_str(), 0), 0);
  EXPECT_FALSE(profile->WriteInt("Number", 1));
  char text[8];
  // Even with no key open, the read leaves a terminated empty text in the buffer.
  EXPECT_EQ(profile->GetString("Name", nullptr, text, sizeof(text)), 0u);
  EXPECT_STREQ(text, "");
  EXPECT_LT(profile->OpenSection(nullptr, 0), 0);
}

TEST(RegProfileObject, NullTextDeletesValueThenKey) {
  auto profile = NewProfile("Software\\Deleting");
  ASSERT_EQ(profile->OpenSection("Sect", 0), S_OK);
  ASSERT_TRUE(profile->WriteString("Name", "x"));
  ASSERT_TRUE(profile->WriteString("Name", nullptr));
  char text[8];
  EXPECT_EQ(profile->GetString("Name", nullptr, text, sizeof(text)), 0u);
  EXPECT_STREQ(text, "");
  // Deleting the last value leaves the empty key in place; removing the key takes the separate
  // call with a null name.
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, "Software\\Deleting\\Sect"));
  ASSERT_TRUE(profile->WriteString(nullptr, nullptr));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, "Software\\Deleting\\Sect"));
}

TEST(SettingsStore, SectionsLiveUnderTheProgramKey) {
  ASSERT_TRUE(WriteSettingInt("Settings", "PreviewLength", 4));
  RegistryKey key;
  // Open takes a section name under the program key, whereas OpenKey takes a whole path. The read
  // through ProgramSection below confirms that both lead to the same place.
  ASSERT_EQ(key.Open("Settings"), ERROR_SUCCESS);
  DWORD value = 0;
  EXPECT_EQ(key.QueryDword("PreviewLength", &value), ERROR_SUCCESS);
  EXPECT_EQ(value, 4u);
  EXPECT_EQ(RegReadDword(ProgramSection("Settings").c_str(), "PreviewLength", 0), 4u);

  ASSERT_TRUE(WriteSettingString("Settings", "TempPath", "/tmp/x"));
  std::string text = "caller";
  // The result is the text's length, 6 for "/tmp/x". The text already held has 6 characters too,
  // so the content is compared as well.
  EXPECT_EQ(ReadSettingString("Settings", "TempPath", nullptr, text), 6);
  EXPECT_EQ(text, "/tmp/x");
  ASSERT_TRUE(WriteSettingString("Settings", "TempPath", nullptr));
  EXPECT_EQ(ReadSettingString("Settings", "TempPath", nullptr, text), 0);
  // A value of another type gives the default, not the caller's text.
  text = "caller";
  EXPECT_EQ(ReadSettingString("Settings", "PreviewLength", "dflt", text), 4);
  EXPECT_EQ(text, "dflt");

  const std::string tooLong(kMaxKeyPath, 's');
  // The section is too long before the program key is even put in front. Creating reports the
  // range error, writing fails, and reading falls back to its default.
  EXPECT_EQ(key.Create(tooLong.c_str()), ERROR_FILENAME_EXCED_RANGE);
  EXPECT_FALSE(WriteSettingInt(tooLong.c_str(), "x", 1));
  EXPECT_EQ(ReadSettingInt(tooLong.c_str(), "x", 3), 3);
  EXPECT_EQ(ReadSettingInt(nullptr, "x", 3), 3);
}

}  // namespace
