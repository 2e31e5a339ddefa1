/*
 * Describes the compressed wave formats and builds a driver for each family. Every format class
 * builds the header blocks it offers, checks those it is given, and turns a checked header into
 * the AvSettings and AvBlockShape from which the converters are made. Valid has to come before
 * Encoder and Decoder, as these use the header's fields and extra bytes unchecked; CodecDriver
 * keeps that order. The block arithmetic must agree between the offered header, the check and the
 * shape, so the classes share one function or constant for it.
 */
#include "media/codecs.h"

#include <cstring>

#include "kernel/byte_reader.h"
#include "media/av_block.h"
#include "media/g711_encoder.h"

namespace vs::media {
namespace {

const std::vector<DWORD> kVoiceRates = {8000, 11025, 22050, 44100};

// The bytes behind a format block's header, as many as its cbSize says.
vs::kernel::ByteReader ExtraOf(const WAVEFORMATEX& f) {
  return vs::kernel::ByteReader({reinterpret_cast<const BYTE*>(&f) + sizeof(WAVEFORMATEX), f.cbSize});
}

// Blocks per second times bytes per block gives the average rate, with the product taken in 64
// bits and the fraction dropped: 8000 Hz in blocks of 65 bytes for 320 samples makes 8000 * 65 /
// 320 = 1625 bytes a second.
WAVEFORMATEX Header(WORD tag, DWORD rate, WORD channels, WORD blockAlign, WORD bits, DWORD samplesPerBlock) {
  WAVEFORMATEX h{};
  h.wFormatTag = tag;
  h.nChannels = channels;
  h.nSamplesPerSec = rate;
  h.nBlockAlign = blockAlign;
  h.wBitsPerSample = bits;
  h.nAvgBytesPerSec = static_cast<DWORD>(uint64_t{rate} * blockAlign / samplesPerBlock);
  return h;
}

// A-law and µ-law: one byte per sample; decoded by libavcodec, whose levels are the recommendation's.
class G711Format : public CodecFormat {
 public:
  G711Format(WORD tag, const char* name, const char* decoder) : tag_(tag), name_(name), codec_(decoder) {}
  TagInfo Tag() const override { return {tag_, name_, sizeof(WAVEFORMATEX)}; }
  std::vector<DWORD> Rates() const override { return kVoiceRates; }
  WORD MaxChannels() const override { return 2; }
  std::vector<FormatBlock> For(DWORD rate, WORD channels) const override {
    // A block is one sample of each channel, so at one byte a sample its size equals the channel
    // count.
    return {FormatBlock(Header(tag_, rate, channels, channels, 8, 1))};
  }
  bool Valid(const WAVEFORMATEX& f) const override {
    return f.nChannels >= 1 && f.nChannels <= 2 && f.nSamplesPerSec > 0 && f.wBitsPerSample == 8 &&
           f.nBlockAlign == f.nChannels;
  }
  // Encoding does not go through libavcodec, so neither Settings nor Shape plays a part in it.
  std::unique_ptr<Converter> Encoder(const WAVEFORMATEX& f) const override {
    return MakeG711Encoder(tag_, f.nChannels);
  }
  std::unique_ptr<Converter> Decoder(const WAVEFORMATEX& f) const override {
    return MakeAvDecoder(Settings(f), Shape(f));
  }

 private:
  AvSettings Settings(const WAVEFORMATEX& f) const {
    AvSettings s;
    s.codec = codec_;
    s.rate = static_cast<int>(f.nSamplesPerSec);
    s.channels = f.nChannels;
    return s;
  }
  // With blocks this small, `runs` lets the decoder take a whole buffer as one packet instead of
  // one packet per sample. No partialSamples is set, so an odd last byte of a stereo stream
  // produces no output.
  static AvBlockShape Shape(const WAVEFORMATEX& f) {
    AvBlockShape shape;
    shape.channels = f.nChannels;
    shape.samplesPerBlock = 1;
    shape.blockBytes = f.nChannels;
    shape.runs = true;
    return shape;
  }

