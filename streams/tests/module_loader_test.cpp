/*
 * Runs the module loader against real shared libraries copied into a test folder and checks which
 * folder it scans, which classes end up registered and which libraries stay loaded. The first
 * tests call the path functions directly. The others use LoaderFixture: AddModule places the
 * libraries, Start builds manager and loader, ScanModules does the work, and the outcome is read
 * through ClassIds, IsLoaded, the notifier and the debug text. Modules and profile values have to
 * be in place before the scan, and a test with several rounds calls Stop before the next Start.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

#include "streams/module_folder.h"
#include "streams/tests/module_test_support.h"
#include "user/ui_forwarders.h"

namespace {

using module_test::LoaderFixture;
using module_test::ModuleFile;

// Ids are eight characters wide, so shorter names are padded with spaces, and ClassIds returns
// them with the padding.
constexpr StreamId kReader("TSREAD  ");
constexpr StreamId kParser("TSPARSE ");

// A relative value is joined to the own folder, while one that begins with a slash or a drive
// letter replaces it. Backslashes become slashes, a leading "./" is dropped and the result ends in
// exactly one slash: "sub\mods" gives "/opt/velnor/bin/sub/mods/".
TEST(PlugInPathRuleTest, FolderForEachKindOfValue) {
  const std::string own = "/opt/velnor/bin/";
  const struct {
    const char* value;
    const char* folder;
  } cases[] = {
      {"", "/opt/velnor/bin/"},
      {"Plugins", "/opt/velnor/bin/Plugins/"},
      {".\\Plugins", "/opt/velnor/bin/Plugins/"},
      {"./Plugins/", "/opt/velnor/bin/Plugins/"},
      {"sub\\mods", "/opt/velnor/bin/sub/mods/"},
      {"/srv/modules", "/srv/modules/"},
      {"\\srv\\modules\\", "/srv/modules/"},
      {"C:\\Modules", "C:/Modules/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ApplyPlugInPathRule(c.value, own), c.folder) << "value \"" << c.value << "\"";
  }
}

TEST(PlugInPathRuleTest, ProfileValueOrOwnFolder) {
  const std::string own = "/opt/velnor/bin/";
  // No profile, no value and an empty value all lead to the own folder.
  EXPECT_EQ(ModuleFolderFromProfile(nullptr, own), own);
  streams_test::MemoryProfile profile;
  EXPECT_EQ(ModuleFolderFromProfile(&profile, own), own);
  profile.strings["/PlugInPath"] = "";
  EXPECT_EQ(ModuleFolderFromProfile(&profile, own), own);
  profile.strings["/PlugInPath"] = "Plugins";
  EXPECT_EQ(ModuleFolderFromProfile(&profile, own), own + "Plugins/");
  EXPECT_TRUE(profile.section.empty()) << "the section is closed again";
  // A value too long for any folder is not cut into the name of another one.
  profile.strings["/PlugInPath"] = "/" + std::string(5000, 'a');
  EXPECT_EQ(ModuleFolderFromProfile(&profile, own), own);

  // The overlong "/PlugInPath" is still set here. The cache file lies in the own folder until its
  // own key names another, and that value needs no trailing slash.
  EXPECT_EQ(ModuleCacheFileFromProfile(&profile, own), own + "vlstrmmodule.che");
  profile.strings["/VLSTRMChahePath"] = "/var/cache/velnor";
  EXPECT_EQ(ModuleCacheFileFromProfile(&profile, own), "/var/cache/velnor/vlstrmmodule.che");
}

class ModuleScanTest : public LoaderFixture {};

TEST_F(ModuleScanTest, AModuleWithTwoClassesRegistersBothAndUnloadsOnce) {
  const std::string path = AddModule("VsTestModuleTwoClasses");
  // The current directory belongs to the whole process, so a change left behind by the loader
  // would shift relative paths everywhere else.
  char before[PATH_MAX];
  ASSERT_NE(getcwd(before, sizeof(before)), nullptr);
  Start();
  ASSERT_EQ(loader_->ScanModules(), S_OK);
  char after[PATH_MAX];
  ASSERT_NE(getcwd(after, sizeof(after)), nullptr);
  EXPECT_STREQ(before, after) << "the loader never changes the current directory";

  // The functions object comes first because Start registers it before the scan; the module's
  // classes follow it.
  EXPECT_EQ(ClassIds(), (std::vector<std::string>{"V FUNC  ", "TSREAD  ", "TSPARSE "}));
  const StreamClassInfo* reader = manager_->FindClassInfo(kReader.lo, kReader.hi);
  ASSERT_NE(reader, nullptr);
  EXPECT_STREQ(reader->description, "Test Reader");
  EXPECT_EQ(reader->module, GetModuleHandleA(path.c_str()));
  // Entry 0 is the functions object, so entry 1 is the first one the scan added.
  EXPECT_EQ(manager_->GetEntries()[1]->modulePath, path);
  for (const StreamId& id : {kReader, kParser}) {
    IStreamObject* object = nullptr;
    ASSERT_EQ(manager_->CreateObject(id.lo, id.hi, reinterpret_cast<void**>(&object)), S_OK) << id.Text();
    EXPECT_EQ(object->GetClassId(), id.Value());
    EXPECT_EQ(object->Release(), 0);
  }
  void* shared = nullptr;
  EXPECT_EQ(reader->getSharedObject(&shared), S_OK);
  EXPECT_NE(shared, nullptr);

  Stop();
  EXPECT_FALSE(IsLoaded(path));
  const std::string debug = Debug();
  // Equal results from find and rfind mean that the text occurs once or not at all; the check
  // against npos rules out the second case.
  EXPECT_EQ(debug.find("unload TSREAD\n"), debug.rfind("unload TSREAD\n"));
  EXPECT_NE(debug.find("unload TSREAD\n"), std::string::npos);
  EXPECT_NE(debug.find("unload TSPARSE\n"), std::string::npos);
  EXPECT_EQ(debug.find("unload TSPARSE\n"), debug.rfind("unload TSPARSE\n"));
}

TEST_F(ModuleScanTest, ModulesThatAreNoneOrFailAreReleasedAndTheScanGoesOn) {
  const struct {
    const char* target;
    const char* classId;
    bool reported;
  } cases[] = {
      {"VsTestModuleNoEntry", "TSNONE  ", false},
      {"VsTestModuleFails", "TSFAIL  ", false},
      {"VsTestModuleThrows", "TSTHROW ", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    // Without this the bad module of the previous round would be scanned again. AddModule creates
    // the folder anew.
    std::filesystem::remove_all(folder_);
    // "A" sorts first, so the good module comes after the bad one in most listings.
    const std::string bad = AddModule(c.target, std::string("A") + ModuleFile(c.target));
    const std::string good = AddModule("VsTestModuleTwoClasses");
    notifier_.shown.clear();
    Start();
    loader_->ScanModules();
    EXPECT_EQ(ClassIds(), (std::vector<std::string>{"V FUNC  ", "TSREAD  ", "TSPARSE "}));
    const StreamId id = StreamId::FromText(c.classId);
    void* object = nullptr;
    // The modules that have an entry register their class before they fail or throw, so
    // E_NOINTERFACE shows that the loader took the class out again.
    EXPECT_EQ(manager_->CreateObject(id.lo, id.hi, &object), E_NOINTERFACE);
    EXPECT_FALSE(IsLoaded(bad));
    EXPECT_TRUE(IsLoaded(good));
    if (c.reported) {
      // Only an exception is reported, not a missing entry or a failure code. The Japanese text
      // says that an exception occurred while the module at this path was being initialised.
      EXPECT_EQ(notifier_.shown, std::vector<std::string>{"Velnor Stream Manager|" + bad + " の初期化中に例外が発生しました。"});
    } else {
      EXPECT_TRUE(notifier_.shown.empty());
    }
    Stop();
  }
}

// The first holder of a class id keeps it, whether it is the built-in object or an earlier module,
// and the library that tries to register the id again is unloaded.
TEST_F(ModuleScanTest, HeldClassIdsCantBeTakenOver) {
  const struct {
    const char* target;
    const char* name;
  } cases[] = {
      {"VsTestModuleTakesOver", "takeover.so"},       // registers the built-in "V FUNC  "
      {"VsTestModuleTwoClasses", "zz-copy-of-two.so"},  // another file with the same classes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(folder_);
    // In the second case both libraries have the same classes, and the checks below hold only if
    // this one registers first. Its name sorts before the other's.
    const std::string good = AddModule("VsTestModuleTwoClasses", "aa-two.so");
    const std::string intruder = AddModule(c.target, c.name);
    Start();
    loader_->ScanModules();
    EXPECT_EQ(ClassIds(), (std::vector<std::string>{"V FUNC  ", "TSREAD  ", "TSPARSE "}));
    EXPECT_EQ(manager_->FindClassInfo(kClassFunctions.lo, kClassFunctions.hi)->factory, &module_test::CreateFakeFunctions);
    EXPECT_EQ(manager_->GetEntries()[1]->modulePath, good);
    EXPECT_FALSE(IsLoaded(intruder));
    void* object = nullptr;
    // Creating an object shows that the class still leads into the library that stayed loaded.
    ASSERT_EQ(manager_->CreateObject(kReader.lo, kReader.hi, &object), S_OK);
    static_cast<IStreamObject*>(object)->Release();
    Stop();
  }
}

// The copied library throws from its entry, so running it under one of these names would show up
// in the notifier. The two spellings of the first name show that case doesn't matter.
TEST_F(ModuleScanTest, SkippedLibrariesAreNeverLoaded) {
  for (const char* name : {"WNASPI32.so", "wnaspi32.so", "VlmSeq16.so"}) {
    AddModule("VsTestModuleThrows", name);
  }
  Start();
  loader_->ScanModules();
  EXPECT_TRUE(notifier_.shown.empty());
  EXPECT_EQ(ClassIds(), std::vector<std::string>{"V FUNC  "});
}

TEST_F(ModuleScanTest, ByDefaultAThrowingModuleIsReportedInAMessageBox) {
  const std::string bad = AddModule("VsTestModuleThrows");
  std::vector<std::string> boxes;
  // The hook takes the place of the real box and answers at once, so nothing waits for a user. It
  // holds a reference to boxes and is therefore taken out before the test ends.
  auto previousHook = vs::user::SetMessageBoxHook([&](const char* text, const char* caption, UINT type) {
    boxes.push_back(std::string(caption) + "|" + text);
    // The mask leaves only the button set, so the icon is free to vary.
    EXPECT_EQ(type & MB_TYPEMASK, MB_OK);
    return IDOK;
  });
  Start();
  // A null notifier selects the default, which shows message boxes. The call returns the fixture's
  // notifier, which is put back after the scan.
  ModuleNotifier* ours = SetModuleNotifier(nullptr);
  loader_->ScanModules();
  SetModuleNotifier(ours);
  vs::user::SetMessageBoxHook(std::move(previousHook));
  EXPECT_EQ(boxes, std::vector<std::string>{"Velnor Stream Manager|" + bad + " の初期化中に例外が発生しました。"});
  Stop();
}

TEST_F(ModuleScanTest, LanguageLibrariesInTheFolderAreNeverRun) {
  const std::string language = AddModule("VsTestModuleLanguage", "VLRS1041.so");
  const std::string path = AddModule("VsTestModuleTwoClasses");
  Start();
  loader_->ScanModules();
  EXPECT_TRUE(notifier_.shown.empty());
  EXPECT_FALSE(IsLoaded(language));
  // The ordinary module is loaded, so the scan did go through this folder.
  EXPECT_TRUE(IsLoaded(path));
}

TEST_F(ModuleScanTest, PlugInPathNamesTheFolderRelativeToOurOwn) {
  // Only AddModule's target moves; root_ stays the loader's own folder, to which the profile value
  // is relative.
  folder_ = root_ + "mods/";
  const std::string path = AddModule("VsTestModuleTwoClasses");
  AddModule("VsTestModuleThrows", "../VsTestModuleThrows.so");  // in our own folder: not scanned
  profile_.strings["/PlugInPath"] = ".\\mods";
  Start();
  loader_->ScanModules();
  EXPECT_TRUE(IsLoaded(path));
  EXPECT_TRUE(notifier_.shown.empty());
}

TEST_F(ModuleScanTest, ARelativeFolderIsNotScanned) {
  // "C:..." is taken as it stands, which names no absolute folder here: nothing may depend on the
  // current directory.
  folder_ = root_ + "C:/mods/";
  const std::string path = AddModule("VsTestModuleTwoClasses");
  // From here the relative path "C:/mods/" would lead to the module just copied, so a scan that
  // relied on the current directory would load it.
  ASSERT_EQ(chdir(root_.c_str()), 0);
  profile_.strings["/PlugInPath"] = "C:\\mods";
  Start();
  loader_->ScanModules();
  EXPECT_FALSE(IsLoaded(path));
}

TEST_F(ModuleScanTest, AFolderOrModuleOthersCanWriteIsNotRun) {
  const std::string path = AddModule("VsTestModuleTwoClasses");
  // In this round only the folder is writable by others; the module keeps the mode it was copied
  // with.
  ASSERT_EQ(chmod(folder_.c_str(), 0777), 0);
  Start();
  loader_->ScanModules();
  EXPECT_FALSE(IsLoaded(path));
  Stop();

  ASSERT_EQ(chmod(folder_.c_str(), 0755), 0);
  // With the folder back at 0755, the write bit for others on the file is the only thing left that
  // can keep it from loading.
  ASSERT_EQ(chmod(path.c_str(), 0757), 0);
  Start();
  loader_->ScanModules();
  EXPECT_FALSE(IsLoaded(path));
  EXPECT_EQ(ClassIds(), std::vector<std::string>{"V FUNC  "});
}

}  // namespace
