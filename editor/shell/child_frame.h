// The document window: an MDI child with a three-pane status bar along its bottom edge, whose middle
// pane the view fills with the sample format, and the title built from the document's state.
#pragma once

#include <functional>
#include <string>

#include "editor/kit/pane_links.h"
#include "ui/framework/frames.h"

class CDocument;

// What a double click on the middle pane asks of the active document: its Sample Type dialog.
// None until the document's conversion exists; the click is taken either way.
void SetSampleTypeRequest(std::function<void(CDocument* document)> request);

// The title of a document window: the title, then the protection text and the modified mark for a
// document, then ":n" for a window number above 0.
std::string ChildFrameTitle(const std::string& title, bool hasDocument, bool overwriteProtected, bool modified,
                            int windowNumber);

class CChildFrame : public CMDIChildWnd {
  DECLARE_DYNCREATE(CChildFrame)
 public:
  BOOL PreCreateWindow(CREATESTRUCT& cs) override;
  BOOL PreTranslateMessage(MSG* msg) override;
  BOOL OnCreateClient(LPCREATESTRUCT cs, CCreateContext* context) override;
  void OnUpdateFrameTitle(BOOL addToTitle) override;
  void RecalcLayout(BOOL notify = TRUE) override;
  LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

  HWND StatusBar() const { return status_.m_hWnd; }
  // The status bar's average character width in its device context's own font.
  int CharWidth() const;

 private:
  void LayOutPanes();
  CWnd status_;
};
