// The file parser of a PCM reader module: a stream file whose bytes are the sound data of the file
// attached to it, found by the concrete parser's walk of the file's header.
#pragma once

#include <vector>

#include "common/stream/stream_attributes.h"
#include "common/stream/stream_file.h"
#include "common/stream/stream_object_base.h"
#include "modules/skeleton/stream_ref.h"

class SoundFileParser : public StreamObjectBase<IStreamFile, IStreamAttributes> {
 public:
  // IStreamFile over the sound data; without an attached file Open, Close and the names raise E_FAIL.
  uint64_t Open(DWORD mode) override;
  LONG Close() override;
  LONG Read(void* buffer, DWORD count) override;
  LONG Write(const void*, DWORD) override { return 0; }
  uint64_t Seek(int64_t distance, DWORD origin) override;
  uint64_t Tell() override { return position_; }
  uint64_t GetSize() override { return dataSize_; }
  LONG SetEndOfFile() override { return 0; }
  LONG Exists() override { return file_ ? file_->Exists() : 0; }
  LONG IsOpen() override { return file_ ? file_->IsOpen() : 0; }
  LONG IsWritable() override { return file_ ? file_->IsWritable() : 0; }
  char* GetFileName(char* destination, LONG length) override;
  void SetFileName(const char* name) override;

  // The parser carries no tags.
  HRESULT SetAttribute(const char*, DWORD, const void*, LONG) override { return E_FAIL; }
  HRESULT GetAttribute(const char*, DWORD, void*, LONG*) override { return E_FAIL; }

  // Takes `file` (counted) and walks its header; the file is left closed unless it was open.
  HRESULT Attach(IStreamFile* file);
  void Detach();

  const std::vector<BYTE>& Format() const { return format_; }
  uint32_t DataStart() const { return dataStart_; }

 protected:
  SoundFileParser() = default;
  StreamId CategoryId() const override { return kCategoryFile; }
  IStreamObject* FindInterface(const StreamId& id) override {
    if (id == kInterfaceAttributes) return static_cast<IStreamAttributes*>(this);
    return StreamObjectBase::FindInterface(id);
  }
  // Reads the header of the open `file`: sets the data start and size and the format.
  virtual HRESULT Walk(IStreamFile& file) = 0;

  uint32_t dataStart_ = 0;
  uint32_t dataSize_ = 0;
  std::vector<BYTE> format_;

 private:
  StreamRef<IStreamFile> file_;
  uint64_t position_ = 0;
};

// An 18-byte format record: tag, channels, rate, bits, with the block align that `storageBytes` per
// sample give (at least 1).
std::vector<BYTE> FormatRecord(WORD tag, WORD channels, DWORD rate, WORD bits, double storageBytes);
