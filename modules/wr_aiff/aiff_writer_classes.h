// The AIFF writer module's classes: the writer "VNAIFW  ", its settings container "VNAIFWC ", its
// settings page "VNAIFWS " and the module's channel-table object "VNDEFPRM".
#pragma once

#include <memory>

#include "modules/aiff_format/aiff_channel_tables.h"
#include "modules/aiff_format/aiff_header.h"
#include "modules/aiff_format/aiff_settings_pages.h"
#include "modules/skeleton/stream_writer_base.h"
#include "modules/skeleton/writer_settings.h"
#include "modules/skeleton/dialogs/page_dialog.h"
#include "modules/skeleton/writer_settings_page.h"

inline constexpr StreamId kClassAiffWriter("VNAIFW  ");
inline constexpr StreamId kClassAiffSettings("VNAIFWC ");
inline constexpr StreamId kClassAiffSettingsPage("VNAIFWS ");

// The module's channel-table object, made on its first request and destroyed at unload.
IDefaultParams* AiffWriterTables();
void DestroyAiffWriterTables();
AiffWords AiffWriterWords();
// The stream manager's profile, counted, or null.
IStreamProfile* ModuleProfile();

class AiffSettings final : public WriterSettingsContainer {
 public:
  static constexpr DWORD kChannelChoices[2] = {1, 2};

  AiffSettings() = default;
  LONG IsFormatSupported(DWORD, DWORD, DWORD) override { return 1; }

 protected:
  StreamId ClassId() const override { return kClassAiffSettings; }
  const char* Section() const override { return kAiffWriterSection; }
  const char* ProfileValue() const override { return "AuType"; }
  const char* FormatKey() const override { return "AIFF_Format"; }
  StreamId WriterClassId() const override { return kClassAiffWriter; }
  const char* Extension() const override { return "aif"; }
  std::string Description() const override;
  WriterSettingsContainer* NewCopy() const override;
  std::span<const DWORD> Rates() const override { return kAiffRates; }
  std::span<const DWORD> BitDepths() const override { return kDepths; }
  std::span<const DWORD> ChannelChoices() const override { return kChannelChoices; }

 private:
  static constexpr DWORD kDepths[5] = {8, 16, 20, 24, 32};
};

class AiffSettingsPage final : public WriterSettingsPage, private page_dialog::PageWindow {
 public:
  AiffSettingsPage() : WriterSettingsPage(new AiffSettings()) {}

  // Dialog 2514, a child of `parent` placed at the rectangle's first two values.
  HWND CreatePage(HWND parent, const LONG* rectangle, DWORD_PTR, DWORD_PTR) override;
  // 0 opens the page logic on the container's format (once) and fills it; 1 stores its choice.
  HRESULT Exchange(LONG save) override;
  // The page logic the dialog shows, opened by Exchange(0).
  AiffWriterPage* Logic() { return logic_.get(); }

 protected:
  StreamId ClassId() const override { return kClassAiffSettingsPage; }
  StreamId ContainerClassId() const override { return kClassAiffSettings; }

 private:
  void Initialise() override { Exchange(0); }
  bool Command(int id, int code) override;
  page_dialog::Colours WindowColours() const override { return page_dialog::ColoursOf(*this); }
  void ShowSpeakers();

  std::unique_ptr<AiffWriterPage> logic_;
  WaveFormat edited_;
};

class AiffStreamWriter final : public StreamWriterBase {
 public:
  AiffStreamWriter() : StreamWriterBase(new AiffSettingsPage()) {}
  HRESULT AttachFile(const char* path) override;

 protected:
  StreamId ClassId() const override { return kClassAiffWriter; }
  IStreamObject* FindInterface(const StreamId& id) override;
  HRESULT PrepareRemap(const WaveFormat& input, const WaveFormat& file) override;
  HRESULT WriteHeader() override;
  HRESULT PatchHeader() override;
  void ConvertBlock(void* data, DWORD samples) override;

 private:
  std::unique_ptr<AiffHeaderWriter> header_;
};
