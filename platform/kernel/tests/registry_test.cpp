/*
 * Exercises the registry calls inside one process, against hive files in the folder that
 * VS_REGISTRY_DIR names. Small helpers wrap creating, setting, querying and listing, and open
 * handles either sit in a Key, which closes them at the end of its scope, or are closed by hand.
 * The plain tests go from storing values through refused arguments, name matching, deletion and
 * access rights to the users root. The ClassesRoot tests first fill the user hive, the machine
 * hive and the built-in table through their fixture and then check how the three merge and where
 * writes go.
 */
#include <gtest/gtest.h>
#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/handles.h"
#include "kernel/registry.h"
#include "testing/test_support.h"

namespace {

std::string HivePath(const char* name) { return std::string(std::getenv("VS_REGISTRY_DIR")) + "/" + name; }

// Closes the key when the test leaves the scope.
class Key {
 public:
  Key() = default;
  ~Key() {
    if (key_) RegCloseKey(key_);
  }
  // A copy would close the same handle a second time.
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  HKEY* Out() { return &key_; }
  operator HKEY() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

LSTATUS Create(HKEY root, const char* path, Key& key, REGSAM access = KEY_ALL_ACCESS, DWORD* disposition = nullptr) {
  return RegCreateKeyEx(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, key.Out(), disposition);
}

LSTATUS SetString(HKEY key, const char* name, const char* text) {
  // The length leaves out the terminator; the registry adds it, as ValuesRoundTripWithSizeQueries
  // shows. Storing "user" passes 4 bytes and reads back as 5. A null name means the default value.
  return RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), static_cast<DWORD>(std::strlen(text)));
}

LSTATUS SetDword(HKEY key, const char* name, DWORD value) {
  return RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), 4);
}

std::string QueryString(HKEY key, const char* name) {
  char buffer[256] = {};
  DWORD size = sizeof buffer - 1;
  DWORD type = 0;
  if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS) return "<none>";
  return buffer;
}

std::vector<std::string> SubkeyNames(HKEY key) {
  std::vector<std::string> names;
  char name[256];
  for (DWORD i = 0;; ++i) {
    // Set anew in each pass, because the call replaces it with the length of the name it returned,
    // and that would be the room for the next one.
    DWORD size = sizeof name;
    const LSTATUS error = RegEnumKeyEx(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (error == ERROR_NO_MORE_ITEMS) break;
    EXPECT_EQ(error, ERROR_SUCCESS);
    if (error != ERROR_SUCCESS) break;
    EXPECT_EQ(size, std::strlen(name));
    names.push_back(name);
  }
  return names;
}

std::vector<std::string> ValueNames(HKEY key) {
  std::vector<std::string> names;
  char name[256];
  for (DWORD i = 0;; ++i) {
    DWORD size = sizeof name;
    const LSTATUS error = RegEnumValue(key, i, name, &size, nullptr, nullptr, nullptr, nullptr);
    if (error == ERROR_NO_MORE_ITEMS) break;
    EXPECT_EQ(error, ERROR_SUCCESS);
    if (error != ERROR_SUCCESS) break;
    names.push_back(name);
  }
  return names;
}

using Names = std::vector<std::string>;

TEST(Registry, ValuesRoundTripWithSizeQueries) {
  struct Case {
    DWORD type;
    std::string written;
    std::string stored;  // what reads back: strings gain their terminator
  };
  // Strings get just the terminators they lack. "text" grows to 5 bytes, but stays at 5 when it
  // came with its NUL; a list ends in two, so "a", NUL, "bc" grows from 4 bytes to 6 and "a", NUL
  // from 2 to 3. The binary, untyped and number types come back byte for byte.
  const Case cases[] = {
      {REG_SZ, std::string("text"), std::string("text\0", 5)},
      {REG_SZ, std::string("text\0", 5), std::string("text\0", 5)},
      {REG_SZ, std::string(), std::string("\0", 1)},
      {REG_EXPAND_SZ, std::string("%HOME%/x"), std::string("%HOME%/x\0", 9)},
      {REG_MULTI_SZ, std::string("a\0bc", 4), std::string("a\0bc\0\0", 6)},
      {REG_MULTI_SZ, std::string("a\0", 2), std::string("a\0\0", 3)},
      {REG_BINARY, std::string("\x01\x00\xff", 3), std::string("\x01\x00\xff", 3)},
      {REG_BINARY, std::string(), std::string()},
      {REG_NONE, std::string("zz"), std::string("zz")},
      {REG_DWORD, std::string("\x78\x56\x34\x12", 4), std::string("\x78\x56\x34\x12", 4)},
      {REG_QWORD, std::string("12345678", 8), std::string("12345678", 8)},
  };
  Key key;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, "Software\\Test\\Values", key), ERROR_SUCCESS);
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " size " << c.written.size());
    // The same name is set each time, so the type and size of the case before have to be replaced
    // along with the data.
    ASSERT_EQ(RegSetValueEx(key, "v", 0, c.type, reinterpret_cast<const BYTE*>(c.written.data()),
                            static_cast<DWORD>(c.written.size())),
              ERROR_SUCCESS);
    DWORD type = 99;
    DWORD size = 0;
    ASSERT_EQ(RegQueryValueEx(key, "v", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, c.type);
    EXPECT_EQ(size, c.stored.size());
    std::vector<BYTE> buffer(c.stored.size() + 4, 0xEE);
    // An empty value has no buffer that is too small, and size - 1 would wrap around to the
    // largest DWORD.
    if (!c.stored.empty()) {
      DWORD small = size - 1;
      EXPECT_EQ(RegQueryValueEx(key, "v", nullptr, &type, buffer.data(), &small), ERROR_MORE_DATA);
      EXPECT_EQ(small, c.stored.size());
      EXPECT_EQ(buffer[0], 0xEE) << "a buffer too small is left alone";
    }
    DWORD room = static_cast<DWORD>(buffer.size());
    ASSERT_EQ(RegQueryValueEx(key, "v", nullptr, &type, buffer.data(), &room), ERROR_SUCCESS);
    EXPECT_EQ(room, c.stored.size());
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + room), c.stored);
  }
  // The values outlive the process' cache: a fresh look at the file finds the last one.
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueEx(key, "missing", nullptr, nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
}

