// The AIFF reader's settings page: one object for the module, handed out by the reader's class
// record, with the operations of a writer's settings page but no container. It edits the reader's
// speaker tables (dialog 2410); its logic is AiffReaderPage.
#pragma once

#include <memory>

#include "common/stream/stream_attributes.h"
#include "common/stream/stream_writer.h"
#include "modules/aiff_format/aiff_settings_pages.h"
#include "modules/skeleton/dialogs/page_dialog.h"

class AiffReaderSettingsPage final : public IWriterSettingsPage, public IStreamAttributes, private page_dialog::PageWindow {
 public:
  // The module's page, made on the first call.
  static AiffReaderSettingsPage& Instance();
  static HRESULT Get(void** out);

  LONG AddRef() override { return 1; }
  LONG Release() override { return 1; }
  HRESULT QueryInterface(DWORD, DWORD, void**) override { return E_FAIL; }
  // E_FAIL widened to the 64-bit id form: no class.
  uint64_t GetClassId() override { return static_cast<uint64_t>(static_cast<int64_t>(E_FAIL)); }
  void Destroy(DWORD) override {}

  HRESULT GetSettings(IStreamObject**) override { return E_FAIL; }
  HRESULT SetSettings(IStreamObject*) override { return E_FAIL; }
  // Dialog 2410, a child of `parent` placed at the rectangle's first two values.
  HWND CreatePage(HWND parent, const LONG* rectangle, DWORD_PTR, DWORD_PTR stored) override;
  // 0 fills the logic; 1 does nothing.
  HRESULT Exchange(LONG save) override;
  LONG CanApply() override { return 1; }
  LONG GetDescription(char*, DWORD) override { return 0; }

  HRESULT SetAttribute(const char*, DWORD, const void*, LONG) override { return E_FAIL; }
  HRESULT GetAttribute(const char*, DWORD, void*, LONG*) override { return E_FAIL; }

  AiffReaderPage* Logic() { return logic_.get(); }

 private:
  AiffReaderSettingsPage() = default;

  void Initialise() override { Exchange(0); }
  bool Command(int id, int code) override;
  // The page has no colours of its own.
  page_dialog::Colours WindowColours() const override { return {}; }
  void ShowSpeakers();

  LONG rectangle_[4] = {};
  DWORD_PTR stored_ = 0;
  std::unique_ptr<AiffReaderPage> logic_;
};
