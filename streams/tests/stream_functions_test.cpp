/*
 * Tests StreamFunctions against a real StreamManager and a faked StreamServices, and checks how
 * UserLanguage reads locale names. Every class registered here gets the same factory, which makes
 * a TestStream, so OpenReader and OpenWriter run their whole course: a record is chosen by class
 * id or by category and extension, an object is made, and the fake's AttachFile accepts or refuses
 * it. The fake logs each attach and gLive counts the objects, which shows which class was used and
 * whether a refused object was released. Language settings come from a MemoryProfile, and language
 * libraries are empty files in a test folder.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <set>
#include <vector>
#include <string>

#include "common/results.h"
#include "kernel/interlocked.h"
#include "kernel/paths.h"
#include "streams/genre_list.h"
#include "streams/stream_functions.h"
#include "streams/stream_manager.h"
#include "streams/user_language.h"
#include "stream_test_support.h"
#include "testing/test_support.h"

namespace {

using streams_test::MemoryProfile;
using streams_test::Record;

// Number of TestStream objects alive. A test that has released all it was given expects 0 here, so
// a refused object that the functions forgot to release shows up as a leak.
int gLive = 0;

// A reader or writer as the functions object sees it: answers both kinds, counts live objects.
class TestStream final : public IStreamObject {
 public:
  // count_ starts at 1, so whoever makes the object already owns a reference and a single Release
  // ends it.
  explicit TestStream(StreamId id) : id_(id) { ++gLive; }
  LONG AddRef() override { return InterlockedIncrement(&count_); }
  LONG Release() override {
    // The new count is kept in a local, because Destroy deletes the object and count_ can't be
    // read after that.
    const LONG count = InterlockedDecrement(&count_);
    if (count == 0) {
      Destroy(VLS_DESTROY_FREE);
    }
    return count;
  }
  HRESULT QueryInterface(DWORD lo, DWORD hi, void** out) override {
    const StreamId id(lo, hi);
    // Both file kinds are answered whatever category the class was registered with. When
    // OpenReader refuses a writer class, that refusal must therefore come from the class record
    // and not from this object.
    if (id != kCategoryReader && id != kCategoryWriter && id != id_) {
      return E_NOINTERFACE;
    }
    *out = this;
    // The pointer handed out carries its own reference, which the caller has to release.
    AddRef();
    return S_OK;
  }
  uint64_t GetClassId() override { return id_.Value(); }
  // The object is counted as gone on each call, but its memory is freed only with
  // VLS_DESTROY_FREE.
  void Destroy(DWORD flags) override {
    --gLive;
    if (flags & VLS_DESTROY_FREE) {
      delete this;
    }
  }

 private:
  // Private, so that outside code can neither delete the object nor put it on the stack; it ends
  // through Destroy.
  ~TestStream() = default;
  LONG count_ = 1;
  StreamId id_;
};

// The id asked for becomes the object's class id, which lets a test see which record was chosen.
// The cast to IStreamObject* comes before the conversion to void*, since the tests cast the result
// back to that same type.
HRESULT MakeTestStream(DWORD lo, DWORD hi, void** out) {
  *out = static_cast<IStreamObject*>(new TestStream(StreamId(lo, hi)));
  return S_OK;
}

class FakeServices final : public StreamServices {
 public:
  IStreamManager* Manager() override { return manager; }
  GenreManager* Genres() override { return &genres; }
  std::string OwnFolder() override { return folder; }
  HRESULT AttachFile(IStreamObject* object, const StreamId& kind, const char* path) override {
    // Logged before the verdict, so refused attempts are in the list as well. An entry is class
    // id, kind and path run together: "RDAIFF  ", "VNREAD  " and "a.aif" give "RDAIFF  VNREAD
    // a.aif".
    attached.push_back(StreamId::FromValue(object->GetClassId()).Text() + kind.Text() + path);
    // refused holds class ids as eight-character texts, padding included; "RDAIFF" without its two
    // spaces would match nothing.
    return refused.count(StreamId::FromValue(object->GetClassId()).Text()) ? VLS_E_UNSUPPORTED_FORMAT : S_OK;
  }
  HRESULT CreateRegProfile(const char*, IStreamProfile**) override { return E_NOTIMPL; }

  IStreamManager* manager = nullptr;
  GenreList genres;
  std::string folder;
  std::set<std::string> refused;
  std::vector<std::string> attached;
};

class StreamFunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gLive = 0;
    services.manager = &manager;
    services.folder = vs::testing::TestPath("streams") + "/";
    ASSERT_TRUE(CreateDirectory(vs::testing::TestPath("streams").c_str(), nullptr));
  }
  // The record is kept in a deque because push_back leaves the earlier elements where they are, so
  // an address given to RegisterClass stays valid while further records are added.
  void Register(StreamClassInfo info) {
    records.push_back(info);
    ASSERT_EQ(manager.RegisterClass(&records.back()), S_OK);
  }
  // The id text serves as the description too. A null extensions pointer is allowed, for classes
  // that don't deal with files.
  StreamClassInfo Class(const char* id, StreamId category, const char* extensions) {
    StreamClassInfo info = Record(StreamId::FromText(id), category, id, &MakeTestStream);
    info.extensions = extensions;
    return info;
  }

  // The order of these members matters: manager is built with the address of profile, and
  // functions with a reference to services. Members are destroyed in reverse, so each user goes
  // before what it refers to.
  MemoryProfile profile;
  StreamManager manager{nullptr, &profile, 0};
  FakeServices services;
  StreamFunctions functions{services};
  std::deque<StreamClassInfo> records;
};

// functions is a plain member of the fixture, so a Release that deleted it at zero would break the
// calls that follow. Five releases without any AddRef must leave it usable.
TEST_F(StreamFunctionsTest, IsOneObjectThatCountingDoesntEnd) {
  for (int i = 0; i < 5; ++i) {
    functions.Release();
  }
  EXPECT_EQ(functions.GetVersion(), 101);
  void* out = nullptr;
  ASSERT_EQ(functions.QueryInterface(kClassFunctions.lo, kClassFunctions.hi, &out), S_OK);
  EXPECT_EQ(out, static_cast<IStreamFunctions*>(&functions));
  // With its two words swapped the id is another one, so this catches a mix-up of lo and hi.
  EXPECT_EQ(functions.QueryInterface(kClassFunctions.hi, kClassFunctions.lo, &out), E_NOINTERFACE);
  EXPECT_EQ(StreamId::FromValue(functions.GetClassId()), kClassFunctions);
  EXPECT_EQ(StreamFunctions::Create(kCategoryBase.lo, kCategoryBase.hi, &out), E_FAIL);
  EXPECT_EQ(functions.GetGenreManager(), &services.genres);
  EXPECT_EQ(functions.Reserved1(0, 0, 0, 0), E_FAIL);
  EXPECT_EQ(functions.Reserved25(), E_NOTIMPL);
  EXPECT_EQ(functions.GetErrorText(1, 2, 3), S_OK);
}

TEST_F(StreamFunctionsTest, HostInformationKeepsTheCallersSize) {
  HostInfo out{};
  out.size = sizeof(HostInfo);
  EXPECT_EQ(functions.GetHostInfo(&out), E_FAIL);  // nothing stored yet
  EXPECT_EQ(functions.SetHostInfo(nullptr), E_FAIL);

  HostInfo in{};
  std::memset(&in, 0x5A, sizeof(in));
  // The stored size rules the copy: 300 is less than the whole structure, so bytes 0 to 299 become
  // 0x5A, while byte 300 keeps the 0x11 put there beforehand.
  in.size = 300;
  ASSERT_EQ(functions.SetHostInfo(&in), S_OK);
  std::memset(&out, 0x11, sizeof(out));
  out.size = sizeof(HostInfo);
  ASSERT_EQ(functions.GetHostInfo(&out), S_OK);
  EXPECT_EQ(out.size, 300u);
  const auto* bytes = reinterpret_cast<const BYTE*>(&out);
  EXPECT_EQ(bytes[299], 0x5A);
  EXPECT_EQ(bytes[300], 0x11);  // only 300 bytes copied

  in.size = sizeof(HostInfo);
  in.flags = 0xFFF;
  ASSERT_EQ(functions.SetHostInfo(&in), S_OK);
  HostInfo small{};
  // Only the caller's 8 bytes may be written. The size field lies within them and reports the
  // stored record's full size, from which the caller can tell that more is available; flags lies
  // beyond them and keeps its 0.
  small.size = 8;
  ASSERT_EQ(functions.GetHostInfo(&small), S_OK);
  EXPECT_EQ(small.size, sizeof(HostInfo));
  EXPECT_EQ(small.flags, 0u);
  small.size = 0;
  EXPECT_EQ(functions.GetHostInfo(&small), E_FAIL);
}

// There is a single integer to fill in, so a pattern needs exactly one %d or %u, with a small
// width at most; "%%" stands for a percent sign. A second conversion, %s or %n would have no
// fitting argument, and a slash or backslash would lead out of the folder. Refusal is an empty
// name.
TEST(LanguageModuleNameTest, OnlyPlainPatternsWithOneIntegerAreTaken) {
  const struct {
    const char* pattern;
    const char* name;  // "" when refused
  } cases[] = {
      {"VLRS%04d.dll", "VLRS1041.dll"}, {"lang%d.dll", "lang1041.dll"}, {"%u", "1041"},
      {"100%%_%d.dll", "100%_1041.dll"}, {"VLRS.dll", ""},             {"%d%d.dll", ""},
      {"%s.dll", ""},                   {"%n%d", ""},                  {"..\\%d.dll", ""},
      {"sub/%d.dll", ""},               {"%999d.dll", ""},             {"%", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StreamFunctions::FormatLanguageModuleName(c.pattern, 1041), c.name) << c.pattern;
  }
  // A name that gets too long is refused as a whole, not shortened to some other file's name.
  EXPECT_EQ(StreamFunctions::FormatLanguageModuleName(std::string(130, 'a') + "%d", 1041), "");
}

TEST_F(StreamFunctionsTest, TheLanguageLibraryComesFromOwnFolder) {
  char buffer[MAX_PATH] = {};
  profile.ints["Lang/FourceLangId"] = 1033;
  EXPECT_EQ(functions.GetLanguageId(), 1033);
  // 0x0409 is 1033 in hexadecimal, so the language stays the one set above.
  profile.ints["Lang/FourceLangId"] = 0x0409;
  EXPECT_EQ(functions.GetLanguageModuleName(buffer, sizeof(buffer)), E_FAIL);  // built-in English

  profile.ints["Lang/FourceLangId"] = 1041;
  EXPECT_EQ(profile.section, "");  // sections are closed again
  EXPECT_EQ(functions.GetLanguageModuleName(buffer, sizeof(buffer)), E_FAIL);  // no file at all
  // VLSTRMRS.so is the fallback. It is taken while no library for language 1041 exists, and passed
  // over as soon as VLRS1041.so is there.
  vs::testing::WriteFile(services.folder + "VLSTRMRS.so", "");
  ASSERT_EQ(functions.GetLanguageModuleName(buffer, sizeof(buffer)), S_OK);
  EXPECT_EQ(std::string(buffer), services.folder + "VLSTRMRS.so");
  vs::testing::WriteFile(services.folder + "VLRS1041.so", "");
  ASSERT_EQ(functions.GetLanguageModuleName(buffer, sizeof(buffer)), S_OK);
  EXPECT_EQ(std::string(buffer), services.folder + "VLRS1041.so");
  EXPECT_EQ(functions.GetLanguageModuleName(buffer, 10), E_FAIL);  // never a cut path

  // Another folder or a pattern that isn't a plain name is not taken.
  profile.strings["Lang/LangPath"] = vs::testing::TestPath("elsewhere") + "/";
  profile.strings["Lang/LangModuleFormat"] = "../VLRS%04d.dll";
  // The refused pattern doesn't make the call fail; the usual VLRS name is used in its place.
  ASSERT_EQ(functions.GetLanguageModuleName(buffer, sizeof(buffer)), S_OK);
  EXPECT_EQ(std::string(buffer), services.folder + "VLRS1041.so");
  profile.strings["Lang/LangModuleFormat"] = "L%d.dll";
  // The pattern yields L1041.dll but the file found is L1041.so, so the ending is exchanged before
  // the folder is searched. LangPath is still set to the other folder and still has no effect.
  vs::testing::WriteFile(services.folder + "L1041.so", "");
  ASSERT_EQ(functions.GetLanguageModuleName(buffer, sizeof(buffer)), S_OK);
  EXPECT_EQ(std::string(buffer), services.folder + "L1041.so");
}

TEST_F(StreamFunctionsTest, AReaderIsChosenByExtensionAndMustOpenTheFile) {
  Register(Class("RDAIFF  ", kCategoryReader, "aif;aiff"));
  Register(Class("WRWAV   ", kCategoryWriter, "wav"));
  Register(Class("RDWAVA  ", kCategoryReader, "WAV"));
  Register(Class("RDWAVB  ", kCategoryReader, "raw;wav"));
  services.refused = {"RDWAVA  "};

  void* out = nullptr;
  // 0x20202020 is four spaces, so the two words are the blank id, which asks for a choice by
  // extension. "Wav" matches "WAV" and the second piece of "raw;wav", as case doesn't count. WRWAV
  // is left out as a writer and RDWAVA refuses the file, which leaves RDWAVB.
  ASSERT_EQ(functions.OpenReader("/music/Song.Wav", 0x20202020, 0x20202020, &out), S_OK);
  auto* reader = static_cast<IStreamObject*>(out);
  EXPECT_EQ(StreamId::FromValue(reader->GetClassId()), StreamId("RDWAVB  "));
  EXPECT_EQ(gLive, 1);  // the refusing reader was released
  reader->Release();

  services.refused = {"RDWAVA  ", "RDWAVB  "};
  out = nullptr;
  // Two failures are kept apart: here readers claim the extension but none opens the file, while
  // for mp3 no reader claims it at all. In the first case out must stay null, since the objects
  // tried are gone.
  EXPECT_EQ(functions.OpenReader("/music/song.wav", 0x20202020, 0x20202020, &out), VLS_E_UNSUPPORTED_FORMAT);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(functions.OpenReader("/music/song.mp3", 0x20202020, 0x20202020, &out), VLS_E_NO_READER);
  EXPECT_EQ(gLive, 0);

  // A wild-card piece matches every extension.
  Register(Class("RDANY   ", kCategoryReader, "*"));
  ASSERT_EQ(functions.OpenReader("/music/song.mp3", 0x20202020, 0x20202020, &out), S_OK);
  static_cast<IStreamObject*>(out)->Release();
}

TEST_F(StreamFunctionsTest, AReaderByClassId) {
  Register(Class("RDAIFF  ", kCategoryReader, "aif"));
  Register(Class("SRCTONE ", kCategorySource, nullptr));
  Register(Class("WRWAV   ", kCategoryWriter, "wav"));
  void* out = nullptr;
  // The tone class is a source and not a reader, yet OpenReader takes it when it is asked for by
  // id; a writer's id gets E_FAIL.
  const StreamId aiff("RDAIFF  "), tone("SRCTONE "), writer("WRWAV   "), missing("MISSING ");
  EXPECT_EQ(functions.OpenReader("a.aif", missing.lo, missing.hi, &out), VLS_E_CLASS_NOT_REGISTERED);
  EXPECT_EQ(functions.OpenReader("a.aif", writer.lo, writer.hi, &out), E_FAIL);
  ASSERT_EQ(functions.OpenReader("", tone.lo, tone.hi, &out), S_OK);
  EXPECT_TRUE(services.attached.empty());  // no path, nothing attached
  static_cast<IStreamObject*>(out)->Release();
  ASSERT_EQ(functions.OpenReader("a.aif", aiff.lo, aiff.hi, &out), S_OK);
  ASSERT_EQ(services.attached.size(), 1u);
  EXPECT_EQ(services.attached[0], "RDAIFF  VNREAD  a.aif");
  static_cast<IStreamObject*>(out)->Release();
  services.refused = {"RDAIFF  "};
  // The refusal of a class asked for by id reaches the caller, and the object made for the attempt
  // is released, as the count below shows.
  EXPECT_EQ(functions.OpenReader("a.aif", aiff.lo, aiff.hi, &out), VLS_E_UNSUPPORTED_FORMAT);
  EXPECT_EQ(gLive, 0);
  EXPECT_EQ(functions.OpenReader("a.aif", aiff.lo, aiff.hi, nullptr), E_POINTER);
}

TEST_F(StreamFunctionsTest, AWriterIsChosenByExtensionWithoutWildCards) {
  Register(Class("RDWAV   ", kCategoryReader, "wav"));
  Register(Class("WRANY   ", kCategoryWriter, "*"));
  Register(Class("WRAIFF  ", kCategoryWriter, "aif;AIFF"));
  Register(Class("WRAIFF2 ", kCategoryWriter, "aiff"));
  void* out = nullptr;
  // WRANY was registered earlier, but its "*" doesn't count for writers. WRAIFF matches through
  // its second piece, "AIFF", and comes before WRAIFF2, which would match too.
  ASSERT_EQ(functions.OpenWriter("/out/take.aiff", 0x20202020, 0x20202020, &out), S_OK);
  EXPECT_EQ(StreamId::FromValue(static_cast<IStreamObject*>(out)->GetClassId()), StreamId("WRAIFF  "));
  EXPECT_EQ(services.attached.back(), "WRAIFF  VNWRTE  /out/take.aiff");
  static_cast<IStreamObject*>(out)->Release();
  // "wav" is claimed only by a reader, and the writer with "*" is no help, so there is no writer.
  EXPECT_EQ(functions.OpenWriter("/out/take.wav", 0x20202020, 0x20202020, &out), VLS_E_NO_WRITER);
  // Without a path the wave output renderer is asked for; nothing registers it here.
  EXPECT_EQ(functions.OpenWriter(nullptr, 0x20202020, 0x20202020, &out), E_NOINTERFACE);

  const StreamId reader("RDWAV   ");
  EXPECT_EQ(functions.OpenWriter("x.wav", reader.lo, reader.hi, &out), E_FAIL);
  services.refused = {"WRAIFF  "};
  // "aif" matches WRAIFF alone: the "aiff" of WRAIFF2 must match as a whole, not by its beginning.
  // With that one writer refusing, its error is the result.
  EXPECT_EQ(functions.OpenWriter("/out/take.aif", 0x20202020, 0x20202020, &out), VLS_E_UNSUPPORTED_FORMAT);
  EXPECT_EQ(gLive, 0);
}

}  // namespace

namespace {

// Whatever follows "." or "@" is ignored. A bare language gets a default region, so "ja" gives the
// same 0x0411 as "ja_JP". The language must match as a whole: "jav_ID" isn't taken for "ja" and
// gives 0, like the other names without a language.
TEST(UserLanguageTest, LocaleNamesGiveLanguageIds) {
  const struct {
    const char* locale;
    WORD id;
  } cases[] = {{"ja_JP.UTF-8", 0x0411}, {"ja", 0x0411},    {"en_GB.UTF-8", 0x0809}, {"en_US", 0x0409},
               {"de_DE@euro", 0x0407},  {"C", 0},          {"POSIX", 0},            {"jav_ID", 0},
               {"", 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(UserLanguage::FromLocale(c.locale), c.id) << c.locale;
  }
}

}  // namespace
