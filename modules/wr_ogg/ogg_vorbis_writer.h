// The Ogg Vorbis writer "VNOGGW  ": 16-bit PCM from the chain (the stream before it converts other
// depths and the downmix), reordered into Vorbis channel order for 5.1 and its subsets, encoded by
// libvorbis and framed into Ogg pages by libogg.
#pragma once

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <array>
#include <atomic>

#include "modules/skeleton/stream_writer_base.h"
#include "modules/wr_ogg/ogg_settings.h"

class OggVorbisWriter final : public StreamWriterBase {
 public:
  // The accepted channel mask of 3 to 6 channels and, for each output channel in Vorbis order,
  // the input channel it takes.
  struct ChannelOrder {
    DWORD mask;
    std::array<int8_t, 6> sources;
  };
  static const ChannelOrder* OrderFor(WORD channels, DWORD mask);
  // Whether a format of three or more channels can be encoded: the extensible form, a mask of the
  // table, and a host that lets writers take more than two channels.
  static bool TakesChannels(const WaveFormat& format);
  // Frames handed to the encoder in one go.
  static constexpr DWORD kEncodeFrames = 1024;

  OggVorbisWriter();
  ~OggVorbisWriter() override;

  HRESULT GetPosition(StreamPosition* position) override;
  using StreamWriterBase::GetPosition;

 protected:
  StreamId ClassId() const override { return kClassOggWriter; }
  IStreamObject* FindInterface(const StreamId& id) override;
  bool AcceptsInput(const WaveFormat& format) const override;
  LONG OpenFile() override;
  LONG WriteBlock() override;
  LONG CloseFile() override;

 private:
  HRESULT StartEncoder(const OggWriterSettings& settings, const WaveFormat& format);
  void StopEncoder();
  // Analyses what the encoder holds and writes the pages that are complete.
  void WritePages();
  void WritePage(const ogg_page& page);
  // Takes away a file the start left behind.
  void RemoveFile();

  ogg_stream_state stream_{};
  vorbis_info info_{};
  vorbis_comment comment_{};
  vorbis_dsp_state dsp_{};
  vorbis_block block_{};
  bool encoding_ = false;
  bool eosWritten_ = false;
  bool lastPageWritten_ = false;
  // Counted on the worker's thread, read on the caller's.
  std::atomic<uint64_t> frames_{0};  // handed to the encoder since the start
  std::atomic<DWORD> rate_{0};
};
