// The DSS reader's file object "VNDSFIL ": the decoded sound of a DSS file as 16-bit PCM, through
// the layer's decoder library DSSCORE.DLL, loaded by its full path in the system folder. Every open
// holds the machine-wide mutex "CVsSSDSSFileImpl" until its close, so one file is decoded at a time.
// The library has no seek: a seek decodes again from the start and drops what lies before.
#pragma once

#include <string>
#include <vector>

#include "common/stream/stream_attributes.h"
#include "common/stream/stream_file.h"
#include "common/stream/stream_object_base.h"
#include "common/wave/wave_format.h"
#include "kernel/handles.h"

inline constexpr StreamId kClassDssDecoderFile("VNDSFIL ");

class DssDecoderFile final : public StreamObjectBase<IStreamFile, IStreamAttributes> {
 public:
  static constexpr const char* kMutexName = "CVsSSDSSFileImpl";
  static constexpr const char* kLibraryName = "DSSCORE.DLL";
  static constexpr DWORD kDefaultMutexWait = 10000;

  DssDecoderFile() = default;

  // The longest wait for the mutex before an open gives up with VLS_E_OPEN_FAILED.
  static void SetMutexWait(DWORD milliseconds);
  // Whether the decoder library loads from the system folder with all its entries.
  static bool LibraryPresent();

  // With bit 0 of `mode` a decoding run from the file's start; a file the library refuses (or no
  // library) gives VLS_E_UNSUPPORTED_FORMAT, raised with the mutex released.
  uint64_t Open(DWORD mode) override;
  LONG Close() override;
  // At most `count` bytes; what a library block holds beyond them waits for the next read.
  LONG Read(void* buffer, DWORD count) override;
  LONG Write(const void*, DWORD) override { return 0; }
  uint64_t Seek(int64_t distance, DWORD origin) override;
  uint64_t Tell() override { return position_; }
  uint64_t GetSize() override;
  LONG SetEndOfFile() override { return 0; }
  LONG Exists() override { return 1; }
  LONG IsOpen() override { return decoding_ ? 1 : 0; }
  LONG IsWritable() override { return 0; }
  char* GetFileName(char* destination, LONG length) override;
  void SetFileName(const char* name) override { path_ = name ? name : ""; }

  HRESULT SetAttribute(const char*, DWORD, const void*, LONG) override { return E_FAIL; }
  HRESULT GetAttribute(const char*, DWORD, void*, LONG*) override { return E_FAIL; }

  DWORD SampleRate() const { return sampleRate_; }
  DWORD LengthMs() const { return lengthMs_; }
  const WaveFormat& Format() const { return waveFormat_; }
  int DssMode() const { return dssMode_; }
  DWORD JobNumber() const { return jobNumber_; }

 protected:
  StreamId ClassId() const override { return kClassDssDecoderFile; }
  StreamId CategoryId() const override { return kCategoryFile; }
  IStreamObject* FindInterface(const StreamId& id) override {
    if (id == kInterfaceAttributes) return static_cast<IStreamAttributes*>(this);
    return StreamObjectBase::FindInterface(id);
  }
  void ReleaseContents() override { Close(); }

 private:
  void LetGoOfMutex();
  // Drops `bytes` of decoded sound; fewer at the end of the file.
  uint64_t Skip(uint64_t bytes);
  // The next library block into `block_`; false at the end of the file.
  bool NextBlock();

  std::string path_;
  HANDLE mutex_ = nullptr;
  int context_ = -1;
  bool decoding_ = false;
  DWORD sampleRate_ = 0;
  DWORD lengthMs_ = 0;
  WaveFormat waveFormat_;
  int dssMode_ = 1;
  DWORD jobNumber_ = 1;
  uint64_t position_ = 0;  // bytes handed out since the run's start
  std::vector<BYTE> block_;
  size_t blockUsed_ = 0;
};