  WORD tag_;
  const char* name_;
  const char* codec_;
};

// Blocks of a header per channel and 4-bit codes; 256 bytes per channel at 11025 Hz, more above.
DWORD AdpcmBlockAlign(DWORD rate, WORD channels) { return 256u * channels * std::max<DWORD>(1, rate / 11025); }

class ImaAdpcmFormat : public CodecFormat {
 public:
  TagInfo Tag() const override { return {WAVE_FORMAT_IMA_ADPCM, "IMA ADPCM", sizeof(WAVEFORMATEX) + 2}; }
  std::vector<DWORD> Rates() const override { return kVoiceRates; }
  WORD MaxChannels() const override { return 2; }
  // Each channel has a 4-byte header that carries one sample, and the rest is 4 bits a sample: 256
  // bytes in mono hold 252 * 8 / 4 + 1 = 505. The subtraction is unsigned, so blockAlign must be
  // at least 4 bytes per channel.
  static DWORD SamplesPerBlock(DWORD blockAlign, WORD channels) {
    return (blockAlign - 4u * channels) * 8 / (4u * channels) + 1;
  }
  std::vector<FormatBlock> For(DWORD rate, WORD channels) const override {
    // 8000 Hz divides to 0 and is raised to 1, giving 256 bytes in mono; 22050 Hz in stereo gives
    // 256 * 2 * 2 = 1024.
    const DWORD align = AdpcmBlockAlign(rate, channels);
    const DWORD spb = SamplesPerBlock(align, channels);
    FormatBlock b(Header(WAVE_FORMAT_IMA_ADPCM, rate, channels, static_cast<WORD>(align), 4, spb), 2);
    vs::kernel::ByteWriter({b.Extra(), 2}).U16At(0, static_cast<WORD>(spb));
    return {b};
  }
  bool Valid(const WAVEFORMATEX& f) const override {
    if (f.nChannels < 1 || f.nChannels > 2 || f.nSamplesPerSec == 0 || f.wBitsPerSample != 4) return false;
    // After its header a block holds whole groups of 4 bytes per channel, at least one of them.
    // This test also keeps the subtraction in SamplesPerBlock from wrapping, so it must come
    // first.
    if (f.nBlockAlign < 8u * f.nChannels || f.nBlockAlign % (4u * f.nChannels) != 0) return false;
    // A header without the extra field is accepted, as the block size alone fixes the sample
    // count; a field that is there has to agree with it.
    return f.cbSize < 2 || ExtraOf(f).U16At(0) == SamplesPerBlock(f.nBlockAlign, f.nChannels);
  }
  std::unique_ptr<Converter> Encoder(const WAVEFORMATEX& f) const override {
    AvSettings s = Settings(f);
    // The encoder derives its frame size from this option. Without it the frame could differ from
    // the shape, and MakeAvEncoder would refuse the codec.
    s.options.push_back({"block_size", f.nBlockAlign});
    return MakeAvEncoder(s, Shape(f));
  }
  std::unique_ptr<Converter> Decoder(const WAVEFORMATEX& f) const override {
    return MakeAvDecoder(Settings(f), Shape(f));
  }

