// The settings page of a writer ("VNSTNG  "): the container it edits (its own copy), the format
// of the data that will reach the writer, and the dialog colours. What the page's controls offer
// and store is the concrete writer's page logic; the dialog itself is bound to it separately.
#pragma once

#include "common/stream/stream_attributes.h"
#include "common/stream/stream_writer.h"
#include "common/wave/wave_format.h"
#include "common/stream/stream_object_base.h"
#include "modules/skeleton/stream_ref.h"
#include "modules/skeleton/writer_settings.h"

class WriterSettingsPage : public StreamObjectBase<IWriterSettingsPage, IStreamAttributes> {
 public:
  static constexpr DWORD kNoColour = 0xFF000000u;

  // Ids the page does not answer get E_FAIL.
  HRESULT QueryInterface(DWORD idLo, DWORD idHi, void** out) override;

  HRESULT GetSettings(IStreamObject** out) override;
  HRESULT SetSettings(IStreamObject* settings) override;
  // The dialog is bound to the page logic elsewhere; without it no window is made.
  HWND CreatePage(HWND parent, const LONG* rectangle, DWORD_PTR, DWORD_PTR) override;
  LONG CanApply() override;
  LONG GetDescription(char* buffer, DWORD length) override;

  HRESULT SetAttribute(const char* key, DWORD type, const void* value, LONG size) override;
  HRESULT GetAttribute(const char* key, DWORD type, void* value, LONG* size) override;

  const WaveFormat& SourceFormat() const { return source_; }
  void SetSourceFormat(const WaveFormat& format) { source_ = format; }
  // The container itself, not counted.
  WriterSettingsContainer* Container() const { return container_.Get(); }
  DWORD Colour(int index) const { return colours_[index]; }
  const LONG* Rectangle() const { return rectangle_; }

 protected:
  // Takes over `container` (count 1), loaded from the manager's profile when there is one.
  explicit WriterSettingsPage(WriterSettingsContainer* container);

  StreamId CategoryId() const override { return kInterfaceSettingsPage; }
  IStreamObject* FindInterface(const StreamId& id) override {
    if (id == kInterfaceAttributes) return static_cast<IStreamAttributes*>(this);
    return StreamObjectBase::FindInterface(id);
  }
  // The class id the page's container answers.
  virtual StreamId ContainerClassId() const = 0;

 private:
  StreamRef<WriterSettingsContainer> container_;
  DWORD colours_[4] = {kNoColour, kNoColour, kNoColour, kNoColour};
  LONG rectangle_[4] = {};
  WaveFormat source_;
};
