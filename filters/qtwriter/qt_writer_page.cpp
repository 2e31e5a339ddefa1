/*
 * Shows the writer's settings and lets the user change them through the compression dialogs.
 * OnConnect takes the filter's live block and copies its values into members, from which the two
 * lists are filled. The dialogs change the block directly, after which the page copies the values
 * again and marks itself dirty. The no-recompression box is different: its state stays in the page
 * until OnApplyChanges writes it to the block.
 */
#include "filters/qtwriter/qt_writer_page.h"

#include <cstring>
#include <new>

#include "filters/qtwriter/qt_writer_description.h"
#include "ui/controls.h"
#include "user/ui_forwarders.h"

namespace {
constexpr int kVideoList = 1001;
constexpr int kVideoSettings = 1002;
constexpr int kAudioList = 1003;
constexpr int kAudioSettings = 1004;
constexpr int kNoRecompression = 1005;
constexpr size_t kPageNameBytes = 64;

void AddLine(HWND list, const std::string& text) { SendMessage(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())); }
}  // namespace

QtWriterPropertyPage::QtWriterPropertyPage(IUnknown* outer) : SettingsPropertyPage("QtWriterPropertyPage", outer) {}

HRESULT QtWriterPropertyPage::OnConnect(IUnknown* object) {
  const HRESULT hr = ConnectSettings(object);
  if (FAILED(hr)) return hr;
  block_ = settings_->GetSettings();
  videoConnected_ = settings_->IsVideoConnected() != 0;
  audioConnected_ = settings_->IsAudioConnected() != 0;
  // The rate is kept as 16.16 fixed point: 44100 becomes 2890137600, and FillAudioList shifts it
  // back down to 44100.
  rate_ = static_cast<UnsignedFixed>(block_->sampleRate) << 16;
  sampleSize_ = static_cast<int16_t>(block_->sampleSize);
  channels_ = static_cast<int16_t>(block_->channels);
  format_ = block_->audioFormat;
  spatial_ = block_->spatial;
  const std::string name = CodecDisplayName(*block_);
  std::memset(codecName_, 0, sizeof(codecName_));
  // At most 63 bytes are copied into a cleared buffer, so the name stays terminated and a longer
  // one is cut.
  std::strncpy(codecName_, name.c_str(), kPageNameBytes - 1);
  return S_OK;
}

HRESULT QtWriterPropertyPage::OnDisconnect() {
  ReleaseSettings();
  block_ = nullptr;
  return S_OK;
}

HRESULT QtWriterPropertyPage::OnApplyChanges() {
  // The dialogs have already stored their choices in the block, so the box is all that is left to
  // write.
  if (block_) block_->noRecompression = noRecompression_ ? 1 : 0;
  return S_OK;
}

void QtWriterPropertyPage::FillAudioList() {
  HWND list = GetDlgItem(m_Dlg, kAudioList);
  // The list is emptied first because this also runs after a dialog, when the old lines are still
  // there.
  SendMessage(list, LB_RESETCONTENT, 0, 0);
  AddLine(list, FormatQtWriterString(20, QtWriterString(SoundFormatNameId(format_, false))));
  AddLine(list, FormatQtWriterString(21, static_cast<int>(rate_ >> 16)));
  AddLine(list, FormatQtWriterString(22, sampleSize_));
  AddLine(list, FormatQtWriterString(23, channels_));
}

void QtWriterPropertyPage::FillVideoList() {
  HWND list = GetDlgItem(m_Dlg, kVideoList);
  SendMessage(list, LB_RESETCONTENT, 0, 0);
  AddLine(list, FormatQtWriterString(24, std::string(codecName_)));
  AddLine(list, FormatQtWriterString(25, QtWriterString(QualityNameId(spatial_.spatialQuality))));
}

void QtWriterPropertyPage::UpdateEnabling() {
  // The box itself is the source: the member and both video controls follow it, so this must run
  // after each change of its check mark.
  noRecompression_ = SendMessage(GetDlgItem(m_Dlg, kNoRecompression), BM_GETCHECK, 0, 0) == BST_CHECKED;
  EnableWindow(GetDlgItem(m_Dlg, kVideoSettings), !noRecompression_);
  EnableWindow(GetDlgItem(m_Dlg, kVideoList), !noRecompression_);
}

void QtWriterPropertyPage::VideoDialog() {
  if (!settings_) return;
  char name[256] = {};
  const HRESULT hr = settings_->ShowVideoSettingsDialog(name);
  // A cancelled dialog gives S_FALSE, which is a success code and needs its own test; the page
  // then stays as it was and is not marked dirty.
  if (hr == S_FALSE || FAILED(hr)) return;
  spatial_ = block_->spatial;
  // The filter has stored the chosen codec's name in the block by now, so the display name is
  // worked out from there.
  const std::string shown = CodecDisplayName(*block_);
  std::memset(codecName_, 0, sizeof(codecName_));
  std::strncpy(codecName_, shown.c_str(), kPageNameBytes - 1);
  FillVideoList();
  SetDirty();
}

void QtWriterPropertyPage::AudioDialog() {
  if (!settings_) return;
  const HRESULT hr = settings_->ShowAudioSettingsDialog();
  if (hr == S_FALSE || FAILED(hr)) return;
  rate_ = static_cast<UnsignedFixed>(block_->sampleRate) << 16;
  sampleSize_ = static_cast<int16_t>(block_->sampleSize);
  channels_ = static_cast<int16_t>(block_->channels);
  format_ = block_->audioFormat;
  // The format was just read from the block, so the block holds it too. Both copies are set back,
  // or the filter would keep a format that the page no longer shows.
  if (format_ == QtFourCc('f', 'l', '6', '4')) {
    MessageBox(m_Dlg, QtWriterString(34).c_str(), QtWriterString(1).c_str(), MB_ICONWARNING);
    format_ = kSoundNotCompressed;
    block_->audioFormat = kSoundNotCompressed;
  }
  FillAudioList();
  SetDirty();
}

INT_PTR QtWriterPropertyPage::OnReceiveMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      // Set before anything else, since the fill and enabling methods find their controls through
      // it.
      m_Dlg = hwnd;
      const bool source = block_ && block_->useSourceMovie;
      // The video part is of use with a connected input or a source movie. The box needs the
      // source movie: with a video input alone the settings button works and the box is greyed,
      // and with neither both are greyed.
      if (videoConnected_ || source) {
        FillVideoList();
        if (source) {
          SendMessage(GetDlgItem(hwnd, kNoRecompression), BM_SETCHECK, block_->noRecompression ? BST_CHECKED : BST_UNCHECKED, 0);
          // Setting the check mark sends no click, so the enabling is brought into line by hand.
          // It reads the box back, so it has to come after the mark is set.
          UpdateEnabling();
        } else {
          EnableWindow(GetDlgItem(hwnd, kNoRecompression), FALSE);
        }
      } else {
        EnableWindow(GetDlgItem(hwnd, kVideoSettings), FALSE);
        EnableWindow(GetDlgItem(hwnd, kNoRecompression), FALSE);
      }
      if (audioConnected_) {
        FillAudioList();
      } else {
        EnableWindow(GetDlgItem(hwnd, kAudioSettings), FALSE);
      }
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kVideoSettings: VideoDialog(); break;
        case kAudioSettings: AudioDialog(); break;
        case kNoRecompression:
          SetDirty();
          UpdateEnabling();
          break;
        default: break;
      }
      return TRUE;
    case WM_DESTROY:
      return TRUE;
    default:
      return CBasePropertyPage::OnReceiveMessage(hwnd, message, wParam, lParam);
  }
}
