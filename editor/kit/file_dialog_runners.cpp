/*
 * Holds the program's single set of dialog runners, built on the first call.
 */
#include "editor/kit/file_dialog_runners.h"

FileDialogRunners& GetFileDialogRunners() {
  static FileDialogRunners runners;
  return runners;
}
