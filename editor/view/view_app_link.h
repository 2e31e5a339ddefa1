// What the multitrack view and the tool windows ask of the running application beyond the
// document's link: the analysis window's refresh, the documents' redraw, the document menus and
// File New, the label editor's record, the progress dialog, the automation flags, the defaults,
// the control surface and the application's host. The application sets itself while it exists;
// there is none without one.
#pragma once

#include <vector>

#include "ui/framework/app.h"
#include "user/windows.h"

class CDocument;
class CWnd;
class EditHost;
class MidiPort;
struct AppDefaults;

class ViewAppLink {
 public:
  virtual EditHost* GetAppHost() = 0;
  virtual LRESULT RefreshAnalysisWnd(LPARAM value) = 0;
  virtual void UpdateAllDocuments() = 0;
  virtual LONG GetEffectLauncherState() = 0;
  // The menus of a multitrack document's frame, in the application's order.
  virtual std::vector<HMENU> DocumentMenus() const = 0;
  // File New through the framework; none when it made none.
  virtual CDocument* NewDocument() = 0;
  // Whether the label editor is open, and the first word of the record it edits.
  virtual BOOL GetInPlaceEdit(DWORD* firstWord) = 0;
  // The code's text in a message box: the caption, an extra line, the box's type.
  virtual int ReportError(HRESULT code, const char* caption, const char* extra, UINT type) = 0;
  virtual BOOL OpenProgressDialog(CWnd* owner) = 0;
  virtual void CloseProgressDialog() = 0;
  virtual void SetReadAutomation(BOOL flag) = 0;
  virtual void SetWriteAutomation(BOOL flag) = 0;
  virtual AppDefaults& Defaults() = 0;
  virtual MidiPort& Midi() = 0;

 protected:
  ~ViewAppLink() = default;
};

// None removes the link.
void SetViewAppLink(ViewAppLink* link);
ViewAppLink* GetViewAppLink();

// The running application's main window as one of its links (MainFrameLink, ToolFrameLink), once
// the window exists; none without an application.
template <class Link>
Link* RunningMainFrame() {
  CWnd* main = GetViewAppLink() ? AfxGetApp()->m_pMainWnd : nullptr;
  return main && main->m_hWnd ? dynamic_cast<Link*>(main) : nullptr;
}
