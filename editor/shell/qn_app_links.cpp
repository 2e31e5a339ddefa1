/*
 * Gives documents access to the application without their knowing its class. Most calls are passed
 * straight to app_ or to a global helper, and nothing is cached, so each answer reflects the
 * moment of the call. The progress methods and the save dialog choose between the application's
 * own window or runner and the DocumentAppLink behaviour, which serves when the former is absent.
 */
#include "common/fileio/file_helper_interface.h"
#include "editor/shell/app_document_link.h"
#include "editor/kit/file_dialog_runners.h"
#include "editor/kit/progress_dialog.h"
#include "editor/kit/skin_images.h"
#include "editor/shell/main_frame.h"
#include "editor/shell/qn_app.h"

// The general defaults are laid down first and the application's settings go over them. In the
// reverse order the defaults would wipe out the user's settings.
void AppDocumentLink::FillDefaultHeader() {
  FillDefaultProjectHeader(header_);
  const AppDefaults& d = app_->Defaults();
  header_.Set32(ProjectHeader::kViewOptions, d.viewOptions);
  header_.Set32(ProjectHeader::kTimeUnit, d.timeUnit);
  header_.SetDouble(ProjectHeader::kFramesPerSecond, d.framesPerSecond);
  header_.Set32(ProjectHeader::kSampleRate, d.sampleRate);
  // Two separate widths: with bitsPerSample 32 and validBits 24, the header gets 32 here and 24 in
  // the next field.
  header_.Set16(ProjectHeader::kEngineBits, d.bitsPerSample);
  header_.Set16(ProjectHeader::kChosenBits, d.validBits);
  header_.Set32(ProjectHeader::kChannelMode, d.documentType);
  header_.Set16(ProjectHeader::kRecordChannels, d.recChannels);
  header_.Set16(ProjectHeader::kNewDocumentChannels, d.dataChannels);
  header_.Set32(ProjectHeader::kReadAutomation, static_cast<DWORD>(d.readAutomation));
  header_.Set32(ProjectHeader::kWriteAutomation, static_cast<DWORD>(d.writeAutomation));
}

EditHost* AppDocumentLink::GetEditHost() { return app_; }

// A frame object whose window isn't created yet, or is already gone, counts as no frame. Callers
// must expect null.
MainFrameLink* AppDocumentLink::GetMainFrame() {
  CMainFrame* frame = app_->MainFrame();
  return frame && frame->m_hWnd ? frame : nullptr;
}

BOOL AppDocumentLink::GetCommandLogging() { return app_->CommandLogging(); }

// The leading :: is needed. Without it the name would find this method again and the call would
// recurse without end.
BOOL AppDocumentLink::IsAsioEnabled() { return ::IsAsioEnabled() ? TRUE : FALSE; }

BOOL AppDocumentLink::IsBusy() { return BusyGuard::Busy() ? TRUE : FALSE; }

// Any non-zero value counts as busy. The state belongs to BusyGuard and not to this link, so every
// document sees the same flag.
void AppDocumentLink::SetBusy(BOOL busy) { BusyGuard::Set(busy != FALSE); }

// Here too the :: reaches the global function and not this method.
DWORD AppDocumentLink::GetSkinColor(int n) { return ::GetSkinColor(n); }

void AppDocumentLink::RefreshAnalysisWnd(LPARAM value) { app_->RefreshAnalysisWnd(value); }

void AppDocumentLink::RefreshMarkerList(int row) { app_->RefreshMarkerList(row); }

void AppDocumentLink::UpdateAllDocuments() { app_->UpdateAllDocuments(); }

// The cast is unchecked, so the application must hold an IFileHelper under that pointer.
IFileHelper* AppDocumentLink::GetFileHelper() { return static_cast<IFileHelper*>(app_->FileHelper()); }

// The progress window is the owner only while its window exists; otherwise the base class chooses
// one.
HWND AppDocumentLink::GetProgressOwner() {
  ProgressDialog* progress = app_ ? app_->GetProgressWnd() : nullptr;
  return progress && progress->m_hWnd ? progress->m_hWnd : DocumentAppLink::GetProgressOwner();
}

void AppDocumentLink::ResetProgressWait() {
  ProgressDialog* progress = app_ ? app_->GetProgressWnd() : nullptr;
  if (progress && progress->m_hWnd) progress->ResetWait();
  else DocumentAppLink::ResetProgressWait();
}

void AppDocumentLink::PumpUntilProgressClosed() {
  ProgressDialog* progress = app_ ? app_->GetProgressWnd() : nullptr;
  if (progress && progress->m_hWnd) progress->PumpUntilClosed();
  else DocumentAppLink::PumpUntilProgressClosed();
}

// An empty runner means no dialog was installed, and the base class handles the request.
int AppDocumentLink::RunSaveDialog(SaveDialogRequest& request) {
  const auto& run = GetFileDialogRunners().save;
  return run ? run(request) : DocumentAppLink::RunSaveDialog(request);
}

// Passes 0 as the flag. A result of 1 means that paths were appended and the pending options set;
// the caller then does the opening.
int AppDocumentLink::OpenDocumentFiles(std::vector<std::string>& paths, UINT command, IMultiTrack* multiTrack) {
  return app_->OpenDocumentFiles(paths, command, 0, multiTrack);
}

LONG AppDocumentLink::GetWaveShowMode() { return app_->Defaults().waveShowMode; }

LONG AppDocumentLink::GetShowChannelLabel() { return app_->Defaults().showChannelLabel; }

BOOL AppDocumentLink::IsInPlaceEditOpen() { return app_->InPlaceEdit() ? TRUE : FALSE; }

BOOL AppDocumentLink::IsInPlaceEditWritable() { return app_->IsInPlaceEditWritable(); }

void AppDocumentLink::ShowInPlaceEdit(void* markers, const BYTE* record, int mode) {
  app_->ShowInPlaceEdit(markers, record, mode);
}

void AppDocumentLink::CloseInPlaceEdit() { app_->CloseInPlaceEdit(); }
