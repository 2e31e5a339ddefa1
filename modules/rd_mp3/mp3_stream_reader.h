// The MP3 reader "VNMP3R  ": MPEG audio, plain with ID3 tags or inside a RIFF "RMP3" or "WAVE"
// file, decoded to 16-bit PCM. Its duration is the frames the decoder delivers, counted from the
// frame headers at open; its seeks go by the stream's byte rate, or by the VBR header's table of
// contents where there is one.
#pragma once

#include <memory>
#include <mutex>

#include "modules/rd_mp3/mp3_decoder.h"
#include "modules/rd_mp3/parallel_frame_decoder.h"
#include "modules/rd_mp3/vbr_header_probe.h"
#include "modules/skeleton/localized_string.h"
#include "modules/skeleton/stream_reader_base.h"

inline constexpr StreamId kClassMp3Reader("VNMP3R  ");
inline constexpr StreamId kClassMp3ProReader("VNMP3PR ");
inline constexpr StreamId kClassMp3WriterSettings("VNMP3WC ");

// The technical values of the open stream.
struct Mp3StreamInfo {
  int version = 0;  // 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5
  int layer = 0;
  int protection = 0;
  int bitrate = 0;
  int sampleRate = 0;
  int privateBit = 0;
  int channels = 0;
  int channelMode = 0;  // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
  int modeExtension = 0;
  int paddingBit = 0;
  int copyright = 0;
  int originalCopy = 0;
  int emphasis = 0;
  float timeScale = 1000.0f;  // milliseconds of output per second of the byte rate
  int isMp3Pro = 0;
  int isVbr = 0;
  int probeFlag = 0;
  int hasSeekTable = 0;
  uint32_t durationMs = 0;
  int averageBitrate = 0;
};

// The reader's texts, in its string table.
namespace mp3_text {
LocalizedString& Filter();
LocalizedString* const* All(size_t* count);
}  // namespace mp3_text

class Mp3StreamReader final : public StreamReaderBase {
 public:
  static constexpr DWORD kInputBlock = 2048;
  static constexpr DWORD kOutputBlock = 4608;
  static constexpr DWORD kScanBuffer = 32768;
  static constexpr DWORD kProbeBytes = 16384;
  // 1 plain MPEG file, 2 RIFF "RMP3", 3 RIFF "WAVE" with MPEG audio.
  enum FileKind { kPlain = 1, kRiffMp3 = 2, kWaveMp3 = 3 };

  Mp3StreamReader();

  HRESULT GetAttribute(const char* key, DWORD type, void* value, LONG* size) override;
  HRESULT SetPosition(IStreamPin* pin, StreamPosition* position) override;
  using StreamReaderBase::SetPosition;
  HRESULT CreateWriterSettings(IStreamObject** out) override;

  const Mp3StreamInfo& Info() const { return info_; }

 protected:
  StreamId ClassId() const override { return kClassMp3Reader; }
  IStreamObject* FindInterface(const StreamId& id) override;
  HRESULT CreateParser(const char* path, StreamRef<IStreamFile>* parser) override;
  std::vector<BYTE> ParserFormat() override;
  bool ReadsDirectly(const WaveFormat&) const override { return false; }
  HRESULT OpenDecoder(WaveFormat* decoded) override;
  bool HasDecoder() const override { return opened_; }
  void Decode(BYTE* destination, DWORD count, DWORD* read) override;
  HRESULT CodedDuration(StreamPosition* duration) override;
  void CodedSeek(const StreamPosition& request) override;
  void DecoderSeeked() override;
  std::string FormatNameText() override;
  std::string FileInfoText() override;
  std::string FileTypeName() override { return info_.isMp3Pro ? "mp3PRO" : "MP3"; }
  StreamId WriterSettingsClass() const override { return kClassMp3WriterSettings; }
  const char* WriterSettingsKey() const override { return ""; }

 private:
  // Leaves the file at the first of three consecutive valid frame headers; false without them.
  bool ScanFrames();
  // The frames of sound the decoder delivers: those of every whole frame from the first one on,
  // less a Xing or "Info" frame. Notes where each frame starts; the file is left where it was.
  uint64_t CountDecodedFrames();
  // The decode of the whole stream on several threads, or null where one decoder must go alone:
  // frames that change their rate, channels or layer, other than MPEG-1 stereo, a running average
  // to keep, a short stream.
  std::unique_ptr<ParallelFrameDecoder> MakeParallelDecoder();
  // Decodes from the stream's start again, dropping the first `skip` bytes of sound; a status as
  // ReadPcm's.
  HRESULT RestartSequential(uint64_t skip);
  static void ThrowIfDecoderFailed(HRESULT result);
  // Decodes up to `length` bytes: E_FAIL when nothing more decodes, a decoder status of severity
  // 11, else 0.
  HRESULT ReadPcm(BYTE* destination, DWORD length, DWORD* produced);
  void EmptyBuffers();
  std::string ChannelModeText() const;
  int ShownBitrate() const;

  Mp3Decoder decoder_;
  VbrHeaderProbe probe_;
  Mp3StreamInfo info_;
  int quality_ = 0;
  BYTE inBuf_[kInputBlock] = {};
  DWORD inPos_ = 0;
  DWORD inLeft_ = 0;
  BYTE outBuf_[kOutputBlock] = {};
  DWORD outPos_ = 0;
  DWORD outLeft_ = 0;
  double bytesPerSecond_ = 0;
  DWORD frameCount_ = 0;
  // The running averages (byte rate, time scale, average bit rate) change on the worker's thread
  // while the caller asks for the duration and the bit rate.
  mutable std::mutex averages_;
  int fileKind_ = 0;
  // The VBR header counts more bytes than the file holds.
  bool cutShort_ = false;
  uint64_t firstFrame_ = 0;  // where the scan found the first frame, in the file object
  uint64_t decodedFrames_ = 0;  // what the decoder delivers, counted at open
  bool opened_ = false;
  ParallelFrameDecoder::Stream frames_;  // noted by the count at open
  bool uniformFrames_ = false;  // every frame has the first one's rate, channels and layer
  bool mpeg1Stereo_ = false;
  bool seekedToStart_ = false;
  bool fromStart_ = false;  // the next decode starts at the stream's start
  bool parallelEnded_ = false;
  std::unique_ptr<ParallelFrameDecoder> parallel_;
};
