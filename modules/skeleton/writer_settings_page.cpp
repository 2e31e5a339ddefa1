/*
 * Puts a writer's settings container behind a page object. Description and attribute calls go to
 * the container first, and the page answers its four colour keys itself only when the container
 * fails. SetSettings swaps in a clone, so later changes to the caller's object do not reach the
 * page, whereas GetSettings hands out the held container itself.
 */
#include "modules/skeleton/writer_settings_page.h"

#include <cstring>

#include "common/stream/stream_manager_interface.h"
#include "common/stream/stream_profile.h"
#include "modules/skeleton/module_state.h"

namespace {

// A key's position here is its index in colours_, and so the index that Colour() takes.
constexpr const char* kColourKeys[4] = {attribute_keys::kDlgBackColor, attribute_keys::kDlgTextColor,
                                        attribute_keys::kCtrlBackColor, attribute_keys::kCtrlTextColor};

int ColourIndex(const char* key) {
  for (int i = 0; key && i < 4; ++i) {
    if (std::strcmp(key, kColourKeys[i]) == 0) return i;
  }
  return -1;
}

}  // namespace

// Without a manager or profile the container keeps the format it came with.
WriterSettingsPage::WriterSettingsPage(WriterSettingsContainer* container) : container_(container) {
  source_.SetPcm(44100, 16, 2);
  IStreamManager* manager = ModuleState().manager;
  IStreamProfile* profile = nullptr;
  if (container_ && manager && SUCCEEDED(manager->GetProfile(&profile)) && profile) {
    container_->Persist(profile, 0);
    profile->Release();
  }
}

HRESULT WriterSettingsPage::QueryInterface(DWORD idLo, DWORD idHi, void** out) {
  const HRESULT found = StreamObjectBase::QueryInterface(idLo, idHi, out);
  return found == E_NOINTERFACE ? E_FAIL : found;
}

HRESULT WriterSettingsPage::GetSettings(IStreamObject** out) {
  if (!out) return E_POINTER;
  *out = container_.Get() ? static_cast<IWriterSettings*>(container_.Get()) : nullptr;
  // The caller receives its own reference and must release it.
  if (*out) (*out)->AddRef();
  return *out ? S_OK : E_FAIL;
}

HRESULT WriterSettingsPage::SetSettings(IStreamObject* settings) {
  WriterSettingsContainer* given = WriterSettingsContainer::FromObject(settings, ContainerClassId());
  if (!given) return E_FAIL;
  IWriterSettings* copy = nullptr;
  const HRESULT cloned = given->Clone(&copy);
  // The reference from FromObject is dropped before the clone is checked, so both outcomes release
  // it. A failed clone leaves the old container in place.
  given->Release();
  if (FAILED(cloned) || !copy) return FAILED(cloned) ? cloned : E_FAIL;
  container_ = StreamRef<WriterSettingsContainer>(static_cast<WriterSettingsContainer*>(copy));
  return S_OK;
}

// The rectangle must hold four LONGs; it is kept for Rectangle() although the answer is null.
HWND WriterSettingsPage::CreatePage(HWND, const LONG* rectangle, DWORD_PTR, DWORD_PTR) {
  if (rectangle) std::memcpy(rectangle_, rectangle, sizeof(rectangle_));
  return nullptr;
}

LONG WriterSettingsPage::CanApply() {
  if (!container_) return 0;
  const WORD source = source_.Channels();
  const WORD channels = container_->Format().Channels();
  // Mono and stereo go either way, so a stereo source suits a mono container. Beyond that the
  // container needs at least the source's channels: 6 into 2 gives 0, 2 into 6 gives 1.
  return (source <= 2 && channels <= 2) || source <= channels ? 1 : 0;
}

LONG WriterSettingsPage::GetDescription(char* buffer, DWORD length) {
  return container_ ? container_->GetDescription(buffer, length) : 0;
}

HRESULT WriterSettingsPage::SetAttribute(const char* key, DWORD type, const void* value, LONG size) {
  const HRESULT passed = container_ ? container_->SetAttribute(key, type, value, size) : E_FAIL;
  if (passed >= 0) return passed;
  const int index = ColourIndex(key);
  // For anything but a valid colour request the container's own error code is returned.
  if (index < 0 || type != kAttributeInt || !value) return passed;
  std::memcpy(&colours_[index], value, sizeof(DWORD));
  return S_OK;
}

HRESULT WriterSettingsPage::GetAttribute(const char* key, DWORD type, void* value, LONG* size) {
  const HRESULT passed = container_ ? container_->GetAttribute(key, type, value, size) : E_FAIL;
  if (passed >= 0) return passed;
  const int index = ColourIndex(key);
  if (index < 0 || type != kAttributeInt || !value) return passed;
  std::memcpy(value, &colours_[index], sizeof(DWORD));
  // The size pointer may be null for colours, though the container refuses a null one.
  if (size) *size = sizeof(DWORD);
  return S_OK;
}
