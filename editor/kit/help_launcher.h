// Opening help pages by topic number through the help map file "VsSound.dat", and starting the
// demonstration program.
#pragma once

#include <string>

#include "kernel/types.h"

class HelpLauncher {
 public:
  // The help folder: the "HelpPath" setting, else the folder above the program's folder + "HELP".
  HelpLauncher();
  HelpLauncher(const std::string& helpFolder, const std::string& programFolder);

  // A topic with the top bit set reads entry N of section "URL", any other entry `topic` of "Help".
  // A "Help" entry must name an .htm or .html file inside the help folder; a "URL" entry must be an
  // http or https address. 1 when the desktop's opener was started.
  int OpenHelpTopic(DWORD topic);
  // Starts the executable regular file "autodemo" of the demonstration folder, without a shell.
  int RunDemo();

  const std::string& HelpFolder() const { return helpFolder_; }
  // The program that opens pages; tests give a script.
  void SetOpener(const std::string& opener) { opener_ = opener; }

 private:
  std::string helpFolder_;
  std::string programFolder_;
  std::string opener_;
};
