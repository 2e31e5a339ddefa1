// Start-up's offer of the documents an abnormal end left in edit journals.
#include "editor/document/qn_multitrack_doc.h"
#include "editor/kit/resource_text.h"
#include "editor/shell/main_frame.h"
#include "editor/shell/qn_app.h"
#include "editor/document/recover_files_dialog.h"
#include "ui/framework/view.h"

namespace {

constexpr UINT kCommandFitWholeDocument = 1009;
constexpr UINT kCommandRefreshWaveforms = 1113;
constexpr UINT kStringNothingRestored = 23904;

// Carries out the recovery dialog's requests on the running application. It keeps only a reference
// to the application, so it must not outlive it. Documents arrive as EditDocument pointers and are
// cast back; one of another class, or null, is answered with an error, an empty string or no
// action.
class AppRecoveryHost final : public RecoveryHost {
 public:
  explicit AppRecoveryHost(CQnApp& app) : app_(app) {}

  // The pending options and surround mode go in before the open, since the document takes them
  // while it is created. An empty path means the document has no file of its own, so a new one is
  // made to receive the journal. The result is null when nothing opened.
  EditDocument* ReopenDocument(const JournalDocumentRecord& record, const std::string& documentPath) override {
    PendingOpen& pending = app_.Pending();
    pending.splitChannels = record.channelSplit != 0;
    pending.fileTypeIndex = -1;
    app_.SetNewSurroundMode(static_cast<LONG>(record.surroundMode));
    CDocument* document = documentPath.empty() ? app_.NewDocument() : app_.OpenDocumentFile(documentPath.c_str());
    return dynamic_cast<CQnMultiTrackDoc*>(document);
  }

  // The recorded title is set even when resuming fails; the caller learns of the failure from the
  // returned code.
  HRESULT ResumeJournal(EditDocument* document, const std::string& journalPath, const std::string& title) override {
    auto* multiTrack = dynamic_cast<CQnMultiTrackDoc*>(document);
    if (!multiTrack) return E_POINTER;
    const HRESULT result = multiTrack->ResumeEditJournal(journalPath.c_str());
    multiTrack->SetTitle(title.c_str());
    return result;
  }

  // Copies pointer by pointer because a vector of the derived pointers doesn't convert to one of
  // the base.
  std::vector<EditDocument*> OpenDocuments() override {
    std::vector<EditDocument*> documents;
    for (CQnMultiTrackDoc* document : MultiTrackDocuments()) documents.push_back(document);
    return documents;
  }

  std::string DocumentPathOf(EditDocument* document) override {
    auto* multiTrack = dynamic_cast<CQnMultiTrackDoc*>(document);
    return multiTrack ? multiTrack->GetPathName().GetString() : std::string();
  }

  std::string JournalPathOf(EditDocument* document) override {
    auto* multiTrack = dynamic_cast<CQnMultiTrackDoc*>(document);
    return multiTrack ? multiTrack->GetJournalPath() : std::string();
  }

  void RefreshWaveforms(EditDocument* document) override {
    if (auto* multiTrack = dynamic_cast<CQnMultiTrackDoc*>(document)) SendToViews(multiTrack, kCommandRefreshWaveforms);
  }

  // Runs over every open multitrack document, not only the restored ones. Setting the modified
  // flag makes the framework offer to save them on closing.
  void FinishRestore() override {
    for (CQnMultiTrackDoc* document : MultiTrackDocuments()) {
      SendToViews(document, kCommandFitWholeDocument);
      document->SetModifiedFlag(TRUE);
    }
    app_.RefreshMarkerList(-1);
  }

  void ReportError(HRESULT code, const std::string& path) override {
    app_.ReportError(code, nullptr, path.empty() ? nullptr : path.c_str(), MB_ICONWARNING);
  }

  void ReportNothingRestored(const std::string& title) override {
    ResourceText format;
    std::string text = format.Load(kStringNothingRestored);
    // Only the first %1 is replaced. A text without the marker is shown unchanged.
    if (const size_t at = text.find("%1"); at != std::string::npos) text.replace(at, 2, title);
    AfxMessageBox(text.c_str(), MB_OK | MB_ICONWARNING);
  }

 private:
  // Collects from all templates in order, leaving out other document classes. Without a document
  // manager the list is empty.
  std::vector<CQnMultiTrackDoc*> MultiTrackDocuments() {
    std::vector<CQnMultiTrackDoc*> documents;
    if (!app_.m_pDocManager) return documents;
    for (const auto& tmpl : app_.m_pDocManager->Templates()) {
      for (CDocument* document : tmpl->Documents()) {
        if (auto* multiTrack = dynamic_cast<CQnMultiTrackDoc*>(document)) documents.push_back(multiTrack);
      }
    }
    return documents;
  }

  static void SendToViews(CDocument* document, UINT command) {
    for (CView* view : document->Views()) {
      // SendMessage returns after the view has handled the command, so the views are done before
      // the caller's next step. Views without a window are passed over.
      if (view && view->m_hWnd) view->SendMessage(WM_COMMAND, command, 0);
    }
  }

  CQnApp& app_;
};

}  // namespace

BOOL CQnApp::RecoverJournals() {
  // The scan result and the host are declared before the dialog that refers to them, so they are
  // destroyed after it.
  JournalRecovery recovery = JournalRecovery::Scan();
  AppRecoveryHost host(*this);
  RecoverFilesDialog dialog(recovery, host, m_pMainWnd);
  return dialog.DoModal() == IDOK;
}
