/*
 * Sets up and applies a matched pair of fades on two tracks. OnInitDialog checks the selection,
 * fills entries_, start_ and end_, creates the command group and applies a linear crossfade at
 * once, so the dialog opens with a result in place. A curve button goes through Choose, which
 * withdraws the earlier fades and applies new ones from the same entries and range.
 */
#include "editor/effecthost/crossfade_dialog.h"

#include <algorithm>
#include <vector>

#include "editor/document/qn_multitrack_doc.h"
#include "editor/effecthost/fade_commands.h"
#include "editor/effecthost/processing_tools_ids.h"
#include "ui/framework/app.h"

BEGIN_MESSAGE_MAP(CrossfadeDialog, CDialog)
ON_BN_CLICKED(IDC_CURVE_SINE, OnSine)
ON_BN_CLICKED(IDC_CURVE_LINEAR, OnLinear)
ON_BN_CLICKED(IDC_TOOL_HELP, OnHelp)
ON_WM_PAINT()
END_MESSAGE_MAP()

CrossfadeDialog::CrossfadeDialog(CQnMultiTrackDoc* document, CWnd* parent)
    : EnvelopeFadeDialog(IDD_CROSSFADE, document, parent, kHelpTopic) {}

// Every refusal comes before CreateGroup in OnInitDialog, so no fade has been applied when the
// dialog ends here.
BOOL CrossfadeDialog::Refuse(UINT textId) {
  AfxMessageBox(textId, MB_ICONWARNING);
  EndDialog(IDCANCEL);
  return TRUE;
}

BOOL CrossfadeDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  WaveEditTool* tool = document_ ? document_->GetEditTool() : nullptr;
  if (!tool) return Refuse(IDS_CROSSFADE_TWO_TRACKS);
  std::vector<LONG> selected;
  const LONG count = document_->GetTrackCount();
  for (LONG i = 0; i < count; ++i) {
    if (tool->IsTrackSelected(i)) selected.push_back(i);
  }
  if (selected.size() != 2) return Refuse(IDS_CROSSFADE_TWO_TRACKS);
  // The indices were collected in ascending order, so a difference of 1 means neighbours; tracks 2
  // and 4 are refused.
  if (selected[1] - selected[0] != 1) return Refuse(IDS_CROSSFADE_ADJACENT);
  for (size_t k = 0; k < 2; ++k) {
    Entry& entry = entries_[k];
    entry.track = selected[k];
    entry.start = document_->GetTrackExtent(entry.track, -1);
    entry.end = entry.start + document_->GetTrackExtent(entry.track, 0);
  }
  const int64_t overlapStart = std::max(entries_[0].start, entries_[1].start);
  const int64_t overlapEnd = std::min(entries_[0].end, entries_[1].end);
  if (overlapStart >= overlapEnd) return Refuse(IDS_CROSSFADE_NO_OVERLAP);
  int64_t selStart = 0, selEnd = 0;
  tool->GetSelection(&selStart, &selEnd);
  if (selEnd < selStart) std::swap(selStart, selEnd);
  if (selStart != selEnd) {
    start_ = selStart;
    end_ = selEnd;
    // The selection may reach past the overlap but must share part of it. That also leaves each
    // track a non-empty piece when ApplyCrossfade clips the range to its extent.
    if (std::max(overlapStart, selStart) >= std::min(overlapEnd, selEnd)) return Refuse(IDS_CROSSFADE_NO_OVERLAP);
  } else {
    start_ = overlapStart;
    end_ = overlapEnd;
    for (const Entry& entry : entries_) {
      // One track lies wholly inside the other: extents 0-1000 and 200-500 overlap at 200-500, all
      // of the second. With a time selection this is not refused.
      if (entry.start == overlapStart && entry.end == overlapEnd) return Refuse(IDS_CROSSFADE_COMPLETE);
    }
  }
  const bool firstLeads = entries_[0].start <= entries_[1].start;
  entries_[0].direction = firstLeads ? IDC_FADE_OUT : IDC_FADE_IN;
  entries_[1].direction = firstLeads ? IDC_FADE_IN : IDC_FADE_OUT;
  CreateGroup<CrossfadesCommand>(IDS_CROSSFADE);
  SelectCurve(IDC_CURVE_LINEAR);
  ApplyCrossfade();
  return TRUE;
}

void CrossfadeDialog::Choose(UINT id) {
  SelectCurve(id);
  ApplyCrossfade();
}

void CrossfadeDialog::ApplyCrossfade() {
  if (!group_ || !document_) return;
  // The previous curve's fades must go first, or the new ones would be laid over them.
  Withdraw();
  try {
    for (const Entry& entry : entries_) {
      // Each track fades over the part of the range its own extent covers.
      const int64_t start = std::max(start_, entry.start), end = std::min(end_, entry.end);
      if (FadeTrack<CrossfadeCommand>(entry.track, start, end, entry.direction == IDC_FADE_OUT) < 0) break;
    }
  } catch (...) {
    // What was applied so far stays in the group.
  }
}

void CrossfadeDialog::OnPaint() {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(m_hWnd, &paint);
  DrawBeside(dc, IDC_CURVE_SINE, 17);
  DrawBeside(dc, IDC_CURVE_LINEAR, 18);
  EndPaint(m_hWnd, &paint);
}
