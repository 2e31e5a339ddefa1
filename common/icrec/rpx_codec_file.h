// The IC recorder writer's file object "VNRPFIL ": a recording of one type written into a voice
// file through the codec library, new or continued after what the file holds. The codec's results
// are examined: a failed open or write raises CVsSSException, a failed finish is returned.
#pragma once

#include <memory>
#include <string>

#include "common/stream/stream_attributes.h"
#include "common/stream/stream_file.h"
#include "common/stream/stream_object_base.h"
#include "media/krucodec/kru_codec.h"

inline constexpr StreamId kClassRpxCodecFile("VNRPFIL ");
// Open modes: a new file, or a recording appended to the existing one.
inline constexpr DWORD kRpxOpenNew = 2;
inline constexpr DWORD kRpxOpenAppend = 3;

class RpxCodecFile final : public StreamObjectBase<IStreamFile, IStreamAttributes> {
 public:
  // Builds the codec instance with the plug-in folder of the voice editor's key.
  RpxCodecFile();

  uint64_t Open(DWORD mode) override;
  LONG Close() override { return 0; }
  LONG Read(void*, DWORD) override { return 0; }
  // Hands `count` bytes of PCM to the codec, also none; returns `count`.
  LONG Write(const void* data, DWORD count) override;
  uint64_t Seek(int64_t, DWORD) override { return 0; }
  uint64_t Tell() override { return 0; }
  uint64_t GetSize() override { return 0; }
  LONG SetEndOfFile() override { return 0; }
  LONG Exists() override { return 1; }
  LONG IsOpen() override { return 1; }
  LONG IsWritable() override { return 1; }
  char* GetFileName(char* destination, LONG length) override;
  void SetFileName(const char* name) override { path_ = name ? name : ""; }

  HRESULT SetAttribute(const char*, DWORD, const void*, LONG) override { return E_FAIL; }
  HRESULT GetAttribute(const char*, DWORD, void*, LONG*) override { return E_FAIL; }

  // 36, 40, 42 and 44 are kept; anything else is E_FAIL and changes nothing.
  HRESULT SetRecordingType(LONG code);
  LONG RecordingTypeCode() const { return recordingType_; }
  // The recording's end; 0 before any Open.
  HRESULT Finish();
  // The recording abandoned, the file as it was; 0 before any Open.
  HRESULT Cancel();
  const CKruInstance& Instance() const { return *instance_; }

 protected:
  StreamId ClassId() const override { return kClassRpxCodecFile; }
  StreamId CategoryId() const override { return kCategoryFile; }
  IStreamObject* FindInterface(const StreamId& id) override {
    if (id == kInterfaceAttributes) return static_cast<IStreamAttributes*>(this);
    return StreamObjectBase::FindInterface(id);
  }

 private:
  std::string path_;
  std::unique_ptr<CKruInstance> instance_;
  CKruEncoder* encoder_ = nullptr;
  LONG recordingType_ = 36;
};
