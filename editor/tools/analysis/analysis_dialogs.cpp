/*
 * Runs the two settings dialogs of the analysis window, moving values between public fields and
 * controls. UpdateData drives DoDataExchange in both directions, so handlers first read the
 * controls, then correct the fields, then write them back. In the FFT dialog the overlap depends
 * on the size, and each exchange ends by refreshing the controls derived from the two.
 */
#include "editor/tools/analysis/analysis_dialogs.h"

#include <cstdio>
#include <cstdlib>

#include "editor/document/edit_host.h"
#include "editor/kit/resource_text.h"
#include "editor/tools/analysis/analysis_ids.h"
#include "editor/view/view_app_link.h"

namespace {

constexpr const char* kSizes[] = {"128", "256", "512", "1024", "2048", "4096", "8192", "16384", "32768", "65536"};
// The position in this list is the stored windowType, so reordering the names changes the meaning
// of existing values.
constexpr const char* kWindows[] = {"Hanning", "Hamming", "Blackman", "Bartlett", "Rectangular", "Blackman-Harris"};

void OpenHelp(DWORD topic) {
  ViewAppLink* link = GetViewAppLink();
  EditHost* app = link ? link->GetAppHost() : nullptr;
  // When the specific topic cannot be shown, the general analysis topic is tried instead.
  if (app && !app->ShowHelpTopic(topic)) app->ShowHelpTopic(kHelpTopicAnalysis);
}

}  // namespace

// ---- CAmpRangeDlg ----

BEGIN_MESSAGE_MAP(CAmpRangeDlg, CDialog)
  ON_BN_CLICKED(IDC_ANALIZE_HELP, OnHelp)
END_MESSAGE_MAP()

CAmpRangeDlg::CAmpRangeDlg(CWnd* parent) : CDialog(IDD_AMP_RANGE, parent) {}

void CAmpRangeDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, IDC_AMP_MAX, maximum);
  DDV_MinMaxInt(dx, maximum, -299, 100);
  DDX_Text(dx, IDC_AMP_MIN, minimum);
  DDV_MinMaxInt(dx, minimum, -300, 99);
}

void CAmpRangeDlg::OnOK() {
  if (!UpdateData(TRUE)) return;
  // Equal ends would leave the graph no level range to scale by.
  if (maximum == minimum) {
    ResourceText text;
    MessageBox(text.Load(IDS_AMP_SAME_VALUES), nullptr, MB_OK);
    return;
  }
  EndDialog(IDOK);
}

void CAmpRangeDlg::OnHelp() { OpenHelp(kHelpTopicAmplitudeRange); }

// ---- CFftParamDlg ----

BEGIN_MESSAGE_MAP(CFftParamDlg, CDialog)
  ON_CBN_SELCHANGE(IDC_FFT_SIZE, OnSizeChanged)
  ON_EN_KILLFOCUS(IDC_FFT_OVERLAP, OnOverlapKillFocus)
  ON_BN_CLICKED(IDC_ANALIZE_HELP, OnHelp)
END_MESSAGE_MAP()

CFftParamDlg::CFftParamDlg(CWnd* parent) : CDialog(IDD_FFT_PARAM, parent) {}

// The lists are filled before the base call, because that call runs the loading exchange, which
// can only select entries that already exist.
BOOL CFftParamDlg::OnInitDialog() {
  for (const char* size : kSizes) SendDlgItemMessage(m_hWnd, IDC_FFT_SIZE, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(size));
  for (const char* name : kWindows) SendDlgItemMessage(m_hWnd, IDC_FFT_WINDOW, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
  return CDialog::OnInitDialog();
}

void CFftParamDlg::DoDataExchange(CDataExchange* dx) {
  DDX_Text(dx, IDC_FFT_OVERLAP, overlap);
  DDX_CBIndex(dx, IDC_FFT_WINDOW, windowType);
  DDX_Check(dx, IDC_FFT_AUTO_REFRESH, autoUpdate);
  HWND sizes = ::GetDlgItem(m_hWnd, IDC_FFT_SIZE);
  if (!dx->Saving()) {
    char text[16];
    std::snprintf(text, sizeof(text), "%d", fftSize);
    // The list's prefix search; nothing selected when nothing matches.
    const LRESULT found = ::SendMessage(sizes, CB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text));
    ::SendMessage(sizes, CB_SETCURSEL, static_cast<WPARAM>(found), 0);
  } else if (!dx->Failed()) {
    // Without a selection the index is negative and fftSize keeps its earlier value.
    const LRESULT index = ::SendMessage(sizes, CB_GETCURSEL, 0, 0);
    if (index >= 0) {
      char text[32] = {};
      ::SendMessage(sizes, CB_GETLBTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(text));
      fftSize = std::atoi(text);
    }
  }
  ShowState();
}

void CFftParamDlg::ShowState() {
  ::EnableWindow(::GetDlgItem(m_hWnd, IDC_FFT_AUTO_REFRESH), fftSize <= 1024);
  char text[64];
  // The test for zero avoids a division by zero before a size is known. An overlap of 512 at size
  // 2048 shows as "/2048 (25.000%)".
  const double percent = fftSize != 0 ? static_cast<double>(overlap) / fftSize * 100 : 0.0;
  std::snprintf(text, sizeof(text), "/%d (%6.3lf%%)", fftSize, percent);
  ::SetDlgItemText(m_hWnd, IDC_FFT_OVERLAP_TEXT, text);
}

void CFftParamDlg::OnSizeChanged() {
  if (!UpdateData(TRUE)) return;
  // A smaller size can leave the overlap too large: 4095 becomes 1023 when the size drops to 1024.
  // The second exchange then shows the corrected number.
  if (overlap + 1 >= fftSize) overlap = fftSize - 1;
  UpdateData(FALSE);
}

void CFftParamDlg::OnOverlapKillFocus() {
  if (!UpdateData(TRUE)) return;
  if (overlap >= fftSize) overlap = fftSize - 1;
  UpdateData(FALSE);
}

void CFftParamDlg::OnOK() {
  if (!UpdateData(TRUE)) return;
  // Enter confirms without leaving the field: the overlap must still end below the size.
  if (fftSize > 0 && overlap >= fftSize) overlap = fftSize - 1;
  // Negative input is raised to 0 after the upper limit has been applied, so the caller does not
  // receive a negative overlap.
  if (overlap < 0) overlap = 0;
  EndDialog(IDOK);
}

void CFftParamDlg::OnHelp() { OpenHelp(kHelpTopicFftParameters); }
