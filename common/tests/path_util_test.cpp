// Path pieces, folder name checks and the creation of a typed folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "common/format/path_util.h"
#include "user/ui_forwarders.h"
#include "testing/test_support.h"

namespace {

// Both kinds of separator are understood. The flag decides whether the folder loses its trailing
// separator, and a path without any separator has an empty folder.
TEST(PathUtil, PiecesOfAPath) {
  EXPECT_EQ(PathUtil::GetFolder("C:\\a\\b.wav", false), "C:\\a\\");
  EXPECT_EQ(PathUtil::GetFolder("C:\\a\\b.wav", true), "C:\\a");
  EXPECT_EQ(PathUtil::GetFolder("/home/u/b.wav", true), "/home/u");
  EXPECT_EQ(PathUtil::GetFolder("b.wav", false), "");
  EXPECT_EQ(PathUtil::GetFileName("C:\\a\\b.wav"), "b.wav");
  EXPECT_EQ(PathUtil::GetFileName("/x/y/"), "");
  EXPECT_EQ(PathUtil::GetFileName("plain"), "plain");
}

// Device names are matched against a whole component, ignoring case and anything from the dot on:
// "prn.txt" and "Aux." are refused, while "console" and "nulx" merely contain such a name and
// pass. Two dots in a row are refused inside a name as well.
TEST(PathUtil, FolderNameChecks) {
  const struct { const char* path; bool valid; } cases[] = {
      {"C:\\console", true},     {"C:\\data\\con", false}, {"C:\\a\\prn.txt", false}, {"C:\\a\\Aux.", false},
      {"C:\\a\\NUL", false},     {"C:\\a\\b;c", false},    {"C:\\a..b", false},       {"/home/u/ok/", true},
      {"/home/u/a*b", false},    {"C:\\", true},           {"relative\\dir", true},   {"C:\\a\\nulx", true},
  };
  for (const auto& c : cases) EXPECT_EQ(PathUtil::IsValidFolderPath(c.path), c.valid) << c.path;
}

// Stands in for the user: it records the text ids of errors and questions in one list, so their
// order can be checked, and gives a preset answer to each question.
class RecordingPrompt : public FolderPrompt {
 public:
  void ShowError(UINT id) override { shown.push_back(id); }
  bool AskCreate(UINT id) override {
    shown.push_back(id);
    return answer;
  }
  bool answer = true;
  std::vector<UINT> shown;
};

TEST(PathUtil, EnsureFolderCreatesMissingFoldersOutermostFirst) {
  const std::string root = vs::testing::TestPath("ensure");
  // The root is made beforehand, so exactly x, y and z are missing. One question covers all three,
  // and each parent has to exist before its child can be made.
  ASSERT_EQ(mkdir(root.c_str(), 0700), 0);
  RecordingPrompt prompt;
  EXPECT_TRUE(PathUtil::EnsureFolder(root + "/x/y/z", prompt));
  EXPECT_TRUE(PathUtil::IsFolder(root + "/x/y/z"));
  EXPECT_EQ(prompt.shown, std::vector<UINT>{kTextFolderDoesNotExist});

  prompt.shown.clear();
  EXPECT_TRUE(PathUtil::EnsureFolder(root + "/x/", prompt));  // exists: nothing asked
  EXPECT_TRUE(prompt.shown.empty());
  EXPECT_TRUE(PathUtil::EnsureFolder("C:", prompt));

  // With the answer no, the call fails and nothing is created.
  prompt.answer = false;
  EXPECT_FALSE(PathUtil::EnsureFolder(root + "/no", prompt));
  EXPECT_FALSE(PathUtil::IsFolder(root + "/no"));

  // The declined question above was recorded too, so the list is emptied before the errors are
  // collected.
  prompt.shown.clear();
  vs::testing::WriteFile(root + "/file", "x");
  EXPECT_FALSE(PathUtil::EnsureFolder(root + "/file", prompt));
  EXPECT_FALSE(PathUtil::EnsureFolder("..", prompt));
  EXPECT_FALSE(PathUtil::EnsureFolder("", prompt));
  EXPECT_FALSE(PathUtil::EnsureFolder(root + "/con", prompt));
  // The entries follow the four calls: an existing plain file, "..", and the empty path are
  // invalid names, while the device name "con" gets the text about bad characters. None of them
  // leads to a question.
  EXPECT_EQ(prompt.shown, (std::vector<UINT>{kTextInvalidFolderName, kTextInvalidFolderName, kTextInvalidFolderName,
                                             kTextFolderNameHasBadCharacters}));
}

}  // namespace

// Without a prompt argument the questions go to the message box, which a hook intercepts here.
TEST(PathUtil, EnsureFolderAsksThroughTheProgramsMessageBox) {
  const std::string root = vs::testing::TestPath("boxed");
  std::vector<std::pair<std::string, UINT>> boxes;
  auto previous = vs::user::SetMessageBoxHook([&](const char* text, const char*, UINT type) {
    // The mask drops icon and other flags, so just the set of buttons is compared.
    boxes.emplace_back(text, type & MB_TYPEMASK);
    return IDCANCEL;
  });
  EXPECT_FALSE(PathUtil::EnsureFolder(root));
  EXPECT_FALSE(PathUtil::IsFolder(root));
  EXPECT_FALSE(PathUtil::EnsureFolder(root + "/a*b"));
  // The hook refers to the local list, so the previous one is put back before the first ASSERT,
  // which could leave the function early.
  vs::user::SetMessageBoxHook(std::move(previous));
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0], std::make_pair(std::string("The specified folder does not exist. Create a new folder?"), MB_OKCANCEL));
  EXPECT_EQ(boxes[1].second, MB_OK);
  // rfind with position 0 only matches at the start, so this checks how the text begins.
  EXPECT_EQ(boxes[1].first.rfind("Specified folder name is invalid.", 0), 0u);
}
