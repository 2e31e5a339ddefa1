// The DSS writer "VNDSSW  ": asks the stream before it for 16-bit mono PCM at the rate of the
// recording form, codes it a frame at a time and packs the frames into a DSS file. Every stop
// moves the job number on for the next file.
#pragma once

#include "modules/skeleton/stream_writer_base.h"
#include "modules/wr_dss/dss_encoder_file.h"
#include "modules/wr_dss/dss_settings.h"

class DssStreamWriter final : public StreamWriterBase {
 public:
  DssStreamWriter();

 protected:
  StreamId ClassId() const override { return kClassDssWriter; }
  LONG OpenFile() override;
  LONG WriteBlock() override;
  LONG CloseFile() override;

 private:
  // Closes what the start or the run left open and moves the job number on.
  LONG FinishRecording();
  void AdvanceJobNumber();

  DssEncoderFile encoder_;
  int form_ = 1;
};
