/*
 * Writes a fade into the volume envelopes of the selected tracks while the dialog is still open.
 * Each choice withdraws the previous attempt, then runs one snapshot command per selected track
 * and collects the commands in a group. OK passes that group to the edit history, and Cancel
 * undoes it. The group has to exist before the first fade, so the dialog's initialisation creates
 * it first.
 */
#include "editor/effecthost/fade_dialog.h"

#include <new>
#include <string>

#include "editor/document/document_links.h"
#include "editor/document/edit_host.h"
#include "editor/document/envelope_commands.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/effecthost/fade_commands.h"
#include "editor/effecthost/fade_curve.h"
#include "editor/effecthost/processing_tools_ids.h"
#include "editor/kit/skin_images.h"
#include "ui/framework/app.h"

using vs::com::ComPtr;

namespace {

constexpr int kImageSine = 17;
constexpr int kImageLinear = 18;
constexpr int kImageFadeIn = 19;
constexpr int kImageFadeOut = 20;

}  // namespace

// ---- the shared base ----

EnvelopeFadeDialog::EnvelopeFadeDialog(UINT idTemplate, CQnMultiTrackDoc* document, CWnd* parent, UINT helpTopic)
    : CDialog(idTemplate, parent), document_(document), helpTopic_(helpTopic) {}

// Keeps two interfaces of one object: groupCommand_ performs and undoes the group, group_ counts,
// adds and clears its children. Without a host the caption is empty.
template <typename T>
HRESULT EnvelopeFadeDialog::CreateGroup(UINT captionId) {
  EditHost* host = document_ ? document_->GetHost() : nullptr;
  const std::string caption = host ? host->LoadText(captionId) : std::string();
  T* group = new (std::nothrow) T(caption.c_str());
  if (!group) return E_OUTOFMEMORY;
  group->Init(document_);
  groupCommand_.Attach(static_cast<IEditCommand*>(group));
  HRESULT result = groupCommand_.As(&group_);
  if (m_hWnd) SetWindowText(caption.c_str());
  return result;
}

// The template bodies are in this source file, so each group class used elsewhere has to be
// instantiated here.
template HRESULT EnvelopeFadeDialog::CreateGroup<FadeInOutsCommand>(UINT);
template HRESULT EnvelopeFadeDialog::CreateGroup<CrossfadesCommand>(UINT);

// The undo must come before the clearing: the children hold the snapshots from which the envelopes
// are put back.
void EnvelopeFadeDialog::Withdraw() {
  LONG count = 0;
  if (!group_ || group_->GetCount(&count) < 0 || count == 0) return;
  groupCommand_->Undo();
  group_->Clear();
}

template <typename T>
HRESULT EnvelopeFadeDialog::FadeTrack(LONG track, int64_t start, int64_t end, bool fadeOut) {
  ComPtr<T> command;
  command.Attach(new (std::nothrow) T());
  if (!command) return E_OUTOFMEMORY;
  return AddTrack(command.Get(), track, start, end, fadeOut);
}

template HRESULT EnvelopeFadeDialog::FadeTrack<FadeInOutCommand>(LONG, int64_t, int64_t, bool);
template HRESULT EnvelopeFadeDialog::FadeTrack<CrossfadeCommand>(LONG, int64_t, int64_t, bool);

// Does the part of FadeTrack that doesn't depend on the command's class. On a failure the command
// doesn't join the group.
HRESULT EnvelopeFadeDialog::AddTrack(EnvelopeSnapshotCommand* command, LONG track, int64_t start, int64_t end,
                                     bool fadeOut) {
  // This has to run before the envelope is touched, because it takes the snapshot that an undo
  // returns to.
  HRESULT result = command->Init(document_, track);
  if (result < 0) return result;
  ComPtr<IEnvelope> envelope;
  result = GetDocumentEnvelope(document_, track, 0, envelope.ReleaseAndGetAddressOf());
  if (result < 0) return result;
  const int64_t offset = document_->GetTrackExtent(track, -1);
  const int64_t relativeStart = start - offset, length = end - start;
  // The level not read stays 0, so a fade out ends in silence and a fade in starts from it. For a
  // track that begins at 1000 and a range of 1500 to 2500, relativeStart is 500 and a fade in
  // reads its target level at 1500. The level must be read before the curve overwrites it.
  float from = 0, to = 0;
  if (fadeOut) envelope->GetValueAt(relativeStart, &from);
  else envelope->GetValueAt(relativeStart + length, &to);
  // The curve is laid out in song positions; the envelope keeps them from the track's start.
  std::vector<EnvelopePoint> points = FadeCurvePoints(start, end, from, to, curve_ == IDC_CURVE_SINE);
  for (EnvelopePoint& point : points) point.position -= offset;
  result = WriteFadeIntoEnvelope(envelope.Get(), relativeStart, length, points);
  if (result < 0) return result;
  if (MultiTrackViewLink* view = document_->GetMultiTrackView()) view->RepaintTrackRows(track);
  return group_->Add(static_cast<IEditCommand*>(command));
}

void EnvelopeFadeDialog::SelectCurve(UINT id) {
  curve_ = id;
  if (m_hWnd) CheckRadioButton(m_hWnd, IDC_CURVE_SINE, IDC_CURVE_LINEAR, static_cast<int>(id));
}

