// Error texts, the report of a result code, and help topics.
#include <cstdarg>
#include <filesystem>
#include <fstream>

#include "common/registry/settings_store.h"
#include "editor/kit/help_launcher.h"
#include "editor/kit/qn_exception.h"
#include "editor/kit/resource_text.h"
#include "editor/shell/qn_app.h"
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "audio/wave_out.h"
#include "kernel/error_texts.h"
#include "shell_test_support.h"

namespace {

using namespace shell_test;


// Each code goes through a fresh ResourceText, so no text left over from an earlier lookup can
// make a row pass.
TEST(ResourceText, GivesATextByTheFirstRuleThatApplies) {
  struct Case {
    uint32_t code;
    const char* text;
  };
  // The row with the empty text matters as much as the others: a code whose entry is empty must
  // give "", not fall through to the unknown-error text that the last row expects.
  const Case cases[] = {
      {0x80004005, "An error occurred."},                                                      // the program's table
      {0x83E80005, "Canceled."},
      {0x83EB0108, ""},                                                                        // an empty entry
      {0x83EA0006, "The sound driver needed to play this file has not been installed.\r\nPlease select \"Multimedia\" from the control panel and install the necessary codec."},
      {0x8007000E, "Could not allocate sufficient memory to complete the caller's request."},  // DirectSound and COM
      {0x88780078, "No sound driver is available for use, or the given GUID is not a valid DirectSound device ID. "},
      {0x12345678, "An unknown error occurred."},                                              // nothing else
  };
  for (const auto& c : cases) {
    ResourceText text;
    EXPECT_STREQ(text.FormatError(static_cast<HRESULT>(c.code)), c.text) << std::hex << c.code;
  }
  // A WaveOut error number gives the multimedia text of that number.
  char expected[256] = {};
  // The error number is the low word of the code: 0x83EE0002 carries 2, so the expected text is
  // asked for with 2. Taking it from the library instead of a literal keeps the test independent
  // of its wording.
  ASSERT_EQ(waveOutGetErrorTextA(2, expected, sizeof(expected)), 0u);
  ResourceText text;
  EXPECT_STREQ(text.FormatError(static_cast<HRESULT>(0x83EE0002)), expected);
  // Two empty strings would also compare equal, so the text must be shown to hold something.
  EXPECT_STRNE(expected, "");
  // The system's text of an error number, without its line end.
  ResourceText system;
  char expectedSystem[512] = {};
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 0x80070002u, 0, expectedSystem, sizeof(expectedSystem), nullptr);
  std::string trimmed = expectedSystem;
  // The size is unsigned: with fewer than two characters the subtraction below would wrap round to
  // a huge length.
  ASSERT_GE(trimmed.size(), 2u);
  trimmed.resize(trimmed.size() - 2);
  EXPECT_EQ(system.FormatError(static_cast<HRESULT>(0x80070002)), trimmed);
}

// A cancelled job is silent through ReportError, which returns 0 without a box, while
// CQnException::Report shows the same code. The single box counted after both calls therefore
// comes from the exception.
TEST(ReportError, ShowsTheTextWithItsCaptionAndExtra) {
  ASSERT_TRUE(vs::ui::StartUi());
  CQnApp app;
  BoxRecorder boxes;
  EXPECT_EQ(app.ReportError(static_cast<HRESULT>(0x83E80005), "Job", nullptr, MB_OK), 0);
  EXPECT_TRUE(boxes.boxes.empty());
  CQnException cancelled(static_cast<HRESULT>(0x83E80005));
  cancelled.Report();
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].text, "Canceled.");
  // The extra text comes first, then "\n\r" in just that order, then the text of the code, whose
  // trailing space is part of it.
  app.ReportError(static_cast<HRESULT>(0x83E80003), "Job", "While saving", MB_OK);
  EXPECT_EQ(boxes.boxes.back().text, "While saving\n\rNot supported. ");
  EXPECT_EQ(boxes.boxes.back().caption, "Job");
  // This code overrides the caller's caption: "Job" is passed and "Warning" is shown.
  app.ReportError(static_cast<HRESULT>(0x83E807D5), "Job", nullptr, MB_OK);
  EXPECT_EQ(boxes.boxes.back().text, "You cannot add any more tracks.");
  EXPECT_EQ(boxes.boxes.back().caption, "Warning");
}

// The opener: a script that writes its arguments to a file.
std::string RecordingOpener(const std::string& record) {
  const std::string script = vs::testing::TestPath("opener.sh");
  // The temporary stream closes at the end of this statement, so the script is complete before it
  // is run. It appends one line for each argument, which lets several launches share one record
  // and be counted by their line ends.
  std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> " << record << "\n";
  chmod(script.c_str(), 0700);
  return script;
}

TEST(HelpLauncher, OpensPagesAndAddressesOfTheMapAndRefusesTheRest) {
  const std::string help = vs::testing::TestPath("Help");
  std::filesystem::create_directories(help + "/pages");
  std::ofstream(help + "/pages/start.htm") << "<html></html>";
  std::ofstream(vs::testing::TestPath("outside.htm")) << "<html></html>";
  // Topic 2 names a file that exists but lies outside the help folder, so its refusal is about the
  // place and not a missing file. Topic 3 is missing, topic 4 has a 274-character name, and topic
  // 5 is the map itself. Address 2 has a scheme other than https.
  std::ofstream(help + "/VsSound.dat") << "[Help]\n1=pages/start.htm\n2=../outside.htm\n3=pages/missing.htm\n4="
                                       << std::string(270, 'a') << ".htm\n5=VsSound.dat\n[URL]\n1=https://velnor.example/\n"
                                       << "2=file:///etc/passwd\n";
  const std::string record = vs::testing::TestPath("opened.txt");
  // The folder is given without its separator, as a setting may hold it.
  HelpLauncher launcher(help, vs::testing::ProgramDir());
  EXPECT_EQ(launcher.HelpFolder(), help + "/");
  WriteSettingString("Settings", "HelpPath", help.c_str());
  EXPECT_EQ(HelpLauncher().HelpFolder(), help + "/");
  launcher.SetOpener(RecordingOpener(record));
  EXPECT_EQ(launcher.OpenHelpTopic(1), 1);
  // The high bit selects the [URL] section and the remaining bits give the number in it:
  // 0x80000001 is address 1, while plain 1 is page 1. Number 9, refused below in both forms, is in
  // neither section.
  EXPECT_EQ(launcher.OpenHelpTopic(0x80000001u), 1);
  for (DWORD refused : {2u, 3u, 4u, 5u, 9u, 0x80000002u, 0x80000009u}) EXPECT_EQ(launcher.OpenHelpTopic(refused), 0) << refused;
  // The opener runs on its own; its record is awaited.
  std::string opened;
  // Two launches with one argument each make two lines. The wait gives up after 500 turns of 10
  // ms, about 5 s, and the checks below then fail with what was read.
  for (int i = 0; i < 500 && std::count(opened.begin(), opened.end(), '\n') < 2; ++i) {
    usleep(10000);
    std::ifstream in(record);
    opened.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The page is expected by its canonical path, so the comparison holds even when the test folder
  // is reached through a symbolic link.
  EXPECT_NE(opened.find(std::filesystem::canonical(help + "/pages/start.htm").string()), std::string::npos) << opened;
  EXPECT_NE(opened.find("https://velnor.example/"), std::string::npos) << opened;
}

}  // namespace
