// The editor program.
#include <string>
#include <vector>

#include "editor/effecthost/launcher/qn_effect_frame.h"
#include "editor/shell/qn_app.h"
#include "editor/tools/analysis/qn_analize_frame.h"
#include "editor/tools/mixer/mixer_view.h"
#include "editor/tools/panner/surround_panner_wnd.h"
#include "editor/tools/cd/cd_dialogs_install.h"
#include "editor/tools/filedialogs/file_dialogs_install.h"
#include "editor/tools/transport/control_frame.h"
#include "editor/view/marker_label_edit.h"
#include "editor/view/multitrack_view.h"
#include "ui/ui_start.h"

// Starts the user interface, runs the installers and hands control to the application's main loop,
// whose result is the exit code. If the interface cannot start, it returns 1 before anything else
// is set up. The marker label editor is installed last because it needs the application object's
// address. The command line omits the program's own name.
int main(int argc, char** argv) {
  if (!vs::ui::StartUi()) return 1;
  InstallMultiTrackView();
  InstallAnalysisWindow();
  InstallControllerWindow();
  InstallMixerWindow();
  InstallSurroundPanner();
  InstallEffectLauncher();
  InstallFileDialogs();
  InstallCdDialogs();
  CQnApp app;
  InstallMarkerLabelEditor(&app);
  std::vector<std::string> args(argv + 1, argv + argc);
  app.SetCommandLine(args);
  return AfxWinMain(&app);
}
