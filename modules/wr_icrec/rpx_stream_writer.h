// The IC recorder writer "VNRPXW  ": asks the stream before it for the PCM of the recording type
// and hands it to the codec library through its file object. A target that holds a voice file is
// continued, as the probe decided when the path was given; anything else is made anew.
#pragma once

#include <string>

#include "common/icrec/rpx_codec_file.h"
#include "common/icrec/voice_file_probe.h"
#include "modules/skeleton/stream_writer_base.h"
#include "modules/wr_icrec/rpx_settings.h"

class RpxStreamWriter final : public StreamWriterBase {
 public:
  static constexpr size_t kPathSize = 260;

  RpxStreamWriter();

  HRESULT AttachFile(const char* path) override;
  HRESULT DetachFile() override;
  HRESULT SetState(IStreamPin* pin, LONG state) override;
  HRESULT GetPosition(StreamPosition* position) override;
  using StreamWriterBase::GetPosition;
  using StreamWriterBase::SetState;

  // The probe's verdict on the target at the last AttachFile (exposed for tests).
  bool AppendsToExisting() const { return existingFile_; }

 protected:
  StreamId ClassId() const override { return kClassRpxWriter; }
  LONG OpenFile() override;
  LONG WriteBlock() override;
  LONG CloseFile() override;

 private:
  StreamRef<RpxCodecFile> codecFile_;
  VoiceFileProbe probe_;
  char target_[kPathSize] = {};
  bool existingFile_ = false;
  bool aborting_ = false;
  bool recording_ = false;
  std::atomic<uint64_t> written_{0};
};
