// Documents: the data a template opens, its views, its path and title, the modified flag, and the
// new, open, save, save-as and close commands with the save-modified question.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/framework/cmd_target.h"

class CDocTemplate;
class CView;
class CFrameWnd;

// The string of the save-changes question ("%1" is the document).
#define AFX_IDP_ASK_TO_SAVE 0xF000
#define ID_FILE_SEND_MAIL 0xE10C

namespace vs::fw {

// What the framework's send-mail command needs of the desktop; platform/shell installs its own
// when it is loaded (the framework cannot link it).
class VS_PLATFORM_API MailLink {
 public:
  virtual ~MailLink();
  // Whether the desktop's mail composer can be started.
  virtual bool IsMailSetUp() = 0;
  // Starts the composer with the file attached; false with the last error set when it can't.
  virtual bool SendAttachment(const std::string& path) = 0;
};

VS_PLATFORM_API void SetMailLink(MailLink* link);
VS_PLATFORM_API MailLink* GetMailLink();

}  // namespace vs::fw

// Whether mail is set up: the desktop's link answers, none means no.
VS_PLATFORM_API BOOL AfxIsMailAvailable();
// Sees each send-mail request (the attached file) in place of the composer; false reports a
// failure. An empty function removes it.
using SendMailHook = std::function<bool(const std::string& path)>;
VS_PLATFORM_API SendMailHook AfxSetSendMailHook(SendMailHook hook);

class VS_PLATFORM_API CDocument : public CCmdTarget {
  DECLARE_DYNAMIC(CDocument)
 public:
  ~CDocument() override;
  const CString& GetTitle() const { return m_strTitle; }
  virtual void SetTitle(const char* title);
  const CString& GetPathName() const { return m_strPathName; }
  // Also takes the file name as the title and, when addToMru, adds the path to the recent files.
  virtual void SetPathName(const char* path, BOOL addToMru = TRUE);
  CDocTemplate* GetDocTemplate() const { return m_pDocTemplate; }
  virtual BOOL IsModified() { return m_bModified; }
  virtual void SetModifiedFlag(BOOL modified = TRUE);

  void AddView(CView* view);
  void RemoveView(CView* view);
  const std::vector<CView*>& Views() const { return views_; }
  // OnUpdate of every view but the sender.
  void UpdateAllViews(CView* sender, LPARAM hint = 0, CObject* hintObject = nullptr);
  void UpdateFrameCounts();

  virtual BOOL OnNewDocument();
  virtual BOOL OnOpenDocument(const char* path);
  virtual BOOL OnSaveDocument(const char* path);
  virtual void OnCloseDocument();
  virtual void DeleteContents() {}
  virtual void OnChangedViewList();
  // Asks whether to save changes: Yes saves (FALSE when saving fails), No goes on, Cancel stops.
  virtual BOOL SaveModified();
  virtual BOOL CanCloseFrame(CFrameWnd* frame);
  virtual void PreCloseFrame(CFrameWnd* frame) { (void)frame; }
  // Saves to path, or asks for a name when path is null (Save As) or the document has none.
  virtual BOOL DoSave(const char* path, BOOL replace = TRUE);
  virtual BOOL DoFileSave();
  void ReportSaveLoadException(const char* path, BOOL saving);

  BOOL OnCmdMsg(UINT id, int code, void* extra, AFX_CMDHANDLERINFO* handlerInfo) override;
  void OnFileClose();
  void OnFileSave();
  void OnFileSaveAs();
  // Attaches the document's file to a new mail; a failure to start the composer is reported.
  void OnFileSendMail();
  DECLARE_MESSAGE_MAP()

  CString m_strTitle;
  CString m_strPathName;
  CDocTemplate* m_pDocTemplate = nullptr;
  BOOL m_bModified = FALSE;
  BOOL m_bAutoDelete = TRUE;
  BOOL m_bEmbedded = FALSE;

 private:
  std::vector<CView*> views_;
  bool closing_ = false;
};
