// The interfaces of writer objects (category "VNWRTE  "), their controls, their settings
// containers (category "VNCONT  ") and settings pages ("VNSTNG  ").
#pragma once

#include "common/stream/stream_node.h"
#include "kernel/types.h"

class IStreamProfile;

inline constexpr StreamId kInterfaceControl("VNCTRL  ");
inline constexpr StreamId kInterfaceSettingsPage("VNSTNG  ");
inline constexpr StreamId kInterfaceSupportedFormats("VNESFRG ");

class IStreamWriter : public IStreamNode {
 public:
  // Names the file to write; it is created when running starts.
  virtual HRESULT AttachFile(const char* path) = 0;
  virtual HRESULT DetachFile() = 0;

 protected:
  ~IStreamWriter() = default;
};

class IStreamControl : public IStreamObject {
 public:
  // 0x03EA00C9, 0x03EA00CA, 0x03EA00CC, or the failure.
  virtual HRESULT Run() = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT Pause() = 0;
  virtual HRESULT Shutdown() = 0;
  virtual HRESULT Abort() = 0;
  virtual LONG GetState() = 0;
  virtual HRESULT SetPosition(StreamPosition* position) = 0;
  // The time written so far, in the record's unit.
  virtual HRESULT GetPosition(StreamPosition* position) = 0;

 protected:
  ~IStreamControl() = default;
};

class IWriterSettings : public IStreamObject {
 public:
  // Save 1 writes the container into the writer's profile section, 0 loads it.
  virtual HRESULT Persist(IStreamProfile* profile, LONG save) = 0;
  virtual HRESULT Clone(IWriterSettings** out) = 0;
  // The copied length: the smaller of the text's and `length`; not terminated when cut.
  virtual LONG GetDescription(char* buffer, DWORD length) = 0;
  // 1 when the other is a container of the same class with an equal format.
  virtual LONG IsEqual(IStreamObject* other) = 0;
  virtual uint64_t GetWriterClassId() = 0;
  virtual LONG GetDefaultExtension(char* buffer, LONG length) = 0;
  virtual DWORD GetBitRate() = 0;

 protected:
  ~IWriterSettings() = default;
};

// The lists a host offers for a writer.
class ISupportedFormats : public IStreamObject {
 public:
  virtual LONG GetRateCount() = 0;
  virtual DWORD GetRate(LONG index) = 0;
  virtual LONG GetBitDepthCount() = 0;
  virtual DWORD GetBitDepth(LONG index) = 0;
  virtual LONG GetChannelChoiceCount() = 0;
  virtual DWORD GetChannelChoice(LONG index) = 0;
  virtual LONG IsFormatSupported(DWORD rate, DWORD bits, DWORD channels) = 0;

 protected:
  ~ISupportedFormats() = default;
};

class IWriterSettingsPage : public IStreamObject {
 public:
  // The page's container, counted.
  virtual HRESULT GetSettings(IStreamObject** out) = 0;
  // Takes a copy of the given container; E_FAIL for another class.
  virtual HRESULT SetSettings(IStreamObject* settings) = 0;
  // The page's dialog inside `parent`, placed at the first two of the four values.
  virtual HWND CreatePage(HWND parent, const LONG* rectangle, DWORD_PTR reserved1, DWORD_PTR reserved2) = 0;
  // 0 fills the page from the container, 1 writes the page into it: 0 or E_FAIL.
  virtual HRESULT Exchange(LONG save) = 0;
  // 1 when the container's channels can take the source's.
  virtual LONG CanApply() = 0;
  virtual LONG GetDescription(char* buffer, DWORD length) = 0;

 protected:
  ~IWriterSettingsPage() = default;
};
