// The RAW writer module's classes: the writer "VNRAWW  ", its settings container "VNRAWWC " (the
// format, header and footer sizes, data type and byte order) and its settings page "VNRAWWS ".
#pragma once

#include <memory>
#include <vector>

#include "modules/raw_format/raw_settings.h"
#include "modules/skeleton/dialogs/page_dialog.h"
#include "modules/skeleton/stream_writer_base.h"
#include "modules/skeleton/writer_settings.h"
#include "modules/skeleton/writer_settings_page.h"

// Each id is eight characters with the trailing spaces counted, so they must be kept when an id is
// written out elsewhere.
inline constexpr StreamId kClassRawWriter("VNRAWW  ");
inline constexpr StreamId kClassRawSettings("VNRAWWC ");
inline constexpr StreamId kClassRawSettingsPage("VNRAWWS ");

// Defined beside the module's localized strings, so the container and the page share one set of
// words.
raw::Words RawWriterWords();

class RawSettings final : public UnlistedWriterSettings {
 public:
  RawSettings() = default;

  HRESULT Persist(IStreamProfile* profile, LONG save) override;
  LONG IsEqual(IStreamObject* other) override;
  HRESULT SetAttribute(const char* key, DWORD type, const void* value, LONG size) override;
  HRESULT GetAttribute(const char* key, DWORD type, void* value, LONG* size) override;

  raw::Settings Plain() const;
  void Take(const raw::Settings& settings);

 protected:
  StreamId ClassId() const override { return kClassRawSettings; }
  const char* Section() const override { return "RawWriter"; }
  // The format bytes have two names: this one in the saved profile and FormatKey() as an
  // attribute. Renaming this one would orphan profiles already saved.
  const char* ProfileValue() const override { return "RawType"; }
  const char* FormatKey() const override { return "RAW_Format"; }
  StreamId WriterClassId() const override { return kClassRawWriter; }
  const char* Extension() const override { return "raw"; }
  std::string Description() const override;
  WriterSettingsContainer* NewCopy() const override;

 private:
  // Both sizes are stored, compared and offered as attributes, but the writer puts no such bytes
  // into the file.
  uint32_t headerSize_ = 0;
  uint32_t footerSize_ = 0;
  // 0 is unsigned and 1 is signed samples.
  uint16_t dataType_ = 0;
  // 0 is little endian and 1 is big endian.
  uint16_t orderType_ = 0;
};

class RawSettingsPage final : public WriterSettingsPage, private page_dialog::PageWindow {
 public:
  RawSettingsPage() : WriterSettingsPage(new RawSettings()) {}

  // Dialog 2704, a child of `parent` placed at the rectangle's first two values.
  HWND CreatePage(HWND parent, const LONG* rectangle, DWORD_PTR, DWORD_PTR) override;
  HRESULT Exchange(LONG save) override;
  LONG CanApply() override { return 1; }
  // Null until the first Exchange has built the logic.
  raw::WriterPage* Logic() { return logic_.get(); }

 protected:
  StreamId ClassId() const override { return kClassRawSettingsPage; }
  StreamId ContainerClassId() const override { return kClassRawSettings; }

 private:
  // Loading here builds the logic, so Command can answer clicks from then on.
  void Initialise() override { Exchange(0); }
  bool Command(int id, int code) override;
  page_dialog::Colours WindowColours() const override { return page_dialog::ColoursOf(*this); }

  // The logic holds the address of this member. It is declared first so that it is destroyed last,
  // and it must be assigned to, not replaced by another object.
  raw::Settings edited_;
  std::unique_ptr<raw::WriterPage> logic_;
};

// Creates its own page, which in turn creates its own container, so a new writer has default
// settings without any call from outside.
class RawStreamWriter final : public StreamWriterBase {
 public:
  RawStreamWriter() : StreamWriterBase(new RawSettingsPage()) {}
  HRESULT AttachFile(const char* path) override;

 protected:
  StreamId ClassId() const override { return kClassRawWriter; }
  // One, two or six channels; 32 bits only as float.
  bool AcceptsInput(const WaveFormat& format) const override;
  // No other format is ever proposed: an input AcceptsInput refuses gets no substitute from here.
  bool WantedFormat(const WaveFormat&, const WaveFormat&, WaveFormat*) const override { return false; }
  HRESULT WriteHeader() override;
  LONG WriteBlock() override;

 private:
  // Set by WriteHeader and read for each packet in WriteBlock.
  raw::Layout layout_;
  // Scratch space for one encoded packet, kept between packets to save allocations.
  std::vector<uint8_t> encoded_;
};
