// The framework's shell open over the desktop integration: the open service's commands reach the
// application on the GUI thread, and the templates' document types are registered.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "kernel/modules.h"
#include "kernel/threads.h"
#include "shell/instance_channel.h"
#include "testing/test_support.h"
#include "ui/framework/framework.h"
#include "ui/ui_start.h"

namespace {

class CProjectDoc : public CDocument {
  DECLARE_DYNCREATE(CProjectDoc)
};
IMPLEMENT_DYNCREATE(CProjectDoc, CDocument)

// Records what it is asked to open, and on which thread.
class CRecordingApp : public CWinApp {
 public:
  CRecordingApp() : CWinApp("ShellOpen") {}
  CDocument* OpenDocumentFile(const char* path) override {
    opened.emplace_back(path);
    threads.push_back(GetCurrentThreadId());
    return nullptr;
  }
  std::vector<std::string> opened;
  std::vector<DWORD> threads;
};

TEST(ShellOpen, OnlyTheOpenCommandOpensADocument) {
  CRecordingApp app;
  std::string open = "[open(\"/tmp/a b/take \\\"1\\\".vls\")]";
  EXPECT_TRUE(app.OnDDECommand(open.data()));
  for (std::string other : {"[print(\"/tmp/a.vls\")]", "[open(\"\")]", "open(\"/tmp/a.vls\")", ""}) {
    EXPECT_FALSE(app.OnDDECommand(other.data())) << other;
  }
  EXPECT_FALSE(app.OnDDECommand(nullptr));
  EXPECT_EQ(app.opened, std::vector<std::string>{"/tmp/a b/take \\\"1\\\".vls"});
}

TEST(ShellOpen, ALaterStartsCommandIsCarriedOutOnTheGuiThread) {
  ASSERT_TRUE(vs::ui::StartUi());
  {
    CRecordingApp app;
    app.EnableShellOpen();
    const std::string path = vs::testing::TestPath("handed.vls");
    // Sent from another thread, as a second start does from another process.
    bool sent = false;
    std::thread sender([&] { sent = vs::shell::SendInstanceCommand(vs::shell::kInstanceService, vs::shell::kInstanceTopic,
                                                                   vs::shell::MakeOpenCommand(path)); });
    sender.join();
    ASSERT_TRUE(sent);
    EXPECT_TRUE(app.opened.empty()) << "nothing runs on the server's thread";
    // The message loop's next message carries it out.
    while (app.opened.empty()) ASSERT_TRUE(app.PumpMessage());
    EXPECT_EQ(app.opened, std::vector<std::string>{path});
    EXPECT_EQ(app.threads, std::vector<DWORD>{GetCurrentThreadId()});
    // A command that is not an open command is ignored; idle processing carries out what a modal
    // loop's dispatch left waiting.
    ASSERT_TRUE(vs::shell::SendInstanceCommand(vs::shell::kInstanceService, vs::shell::kInstanceTopic, "[close()]"));
    ASSERT_TRUE(vs::shell::SendInstanceCommand(vs::shell::kInstanceService, vs::shell::kInstanceTopic,
                                               vs::shell::MakeOpenCommand(path + "2")));
    MSG msg;
    while (app.opened.size() < 2) {
      while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
      app.OnIdle(0);
    }
    EXPECT_EQ(app.opened.back(), path + "2");
    // A wake-up a modal loop took while messages keep coming: the main loop's next message of any
    // kind carries the command out.
    ASSERT_TRUE(vs::shell::SendInstanceCommand(vs::shell::kInstanceService, vs::shell::kInstanceTopic,
                                               vs::shell::MakeOpenCommand(path + "3")));
    for (int i = 0; i < 500 && !PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(msg.hwnd, nullptr) << "the wake-up";
    PostThreadMessage(GetCurrentThreadId(), WM_NULL, 0, 0);
    ASSERT_TRUE(app.PumpMessage());
    EXPECT_EQ(app.opened.back(), path + "3");
  }
  // The application's end stops the service.
  EXPECT_FALSE(vs::shell::SendInstanceCommand(vs::shell::kInstanceService, vs::shell::kInstanceTopic, "[open(\"x\")]"));
  vs::ui::StopUi();
}

TEST(ShellOpen, TheTemplatesDocumentTypeIsRegisteredForThisProgram) {
  setenv("XDG_DATA_HOME", vs::testing::TestPath("data").c_str(), 1);
  CRecordingApp app;
  app.AddDocTemplate(std::make_unique<CMultiDocTemplate>(100, RUNTIME_CLASS(CProjectDoc), RUNTIME_CLASS(CMDIChildWnd),
                                                         RUNTIME_CLASS(CView)));
  app.RegisterShellFileTypes(TRUE);
  char program[4096] = {};
  ASSERT_GT(GetModuleFileName(nullptr, program, sizeof(program)), 0u);
  const std::string xml = vs::testing::ReadFile(vs::testing::TestPath("data/mime/packages/VelnorSound.MultiTrack.xml"));
  EXPECT_NE(xml.find("<mime-type type=\"application/x-velnorsound-multitrack\">"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<glob pattern=\"*.vls\"/>"), std::string::npos);
  EXPECT_NE(xml.find("VelnorSound Project"), std::string::npos);
  const std::string entry =
      vs::testing::ReadFile(vs::testing::TestPath("data/applications/VelnorSound.MultiTrack.desktop"));
  EXPECT_NE(entry.find(std::string("Exec=") + program + " %F\n"), std::string::npos) << entry;
}

}  // namespace