 private:
  static AvSettings Settings(const WAVEFORMATEX& f) {
    AvSettings s;
    s.codec = "adpcm_ima_wav";
    s.rate = static_cast<int>(f.nSamplesPerSec);
    s.channels = f.nChannels;
    s.blockAlign = f.nBlockAlign;
    s.bitsPerCodedSample = 4;
    return s;
  }
  static AvBlockShape Shape(const WAVEFORMATEX& f) {
    AvBlockShape shape;
    shape.channels = f.nChannels;
    shape.samplesPerBlock = SamplesPerBlock(f.nBlockAlign, f.nChannels);
    shape.blockBytes = f.nBlockAlign;
    const DWORD group = 4u * f.nChannels;
    // The header alone gives one sample, and each complete group adds eight per channel. In
    // stereo, 30 bytes hold 1 + 8 * ((30 - 8) / 8) = 17 samples per channel; the 6 bytes of the
    // unfinished group are ignored.
    shape.partialSamples = [group](DWORD bytes) { return bytes < group ? 0 : 1 + 8 * ((bytes - group) / group); };
    return shape;
  }
};

// The seven predictor coefficient pairs every encoder of the format writes.
constexpr int16_t kMsCoefficients[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
// Two 16-bit words, the samples per block and the number of pairs, then seven pairs of 4 bytes: 32
// bytes in all.
constexpr WORD kMsExtra = 4 + 7 * 4;

class MsAdpcmFormat : public CodecFormat {
 public:
  TagInfo Tag() const override { return {WAVE_FORMAT_ADPCM, "Microsoft ADPCM", sizeof(WAVEFORMATEX) + kMsExtra}; }
  std::vector<DWORD> Rates() const override { return kVoiceRates; }
  WORD MaxChannels() const override { return 2; }
  // The 7-byte header of each channel carries two samples, and every further byte two codes: 256
  // bytes in mono hold 249 * 2 + 2 = 500.
  static DWORD SamplesPerBlock(DWORD blockAlign, WORD channels) {
    return (blockAlign - 7u * channels) * 8 / (4u * channels) + 2;
  }
  std::vector<FormatBlock> For(DWORD rate, WORD channels) const override {
    const DWORD align = AdpcmBlockAlign(rate, channels);
    const DWORD spb = SamplesPerBlock(align, channels);
    FormatBlock b(Header(WAVE_FORMAT_ADPCM, rate, channels, static_cast<WORD>(align), 4, spb), kMsExtra);
    vs::kernel::ByteWriter extra({b.Extra(), kMsExtra});
    extra.U16At(0, static_cast<WORD>(spb));
    extra.U16At(2, 7);
    // The pairs start at offset 4, so the last one fills the words at 28 and 30 and ends exactly
    // at kMsExtra.
    for (int i = 0; i < 7; ++i) {
      extra.U16At(4 + 4 * i, static_cast<WORD>(kMsCoefficients[i][0]));
      extra.U16At(6 + 4 * i, static_cast<WORD>(kMsCoefficients[i][1]));
    }
    return {b};
  }
  bool Valid(const WAVEFORMATEX& f) const override {
    if (f.nChannels < 1 || f.nChannels > 2 || f.nSamplesPerSec == 0 || f.wBitsPerSample != 4) return false;
    // The block must hold more than its headers, and cbSize must cover the whole table before any
    // of it is read below.
    if (f.nBlockAlign <= 7u * f.nChannels || f.cbSize < kMsExtra) return false;
    const vs::kernel::ByteReader extra = ExtraOf(f);
    if (extra.U16At(0) != SamplesPerBlock(f.nBlockAlign, f.nChannels) || extra.U16At(2) != 7) return false;
    for (int i = 0; i < 7; ++i) {
      // Only the standard table is accepted; a format with coefficients of its own counts as not
      // valid, and Find passes it over.
      if (extra.I16At(4 + 4 * i) != kMsCoefficients[i][0] || extra.I16At(6 + 4 * i) != kMsCoefficients[i][1]) {
        return false;
      }
    }
    return true;
  }
  std::unique_ptr<Converter> Encoder(const WAVEFORMATEX& f) const override {
    AvSettings s = Settings(f);
    s.options.push_back({"block_size", f.nBlockAlign});
    return MakeAvEncoder(s, Shape(f));
  }
  std::unique_ptr<Converter> Decoder(const WAVEFORMATEX& f) const override {
    AvSettings s = Settings(f);
    const auto* extra = reinterpret_cast<const BYTE*>(&f) + sizeof(WAVEFORMATEX);
    // Valid has made sure that cbSize is at least kMsExtra, so the copy stays within the format
    // block. Any further extra bytes are left behind.
    s.extradata.assign(extra, extra + kMsExtra);
    return MakeAvDecoder(s, Shape(f));
  }

 private:
  static AvSettings Settings(const WAVEFORMATEX& f) {
    AvSettings s;
    s.codec = "adpcm_ms";
    s.rate = static_cast<int>(f.nSamplesPerSec);
    s.channels = f.nChannels;
    s.blockAlign = f.nBlockAlign;
    s.bitsPerCodedSample = 4;
    return s;
  }
  static AvBlockShape Shape(const WAVEFORMATEX& f) {
    AvBlockShape shape;
    shape.channels = f.nChannels;
    shape.samplesPerBlock = SamplesPerBlock(f.nBlockAlign, f.nChannels);
    shape.blockBytes = f.nBlockAlign;
    const DWORD header = 7u * f.nChannels;
    const DWORD channels = f.nChannels;
    // Two codes a byte are shared among the channels: in stereo, 21 bytes hold 2 + (21 - 14) * 2 /
    // 2 = 9 samples per channel. Less than the headers gives none.
    shape.partialSamples = [header, channels](DWORD bytes) {
      return bytes < header ? 0 : 2 + (bytes - header) * 2 / channels;
    };
    return shape;
  }
};

// GSM 6.10 as stored in wave files: two 160-sample frames in 65 bytes.
constexpr WORD kGsmBlock = 65;
// Also written to the extra field of an offered format, and compared with that field when a given
// format has one.
constexpr WORD kGsmSamples = 320;

class GsmFormat : public CodecFormat {
 public:
  TagInfo Tag() const override { return {WAVE_FORMAT_GSM610, "GSM 6.10", sizeof(WAVEFORMATEX) + 2}; }
  std::vector<DWORD> Rates() const override { return kVoiceRates; }
  WORD MaxChannels() const override { return 1; }
  std::vector<FormatBlock> For(DWORD rate, WORD channels) const override {
    // The sample width is 0, as the codec has no fixed number of bits per sample; Describe
    // therefore shows none.
    FormatBlock b(Header(WAVE_FORMAT_GSM610, rate, channels, kGsmBlock, 0, kGsmSamples), 2);
    vs::kernel::ByteWriter({b.Extra(), 2}).U16At(0, kGsmSamples);
    return {b};
  }
  bool Valid(const WAVEFORMATEX& f) const override {
    return f.nChannels == 1 && f.nSamplesPerSec > 0 && f.nBlockAlign == kGsmBlock &&
           (f.cbSize < 2 || ExtraOf(f).U16At(0) == kGsmSamples);
  }
  // Encoding needs a libavcodec built with libgsm, while decoding uses its own decoder under
  // another name. Where the encoder is missing, the lookup fails and the result is null, though
  // decoding may still work.
  std::unique_ptr<Converter> Encoder(const WAVEFORMATEX& f) const override {
    return MakeAvEncoder(Settings("libgsm_ms", f), Shape());
  }
  std::unique_ptr<Converter> Decoder(const WAVEFORMATEX& f) const override {
    return MakeAvDecoder(Settings("gsm_ms", f), Shape());
  }

 private:
  static AvSettings Settings(const char* codec, const WAVEFORMATEX& f) {
    AvSettings s;
    s.codec = codec;
    s.rate = static_cast<int>(f.nSamplesPerSec);
    s.channels = 1;
    s.blockAlign = kGsmBlock;
    return s;
  }
  static AvBlockShape Shape() {
    AvBlockShape shape;
    shape.channels = 1;
    shape.samplesPerBlock = kGsmSamples;
    shape.blockBytes = kGsmBlock;
    // The first frame ends inside byte 33.
    shape.partialSamples = [](DWORD bytes) { return bytes >= 33 ? DWORD{160} : DWORD{0}; };
    return shape;
  }
};

// G.726 at 8000 Hz: 2 to 5 bits a sample; a block is eight codes, as many bytes as bits.
class G726Format : public CodecFormat {
 public:
  TagInfo Tag() const override { return {WAVE_FORMAT_G726_ADPCM, "G.726 ADPCM", sizeof(WAVEFORMATEX)}; }
  std::vector<DWORD> Rates() const override { return {8000}; }
  WORD MaxChannels() const override { return 1; }
  std::vector<FormatBlock> For(DWORD rate, WORD channels) const override {
    std::vector<FormatBlock> list;
    if (rate != 8000 || channels != 1) return list;
    // Four bits come first because the first format is the preferred one. Eight codes of n bits
    // fill n bytes, so `bits` serves as block size too: 4 bits give 8000 * 4 / 8 = 4000 bytes a
    // second.
    for (WORD bits : {4, 2, 3, 5}) list.push_back(FormatBlock(Header(WAVE_FORMAT_G726_ADPCM, rate, 1, bits, bits, 8)));
    return list;
  }
  bool Valid(const WAVEFORMATEX& f) const override {
    return f.nChannels == 1 && f.nSamplesPerSec == 8000 && f.wBitsPerSample >= 2 && f.wBitsPerSample <= 5 &&
           f.nBlockAlign == f.wBitsPerSample;
  }
  std::string Describe(const WAVEFORMATEX& f) const override {
    // Valid admits only 8000 Hz, so 8 times the width is the rate in kBit/s: 4 bits make 32.
    return std::to_string(f.wBitsPerSample * 8) + " kBit/s, " + CodecFormat::Describe(f);
  }
  std::unique_ptr<Converter> Encoder(const WAVEFORMATEX& f) const override {
    AvSettings s = Settings(f);
    s.options.push_back({"code_size", f.wBitsPerSample});
    // Eight samples are the least that always end on a byte boundary, whatever the code width. The
    // value must equal samplesPerBlock in Shape, or MakeAvEncoder refuses a codec with a fixed
    // frame.
    s.frameSize = 8;
    return MakeAvEncoder(s, Shape(f));
  }
  std::unique_ptr<Converter> Decoder(const WAVEFORMATEX& f) const override {
    return MakeAvDecoder(Settings(f), Shape(f));
  }

 private:
  static AvSettings Settings(const WAVEFORMATEX& f) {
    AvSettings s;
    s.codec = "g726";
    s.rate = 8000;
    s.channels = 1;
    // The header's width tells the decoder how many bits a code has; the encoder learns the same
    // from its code_size option.
    s.bitsPerCodedSample = f.wBitsPerSample;
    s.bitRate = 8000L * f.wBitsPerSample;
    return s;
  }
  static AvBlockShape Shape(const WAVEFORMATEX& f) {
    AvBlockShape shape;
    shape.channels = 1;
    shape.samplesPerBlock = 8;
    shape.blockBytes = f.wBitsPerSample;
    const DWORD bits = f.wBitsPerSample;
    // Only complete codes count: 3 bytes at 5 bits a sample hold 24 / 5 = 4 samples, and the 4
    // bits left over are dropped.
    shape.partialSamples = [bits](DWORD bytes) { return bytes * 8 / bits; };
    // This merges blocks for decoding only; the encoder still goes by its own frame size.
    shape.runs = true;
    return shape;
  }
};

// The formats come as a parameter pack and are moved in one by one, because an initializer list
// would have to copy the unique pointers.
template <typename... Formats>
std::unique_ptr<Driver> DriverOf(std::unique_ptr<Formats>... formats) {
  std::vector<std::unique_ptr<CodecFormat>> list;
  (list.push_back(std::move(formats)), ...);
  return std::make_unique<CodecDriver>(std::move(list));
}

}  // namespace

// Both laws share one driver, whose Find tells them apart by tag.
std::unique_ptr<Driver> MakeG711Driver() {
  return DriverOf(std::make_unique<G711Format>(WAVE_FORMAT_ALAW, "CCITT A-Law", "pcm_alaw"),
                  std::make_unique<G711Format>(WAVE_FORMAT_MULAW, "CCITT u-Law", "pcm_mulaw"));
}
std::unique_ptr<Driver> MakeImaAdpcmDriver() { return DriverOf(std::make_unique<ImaAdpcmFormat>()); }
std::unique_ptr<Driver> MakeMsAdpcmDriver() { return DriverOf(std::make_unique<MsAdpcmFormat>()); }
std::unique_ptr<Driver> MakeGsmDriver() { return DriverOf(std::make_unique<GsmFormat>()); }
std::unique_ptr<Driver> MakeG726Driver() { return DriverOf(std::make_unique<G726Format>()); }

}  // namespace vs::media
