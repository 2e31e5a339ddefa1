// The Marker List (template 114): the active document's cue points, sections and loop in a report
// list, sorted by a column, with Add, Edit, Delete, To All Tracks and Export. A child dialog in its
// skinned tool-window frame ("LabelWndPos"); the view binds itself and the document refreshes it.
#pragma once

#include <string>
#include <vector>

#include "editor/kit/tool_window_hooks.h"
#include "editor/view/marker_list_model.h"
#include "ui/framework/dialog.h"

class CQnMultiTrackView;
class CQnMultiTrackDoc;

class MarkerListWnd : public CDialog, public MarkerListHost {
 public:
  static constexpr UINT kTemplate = 114;
  static constexpr UINT kHelpTopic = 300;
  MarkerListWnd() : CDialog(kTemplate) {}

  // Made by the main frame's getter as a child of `frame`; deletes itself with its window.
  static MarkerListWnd* CreateIn(CFrameWnd* frame);

  void SetView(CQnMultiTrackView* view);
  CQnMultiTrackView* View() const { return view_; }
  // The main frame's link: a closing view lets go of this window through them.
  MultiTrackViewLink* GetAttachedView() override;
  void AttachView(MultiTrackViewLink* view) override;
  void SetTypeFilter(UINT unit) override;
  UINT Unit() const { return unit_; }
  void RefreshList() override;
  int SelectItem(int row) override;
  // -1 clears the selection; 0 when the marker has no row.
  int SelectByMarkerId(LONG id);
  int GetSelectedIndex();
  void UpdateButtons();
  CWnd* Window() override { return this; }
  CDocument* BoundDocument() override;
  SIZE MinimumClientSize() override;
  const SortState& Sort() const { return sort_; }
  const MarkerRows& Rows() const { return rows_; }

  // The buttons' work, also for tests.
  void OnAdd();
  void OnEdit();
  void OnDelete();
  void OnToAllTracks();
  void OnExport();
  // Writes the list as it stands; 0 or the system's error number.
  int ExportTo(const std::string& path);
  void SortBy(int column);
  std::string CellText(int row, int column);

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override {}
  BOOL PreTranslateMessage(MSG* msg) override;
  void PostNcDestroy() override;
  void OnDestroy();
  void OnSize(UINT type, int cx, int cy);
  void OnUnitChange();
  void OnHelp();
  void OnListClick(NMHDR* header, LRESULT* result);
  void OnListDoubleClick(NMHDR* header, LRESULT* result);
  void OnColumnClick(NMHDR* header, LRESULT* result);
  void OnItemChanged(NMHDR* header, LRESULT* result);
  DECLARE_MESSAGE_MAP()

 private:
  CQnMultiTrackDoc* Doc() const;
  HWND List() const { return GetDlgItemHwnd(IDC_MARKER_LIST_VIEW_ID); }
  std::vector<MarkerRecord> Collect();
  void Fill(const std::vector<MarkerRecord>& markers);
  void SetRowTexts(int row, const MarkerRecord& marker);
  std::vector<int> SelectedRows();
  void FollowSelection();
  void CollapseSelection();
  void Layout(int cx, int cy);

  static constexpr int IDC_MARKER_LIST_VIEW_ID = 5065;
  CQnMultiTrackView* view_ = nullptr;
  UINT unit_ = 0;
  SortState sort_;
  MarkerRows rows_;
  bool filling_ = false;
  bool owned_ = false;
};
