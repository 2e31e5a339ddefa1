/*
 * Edits a marker's name in a small edit box and stores the result through the edit history.
 * MarkerLabelEditor works out the place and owns the box; the box handles keys, colours and the
 * loss of focus. Closing happens in two steps: the box hides itself and posts a message to the
 * view, and it is destroyed later, when its owner resets it, so no handler runs on a deleted
 * object. The installed factory builds the editor from a marker's byte form.
 */
#include "editor/view/marker_label_edit.h"

#include <cstring>

#include "editor/document/marker_commands.h"
#include "editor/document/qn_multitrack_doc.h"
#include "editor/kit/shared_fonts.h"
#include "editor/document/marker_collection.h"
#include "editor/view/marker_interaction.h"
#include "editor/viewmodel/marker_layout.h"
#include "editor/view/multitrack_view.h"
#include "editor/view/track_header_pane.h"
#include "ui/framework/reflected_messages.h"

namespace {

inline constexpr UINT kStringSection = 21019;  // "Section"

// The buffer has one character more than the reported length for the terminator, and is then cut
// to what was really copied: "Cue" needs 4 and ends as 3. A failed read gives an empty string.
std::string WindowText(HWND hwnd) {
  const int length = ::GetWindowTextLength(hwnd);
  std::string text(static_cast<size_t>(std::max(length, 0)) + 1, '\0');
  const int got = ::GetWindowText(hwnd, text.data(), static_cast<int>(text.size()));
  text.resize(static_cast<size_t>(std::max(got, 0)));
  return text;
}

}  // namespace

BEGIN_MESSAGE_MAP(MarkerLabelEdit, CEdit)
ON_WM_KEYDOWN()
ON_WM_KILLFOCUS()
ON_MESSAGE(OCM_CTLCOLOREDIT, OnReflectedColour)
ON_MESSAGE(OCM_CTLCOLORSTATIC, OnReflectedColour)
END_MESSAGE_MAP()

MarkerLabelEdit::~MarkerLabelEdit() {
  // Set first because destroying a focused window brings WM_KILLFOCUS, and OnKillFocus must not
  // start another Close(). The brush is deleted only after the window that paints with it is gone.
  closing_ = true;
  if (m_hWnd) DestroyWindow();
  if (background_) DeleteObject(background_);
}

bool MarkerLabelEdit::Open(HWND owner, const RECT& rect) {
  DWORD style = WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL;
  if (readOnly_) style |= ES_READONLY;
  // A name may fill its array without a terminator, so the length is bounded by the array size.
  const std::string name(record_.name, strnlen(record_.name, sizeof(record_.name)));
  if (!CreateEx(0, WC_EDIT, name.c_str(), style, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                owner, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kLabelEditId)))) {
    return false;
  }
  CFont* font = GetStaticGdiObject(0);
  SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font ? font->GetSafeHandle() : GetStockObject(DEFAULT_GUI_FONT)), TRUE);
  ::SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  // The whole name is selected, so typing replaces it.
  SetSel(0, -1);
  SetFocus();
  return true;
}

// Windows asks for colours with the edit message for an editable box and the static one for a
// read-only box, so both are mapped here. The brush is made once and stays owned by this object;
// the text background colour must match it, or the characters would stand on differently coloured
// boxes.
LRESULT MarkerLabelEdit::OnReflectedColour(WPARAM dc, LPARAM) {
  if (!background_) background_ = CreateSolidBrush(GetSysColor(COLOR_INFOBK));
  SetTextColor(reinterpret_cast<HDC>(dc), GetSysColor(COLOR_INFOTEXT));
  SetBkColor(reinterpret_cast<HDC>(dc), GetSysColor(COLOR_INFOBK));
  return reinterpret_cast<LRESULT>(background_);
}

void MarkerLabelEdit::Commit() {
  if (readOnly_ || !markers_ || !view_) return;
  CQnMultiTrackDoc* document = view_->Document();
  IEditHistory* history = document ? document->GetHistory() : nullptr;
  if (!history) return;
  // The text is compared with the record as it was when the editor opened, not with the
  // collection's present one.
  const LabelEnter enter = LabelEnterDecision(m_hWnd ? WindowText(m_hWnd) : std::string(), record_);
  if (enter.kind == LabelEnter::kUnchanged) return;
  DocumentAppLink* app = GetDocumentAppLink();
  EditHost* host = app ? app->GetEditHost() : nullptr;
  const UINT word = record_.type == kMarkerSection ? kStringSection : kStringCue;
  const std::string caption = host ? host->LoadText(word) : std::string("Cue");
  vs::com::ComPtr<IEditCommand> command;
  if (enter.kind == LabelEnter::kDelete) {
    // A blank name deletes the marker, undoably.
    command.Attach(new DelMarkCommand(caption.c_str(), markers_, record_.id));
  } else {
    // Starts from the opening copy, so the command carries that copy's position and type along
    // with the new name.
    MarkerRecord changed = record_;
    // Stored cut to 255 bytes on a whole character.
    SetMarkerName(changed, CutTrackName(enter.name));
    command.Attach(new ModMarkCommand(caption.c_str(), markers_, changed));
  }
  const HRESULT result = history->Perform(command.Get(), 1);
  if (result < 0) {
    if (host) host->ReportError(result, MB_ICONWARNING);
    return;
  }
  // Reached only after the command succeeded; an unchanged or refused name does not mark the
  // document as modified.
  document->SetModifiedFlag(TRUE);
  if (app) app->RefreshMarkerList(-1);
  view_->InvalidateAllPanes();
}

