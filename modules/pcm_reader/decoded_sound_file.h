// A reader's file object whose bytes are a decoder's output: the size is what the file tells of
// its length, the reading gives what the decoder gives (which may end a little before or after),
// and a seek back opens the decoder again from the start, so that every reading gives the same
// samples.
#pragma once

#include <string>

#include "common/stream/stream_attributes.h"
#include "common/stream/stream_file.h"
#include "common/stream/stream_object_base.h"
#include "common/wave/wave_format.h"

class DecodedSoundFile : public StreamObjectBase<IStreamFile, IStreamAttributes> {
 public:
  // Opens the decoder for a reading run from the start; a refusal raises CVsSSException.
  uint64_t Open(DWORD mode) override;
  LONG Close() override;
  LONG Read(void* buffer, DWORD count) override;
  LONG Write(const void*, DWORD) override { return 0; }
  uint64_t Seek(int64_t distance, DWORD origin) override;
  uint64_t Tell() override { return position_; }
  uint64_t GetSize() override { return size_; }
  LONG SetEndOfFile() override { return 0; }
  LONG Exists() override { return 1; }
  LONG IsOpen() override { return open_ ? 1 : 0; }
  LONG IsWritable() override { return 0; }
  char* GetFileName(char* destination, LONG length) override;
  void SetFileName(const char* name) override { path_ = name ? name : ""; }

  HRESULT SetAttribute(const char*, DWORD, const void*, LONG) override { return E_FAIL; }
  HRESULT GetAttribute(const char*, DWORD, void*, LONG*) override { return E_FAIL; }

  // The decoded format, once the file has been opened.
  const WaveFormat& Format() const { return format_; }

 protected:
  DecodedSoundFile() = default;
  StreamId CategoryId() const override { return kCategoryFile; }
  IStreamObject* FindInterface(const StreamId& id) override {
    if (id == kInterfaceAttributes) return static_cast<IStreamAttributes*>(this);
    return StreamObjectBase::FindInterface(id);
  }
  void ReleaseContents() override { Close(); }

  // ---- Hooks ----
  // Opens the decoder at the start of `path`; raises CVsSSException for a file it refuses. At the
  // first open it fills the format and the length in frames.
  virtual void OpenDecoder(const std::string& path, bool first, WaveFormat* format, uint64_t* frames) = 0;
  virtual void CloseDecoder() = 0;
  // Up to `bytes` of whole frames; 0 at the end.
  virtual size_t Decode(uint8_t* out, size_t bytes) = 0;

  const std::string& Path() const { return path_; }
  bool Described() const { return described_; }

 private:
  void Reopen();
  uint64_t Skip(uint64_t bytes);

  std::string path_;
  bool open_ = false;
  bool described_ = false;
  WaveFormat format_;
  uint64_t size_ = 0;
  uint64_t position_ = 0;
};