void EnvelopeFadeDialog::Report(HRESULT code) {
  if (DocumentAppLink* app = GetDocumentAppLink()) app->ReportError(code, nullptr, MB_ICONWARNING);
}

// A group without children, as when no track is selected, isn't handed to the history. The dialog
// closes after a failure too, once it has been reported.
void EnvelopeFadeDialog::OnOK() {
  LONG count = 0;
  HRESULT result = S_OK;
  if (group_ && group_->GetCount(&count) >= 0 && count > 0) {
    IEditHistory* history = document_ ? document_->GetHistory() : nullptr;
    result = history ? history->Perform(groupCommand_.Get(), 1) : E_POINTER;
  }
  if (result >= 0) {
    if (document_) document_->SetModifiedFlag(TRUE);
  } else {
    Report(result);
  }
  EndDialog(IDOK);
}

// Undoes the group directly rather than through Withdraw, which drops the result that is reported
// here.
void EnvelopeFadeDialog::OnCancel() {
  const HRESULT result = groupCommand_ ? groupCommand_->Undo() : S_OK;
  if (result < 0) Report(result);
  EndDialog(IDCANCEL);
}

void EnvelopeFadeDialog::OnHelp() {
  if (EditHost* host = document_ ? document_->GetHost() : nullptr) host->ShowHelpTopic(helpTopic_);
}

void EnvelopeFadeDialog::DrawBeside(HDC dc, UINT control, int image) {
  HWND item = GetDlgItemHwnd(static_cast<int>(control));
  if (!item) return;
  RECT rect{};
  ::GetWindowRect(item, &rect);
  // The window rectangle is in screen coordinates, while drawing needs those of the dialog's
  // client area.
  POINT corner{rect.right, rect.top};
  ::ScreenToClient(m_hWnd, &corner);
  const SIZE size = GetSkinImageSize(image);
  // Half the difference in height centres the image: beside a control 20 pixels high, one of 16
  // starts 2 pixels lower.
  DrawSkinImage(dc, image, corner.x, corner.y + (rect.bottom - rect.top - size.cy) / 2);
}

// ---- fade in/out ----

BEGIN_MESSAGE_MAP(FadeDialog, CDialog)
ON_BN_CLICKED(IDC_FADE_IN, OnFadeIn)
ON_BN_CLICKED(IDC_FADE_OUT, OnFadeOut)
ON_BN_CLICKED(IDC_CURVE_SINE, OnSine)
ON_BN_CLICKED(IDC_CURVE_LINEAR, OnLinear)
ON_BN_CLICKED(IDC_TOOL_HELP, OnHelp)
ON_WM_PAINT()
END_MESSAGE_MAP()

FadeDialog::FadeDialog(CQnMultiTrackDoc* document, CWnd* parent)
    : EnvelopeFadeDialog(IDD_FADE_IN_OUT, document, parent, kHelpTopic) {}

BOOL FadeDialog::OnInitDialog() {
  CDialog::OnInitDialog();
  WaveEditTool* tool = document_ ? document_->GetEditTool() : nullptr;
  if (tool) tool->GetSelection(&start_, &end_);
  // An empty selection means the whole length of the document.
  if (start_ == end_) {
    start_ = 0;
    end_ = document_ ? document_->GetTotalLength() : 0;
  }
  // The curve and the test for old points inside the range count on a length that isn't negative.
  if (end_ < start_) std::swap(start_, end_);
  CreateGroup<FadeInOutsCommand>(IDS_FADE_IN_OUT);
  direction_ = IDC_FADE_IN;
  CheckRadioButton(m_hWnd, IDC_FADE_IN, IDC_FADE_OUT, IDC_FADE_IN);
  // Direction and curve must both be set by now, since the first fade is applied before the user
  // clicks anything.
  SelectCurve(IDC_CURVE_LINEAR);
  ApplyFade();
  return TRUE;
}

void FadeDialog::Choose(UINT id) {
  if (id == IDC_FADE_IN || id == IDC_FADE_OUT) {
    direction_ = id;
    CheckRadioButton(m_hWnd, IDC_FADE_IN, IDC_FADE_OUT, static_cast<int>(id));
  } else {
    SelectCurve(id);
  }
  ApplyFade();
}

void FadeDialog::ApplyFade() {
  if (!group_ || !document_) return;
  // Without this the new fade would take its level from the last attempt: after a fade in the
  // level at the start is 0, and a fade out from there would be silent throughout.
  Withdraw();
  WaveEditTool* tool = document_->GetEditTool();
  const LONG count = document_->GetTrackCount();
  try {
    for (LONG i = 0; i < count; ++i) {
      if (!tool || !tool->IsTrackSelected(i)) continue;
      // The first failure ends the loop; tracks already faded stay in the group, so OK and Cancel
      // still cover them.
      if (FadeTrack<FadeInOutCommand>(i, start_, end_, direction_ == IDC_FADE_OUT) < 0) break;
    }
  } catch (...) {
    // What was applied so far stays in the group.
  }
}

void FadeDialog::OnPaint() {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(m_hWnd, &paint);
  DrawBeside(dc, IDC_CURVE_SINE, kImageSine);
  DrawBeside(dc, IDC_CURVE_LINEAR, kImageLinear);
  DrawBeside(dc, IDC_FADE_IN, kImageFadeIn);
  DrawBeside(dc, IDC_FADE_OUT, kImageFadeOut);
  EndPaint(m_hWnd, &paint);
}
