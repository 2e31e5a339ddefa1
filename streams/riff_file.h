// "VNRFFIL ": a chunked RIFF file over the multimedia file I/O functions. Positions are 32-bit:
// offsets of 2 GiB or more are refused, never wrapped.
#pragma once

#include <string>
#include <vector>

#include "common/stream/riff_file_interface.h"
#include "common/stream/stream_attributes.h"
#include "common/stream/stream_object_base.h"

class RiffFile final : public StreamObjectBase<IRiffFile, IStreamAttributes> {
 public:
  static HRESULT Create(DWORD idLo, DWORD idHi, void** out);
  RiffFile() = default;

  // Returns 0: the size is read through GetSize.
  uint64_t Open(DWORD mode) override;
  // Ascends every stacked chunk first, so created chunks get their sizes; the first failure.
  LONG Close() override;
  LONG Read(void* buffer, DWORD count) override;
  LONG Write(const void* buffer, DWORD count) override;
  uint64_t Seek(int64_t distance, DWORD origin) override;
  uint64_t Tell() override;
  uint64_t GetSize() override;
  // Does nothing: a RIFF file is never cut through this object.
  LONG SetEndOfFile() override;
  LONG Exists() override;
  LONG IsOpen() override;
  LONG IsWritable() override;
  char* GetFileName(char* destination, LONG length) override;
  void SetFileName(const char* name) override;

  LONG CreateChunkById(FOURCC id, DWORD flags) override;
  LONG CreateChunk(MMCKINFO* info, DWORD flags) override;
  LONG DescendById(FOURCC id, DWORD flags) override;
  LONG Descend(MMCKINFO* info, DWORD flags) override;
  LONG Ascend() override;
  MMCKINFO* GetCurrentChunk() override;
  LONG GetIoInfo(MMIOINFO* info) override;
  LONG SetIoInfo(MMIOINFO* info) override;
  LONG GetChunkDepth() override;

  // The RIFF file carries no attributes: both answer E_FAIL.
  HRESULT SetAttribute(const char* key, DWORD type, const void* value, LONG size) override;
  HRESULT GetAttribute(const char* key, DWORD type, void* destination, LONG* size) override;

 private:
  StreamId ClassId() const override { return kClassRiffFile; }
  IStreamObject* FindInterface(const StreamId& id) override;
  void ReleaseContents() override;

  ~RiffFile();
  void RequireOpen() const;
  [[noreturn]] static void ThrowIoError();

  HMMIO file_ = nullptr;
  std::string name_;
  DWORD mode_ = 0;
  int64_t size_ = 0;
  std::vector<MMCKINFO> chunks_;
};
