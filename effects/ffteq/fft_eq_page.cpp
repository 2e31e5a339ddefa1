/*
 * Puts the curve control on a property page and ties it to the filter's parameters. Connecting
 * saves the settings and disconnecting writes them back. InitControls records the dialog's layout
 * and attaches the control; later size changes are computed from that record. The host's
 * registered message is passed to the control as a run code, and WM_DESTROY undoes what
 * InitControls set up.
 */
#include "effects/ffteq/fft_eq_page.h"

#include "effects/ffteq/fft_eq_resource.h"
#include "effects/framework/skin_image.h"

namespace {

// Registered when the module loads, before any host sends it.
const UINT g_buttonDown = RegisterWindowMessage("WM_FFTEQ_BUTTONDOWN");

constexpr int kLabelIds[3] = {IDC_FEQ_HZ, IDC_FEQ_MEASURED, IDC_FEQ_TARGET};

// In the dialog's client coordinates, which SetWindowPos expects for a child. A missing control
// gives an empty rectangle.
RECT ItemRect(HWND dialog, int id) {
  RECT r{};
  if (HWND item = GetDlgItem(dialog, id)) {
    GetWindowRect(item, &r);
    vs::fx::ScreenRectToClient(dialog, &r);
  }
  return r;
}

void Place(HWND dialog, int id, const RECT& r) {
  if (HWND item = GetDlgItem(dialog, id))
    SetWindowPos(item, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

UINT FftEqButtonDownMessage() { return g_buttonDown; }

// The host's FFT EQ dialog opens its own help topics; asked for one, the page names its help file.
FftEqPage::FftEqPage(IUnknown* outer, HRESULT*) : EffectPage("fft eq page", outer, g_effectHelpFile, IDD_FFT_EQ, 1) {}

HRESULT FftEqPage::OnConnect(IUnknown* filter) {
  const HRESULT hr = EffectPage::OnConnect(filter);
  if (FAILED(hr)) return hr;
  Params()->GetParams(&saved_);
  curve_.SetParams(Params());
  return hr;
}

HRESULT FftEqPage::OnDisconnect() {
  if (!Connected()) return E_UNEXPECTED;
  // The host's dialog changes the settings while it shows the page; they end as they began.
  Params()->SetParams(&saved_);
  // Done before the base class disconnects, so a later paint finds no parameters and draws an
  // empty grid.
  curve_.SetParams(nullptr);
  return EffectPage::OnDisconnect();
}

HRESULT FftEqPage::InitControls() {
  if (!m_Dlg) return S_OK;
  RecordLayout();
  // The checks here and at the brush let a repeated call pass without attaching or creating twice.
  if (!curve_.Window()) curve_.Attach(GetDlgItem(m_Dlg, IDC_FEQ_CURVE));
  curve_.SetParams(Params());
  curve_.SetLabels(GetDlgItem(m_Dlg, IDC_FEQ_HZ), GetDlgItem(m_Dlg, IDC_FEQ_MEASURED), GetDlgItem(m_Dlg, IDC_FEQ_TARGET));
  if (!face_) face_ = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
  return S_OK;
}

void FftEqPage::RecordLayout() {
  GetClientRect(m_Dlg, &recordedClient_);
  recorded_.curve = ItemRect(m_Dlg, IDC_FEQ_CURVE);
  recorded_.frame = ItemRect(m_Dlg, IDC_FEQ_FRAME);
  for (int i = 0; i < 3; ++i) recorded_.labels[i] = ItemRect(m_Dlg, kLabelIds[i]);
  layoutRecorded_ = true;
}

// Computes from the recorded layout, not the current one, so rounding does not add up over many
// size changes.
FftEqPage::Layout FftEqPage::Relayout(const Layout& r, int dx, int dy) {
  Layout out = r;
  out.curve.right += dx;
  out.curve.bottom += dy;
  out.frame.top += dy;
  out.frame.bottom += dy;
  out.frame.right += dx;
  // A frame at 200 to 230 with dy = 20 has its middle at 235; a label 13 high then spans 229 to
  // 242.
  const int middle = (out.frame.top + out.frame.bottom) / 2;
  for (RECT& l : out.labels) {
    const int h = l.bottom - l.top;
    l.top = middle - h / 2;
    l.bottom = l.top + h;
  }
  // The first keeps its left edge, the second sits in the middle, the third keeps its distance
  // to the frame's right edge.
  RECT& centre = out.labels[1];
  const int w = centre.right - centre.left;
  // In a frame from 10 to 410, a label 80 wide spans 170 to 250.
  centre.left = (out.frame.left + out.frame.right - w) / 2;
  centre.right = centre.left + w;
  RECT& last = out.labels[2];
  // Taken from the recorded rectangles, since the frame in `out` has already moved by dx.
  const int gap = r.frame.right - r.labels[2].right;
  const int w2 = last.right - last.left;
  last.right = out.frame.right - gap;
  last.left = last.right - w2;
  return out;
}

void FftEqPage::ApplyLayout() {
  if (!m_Dlg || !layoutRecorded_) return;
  RECT client;
  GetClientRect(m_Dlg, &client);
  const int dx = (client.right - client.left) - (recordedClient_.right - recordedClient_.left);
  const int dy = (client.bottom - client.top) - (recordedClient_.bottom - recordedClient_.top);
  const Layout now = Relayout(recorded_, dx, dy);
  Place(m_Dlg, IDC_FEQ_CURVE, now.curve);
  Place(m_Dlg, IDC_FEQ_FRAME, now.frame);
  for (int i = 0; i < 3; ++i) Place(m_Dlg, kLabelIds[i], now.labels[i]);
  // Erases too, because moved controls uncover parts of the dialog.
  InvalidateRect(m_Dlg, nullptr, TRUE);
}

INT_PTR FftEqPage::OnReceiveMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Registration gives 0 on failure, and without the second test WM_NULL would then count as the
  // host's message.
  if (message == g_buttonDown && g_buttonDown != 0) {
    if (Connected()) {
      curve_.ButtonDown(static_cast<int>(lParam));
      if (curve_.Window()) InvalidateRect(curve_.Window(), nullptr, FALSE);
    }
    return TRUE;
  }
  switch (message) {
    case WM_CTLCOLORSTATIC: {
      const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
      if (face_ && (id == IDC_FEQ_HZ || id == IDC_FEQ_MEASURED || id == IDC_FEQ_TARGET)) {
        HDC dc = reinterpret_cast<HDC>(wParam);
        // The text colours match the plot: red for the measured level, blue for the target.
        if (id == IDC_FEQ_MEASURED) SetTextColor(dc, RGB(255, 0, 0));
        if (id == IDC_FEQ_TARGET) SetTextColor(dc, RGB(0, 0, 127));
        SetBkMode(dc, TRANSPARENT);
        // A dialog procedure returns this brush directly as the label's background. The system
        // goes on using it after the call, so it is kept until WM_DESTROY.
        return reinterpret_cast<INT_PTR>(face_);
      }
      break;
    }
    case WM_SIZE: {
      const INT_PTR answer = EffectPage::OnReceiveMessage(dialog, message, wParam, lParam);
      // After the base class has handled the size. Before InitControls nothing is recorded, and
      // this does nothing.
      ApplyLayout();
      return answer;
    }
    case WM_DESTROY: {
      const INT_PTR answer = EffectPage::OnReceiveMessage(dialog, message, wParam, lParam);
      curve_.Detach();
      if (face_) DeleteObject(face_);
      // Cleared together with the layout flag, so InitControls can set up a new dialog from
      // scratch.
      face_ = nullptr;
      layoutRecorded_ = false;
      return answer;
    }
    default:
      break;
  }
  return EffectPage::OnReceiveMessage(dialog, message, wParam, lParam);
}