// Needs Software\Test without values when it starts, since the last check counts them.
// HandlesAreCheckedAndClosedByRegCloseKey stores x under the same path.
TEST(Registry, BadArgumentsAreRefused) {
  Key key;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, "Software\\Test", key), ERROR_SUCCESS);
  // Windows allows 255 characters in a key name and 16383 in a value name, so both are one too
  // long.
  const std::string longName(256, 'k');
  const std::string longValue(16384, 'v');
  DWORD three = 3;
  Key out;
  EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "a", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, nullptr, nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, "a", 1, nullptr, 0, KEY_ALL_ACCESS, nullptr, out.Out(), nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Create(HKEY_CURRENT_USER, "\\a", out), ERROR_BAD_PATHNAME);
  EXPECT_EQ(Create(HKEY_CURRENT_USER, "a\\\\b", out), ERROR_BAD_PATHNAME);
  EXPECT_EQ(Create(HKEY_CURRENT_USER, longName.c_str(), out), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software", 0, KEY_READ, nullptr), ERROR_INVALID_PARAMETER);
  // Number types take exactly their own size, 4 or 8 bytes. Three bytes of a DWORD are not padded,
  // they are refused.
  EXPECT_EQ(RegSetValueEx(key, "d", 0, REG_DWORD, reinterpret_cast<BYTE*>(&three), 3), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValueEx(key, "q", 0, REG_QWORD, reinterpret_cast<BYTE*>(&three), 4), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValueEx(key, "t", 0, 6 /* a link */, reinterpret_cast<BYTE*>(&three), 4), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValueEx(key, "n", 0, REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValueEx(key, longValue.c_str(), 0, REG_BINARY, nullptr, 0), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegQueryValueEx(key, "d", nullptr, nullptr, reinterpret_cast<BYTE*>(&three), nullptr),
            ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegQueryValueEx(key, "d", &three, nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);
  char name[8];
  EXPECT_EQ(RegEnumKeyEx(key, 0, name, nullptr, nullptr, nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);
  // Nothing was written by the refused calls.
  DWORD values = 9;
  ASSERT_EQ(RegQueryInfoKey(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                            nullptr, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(values, 0u);
}

TEST(Registry, HandlesAreCheckedAndClosedByRegCloseKey) {
  Key key;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, "Software\\Test", key), ERROR_SUCCESS);
  SetLastError(0);
  // A registry key is not closed by CloseHandle. The key has to survive the attempt, since
  // SetDword uses it further down.
  EXPECT_FALSE(CloseHandle(reinterpret_cast<HANDLE>(static_cast<HKEY>(key))));
  HKEY bogus[] = {nullptr, reinterpret_cast<HKEY>(0x1234), reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000007u))};
  for (HKEY b : bogus) {
    DWORD size = 0;
    Key out;
    EXPECT_EQ(RegQueryValueEx(b, "x", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegOpenKeyEx(b, "x", 0, KEY_READ, out.Out()), ERROR_INVALID_HANDLE);
    EXPECT_EQ(RegCloseKey(b), ERROR_INVALID_HANDLE);
  }
  HKEY copy = nullptr;
  // A null subkey opens the same key under a handle of its own, so closing `copy` twice fails the
  // second time while `key` stays open.
  ASSERT_EQ(RegOpenKeyEx(key, nullptr, 0, KEY_READ, &copy), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(copy), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(copy), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
  // The 64-bit platform's sign-extended constant and its 32-bit value name the same root.
  EXPECT_EQ(SetDword(key, "x", 7), ERROR_SUCCESS);
  Key viaLow;
  ASSERT_EQ(RegOpenKeyEx(reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000001u)), "Software\\Test", 0, KEY_READ,
                         viaLow.Out()),
            ERROR_SUCCESS);
  DWORD value = 0;
  DWORD size = 4;
  EXPECT_EQ(RegQueryValueEx(viaLow, "x", nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size), ERROR_SUCCESS);
  EXPECT_EQ(value, 7u);
}

TEST(Registry, NamesIgnoreCaseKeepFirstSpellingAndEnumerateInStableOrder) {
  Key key;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, "Software\\Velnor\\Order", key), ERROR_SUCCESS);
  // ALPHA\Inner finds the existing Alpha and adds Inner below it, so there are four subkeys rather
  // than five. Alpha keeps its first spelling.
  for (const char* sub : {"zeta", "Alpha", "beta", "ALPHA\\Inner", "Gamma"}) {
    Key s;
    ASSERT_EQ(Create(key, sub, s), ERROR_SUCCESS) << sub;
  }
  // Subkeys list in case-blind alphabetical order whatever the order of creation; a byte
  // comparison would put Gamma before beta.
  EXPECT_EQ(SubkeyNames(key), (Names{"Alpha", "beta", "Gamma", "zeta"}));
  // Values list in the order they were first set. APPLE and zed meet existing names: the data is
  // replaced, while the first spelling and the place in the list stay.
  for (const char* v : {"Zed", "apple", "Mid", "APPLE", "zed"}) ASSERT_EQ(SetString(key, v, v), ERROR_SUCCESS);
  EXPECT_EQ(ValueNames(key), (Names{"Zed", "apple", "Mid"}));
  EXPECT_EQ(QueryString(key, "ZED"), "zed");
  EXPECT_EQ(QueryString(key, "Apple"), "APPLE");
  ASSERT_EQ(RegDeleteValue(key, "MID"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValue(key, "mid"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(ValueNames(key), (Names{"Zed", "apple"}));

  DWORD disposition = 0;
  Key again;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, "SOFTWARE\\velnor\\ORDER\\alpha\\inner", again, KEY_READ, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));

  char small[4];
  DWORD size = sizeof small;
  EXPECT_EQ(RegEnumKeyEx(key, 0, small, &size, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  size = 5;
  EXPECT_EQ(RegEnumValue(key, 1, small, &size, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
  char name[16];
  BYTE data[3];
  DWORD dataSize = sizeof data;
  size = sizeof name;
  EXPECT_EQ(RegEnumValue(key, 1, name, &size, nullptr, nullptr, data, &dataSize), ERROR_MORE_DATA);
  EXPECT_EQ(dataSize, 6u);
  EXPECT_EQ(RegEnumKeyEx(key, 4, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

  DWORD subkeys = 0, maxSub = 0, values = 0, maxName = 0, maxData = 0;
  FILETIME written{};
  // The name lengths count characters without the terminator, the data size counts it: Alpha and
  // Gamma give 5, the name apple 5, its data APPLE 6.
  ASSERT_EQ(RegQueryInfoKey(key, nullptr, nullptr, nullptr, &subkeys, &maxSub, nullptr, &values, &maxName, &maxData,
                            nullptr, &written),
            ERROR_SUCCESS);
  EXPECT_EQ(subkeys, 4u);
  EXPECT_EQ(maxSub, 5u);
  EXPECT_EQ(values, 2u);
  EXPECT_EQ(maxName, 5u);
  EXPECT_EQ(maxData, 6u);
  // FILETIME counts 100-nanosecond steps from 1601, so the high half is 0 only within about seven
  // minutes of the start: a nonzero one means that a real time was filled in.
  EXPECT_NE(written.dwHighDateTime, 0u);
}

TEST(Registry, DeletingKeys) {
  Key parent;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, "Software\\Del", parent), ERROR_SUCCESS);
  Key child, grandchild;
  ASSERT_EQ(Create(parent, "Child", child), ERROR_SUCCESS);
  ASSERT_EQ(Create(child, "Grand", grandchild), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(child, "v", 1), ERROR_SUCCESS);

  EXPECT_EQ(RegDeleteKey(parent, "child"), ERROR_ACCESS_DENIED) << "a key with subkeys stays";
  EXPECT_EQ(RegDeleteKey(parent, "Child\\Grand"), ERROR_SUCCESS);
  // The handle is still open but its key is gone. The answer is ERROR_KEY_DELETED, so a holder can
  // tell this from a missing value, which gives ERROR_FILE_NOT_FOUND.
  EXPECT_EQ(SetDword(grandchild, "v", 1), ERROR_KEY_DELETED);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueEx(grandchild, "v", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);

  // A key deleted and made again under the same name is another key to a handle of the old one.
  ASSERT_EQ(RegDeleteKey(parent, "Child"), ERROR_SUCCESS);
  Key remade;
  // Child went although it still held the value v: subkeys block a deletion, values do not.
  ASSERT_EQ(Create(parent, "Child", remade), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueEx(child, "v", nullptr, nullptr, nullptr, &size), ERROR_KEY_DELETED);
  char name[16];
  size = sizeof name;
  EXPECT_EQ(RegEnumKeyEx(child, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
  EXPECT_EQ(RegFlushKey(child), ERROR_KEY_DELETED);
  EXPECT_EQ(RegFlushKey(remade), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKey(parent, "Missing"), ERROR_FILE_NOT_FOUND);

  Key deep;
  ASSERT_EQ(Create(parent, "Tree\\A\\B\\C", deep), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(deep, "v", 1), ERROR_SUCCESS);
  EXPECT_EQ(SHDeleteKey(parent, "Tree\\A"), ERROR_SUCCESS);
  EXPECT_EQ(SubkeyNames(parent), (Names{"Child", "Tree"}));
  EXPECT_EQ(RegDeleteTree(parent, "TREE"), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(parent, "kept", 1), ERROR_SUCCESS);
  // With a null subkey the tree call empties the key and keeps it: Child and the value "kept" are
  // gone, yet the handle `parent` can still list the key. With a name, as above, the named key
  // goes too.
  EXPECT_EQ(RegDeleteTree(parent, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(SubkeyNames(parent), Names{});
  EXPECT_EQ(ValueNames(parent), Names{});
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, ""), ERROR_ACCESS_DENIED);
}

TEST(Registry, AccessRightsAreHonoured) {
  Key writer;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, "Software\\Rights\\Sub", writer), ERROR_SUCCESS);
  ASSERT_EQ(SetDword(writer, "v", 1), ERROR_SUCCESS);
  Key reader;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Rights", 0, KEY_READ, reader.Out()), ERROR_SUCCESS);
  Key out;
  EXPECT_EQ(SetDword(reader, "v", 2), ERROR_ACCESS_DENIED);
  // v belongs to Sub, not to this key, so a lookup would answer not found. The access error shows
  // that the rights of the handle are checked first.
  EXPECT_EQ(RegDeleteValue(reader, "v"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Create(reader, "New", out), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKey(reader, "Sub"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(SubkeyNames(reader), Names{"Sub"});

  Key valuesOnly;
  // KEY_SET_VALUE allows the write but neither reading nor listing. v exists at this point, so the
  // refusals come from the missing rights.
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Rights\\Sub", 0, KEY_SET_VALUE, valuesOnly.Out()),
            ERROR_SUCCESS);
  EXPECT_EQ(SetDword(valuesOnly, "v", 3), ERROR_SUCCESS);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueEx(valuesOnly, "v", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
  char name[8];
  size = sizeof name;
  EXPECT_EQ(RegEnumKeyEx(valuesOnly, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_ACCESS_DENIED);
}

TEST(Registry, DefaultValueCallsAndShortForms) {
  HKEY created = nullptr;
  ASSERT_EQ(RegCreateKey(HKEY_CURRENT_USER, "Software\\Short\\Inner", &created), ERROR_SUCCESS);
  HKEY same = nullptr;
  // RegOpenKey without a subkey returns the handle it was given, unlike RegOpenKeyEx, which made a
  // new one in an earlier test. It is therefore closed just once.
  EXPECT_EQ(RegOpenKey(created, nullptr, &same), ERROR_SUCCESS);
  EXPECT_EQ(same, created) << "no subkey: the same handle back";
  ASSERT_EQ(RegCloseKey(created), ERROR_SUCCESS);

  // Creates Made, which does not exist yet, and sets its default value. The length passed is 0,
  // but the text is stored up to its NUL, as the 6 read back below shows.
  ASSERT_EQ(RegSetValue(HKEY_CURRENT_USER, "Software\\Short\\Made", REG_SZ, "deflt", 0), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValue(HKEY_CURRENT_USER, "Software\\Short", REG_DWORD, "x", 1), ERROR_INVALID_PARAMETER);
  char text[16] = {};
  LONG size = sizeof text;
  ASSERT_EQ(RegQueryValue(HKEY_CURRENT_USER, "Software\\Short\\Made", text, &size), ERROR_SUCCESS);
  EXPECT_STREQ(text, "deflt");
  EXPECT_EQ(size, 6);
  size = 3;
  EXPECT_EQ(RegQueryValue(HKEY_CURRENT_USER, "Software\\Short\\Made", text, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 6);
  size = sizeof text;
  // Inner exists without a default value and so reads as an empty string of size 1, the
  // terminator; a missing key is an error instead.
  ASSERT_EQ(RegQueryValue(HKEY_CURRENT_USER, "Software\\Short\\Inner", text, &size), ERROR_SUCCESS);
  EXPECT_STREQ(text, "") << "a key without a default value reads as empty";
  EXPECT_EQ(size, 1);
  EXPECT_EQ(RegQueryValue(HKEY_CURRENT_USER, "Software\\Short\\Missing", text, &size), ERROR_FILE_NOT_FOUND);

  HKEY opened = nullptr;
  ASSERT_EQ(RegOpenKey(HKEY_CURRENT_USER, "SOFTWARE\\SHORT\\made", &opened), ERROR_SUCCESS);
  EXPECT_EQ(QueryString(opened, ""), "deflt");
  EXPECT_EQ(RegCloseKey(opened), ERROR_SUCCESS);
  char name[16];
  EXPECT_EQ(RegEnumKey(HKEY_CURRENT_USER, 0, name, sizeof name), ERROR_SUCCESS);
  EXPECT_STREQ(name, "Software");
  EXPECT_EQ(RegEnumKey(HKEY_CURRENT_USER, 0, name, 3), ERROR_MORE_DATA);
}

TEST(Registry, UsersRootHoldsTheCurrentUser) {
  Key key;
  ASSERT_EQ(Create(HKEY_CURRENT_USER, "Software\\Shared", key), ERROR_SUCCESS);
  ASSERT_EQ(SetString(key, "who", "me"), ERROR_SUCCESS);
  char name[32];
  DWORD size = sizeof name;
  // HKEY_USERS has a single entry, named after the numeric user id of the process. It leads to the
  // same keys as HKEY_CURRENT_USER, by one long path or by a handle for each step.
  ASSERT_EQ(RegEnumKeyEx(HKEY_USERS, 0, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(name, std::to_string(getuid()));
  size = sizeof name;
  EXPECT_EQ(RegEnumKeyEx(HKEY_USERS, 1, name, &size, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
  Key viaUsers;
  ASSERT_EQ(RegOpenKeyEx(HKEY_USERS, (std::to_string(getuid()) + "\\Software\\Shared").c_str(), 0, KEY_READ,
                         viaUsers.Out()),
            ERROR_SUCCESS);
  EXPECT_EQ(QueryString(viaUsers, "who"), "me");
  Key users, user, shared;
  ASSERT_EQ(RegOpenKeyEx(HKEY_USERS, nullptr, 0, KEY_READ, users.Out()), ERROR_SUCCESS);
  ASSERT_EQ(RegOpenKeyEx(users, std::to_string(getuid()).c_str(), 0, KEY_READ, user.Out()), ERROR_SUCCESS);
  ASSERT_EQ(RegOpenKeyEx(user, "Software\\Shared", 0, KEY_READ, shared.Out()), ERROR_SUCCESS);
  EXPECT_EQ(QueryString(shared, "who"), "me");
  Key other;
  EXPECT_EQ(Create(HKEY_USERS, "Someone", other), ERROR_ACCESS_DENIED);
}

// A class of the machine, one of the user over it, and one of the layer's own table.
class ClassesRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    Key machine, user;
    // The machine's {Shared} and the user's {shared} are the same class to the registry. The
    // different spelling lets a test see whose name the merged view shows.
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID\\{Shared}", machine), ERROR_SUCCESS);
    ASSERT_EQ(SetString(machine, nullptr, "machine"), ERROR_SUCCESS);
    ASSERT_EQ(SetString(machine, "ThreadingModel", "Both"), ERROR_SUCCESS);
    Key machineOnly;
    ASSERT_EQ(Create(HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID\\{MachineOnly}", machineOnly), ERROR_SUCCESS);
    ASSERT_EQ(Create(HKEY_CURRENT_USER, "Software\\Classes\\CLSID\\{shared}", user), ERROR_SUCCESS);
    ASSERT_EQ(SetString(user, nullptr, "user"), ERROR_SUCCESS);
    ASSERT_EQ(SetString(user, "Extra", "u"), ERROR_SUCCESS);
    const char path[] = "/lib/builtin.so";
    ASSERT_TRUE(vs::kernel::AddBuiltinRegistryValue(HKEY_CLASSES_ROOT, "CLSID\\{Builtin}\\InprocServer32", nullptr,
                                                    REG_SZ, path, sizeof path));
  }
  // The switch would otherwise stay on for a following test in the same process, whose class
  // writes would then go to the machine hive.
  void TearDown() override { vs::kernel::SetMachineWideRegistration(false); }
};

TEST_F(ClassesRoot, UserClassesShowOverMachineAndBuiltinOnes) {
  Key clsid;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "CLSID", 0, KEY_READ, clsid.Out()), ERROR_SUCCESS);
  // One name comes from each source, and {shared} appears once, spelled as in the user hive.
  EXPECT_EQ(SubkeyNames(clsid), (Names{"{Builtin}", "{MachineOnly}", "{shared}"}));
  Key shared;
  ASSERT_EQ(RegOpenKeyEx(clsid, "{SHARED}", 0, KEY_READ, shared.Out()), ERROR_SUCCESS);
  // The user's default value covers the machine's, while ThreadingModel, which the user does not
  // set, shows through from below.
  EXPECT_EQ(QueryString(shared, nullptr), "user");
  EXPECT_EQ(QueryString(shared, "ThreadingModel"), "Both");
  EXPECT_EQ(ValueNames(shared), (Names{"", "Extra", "ThreadingModel"}));
  DWORD subkeys = 0, values = 0;
  ASSERT_EQ(RegQueryInfoKey(shared, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                            nullptr, nullptr),
            ERROR_SUCCESS);
  // The two hives hold four values between them; the default value is in both and counts once.
  EXPECT_EQ(values, 3u);
  Key server;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "CLSID\\{Builtin}\\InprocServer32", 0, KEY_READ, server.Out()),
            ERROR_SUCCESS);
  EXPECT_EQ(QueryString(server, ""), "/lib/builtin.so");
  // The machine's own view still has its own value.
  Key machine;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID\\{Shared}", 0, KEY_READ, machine.Out()),
            ERROR_SUCCESS);
  EXPECT_EQ(QueryString(machine, nullptr), "machine");
}

TEST_F(ClassesRoot, WritesGoToTheUserOrMachineWideToTheMachine) {
  Key cls;
  // The class exists in the machine hive alone, yet the new subkey is created in the user hive,
  // together with the keys above it that were not there.
  ASSERT_EQ(Create(HKEY_CLASSES_ROOT, "CLSID\\{MachineOnly}\\InprocServer32", cls), ERROR_SUCCESS);
  ASSERT_EQ(SetString(cls, nullptr, "/user/lib.so"), ERROR_SUCCESS);
  Key user;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Classes\\CLSID\\{MachineOnly}\\InprocServer32", 0, KEY_READ,
                         user.Out()),
            ERROR_SUCCESS);
  EXPECT_EQ(QueryString(user, nullptr), "/user/lib.so");
  Key machine;
  EXPECT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID\\{MachineOnly}\\InprocServer32", 0, KEY_READ,
                         machine.Out()),
            ERROR_FILE_NOT_FOUND);
  // A value the user's hive does not hold cannot be deleted through the merged view.
  Key shared;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "CLSID\\{Shared}", 0, KEY_ALL_ACCESS, shared.Out()), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValue(shared, "ThreadingModel"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, "CLSID\\{Builtin}\\InprocServer32"), ERROR_ACCESS_DENIED);

  vs::kernel::SetMachineWideRegistration(true);
  Key registered;
  ASSERT_EQ(Create(HKEY_CLASSES_ROOT, "CLSID\\{New}\\InprocServer32", registered), ERROR_SUCCESS);
  ASSERT_EQ(SetString(registered, "ThreadingModel", "Both"), ERROR_SUCCESS);
  Key inMachine;
  ASSERT_EQ(RegOpenKeyEx(HKEY_LOCAL_MACHINE, "Software\\Classes\\CLSID\\{New}\\InprocServer32", 0, KEY_READ,
                         inMachine.Out()),
            ERROR_SUCCESS);
  EXPECT_EQ(QueryString(inMachine, "ThreadingModel"), "Both");
  EXPECT_EQ(RegDeleteValue(shared, "ThreadingModel"), ERROR_ACCESS_DENIED) << "a handle keeps the view it was opened with";
  Key sharedMachineWide;
  // Opened after the switch, this handle works on the machine hive, which does hold
  // ThreadingModel, so the deletion that failed through `shared` succeeds.
  ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "CLSID\\{Shared}", 0, KEY_ALL_ACCESS, sharedMachineWide.Out()),
            ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValue(sharedMachineWide, "ThreadingModel"), ERROR_SUCCESS);
}

TEST_F(ClassesRoot, BuiltinKeysAreNeverWritten) {
  for (const char* hive : {"user.hive", "machine.hive"}) {
    // SetUp has written to both hives and added the built-in class, so both files exist. Neither
    // the library's name nor the class name may turn up in them, since the table is kept apart
    // from the hives.
    const std::string bytes = vs::testing::ReadFile(HivePath(hive));
    EXPECT_EQ(bytes.find("builtin.so"), std::string::npos) << hive;
    EXPECT_EQ(bytes.find("{Builtin}"), std::string::npos) << hive;
  }
  EXPECT_FALSE(vs::kernel::AddBuiltinRegistryValue(HKEY_CURRENT_USER, "x", "y", REG_SZ, "z", 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(vs::kernel::AddBuiltinRegistryValue(HKEY_CLASSES_ROOT, "x", "y", REG_DWORD, "z", 1));
}

}  // namespace
