// The WAV reader "VNWAVR  ": RIFF WAVE files through the stream manager's wave file reader. Linear
// formats it reads directly; every other format it decodes through the audio compression manager.
#pragma once

#include "modules/skeleton/stream_reader_base.h"
#include "modules/wave_acm/acm_stream.h"

inline constexpr StreamId kClassWaveReader("VNWAVR  ");
inline constexpr StreamId kClassWaveSettings("VNMAVWC ");

class WaveStreamReader final : public StreamReaderBase {
 public:
  static constexpr DWORD kSourceBlock = 16384;

  WaveStreamReader() = default;

  // Whether a format is read without the compression manager.
  static bool IsDirect(const WaveFormat& format);

  // Also the image of the file's marker chunks (ReadChunkImage), made while the file was open.
  HRESULT GetAttribute(const char* key, DWORD type, void* value, LONG* size) override;

 protected:
  StreamId ClassId() const override { return kClassWaveReader; }
  HRESULT CreateParser(const char* path, StreamRef<IStreamFile>* parser) override;
  std::vector<BYTE> ParserFormat() override;
  bool ReadsDirectly(const WaveFormat& format) const override { return IsDirect(format); }
  HRESULT OpenDecoder(WaveFormat* decoded) override;
  bool HasDecoder() const override { return decoder_.IsOpen(); }
  void Decode(BYTE* destination, DWORD count, DWORD* read) override;
  HRESULT CodedDuration(StreamPosition* duration) override;
  void DecoderSeeked() override;
  std::string FormatTypeText() override;
  std::string FormatNameText() override;
  std::string FileInfoText() override;
  std::string FileTypeName() override { return "Windows Wave Format"; }
  StreamId WriterSettingsClass() const override { return kClassWaveSettings; }
  const char* WriterSettingsKey() const override { return "Wave_Format"; }

 private:
  static constexpr DWORD kNoFact = 0xFFFFFFFFu;
  // Frames one block of a block-coded format decodes into; 0 for formats without fixed blocks.
  DWORD SamplesPerBlock() const;
  // The frames the decoder delivers from the whole data chunk.
  uint64_t CodedFrames() const;
  // Decodes `count` bytes into `destination`, to the end of the data.
  void Fill(BYTE* destination, DWORD count, DWORD* read);

  AcmStream decoder_;
  std::vector<BYTE> markerChunks_;
  DWORD factFrames_ = kNoFact;  // the "fact" chunk's count, or kNoFact
  uint64_t framesLeft_ = UINT64_MAX;     // frames the decoder still hands out before the end
  DWORD fill_ = 0;        // source bytes waiting in the decoder's source block
  DWORD produced_ = 0;    // bytes the last conversion produced
  bool drained_ = false;  // the data ended and the decoder has given everything
};
