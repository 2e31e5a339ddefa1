/*
 * Runs the AIFF reader's settings page, a single shared instance that connects the dialog's
 * controls to an AiffReaderPage. Exchange(0) creates that logic once and fills the controls from
 * it. Command copies the channel list back into the logic before acting on it, then shows the new
 * speaker text.
 */
#include "modules/rd_aiff/aiff_reader_page.h"

#include "common/stream/stream_manager_interface.h"
#include "modules/skeleton/module_state.h"
#include "modules/skeleton/stream_ref.h"

AiffReaderSettingsPage& AiffReaderSettingsPage::Instance() {
  static AiffReaderSettingsPage page;
  return page;
}

HRESULT AiffReaderSettingsPage::Get(void** out) {
  if (!out) return E_POINTER;
  *out = static_cast<IWriterSettingsPage*>(&Instance());
  return S_OK;
}

namespace {

constexpr int kReaderPageDialog = 2410;
constexpr int kChannelList = 2411;
constexpr int kSpeakerText = 2414;
constexpr int kConfigure = 2415;

}  // namespace

HWND AiffReaderSettingsPage::CreatePage(HWND parent, const LONG* rectangle, DWORD_PTR, DWORD_PTR stored) {
  if (rectangle) {
    for (int i = 0; i < 4; ++i) rectangle_[i] = rectangle[i];
  }
  stored_ = stored;
  return CreateWindowPage(kReaderPageDialog, parent, rectangle);
}

void AiffReaderSettingsPage::ShowSpeakers() {
  SetDlgItemText(Window(), kSpeakerText, logic_->speakerText.c_str());
}

bool AiffReaderSettingsPage::Command(int id, int code) {
  // Notifications can come before the first Exchange(0), when there is no logic to act on.
  if (!logic_) return false;
  if (id == kChannelList && code == CBN_SELCHANGE) {
    page_dialog::ReadCombo(Window(), kChannelList, logic_->channels);
    logic_->ChannelChosen(logic_->channels.selection);
    ShowSpeakers();
    return true;
  }
  if (id == kConfigure && code == BN_CLICKED) {
    page_dialog::ReadCombo(Window(), kChannelList, logic_->channels);
    // The dialog object lives only while its dialog runs.
    if (StreamRef<IChannelAssignSetting> dialog = CreateStream<IChannelAssignSetting>(kClassChannelAssignInput)) {
      logic_->Configure(*dialog.Get(), Window());
    }
    // The click counts as handled even when the assignment dialog could not be created; the text
    // is then simply shown again.
    ShowSpeakers();
    return true;
  }
  return false;
}

HRESULT AiffReaderSettingsPage::Exchange(LONG save) {
  // Saving does nothing here; choices are handed to the logic in Command as they are made.
  if (save != 0) return S_OK;
  if (!logic_) {
    IStreamProfile* profile = nullptr;
    if (IStreamManager* manager = ModuleState().manager; !manager || FAILED(manager->GetProfile(&profile))) {
      profile = nullptr;
    }
    logic_ = std::make_unique<AiffReaderPage>(profile);
    // The manager keeps its profile for the module's life.
    if (profile) profile->Release();
  }
  logic_->Open();
  // Without a window only the logic is opened; the controls are filled by a later call.
  if (Window()) {
    page_dialog::ShowCombo(Window(), kChannelList, logic_->channels);
    ShowSpeakers();
  }
  return S_OK;
}
