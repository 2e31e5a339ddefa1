// The WAV writer "VNWAVW  ": RIFF WAVE files through a RIFF file of the stream manager. PCM and
// float data are written as they arrive, every other format is encoded through the compression
// manager, and more than two channels go through a channel remap.
#pragma once

#include "common/stream/riff_file_interface.h"
#include "modules/skeleton/stream_writer_base.h"
#include "modules/wav_writer/wave_settings.h"
#include "modules/wave_acm/acm_stream.h"

class WaveStreamWriter final : public StreamWriterBase {
 public:
  WaveStreamWriter();

  // The format the fmt chunk holds for the container's format, and whether a "fact" chunk follows.
  static WaveFormat WrittenFormat(const WaveFormat& container, bool* fact);

 protected:
  StreamId ClassId() const override { return kClassWaveWriter; }
  StreamId FileClass() const override { return kClassRiffFile; }
  bool AcceptsInput(const WaveFormat& format) const override {
    return format.FormatTag() == kWaveFormatExtensible || format.Channels() <= 2;
  }
  LONG OpenFile() override;
  LONG WriteBlock() override;
  LONG CloseFile() override;

 private:
  IRiffFile* Riff() const { return static_cast<IRiffFile*>(File()); }
  LONG Encode(const BYTE* data, DWORD length);
  LONG DrainEncoder();
  LONG WriteEncoded(DWORD produced);
  // One conversion of what the source holds, with `flags`: its output written, its input dropped
  // from the source. 0, or the result that ends the stream; *produced and *consumed say what it did.
  LONG ConvertStep(DWORD flags, DWORD* produced, DWORD* consumed);
  // Replaces the format block's wave format in place (the base stream may hold the block).
  void SetBlockWave(const WaveFormat& format);
  HRESULT WriteHeader(const std::vector<BYTE>& written, bool fact);
  LONG PatchFact();

  AcmStream encoder_;
  DWORD fill_ = 0;
  bool factDue_ = false;
  DWORD repackFrom_ = 0;  // bytes of an input sample, when its container differs from the file's
  DWORD repackTo_ = 0;    // bytes of a file sample then
  DWORD repackMask_ = 0;  // the valid bits of a file sample, in its own width
  std::vector<BYTE> repacked_;
};
