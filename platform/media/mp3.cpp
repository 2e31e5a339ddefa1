/*
 * Converts between 16-bit PCM and MPEG layer 3 as one format of a codec driver. Mp3Codec lists the
 * formats on offer and builds a converter for one of them, handing it out only after Open has
 * succeeded, so null covers both a refused format and a library that would not start. The decoder
 * and the encoder fill the same QueuedConverter hooks: Take chooses how much input goes in, Code
 * appends output, Finish appends the tail and Restart replaces the library state. Their size
 * estimates must stay in step with what Take and Code really consume and produce.
 */
#include "media/mp3.h"

#include <lame/lame.h>

#include <cstring>

#include "media/mpg123_decoder.h"
#include "media/queued_converter.h"

namespace vs::media {
namespace {

const std::vector<DWORD> kRates = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

// From 32000 Hz up the stream is MPEG-1 with 1152 samples a frame; the lower rates belong to
// MPEG-2 and its extension and carry 576.
bool IsMpeg1(DWORD rate) { return rate >= 32000; }
DWORD SamplesPerFrame(DWORD rate) { return IsMpeg1(rate) ? 1152 : 576; }

std::vector<DWORD> BitRates(DWORD rate) {  // kbit/s
  if (IsMpeg1(rate)) return {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
  if (rate >= 16000) return {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
  return {8, 16, 24, 32, 40, 48, 56, 64};
}

// Each result must also stand in BitRates for the same rate, since For lists it first and then
// skips it there. 44100 Hz gives 128 for stereo and 64 for mono; 8000 Hz mono gives 16.
DWORD PreferredBitRate(DWORD rate, WORD channels) {
  const DWORD stereo = IsMpeg1(rate) ? 128 : (rate >= 16000 ? 64 : 32);
  return channels == 1 ? stereo / 2 : stereo;
}

// Bytes of one frame without padding at a bit rate.
DWORD FrameBytes(DWORD rate, DWORD bitsPerSecond) {
  // At 44100 Hz and 128000 bit/s this is 144 * 128000 / 44100 = 417, rounded down. The product is
  // 64 bits wide because the decoder passes a rate taken from the caller's format. The sample rate
  // must not be zero.
  return static_cast<DWORD>(uint64_t{SamplesPerFrame(rate)} / 8 * bitsPerSecond / rate);
}

FormatBlock Mp3Format(DWORD rate, WORD channels, DWORD kbps) {
  WAVEFORMATEX h{};
  h.wFormatTag = WAVE_FORMAT_MPEGLAYER3;
  h.nChannels = channels;
  h.nSamplesPerSec = rate;
  h.nAvgBytesPerSec = kbps * 1000 / 8;
  h.nBlockAlign = 1;
  FormatBlock b(h, MPEGLAYER3_WFX_EXTRA_BYTES);
  auto& m = reinterpret_cast<MPEGLAYER3WAVEFORMAT&>(b.Header());
  m.wID = MPEGLAYER3_ID_MPEG;
  m.fdwFlags = MPEGLAYER3_FLAG_PADDING_ISO;
  m.nBlockSize = static_cast<WORD>(FrameBytes(rate, kbps * 1000));
  m.nFramesPerBlock = 1;
  return b;
}

class Mp3Decoder : public QueuedConverter {
 public:
  // A 44100 Hz format of 16000 bytes/s is reckoned at 64000 bit/s, which makes frameBytes_ 208
  // instead of 417. The lower bounds keep it above zero, as DestinationSize divides by it.
  Mp3Decoder(DWORD rate, WORD channels, DWORD bytesPerSecond) : rate_(rate), channels_(channels) {
    // The format's rate may be an average; frames below half of it still fit the sizes given.
    frameBytes_ = std::max<DWORD>(FrameBytes(rate, std::max<DWORD>(8000, bytesPerSecond * 8) / 2), 1);
  }
  bool Open() { return Restart(); }
  DWORD DestinationSize(DWORD source) const override {
    return (source / frameBytes_ + 2) * PcmFrameBytes();
  }
  // Divides first so that only whole PCM frames count; a destination smaller than one frame gives
  // 0.
  DWORD SourceSize(DWORD destination) const override { return destination / PcmFrameBytes() * frameBytes_; }

 protected:
  // About a frame at a time, so that what does not fit the destination stays within a frame or two.
  DWORD Take(DWORD available, DWORD) const override { return std::min(available, frameBytes_); }
  bool Code(const BYTE* input, DWORD length, std::vector<BYTE>* out) override {
    if (!decoder_.Feed(input, length)) return false;
    return Read(out);
  }
  bool Finish(std::vector<BYTE>* out) override { return Read(out); }
  bool Restart() override {
    Mpg123Decoder::Options options;
    options.rate = static_cast<long>(rate_);
    options.channels = channels_ == 1 ? 1 : 2;
    return decoder_.Open(options);
  }

 private:
  DWORD PcmFrameBytes() const { return SamplesPerFrame(rate_) * channels_ * 2; }
  bool Read(std::vector<BYTE>* out) {
    using Status = Mpg123Decoder::Status;
    for (;;) {
      const size_t start = out->size();
      // Grows the output by four frames at a time and trims it to what arrived, so that bytes
      // decoded before an error are still kept.
      out->resize(start + PcmFrameBytes() * 4);
      size_t done = 0;
      const Status r = decoder_.Read(out->data() + start, out->size() - start, &done);
      out->resize(start + done);
      // A successful read of no bytes has to end the loop as well, or it would spin forever; a
      // format change just reads on.
      if (r == Status::kNeedMore || r == Status::kDone || (r == Status::kOk && done == 0)) return true;
      if (r != Status::kOk && r != Status::kNewFormat) return r != Status::kError;
    }
  }

  DWORD rate_;
  WORD channels_;
  DWORD frameBytes_;
  Mpg123Decoder decoder_;
};

struct LameClose {
  void operator()(lame_global_flags* g) const { lame_close(g); }
};

class Mp3Encoder : public QueuedConverter {
 public:
  Mp3Encoder(DWORD rate, WORD channels, DWORD kbps) : rate_(rate), channels_(channels), kbps_(kbps) {}
  bool Open() { return Restart(); }
  // LAME's documented worst case: 1.25 bytes a sample plus 7200. 1152 samples need 1440 + 7200 =
  // 8640 bytes.
  DWORD DestinationSize(DWORD source) const override {
    const uint64_t samples = source / (2u * channels_);
    return static_cast<DWORD>(samples * 5 / 4 + 7200);
  }
  // The inverse of DestinationSize, rounded down to whole frames: 8640 bytes give 1152 samples,
  // one stereo frame of 4608 PCM bytes at 44100 Hz. The early return keeps the unsigned
  // subtraction from wrapping.
  DWORD SourceSize(DWORD destination) const override {
    if (destination <= 7200) return 0;
    const uint64_t samples = uint64_t{destination - 7200} * 4 / 5;
    return static_cast<DWORD>(samples / SamplesPerFrame(rate_) * PcmFrame());
  }

 protected:
  // With block alignment only whole frames are taken; the end takes the rest, which LAME pads with silence.
  DWORD Take(DWORD available, DWORD flags) const override {
    if (flags & ACM_STREAMCONVERTF_END) return available;
    // Leaves a split sample behind: of 10 stereo bytes 8 are taken.
    if (!(flags & ACM_STREAMCONVERTF_BLOCKALIGN)) return available - available % (2u * channels_);
    return available / PcmFrame() * PcmFrame();
  }
  bool Code(const BYTE* input, DWORD length, std::vector<BYTE>* out) override {
    const int samples = static_cast<int>(length / (2u * channels_));
    // Copied because the input is a plain byte pointer with no promise of 16-bit alignment.
    std::vector<int16_t> pcm(size_t(samples) * channels_);
    std::memcpy(pcm.data(), input, pcm.size() * 2);
    const size_t start = out->size();
    out->resize(start + size_t(samples) * 5 / 4 + 7200);
    auto* buffer = out->data() + start;
    const int room = static_cast<int>(out->size() - start);
    int n;
    if (channels_ == 2) {
      n = lame_encode_buffer_interleaved(lame_.get(), pcm.data(), samples, buffer, room);
    } else {
      n = lame_encode_buffer(lame_.get(), pcm.data(), pcm.data(), samples, buffer, room);
    }
    // A negative count is a LAME error; the output then shrinks back to its old size.
    out->resize(start + std::max(n, 0));
    return n >= 0;
  }
  bool Finish(std::vector<BYTE>* out) override {
    const size_t start = out->size();
    out->resize(start + 7200);
    const int n = lame_encode_flush(lame_.get(), out->data() + start, 7200);
    out->resize(start + std::max(n, 0));
    return n >= 0;
  }
  // Every setting has to be made before lame_init_params, which fixes them. The output rate is set
  // explicitly because LAME may otherwise pick a lower one for a small bit rate.
  bool Restart() override {
    lame_.reset(lame_init());
    lame_global_flags* g = lame_.get();
    if (g == nullptr) return false;
    lame_set_in_samplerate(g, static_cast<int>(rate_));
    lame_set_out_samplerate(g, static_cast<int>(rate_));
    lame_set_num_channels(g, channels_);
    lame_set_mode(g, channels_ == 1 ? MONO : JOINT_STEREO);
    lame_set_brate(g, static_cast<int>(kbps_));
    lame_set_bWriteVbrTag(g, 0);  // the stream is written as it comes: no header frame to patch later
    return lame_init_params(g) >= 0;
  }

 private:
  DWORD PcmFrame() const { return SamplesPerFrame(rate_) * 2u * channels_; }

  DWORD rate_;
  WORD channels_;
  DWORD kbps_;
  std::unique_ptr<lame_global_flags, LameClose> lame_;
};

class Mp3Codec : public CodecFormat {
 public:
  TagInfo Tag() const override { return {WAVE_FORMAT_MPEGLAYER3, "MPEG Layer-3", sizeof(MPEGLAYER3WAVEFORMAT)}; }
  std::vector<DWORD> Rates() const override { return kRates; }
  WORD MaxChannels() const override { return 2; }
  std::vector<FormatBlock> For(DWORD rate, WORD channels) const override {
    std::vector<FormatBlock> list;
    if (std::find(kRates.begin(), kRates.end(), rate) == kRates.end() || channels < 1 || channels > 2) return list;
    const DWORD preferred = PreferredBitRate(rate, channels);
    list.push_back(Mp3Format(rate, channels, preferred));
    for (DWORD kbps : BitRates(rate)) {
      if (kbps != preferred) list.push_back(Mp3Format(rate, channels, kbps));
    }
    return list;
  }
  // Looser than Encoder: any positive byte rate passes, since a stream to be decoded may state an
  // average.
  bool Valid(const WAVEFORMATEX& f) const override {
    return f.nChannels >= 1 && f.nChannels <= 2 && f.nAvgBytesPerSec > 0 &&
           std::find(kRates.begin(), kRates.end(), f.nSamplesPerSec) != kRates.end();
  }
  std::string Describe(const WAVEFORMATEX& f) const override {
    return std::to_string(f.nAvgBytesPerSec * 8 / 1000) + " kBit/s, " + CodecFormat::Describe(f);
  }
  std::unique_ptr<Converter> Encoder(const WAVEFORMATEX& f) const override {
    const DWORD kbps = f.nAvgBytesPerSec * 8 / 1000;
    const auto rates = BitRates(f.nSamplesPerSec);
    // The second test catches what the division lost: 16001 bytes/s is 128008 bit/s, which rounds
    // to the listed 128 but is not 128000, so it is refused.
    if (std::find(rates.begin(), rates.end(), kbps) == rates.end() || f.nAvgBytesPerSec * 8 != kbps * 1000) {
      return nullptr;
    }
    auto encoder = std::make_unique<Mp3Encoder>(f.nSamplesPerSec, f.nChannels, kbps);
    return encoder->Open() ? std::move(encoder) : nullptr;
  }
  std::unique_ptr<Converter> Decoder(const WAVEFORMATEX& f) const override {
    auto decoder = std::make_unique<Mp3Decoder>(f.nSamplesPerSec, f.nChannels, f.nAvgBytesPerSec);
    return decoder->Open() ? std::move(decoder) : nullptr;
  }
};

}  // namespace

std::unique_ptr<Driver> MakeMp3Driver() {
  std::vector<std::unique_ptr<CodecFormat>> formats;
  formats.push_back(std::make_unique<Mp3Codec>());
  return std::make_unique<CodecDriver>(std::move(formats));
}

}  // namespace vs::media
