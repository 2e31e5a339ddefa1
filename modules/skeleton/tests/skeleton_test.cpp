/*
 * Runs VLSInitializeModule against a hand-written manager and functions object, then checks the
 * registrations, the contents of ModuleState() and the loaded strings. The module code gets its
 * description through ThisStreamModule() at the end, which hands out the mutable global that tests
 * reshape before each call. ModuleState(), that description and the string objects outlive a
 * single test, so the fixture resets the first two. The last test needs no module and follows
 * reference counts on two small objects.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/skeleton/stream_module.h"
#include "common/stream/stream_object_base.h"
#include "platform/testing/test_support.h"

namespace {

constexpr StreamId kMainId("TSMAIN  ");
constexpr StreamId kSecondId("TSSECOND");

// A plain member of FakeManager, so AddRef and Release return a constant and its lifetime is the
// manager's. The public fields at the end steer the answers and must be set before the module is
// initialized.
class FakeFunctions final : public IStreamFunctions {
 public:
  LONG AddRef() override { return 1; }
  LONG Release() override { return 1; }
  HRESULT QueryInterface(DWORD, DWORD, void**) override { return E_NOINTERFACE; }
  uint64_t GetClassId() override { return kClassFunctions.Value(); }
  void Destroy(DWORD) override {}
  LONG GetVersion() override { return version; }
  HRESULT OpenReader(const char*, DWORD, DWORD, void**) override { return E_FAIL; }
  HRESULT OpenWriter(const char*, DWORD, DWORD, void**) override { return E_FAIL; }
  HRESULT Reserved1(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) override { return E_FAIL; }
  GenreManager* GetGenreManager() override { return nullptr; }
  HRESULT CreateRegProfile(const char*, IStreamProfile**) override { return E_FAIL; }
  HRESULT GetErrorText(DWORD, DWORD, DWORD) override { return S_OK; }
  WORD GetLanguageId() override { return 0x411; }
  HRESULT GetLanguageModuleName(char* buffer, DWORD length) override {
    // The comparison is >= because the terminator needs a byte too: with a length of 8, a name of
    // 7 characters fits and one of 8 is refused. The buffer stays untouched on refusal.
    if (language.empty() || language.size() >= length) return E_FAIL;
    language.copy(buffer, language.size());
    // std::string::copy writes no terminator, so it is added here.
    buffer[language.size()] = '\0';
    return S_OK;
  }
  HRESULT SetHostInfo(const HostInfo*) override { return E_FAIL; }
  HRESULT GetHostInfo(HostInfo* info) override {
    // The caller must fill in size before the call; any other value fails and leaves the structure
    // as it was.
    if (!hostAnswers || info->size != sizeof(HostInfo)) return E_FAIL;
    info->hostKind = 400;
    info->flags = 0x333;
    return S_OK;
  }
  HRESULT Reserved17() override { return E_NOTIMPL; }
  HRESULT Reserved18() override { return E_NOTIMPL; }
  HRESULT Reserved19() override { return E_NOTIMPL; }
  HRESULT Reserved20() override { return E_NOTIMPL; }
  HRESULT Reserved21() override { return E_NOTIMPL; }
  HRESULT Reserved22() override { return E_NOTIMPL; }
  HRESULT Reserved23() override { return E_NOTIMPL; }
  HRESULT Reserved24() override { return E_NOTIMPL; }
  HRESULT Reserved25() override { return E_NOTIMPL; }

  // One above the 100 at which host information is no longer read, so by default a test gets it.
  LONG version = 101;
  bool hostAnswers = true;
  std::string language;
};

// Records what a module registers; answers each registration with the next planned result.
class FakeManager final : public IStreamManager {
 public:
  // The id is recorded before the result is chosen, so a refused registration still appears in the
  // list. Planned results are used up from the front, and once they run out each further
  // registration succeeds.
  HRESULT RegisterClass(StreamClassInfo* info) override {
    registered.push_back(info->classId.Text());
    modules.push_back(info->module);
    const HRESULT result = results.empty() ? S_OK : results.front();
    if (!results.empty()) results.erase(results.begin());
    return result;
  }
  HRESULT UnregisterClass(DWORD, DWORD) override { return E_FAIL; }
  HRESULT CreateObject(DWORD idLo, DWORD idHi, void** out) override {
    // The id arrives as two halves and is joined for the comparison. On failure *out is not
    // written.
    if (!hasFunctions || StreamId(idLo, idHi) != kClassFunctions) return E_NOINTERFACE;
    *out = static_cast<IStreamFunctions*>(&functions);
    return S_OK;
  }
  LONG GetClassCount() override { return 0; }
  const StreamClassInfo* FindClassInfo(DWORD, DWORD) override { return nullptr; }
  const StreamClassInfo* GetClassInfo(LONG) override { return nullptr; }
  LONG GetVersion() override { return 212; }
  void SetUserValue(DWORD) override {}
  DWORD GetUserValue() override { return 0; }
  void SetName(const char*) override {}
  LONG GetName(char*, LONG) override { return 0; }
  HRESULT GetProfile(IStreamProfile**) override { return E_FAIL; }
  void Destroy(DWORD) override {}
  HRESULT Reserved(DWORD, DWORD, DWORD, DWORD, DWORD) override { return S_OK; }

  FakeFunctions functions;
  bool hasFunctions = true;
  std::vector<HRESULT> results;
  std::vector<std::string> registered;
  std::vector<HMODULE> modules;
};

// Fills the factory slot of the records; these tests register classes but create none through the
// manager.
HRESULT NoFactory(DWORD, DWORD, void**) { return E_FAIL; }

StreamClassInfo mainRecord = MakeClassRecord(200, kMainId, kCategoryReader, &NoFactory, &NoUnload, "Main", "", "tst", "Test Files (*.tst)");
StreamClassInfo secondRecord = MakeClassRecord(100, kSecondId, kCategoryFile, &NoFactory, &NoUnload, "Second", "", nullptr, nullptr);
// The initial text differs from both texts the language test expects, so that test passes only if
// the string was really loaded. The second string has an id found in no resource and shows that
// the default survives.
LocalizedString filterText(2401, "Test Files (*.tst)");
LocalizedString missingText(2402, "built-in");
LocalizedString* const strings[] = {&filterText, &missingText};
// Not const, since tests switch the shape and the host information flag between calls.
StreamModuleDefinition definition{StreamModuleShape::OneClass, &mainRecord, &secondRecord, 124, 100, strings, true};

HINSTANCE Instance() { return reinterpret_cast<HINSTANCE>(0x1234); }

class SkeletonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The previous test's manager was a local, so pointers to it must not survive into the next
    // test.
    ModuleState() = StreamModuleState{};
    // Tests leave their last shape and flag behind; restoring both keeps the result independent of
    // test order.
    definition.shape = StreamModuleShape::OneClass;
    definition.readsHostInfo = true;
  }
};

// The shapes differ in how they treat a positive result from the second registration: with {S_OK,
// 1} the writer shape returns 1, while the reader shape returns S_OK. A negative result is
// returned by every shape, and after a refused first class the second is not attempted.
TEST_F(SkeletonTest, EachShapeRegistersInOrderAndStopsAtTheFirstFailure) {
  const HRESULT kRefused = static_cast<HRESULT>(0x80070005);
  const struct {
    StreamModuleShape shape;
    std::vector<HRESULT> results;
    HRESULT expected;
    std::vector<std::string> registered;
  } cases[] = {
      {StreamModuleShape::OneClass, {S_OK}, S_OK, {"TSMAIN  "}},
      {StreamModuleShape::OneClass, {kRefused}, kRefused, {"TSMAIN  "}},
      {StreamModuleShape::WriterWithContainer, {S_OK, S_OK}, S_OK, {"TSMAIN  ", "TSSECOND"}},
      {StreamModuleShape::WriterWithContainer, {kRefused}, kRefused, {"TSMAIN  "}},
      {StreamModuleShape::WriterWithContainer, {S_OK, 1}, 1, {"TSMAIN  ", "TSSECOND"}},
      {StreamModuleShape::ReaderWithParser, {S_OK, S_OK}, S_OK, {"TSMAIN  ", "TSSECOND"}},
      {StreamModuleShape::ReaderWithParser, {S_OK, 1}, S_OK, {"TSMAIN  ", "TSSECOND"}},
      {StreamModuleShape::ReaderWithParser, {S_OK, kRefused}, kRefused, {"TSMAIN  ", "TSSECOND"}},
      {StreamModuleShape::ReaderWithParser, {kRefused}, kRefused, {"TSMAIN  "}},
  };
  for (const auto& c : cases) {
    // Names the row in failure messages by pointer difference, which works only because c is a
    // reference into the array and not a copy.
    SCOPED_TRACE(static_cast<int>(&c - cases));
    FakeManager manager;
    manager.results = c.results;
    definition.shape = c.shape;
    EXPECT_EQ(VLSInitializeModule(&manager, Instance()), c.expected);
    EXPECT_EQ(manager.registered, c.registered);
    for (HMODULE module : manager.modules) EXPECT_EQ(module, Instance());
    // Checked for refused rows as well: both pointers are stored even when registration fails.
    EXPECT_EQ(ModuleState().manager, &manager);
    EXPECT_EQ(ModuleState().functions, &manager.functions);
  }
}

TEST_F(SkeletonTest, WithoutTheFunctionsObjectNothingIsRegisteredAndTheModuleFails) {
  for (StreamModuleShape shape :
       {StreamModuleShape::OneClass, StreamModuleShape::WriterWithContainer, StreamModuleShape::ReaderWithParser}) {
    FakeManager manager;
    manager.hasFunctions = false;
    definition.shape = shape;
    // Only the sign is checked, so the test does not fix a particular failure code.
    EXPECT_LT(VLSInitializeModule(&manager, Instance()), 0) << static_cast<int>(shape);
    EXPECT_TRUE(manager.registered.empty()) << static_cast<int>(shape);
  }
}

// Three conditions must hold together: a version above 100, a successful answer and a definition
// that asks for it. Each row after the first breaks one of them and expects zeros.
TEST_F(SkeletonTest, HostKindAndFlagsOnlyFromAFunctionsObjectAbove100) {
  const struct {
    LONG version;
    bool answers;
    bool readsHostInfo;
    DWORD kind;
    DWORD flags;
  } cases[] = {
      {101, true, true, 400, 0x333},
      {100, true, true, 0, 0},
      {101, false, true, 0, 0},
      {101, true, false, 0, 0},
  };
  for (const auto& c : cases) {
    // The first row leaves 400 and 0x333 behind, which would spoil the zeros expected by the later
    // rows.
    ModuleState() = StreamModuleState{};
    FakeManager manager;
    manager.functions.version = c.version;
    manager.functions.hostAnswers = c.answers;
    definition.readsHostInfo = c.readsHostInfo;
    // Lacking host information is no error; initialization still succeeds.
    ASSERT_EQ(VLSInitializeModule(&manager, Instance()), S_OK);
    EXPECT_EQ(ModuleState().hostKind, c.kind) << c.version << c.answers << c.readsHostInfo;
    EXPECT_EQ(ModuleState().hostFlags, c.flags) << c.version << c.answers << c.readsHostInfo;
  }
}

TEST_F(SkeletonTest, OnlyWritersLookUpTheExecutionStateCall) {
  FakeManager manager;
  definition.shape = StreamModuleShape::WriterWithContainer;
  ASSERT_EQ(VLSInitializeModule(&manager, Instance()), S_OK);
  EXPECT_NE(ModuleState().setThreadExecutionState, nullptr);
  // Clears the pointer found by the writer pass, so that null below speaks for the reader shape
  // alone.
  ModuleState() = StreamModuleState{};
  definition.shape = StreamModuleShape::ReaderWithParser;
  ASSERT_EQ(VLSInitializeModule(&manager, Instance()), S_OK);
  EXPECT_EQ(ModuleState().setThreadExecutionState, nullptr);
}

// The order of rows matters, because filterText keeps its text between them. The refused and
// missing libraries follow the accepted one, so the module's own text has to replace the localized
// text again. Neither makes initialization fail.
TEST_F(SkeletonTest, StringsComeFromAnAcceptedLanguageLibraryElseFromTheModule) {
  const struct {
    std::string language;
    const char* filter;
  } cases[] = {
      {"", "Own Files (*.own)"},
      {vs::testing::TestBinary("VsSkeletonLanguage_accepted.so"), "Localized Files (*.loc)"},
      {vs::testing::TestBinary("VsSkeletonLanguage_refused.so"), "Own Files (*.own)"},
      {vs::testing::TestBinary("VsSkeletonLanguage_missing.so"), "Own Files (*.own)"},
  };
  for (const auto& c : cases) {
    ModuleState() = StreamModuleState{};  // the module handle of a program: its own resources
    FakeManager manager;
    manager.functions.language = c.language;
    ASSERT_EQ(VLSInitializeModule(&manager, Instance()), S_OK);
    EXPECT_STREQ(filterText.Text(), c.filter) << c.language;
    EXPECT_STREQ(missingText.Text(), "built-in") << "a string nobody carries keeps its default";
  }
}

// Raised by the destructor of Counted, so the test can see the deletion without touching the
// object after its last Release.
int destroyed = 0;

class Counted final : public StreamObjectBase<IStreamObject> {
 public:
  ~Counted() override { ++destroyed; }

 protected:
  StreamId ClassId() const override { return kMainId; }
  StreamId CategoryId() const override { return kCategoryReader; }
};

class Lasting final : public ModuleLifetimeObject<IStreamObject> {
 protected:
  StreamId ClassId() const override { return kSecondId; }
  StreamId CategoryId() const override { return kCategoryBase; }
};

TEST(StreamObjectPatternTest, FactoryCountingAndInterfaces) {
  // Pointing the variable at itself gives a recognizable non-null value, which shows that a
  // refused creation leaves the output alone.
  void* out = &out;
  EXPECT_EQ(CreateStreamObject<Counted>(kMainId, kSecondId.lo, kSecondId.hi, &out), E_FAIL);
  EXPECT_EQ(out, &out);
  ASSERT_EQ(CreateStreamObject<Counted>(kMainId, kMainId.lo, kMainId.hi, &out), S_OK);
  auto* object = static_cast<IStreamObject*>(out);
  EXPECT_EQ(object->GetClassId(), kMainId.Value());
  EXPECT_EQ(object->AddRef(), 2) << "a new object starts at 1";

  // The object answers to both its class id and its category id, and each successful query adds a
  // reference, taking the count from 2 to 4.
  for (const StreamId& id : {kMainId, kCategoryReader}) {
    void* found = nullptr;
    EXPECT_EQ(object->QueryInterface(id.lo, id.hi, &found), S_OK);
    EXPECT_EQ(found, object);
  }
  EXPECT_EQ(object->Release(), 3);
  EXPECT_EQ(object->Release(), 2);
  void* untouched = &untouched;
  // A failed query must add no reference: the count is 2 before it, and the next Release returns
  // 1.
  EXPECT_EQ(object->QueryInterface(kCategoryFile.lo, kCategoryFile.hi, &untouched), E_NOINTERFACE);
  EXPECT_EQ(untouched, &untouched);
  EXPECT_EQ(object->Release(), 1);
  EXPECT_EQ(destroyed, 0);
  // Gives up the last reference and deletes the object, so the pointer must not be used from here
  // on.
  EXPECT_EQ(object->Release(), 0);
  EXPECT_EQ(destroyed, 1);

  // Lives on the stack, so a Release that deleted it would be an error; repeated calls keep
  // returning 1.
  Lasting lasting;
  EXPECT_EQ(lasting.Release(), 1);
  EXPECT_EQ(lasting.Release(), 1) << "a module-lifetime object is never destroyed by counting";
  EXPECT_EQ(lasting.GetClassId(), kSecondId.Value());
}

}  // namespace

// Stands outside the anonymous namespace because the module code links to it by name. It returns a
// reference, not a copy, so changes a test makes to the definition reach the next initialization.
const StreamModuleDefinition& ThisStreamModule() { return definition; }
