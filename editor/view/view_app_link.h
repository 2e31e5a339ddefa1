// What the multitrack view asks of the running application beyond the document's link: the
// analysis window's refresh, the documents' redraw, the document menus and File New, the label
// editor's record and the application's host. The application sets itself while it exists; there
// is none without one.
#pragma once

#include <vector>

#include "user/windows.h"

class CDocument;
class EditHost;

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

 protected:
  ~ViewAppLink() = default;
};

// None removes the link.
void SetViewAppLink(ViewAppLink* link);
ViewAppLink* GetViewAppLink();
