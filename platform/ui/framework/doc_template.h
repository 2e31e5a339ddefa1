// Document templates tie a document class to its frame and view classes and its resources; the
// document manager holds the templates and runs File New, File Open and the closing of all
// documents.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "ui/framework/document.h"
#include "ui/framework/frames.h"

class VS_PLATFORM_API CDocTemplate : public CCmdTarget {
  DECLARE_DYNAMIC(CDocTemplate)
 public:
  enum DocStringIndex { windowTitle, docName, fileNewName, filterName, filterExt, regFileTypeId, regFileTypeName };
  enum Confidence { noAttempt, maybeAttemptForeign, maybeAttemptNative, yesAttemptForeign, yesAttemptNative, yesAlreadyOpen };

  CDocTemplate(UINT idResource, const CRuntimeClass* docClass, const CRuntimeClass* frameClass,
               const CRuntimeClass* viewClass);
  ~CDocTemplate() override;
  // Loads the menu and accelerators of the resource id and the document string.
  virtual void LoadTemplate();
  // The field of the document string "title\ndocName\nfileNewName\nfilter\n.ext\ntypeId\ntypeName".
  virtual BOOL GetDocString(CString& out, DocStringIndex index) const;
  virtual CDocument* CreateNewDocument();
  virtual CFrameWnd* CreateNewFrame(CDocument* doc, CFrameWnd* other);
  virtual void InitialUpdateFrame(CFrameWnd* frame, CDocument* doc, BOOL makeVisible = TRUE);
  virtual void SetDefaultTitle(CDocument* doc) = 0;
  // Null path: a new document. Answers the document, or null when it could not be created or opened.
  virtual CDocument* OpenDocumentFile(const char* path, BOOL makeVisible = TRUE) = 0;
  virtual Confidence MatchDocType(const char* path, CDocument*& match);
  virtual void AddDocument(CDocument* doc);
  virtual void RemoveDocument(CDocument* doc);
  virtual std::vector<CDocument*> Documents() const = 0;
  virtual BOOL SaveAllModified();
  virtual void CloseAllDocuments(BOOL endSession);
  UINT GetResourceId() const { return idResource_; }
  HMENU m_hMenuShared = nullptr;
  HACCEL m_hAccelTable = nullptr;
  CString m_strDocStrings;

 protected:
  UINT idResource_;
  const CRuntimeClass* docClass_;
  const CRuntimeClass* frameClass_;
  const CRuntimeClass* viewClass_;
};

// Many documents open at once, each in MDI child frames.
class VS_PLATFORM_API CMultiDocTemplate : public CDocTemplate {
  DECLARE_DYNAMIC(CMultiDocTemplate)
 public:
  using CDocTemplate::CDocTemplate;
  ~CMultiDocTemplate() override;
  void AddDocument(CDocument* doc) override;
  void RemoveDocument(CDocument* doc) override;
  std::vector<CDocument*> Documents() const override;
  CDocument* OpenDocumentFile(const char* path, BOOL makeVisible = TRUE) override;
  void SetDefaultTitle(CDocument* doc) override;
  // Counts untitled documents for their default titles.
  UINT m_nUntitledCount = 0;

 private:
  std::vector<std::unique_ptr<CDocument>> documents_;
};

class VS_PLATFORM_API CDocManager {
 public:
  virtual ~CDocManager();
  void AddDocTemplate(std::unique_ptr<CDocTemplate> tmpl);
  const std::vector<std::unique_ptr<CDocTemplate>>& Templates() const { return templates_; }
  virtual void OnFileNew();
  virtual void OnFileOpen();
  // An open document of that path is activated; otherwise the best-matching template opens it.
  virtual CDocument* OpenDocumentFile(const char* path);
  virtual BOOL SaveAllModified();
  virtual void CloseAllDocuments(BOOL endSession);
  int GetOpenDocumentCount() const;
  // The file-name prompt of Open and Save As; the framework's file dialog unless a hook answers.
  virtual BOOL DoPromptFileName(CString& fileName, const char* title, BOOL openFile, CDocTemplate* tmpl);

 private:
  std::vector<std::unique_ptr<CDocTemplate>> templates_;
};

// Answers the file-name prompt in place of the user (tests, headless runs): true with a name, or
// false for Cancel. An empty function removes it.
using FilePromptHook = std::function<bool(CString& fileName, const char* title, bool openFile)>;
VS_PLATFORM_API FilePromptHook AfxSetFilePromptHook(FilePromptHook hook);