void MarkerLabelEdit::Close() {
  if (closing_ || !m_hWnd) return;
  // Set before hiding, since a hidden window loses the focus and OnKillFocus would otherwise come
  // back here and post a second message.
  closing_ = true;
  // The application owns this editor: it goes after this message is done.
  if (view_ && view_->m_hWnd) view_->PostMessage(kMessageCloseLabelEdit, 0, 0);
  ShowWindow(SW_HIDE);
}

void MarkerLabelEdit::OnKeyDown(UINT key, UINT, UINT) {
  // The text is read before the box closes, and the box closes even if the command failed. Enter
  // and Esc return without Default(), so the edit control itself never handles them.
  if (key == VK_RETURN) {
    Commit();
    Close();
    return;
  }
  if (key == VK_ESCAPE) {
    Close();
    return;
  }
  Default();
}

void MarkerLabelEdit::OnKillFocus(CWnd*) {
  // The edit control gets the message first to finish its own focus handling; what was typed is
  // then dropped, as there is no Commit() here.
  Default();
  if (!closing_) Close();
}

MarkerLabelEditor::MarkerLabelEditor(CQnMultiTrackView* view, MarkerCollection* markers, const MarkerRecord& record,
                                     bool readOnly)
    : readOnly_(readOnly) {
  // Every early return leaves edit_ empty, which callers see through Opened().
  if (!view || !view->m_hWnd || !markers) return;
  // Over the flag: in the ruler for the markers of all tracks, else in the track's marker lane.
  const ViewGeometry g = view->Geometry();
  int track = -1;
  if (record.track >= 0) {
    CQnMultiTrackDoc* document = view->Document();
    track = document ? document->FindTrackIndex(record.track) : -1;
    // A track id the document does not know gives no editor; going on with -1 would place it in
    // the ruler, as if the marker belonged to all tracks.
    if (track < 0) return;
  }
  // A child of the view, placed over the ruler or the track pane.
  HWND pane = track < 0 ? view->Ruler().m_hWnd : view->Pane().m_hWnd;
  if (!pane) return;
  RECT paneRect{};
  ::GetWindowRect(pane, &paneRect);
  // Turns the pane's screen corner into view coordinates: a pane at screen (300, 200) in a view
  // whose client area starts at (100, 150) gives (200, 50).
  POINT origin{paneRect.left, paneRect.top};
  ::ScreenToClient(view->m_hWnd, &origin);
  const LabelEditorPlace place = MarkerLayout(g, view->RulerHeight()).PlaceLabelEditor(record, track, readOnly, origin.x, origin.y);
  const RECT rect = ToRect(place.rect);
  HWND owner = view->m_hWnd;
  edit_ = std::make_unique<MarkerLabelEdit>(view, markers, record, readOnly);
  if (!edit_->Open(owner, rect)) edit_.reset();
}

// Destroys the box and its window through the destructor; a second call does nothing.
void MarkerLabelEditor::Hide() { edit_.reset(); }

void InstallMarkerLabelEditor(InPlaceEditLink* app) {
  if (!app) return;
  app->SetInPlaceEditFactory([](void* markers, const BYTE* bytes, bool readOnly) -> std::unique_ptr<InPlaceLabelEditor> {
    MarkerRecord record{};
    if (!markers || !bytes || !ReadMarkerRecord(bytes, &record)) return nullptr;
    // The cast is unchecked, so the pointer given to the factory has to be a MarkerCollection. A
    // missing document or view goes on as null, and the constructor then leaves the editor
    // unopened.
    auto* collection = static_cast<MarkerCollection*>(markers);
    CQnMultiTrackDoc* document = dynamic_cast<CQnMultiTrackDoc*>(collection->GetDocument());
    auto* view = document ? dynamic_cast<CQnMultiTrackView*>(document->GetMultiTrackView()) : nullptr;
    auto editor = std::make_unique<MarkerLabelEditor>(view, collection, record, readOnly);
    if (!editor->Opened()) return nullptr;
    return editor;
  });
}
