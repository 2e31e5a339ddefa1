// "VNID3FR ": the audio range of an MPEG audio file with ID3 tags.
#pragma once

#include "common/stream/id3_tag_interface.h"
#include "common/stream/stream_file.h"
#include "common/stream/stream_object_base.h"

class Id3FileReader final : public StreamObjectBase<IId3FileReader> {
 public:
  static HRESULT Create(DWORD idLo, DWORD idHi, void** out);
  Id3FileReader() = default;

  uint64_t Open(DWORD mode) override;
  LONG Close() override;
  // Bounded to the audio range.
  LONG Read(void* buffer, DWORD count) override;
  LONG Write(const void* buffer, DWORD count) override;
  uint64_t Seek(int64_t distance, DWORD origin) override;
  uint64_t Tell() override;
  uint64_t GetSize() override;
  LONG SetEndOfFile() override;
  LONG Exists() override;
  LONG IsOpen() override;
  LONG IsWritable() override;
  char* GetFileName(char* destination, LONG length) override;
  void SetFileName(const char* name) override;

  // Raises what the file raises; 0.
  LONG Attach(IStreamFile* file) override;
  LONG Detach() override;
  LONG GetFile(void** out) override;
  LONG WriteTags() override;
  LONG Reserved1(ULONG_PTR value) override;
  LONG Reserved2() override;
  // The failure of the file is reported.
  LONG RemoveId3v1Tag() override;

 private:
  StreamId ClassId() const override { return kClassId3FileReader; }
  IStreamObject* FindInterface(const StreamId& id) override;
  void ReleaseContents() override { Detach(); }

  ~Id3FileReader();
  IStreamFile& File() const;

  IStreamFile* file_ = nullptr;
  uint64_t audioSize_ = 0;
  uint64_t audioStart_ = 0;
  IId3Tag* tag_ = nullptr;
};
