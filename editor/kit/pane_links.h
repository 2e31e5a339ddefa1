// What the skinned panes ask of the application and of their view's document, which sit above the
// kit: the in-place label editor and the document's selection.
#pragma once

#include <functional>
#include <memory>

#include "kernel/types.h"
#include "user/windows.h"

// The single in-place label editor over a marker record, made by the view once it exists.
class InPlaceLabelEditor {
 public:
  virtual ~InPlaceLabelEditor() = default;
  virtual bool IsReadOnly() const = 0;
  virtual void Hide() = 0;
  // The edit box, for the panes' click rules; null while it has none.
  virtual HWND Window() const { return nullptr; }
};

using InPlaceEditFactory =
    std::function<std::unique_ptr<InPlaceLabelEditor>(void* markers, const BYTE* record, bool readOnly)>;

// The application's hold of that editor; the application sets itself while it exists.
class InPlaceEditLink {
 public:
  // The view's library makes the editor.
  virtual void SetInPlaceEditFactory(InPlaceEditFactory factory) = 0;
  // The editor open now; none when none is.
  virtual InPlaceLabelEditor* InPlaceEdit() const = 0;
  virtual void ToggleInPlaceEdit() = 0;
  virtual void CloseInPlaceEdit() = 0;

 protected:
  ~InPlaceEditLink() = default;
};

// None removes the link.
void SetInPlaceEditLink(InPlaceEditLink* link);
InPlaceEditLink* GetInPlaceEditLink();

// The control id of the document frame's status bar, where the view writes its texts.
inline constexpr UINT kChildStatusBarId = 100;

// The document of a pane's parent view: the context menu follows its selection.
class PaneDocument {
 public:
  virtual bool HasRangeSelection() = 0;

 protected:
  ~PaneDocument() = default;
};
