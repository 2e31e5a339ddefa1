#include "modules/rd_aiff/aiff_reader_page.h"

#include "common/stream/stream_manager.h"
#include "modules/skeleton/module_state.h"

AiffReaderSettingsPage& AiffReaderSettingsPage::Instance() {
  static AiffReaderSettingsPage page;
  return page;
}

HRESULT AiffReaderSettingsPage::Get(void** out) {
  if (!out) return E_POINTER;
  *out = static_cast<IWriterSettingsPage*>(&Instance());
  return S_OK;
}

HWND AiffReaderSettingsPage::CreatePage(HWND, const LONG* rectangle, DWORD_PTR, DWORD_PTR stored) {
  if (rectangle) {
    for (int i = 0; i < 4; ++i) rectangle_[i] = rectangle[i];
  }
  stored_ = stored;
  Exchange(0);
  return nullptr;
}

HRESULT AiffReaderSettingsPage::Exchange(LONG save) {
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
  return S_OK;
}
