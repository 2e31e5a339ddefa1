// The Windows Media writer "VNWMAW  ": PCM from the chain, in 200 ms samples, handed to the run
// time's writer, which encodes them with the codec and format of its settings (or of a system
// profile) into a Windows Media audio file through its file sink.
#pragma once

#include "com/com_ptr.h"
#include "media/wmformat/wm_runtime.h"
#include "modules/skeleton/stream_writer_base.h"
#include "modules/wr_wma/wma_settings.h"

// The profile of one audio stream in the catalogue's codec and format, with the system's language.
HRESULT BuildWmaProfile(LONG codec, LONG format, bool vbr, DWORD passes, IWMProfile** out);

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
  LONG StartWriting();
  // Ends the file and lets the run time's objects go: after a stop the writer ends first, after an
  // abort the sink is closed first.
  LONG ReleaseWriter(bool abort);

  vs::com::ComPtr<IWMWriter> writer_;
  vs::com::ComPtr<IWMWriterAdvanced> advanced_;
  vs::com::ComPtr<IWMWriterFileSink2> sink_;
  vs::com::ComPtr<IWMProfile> profile_;
  DWORD encoderAlign_ = 0;
  bool hasFile_ = false;
  bool comInitialized_ = false;
};
