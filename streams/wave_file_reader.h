// "VNWAVFR ": the wave file reader over a RIFF file object.
#pragma once

#include <string>

#include <vector>

#include "common/stream/id3_tag_interface.h"
#include "common/stream/list_info.h"
#include "common/stream/riff_file_interface.h"
#include "common/stream/stream_attributes.h"
#include "common/stream/stream_object_base.h"
#include "common/stream/wave_file_reader_interface.h"

class WaveFileReader final : public StreamObjectBase<IWaveFileReader, IStreamAttributes> {
 public:
  static HRESULT Create(DWORD idLo, DWORD idHi, void** out);
  WaveFileReader() = default;

  uint64_t Open(DWORD mode) override;
  LONG Close() override;
  // At most the bytes left in the data chunk.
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

  LONG Attach(IStreamObject* file) override;
  LONG Detach() override;
  LONG GetFile(void** out) override;
  // Rewrites a changed INFO list as the form's last chunk (VLS_E_NOT_SUPPORTED, nothing written,
  // when another chunk follows it), else a changed ID3v1 block at the file's end.
  LONG WriteTags() override;
  LONG Reserved1(ULONG_PTR value) override;
  LONG Reserved2() override;
  DWORD GetFormType() override;
  const BYTE* GetFormat() override;
  // Cuts a trailing ID3v1 block off the file; the failure is reported.
  LONG RemoveId3v1Tag() override;

  // The INFO list first, then the ID3 tag.
  HRESULT SetAttribute(const char* key, DWORD type, const void* value, LONG size) override;
  HRESULT GetAttribute(const char* key, DWORD type, void* destination, LONG* size) override;

 private:
  StreamId ClassId() const override { return kClassWaveFileReader; }
  IStreamObject* FindInterface(const StreamId& id) override;
  void ReleaseContents() override { Detach(); }

  ~WaveFileReader();
  LONG Parse();
  LONG WriteList();
  LONG WriteId3Block();
  // Cuts the file at `end` through a raw file by the same name.
  // The ID3v1 block after the RIFF form, or empty; the file is open and left at offset 0.
  std::string TrailingId3Block();
  LONG CutAt(uint64_t end, const std::string& trailing);
  IRiffFile& File() const;

  IRiffFile* file_ = nullptr;
  IId3Tag* id3_ = nullptr;
  DWORD dataSize_ = 0;
  DWORD dataStart_ = 0;
  DWORD position_ = 0;
  bool understated_ = false;  // the samples run past the sizes the file declares
  std::vector<BYTE> format_;
  DWORD formType_ = 0x20202020u;
  IListInfo* list_ = nullptr;
};
