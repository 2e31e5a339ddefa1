// The Windows Media writer "VNWMAW  ": PCM from the chain, in 200 ms samples, encoded with the
// codec and format of its settings (or of a system profile) into a Windows Media audio file.
#pragma once

#include <memory>

#include "media/wm_audio_encoder.h"
#include "modules/skeleton/stream_writer_base.h"
#include "modules/wr_wma/wma_settings.h"

class WmaWriter final : public StreamWriterBase {
 public:
  static constexpr DWORD kSampleMs = 200;

  WmaWriter();
  ~WmaWriter() override;

  HRESULT AttachFile(const char* path) override;
  HRESULT DetachFile() override;

 protected:
  StreamId ClassId() const override { return kClassWmaWriter; }
  IStreamObject* FindInterface(const StreamId& id) override;
  bool AcceptsInput(const WaveFormat& format) const override;
  LONG OpenFile() override;
  LONG WriteBlock() override;
  LONG CloseFile() override;

 private:
  std::unique_ptr<vs::media::WmAudioEncoder> encoder_;
  bool hasFile_ = false;
};
