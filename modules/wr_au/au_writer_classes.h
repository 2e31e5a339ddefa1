// The AU writer module's classes: the writer "VNAUW   ", its settings container "VNAUWC  " (the
// format and the AU type, the encoding to write) and its settings page "VNAUWS  ".
#pragma once

#include <memory>
#include <vector>

#include "common/codec/g721.h"
#include "modules/au_format/au_settings.h"
#include "modules/skeleton/stream_writer_base.h"
#include "modules/skeleton/writer_settings.h"
#include "modules/skeleton/dialogs/page_dialog.h"
#include "modules/skeleton/writer_settings_page.h"

inline constexpr StreamId kClassAuWriter("VNAUW   ");
inline constexpr StreamId kClassAuSettings("VNAUWC  ");
inline constexpr StreamId kClassAuSettingsPage("VNAUWS  ");

class AuSettings final : public UnlistedWriterSettings {
 public:
  AuSettings() = default;

  HRESULT Persist(IStreamProfile* profile, LONG save) override;
  LONG IsEqual(IStreamObject* other) override;
  HRESULT SetAttribute(const char* key, DWORD type, const void* value, LONG size) override;
  HRESULT GetAttribute(const char* key, DWORD type, void* value, LONG* size) override;

  int32_t AuType() const { return auType_; }
  void SetAuType(int32_t type) { auType_ = type; }

 protected:
  StreamId ClassId() const override { return kClassAuSettings; }
  const char* Section() const override { return "AuWriter"; }
  const char* ProfileValue() const override { return "AuType"; }
  const char* FormatKey() const override { return "Au_Format"; }
  StreamId WriterClassId() const override { return kClassAuWriter; }
  const char* Extension() const override { return "au"; }
  std::string Description() const override;
  WriterSettingsContainer* NewCopy() const override;

 private:
  int32_t auType_ = 2;
};

class AuSettingsPage final : public WriterSettingsPage, private page_dialog::PageWindow {
 public:
  AuSettingsPage() : WriterSettingsPage(new AuSettings()) {}

  // Dialog 2304, a child of `parent` placed at the rectangle's first two values.
  HWND CreatePage(HWND parent, const LONG* rectangle, DWORD_PTR, DWORD_PTR) override;
  HRESULT Exchange(LONG save) override;
  LONG CanApply() override { return 1; }
  // The page logic the dialog shows, opened by Exchange(0).
  au::SettingsPage* Logic() { return logic_.get(); }

 protected:
  StreamId ClassId() const override { return kClassAuSettingsPage; }
  StreamId ContainerClassId() const override { return kClassAuSettings; }

 private:
  void Initialise() override { Exchange(0); }
  page_dialog::Colours WindowColours() const override { return page_dialog::ColoursOf(*this); }

  au::Settings edited_;
  std::unique_ptr<au::SettingsPage> logic_;
};

class AuStreamWriter final : public StreamWriterBase {
 public:
  AuStreamWriter() : StreamWriterBase(new AuSettingsPage()) {}
  HRESULT AttachFile(const char* path) override;

 protected:
  StreamId ClassId() const override { return kClassAuWriter; }
  // Mono or stereo, and 32 bits only as float: the encoders read every 32-bit sample as a float.
  bool AcceptsInput(const WaveFormat& format) const override;
  bool WantedFormat(const WaveFormat&, const WaveFormat&, WaveFormat*) const override { return false; }
  HRESULT WriteHeader() override;
  LONG WriteBlock() override;
  HRESULT PatchHeader() override;

 private:
  uint32_t code_ = 0;
  int inputBits_ = 16;
  std::vector<uint8_t> encoded_;
  G721State states_[2] = {};
};
