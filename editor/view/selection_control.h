// The Selection Control (template 113): the active document's selection as start, end and length
// in one of six time formats, typed values applied to the selection. A modeless child dialog in
// its skinned mini frame ("SelectionWndPos"); the active multitrack view binds itself to it.
#pragma once

#include "editor/kit/tool_window_hooks.h"
#include "editor/view/selection_fields.h"
#include "ui/framework/dialog.h"

class CQnMultiTrackView;
class CQnMultiTrackDoc;

class SelectionControl : public CDialog, public SelectionHost, private SelectionFieldWindow {
 public:
  static constexpr UINT kTemplate = 113;
  SelectionControl() : CDialog(kTemplate) {}

  // Made by the main frame's getter as a child of `frame`; deletes itself with its window.
  static SelectionControl* CreateIn(CFrameWnd* frame);

  void SetView(CQnMultiTrackView* view);
  CQnMultiTrackView* View() const { return view_; }
  // The main frame's link: a closing view lets go of this window through them.
  MultiTrackViewLink* GetAttachedView() override;
  void AttachView(MultiTrackViewLink* view) override;
  void Refresh() override;
  CWnd* Window() override { return this; }
  CDocument* BoundDocument() override;
  SelectionFields& Fields() { return fields_; }

  BOOL OnInitDialog() override;
  void OnOK() override { OnApply(); }
  void OnCancel() override { Refresh(); }
  void OnApply();
  void OnModeChange();
  void OnFormatChange();
  void OnStartKillFocus() { OnFieldKillFocus(kFieldStart); }
  void OnEndKillFocus() { OnFieldKillFocus(kFieldEnd); }
  void OnLengthKillFocus() { OnFieldKillFocus(kFieldLength); }
  // Writes the fields to the selection; false when a field could not be read.
  bool Apply();

 protected:
  void PostNcDestroy() override;
  DECLARE_MESSAGE_MAP()

 private:
  void OnFieldKillFocus(int field);
  // Sample rate, frame rate and unit word of the bound document; false without a multitrack.
  bool ReadFormat(UINT* unit);
  CQnMultiTrackDoc* Doc() const;

  std::string Text(int field) override;
  void SetText(int field, const std::string& text) override;
  bool Modified(int field) override;
  void SetModified(int field, bool modified) override;
  int FormatIndex() override;
  void SelectFormat(int index) override;
  int Mode() override;
  int Focus() override;
  void FocusField(int field) override;
  void SelectAllText(int field) override;
  void Beep() override;

  CQnMultiTrackView* view_ = nullptr;
  SelectionFields fields_;
  bool owned_ = false;
};

// The multitrack view of the main frame's active document window, or none.
CQnMultiTrackView* ActiveMultiTrackView();

// Registers the creation hook of the Selection Control and the Marker List with the main frame.
void InstallViewToolWindows();
