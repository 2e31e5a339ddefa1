/*
 * Runs the open and save dialogs from request structures and registers these runners with the
 * program. A runner sets up the dialog from the request, shows it modally and copies the choices
 * back, touching the request's result fields only after OK. InstallFileDialogs has to run before a
 * command that relies on the registered runners.
 */
#include "editor/tools/filedialogs/file_dialogs_install.h"

#include "editor/document/qn_multitrack_doc.h"
#include "editor/effecthost/split_wave_dialog.h"
#include "editor/tools/filedialogs/file_dialog_services.h"
#include "editor/tools/filedialogs/file_dialogs_ids.h"
#include "editor/tools/filedialogs/open_dlg.h"
#include "editor/tools/filedialogs/save_advanced_dialog.h"
#include "editor/tools/filedialogs/save_dlg.h"

using vs::com::ComPtr;

int RunProgramOpenDialog(OpenDialogRequest& request) {
  COpenDlg dialog(TRUE, nullptr, nullptr, request.flags, request.filter.c_str(), request.parent, request.title.c_str(),
                  request.command);
  // Must precede DoModal: it picks the starting filter entry and hands over the helper and track
  // that OnInitDialog and the file checks use.
  dialog.SetFilter(request.helper, request.formats, request.multiTrack);
  dialog.SetInitialFolder(request.initialFolder);
  if (dialog.DoModal() != IDOK) return IDCANCEL;
  // CollectPaths appends, so old paths would otherwise remain in front of the new ones.
  request.paths.clear();
  dialog.CollectPaths(request.paths);
  request.filterIndex = dialog.m_ofn.nFilterIndex;
  request.splitChannels = dialog.splitChannels;
  return IDOK;
}

int RunProgramSaveDialog(SaveDialogRequest& request) {
  // A document of another class, or none, gives a null pointer here.
  auto* document = dynamic_cast<CQnMultiTrackDoc*>(request.document);
  const LONG kind = request.mode == 1 ? 1 : request.mode;
  CSaveDlg dialog(kind, document, nullptr, request.defaultName.c_str(), request.flags, request.filter.c_str());
  // lpstrTitle stores just the pointer, so this string has to outlive DoModal.
  const std::string title = FileDialogText(kind == 1 ? IDS_SAVE_AS_CAPTION : IDS_EXPORT_CAPTION);
  dialog.m_ofn.lpstrTitle = title.c_str();
  dialog.FillFormatList(request.helper, request.multiTrack, request.formats, request.defaultIndex, request.infoItems,
                        request.infoCount);
  dialog.SetWriterSettings(request.saveObject);
  // A request without a bit depth starts at 16, while a zero channel mask leaves the dialog's own
  // value in place.
  dialog.bitsPerSample = request.bitsPerSample ? request.bitsPerSample : 16;
  if (request.channelMask) dialog.channelMask = request.channelMask;
  if (dialog.DoModal() != IDOK) return IDCANCEL;
  request.path = dialog.GetPathName().GetString();
  // The dialog counts filter entries from 1 and the request from 0: the third entry, 3, is
  // returned as 2.
  request.filterIndex = static_cast<LONG>(dialog.m_ofn.nFilterIndex) - 1;
  request.kind = dialog.chosenFormat;
  request.mixdown = dialog.mixAll;
  // The dialog's marker for an unset mask becomes 0, the same value that means no mask on the way
  // in.
  request.chosenMask = dialog.channelMask == kChannelMaskNotSet ? 0 : dialog.channelMask;
  ComPtr<ISaveObject> writer;
  // If the settings cannot be copied, request.writer keeps what it held before the dialog.
  if (dialog.CopyWriterSettings(writer.ReleaseAndGetAddressOf()) >= 0) request.writer = writer;
  return IDOK;
}

void InstallFileDialogs() {
  FileDialogRunners& runners = GetFileDialogRunners();
  runners.open = RunProgramOpenDialog;
  runners.save = RunProgramSaveDialog;
  // The split-waveform tool shows its divide filter's page, with no mixdown choices to offer.
  SetAdvancedSettingsRunner([](CWnd* parent, IPropertyPage* page) {
    // The dialog lives for one call, and its result is not passed back to the caller.
    SaveAdvancedDialog dialog(parent);
    dialog.SetPage(page);
    dialog.mixdownShown = 0;
    dialog.channelLimit = 2;
    dialog.DoModal();
  });
}
