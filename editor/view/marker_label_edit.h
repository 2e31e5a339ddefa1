// The in-place label editor of a marker: an edit box (control 1099) over the marker's flag in the
// time ruler or the track's marker lane, on the tip colour. Enter stores a changed name as one
// undoable step, or deletes the marker when the text is blank; Esc and the loss of the focus close
// it unchanged. The read-only kind only shows the name.
#pragma once

#include <memory>
#include <string>

#include "editor/kit/pane_links.h"
#include "editor/document/marker_kinds.h"
#include "ui/framework/dialog.h"

class CQnMultiTrackView;
class MarkerCollection;

inline constexpr UINT kLabelEditId = 1099;

class MarkerLabelEdit final : public CEdit {
 public:
  MarkerLabelEdit(CQnMultiTrackView* view, MarkerCollection* markers, const MarkerRecord& record, bool readOnly)
      : view_(view), markers_(markers), record_(record), readOnly_(readOnly) {}
  ~MarkerLabelEdit() override;

  // Over the marker's flag in `owner`, with the focus; false when the window could not be made.
  bool Open(HWND owner, const RECT& rect);
  bool ReadOnly() const { return readOnly_; }
  // Stores the text as the marker's name: nothing for an unchanged name, "delmark" for a blank one.
  void Commit();
  void Close();

 protected:
  void OnKeyDown(UINT key, UINT repeat, UINT flags);
  void OnKillFocus(CWnd* next);
  LRESULT OnReflectedColour(WPARAM dc, LPARAM control);

 private:
  CQnMultiTrackView* view_;
  MarkerCollection* markers_;
  MarkerRecord record_;
  bool readOnly_;
  bool closing_ = false;
  HBRUSH background_ = nullptr;

  DECLARE_MESSAGE_MAP()
};

// The application's single label editor: makes the edit box over the marker's flag in the active
// view and closes it.
class MarkerLabelEditor final : public InPlaceLabelEditor {
 public:
  MarkerLabelEditor(CQnMultiTrackView* view, MarkerCollection* markers, const MarkerRecord& record, bool readOnly);
  ~MarkerLabelEditor() override { Hide(); }
  bool Opened() const { return edit_ && edit_->m_hWnd; }
  bool IsReadOnly() const override { return readOnly_; }
  void Hide() override;
  HWND Window() const override { return edit_ ? edit_->m_hWnd : nullptr; }
  MarkerLabelEdit* Edit() const { return edit_.get(); }

 private:
  std::unique_ptr<MarkerLabelEdit> edit_;
  bool readOnly_;
};

// Registers the factory of the label editor with the application.
void InstallMarkerLabelEditor(InPlaceEditLink* app);
