/*
 * Builds the list of audio formats that can be encoded by trying the encoder itself.
 * BuildCatalogue walks a grid of bit rates, sample rates and channel counts, and TryStandard opens
 * the encoder for each plausible combination and records its wave format. WmCodecs hands out that
 * list, built on first need, unless a test catalogue is installed; one mutex guards the choice,
 * the building and the generation counter.
 */
#include "media/wmformat/wm_codec_catalogue.h"

#include <cstdio>
#include <mutex>

#include "media/ffmpeg.h"

#include "kernel/byte_reader.h"

namespace vs::media {
namespace {

// The tag's low byte comes first: 0x0161 is stored as 61 01.
WmGuid WaveSubtype(WORD tag) {
  // {0000xxxx-0000-0010-8000-00AA00389B71}
  return {static_cast<BYTE>(tag & 0xFF), static_cast<BYTE>(tag >> 8), 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
}

// The encoder's own answer for one format: its block size and codec data, or false when it
// refuses the values.
bool TryStandard(DWORD rate, WORD channels, DWORD bitrate, std::vector<BYTE>* wave) {
  const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
  if (!encoder) return false;
  AVCodecContext* c = avcodec_alloc_context3(encoder);
  if (!c) return false;
  c->sample_rate = static_cast<int>(rate);
  av_channel_layout_default(&c->ch_layout, channels);
  c->sample_fmt = AV_SAMPLE_FMT_FLTP;
  c->bit_rate = bitrate;
  const bool opened = avcodec_open2(c, encoder, nullptr) >= 0;
  if (opened) {
    // An 18-byte WAVEFORMATEX followed by the codec data, whose size goes into the field at offset
    // 16. Block size and codec data exist only once the encoder is open.
    wave->assign(18 + static_cast<size_t>(c->extradata_size), 0);
    kernel::ByteWriter out(*wave);
    out.U16At(0, 0x0161);
    out.U16At(2, channels);
    out.U32At(4, rate);
    // Average bytes per second, taken from the requested rate: 128000 bits give 16000.
    out.U32At(8, bitrate / 8);
    out.U16At(12, static_cast<uint16_t>(c->block_align));
    out.U16At(14, 16);
    out.U16At(16, static_cast<uint16_t>(c->extradata_size));
    if (c->extradata_size > 0) std::copy(c->extradata, c->extradata + c->extradata_size, wave->begin() + 18);
  }
  avcodec_free_context(&c);
  return opened;
}

std::vector<WmCodec> BuildCatalogue() {
  WmCodec standard;
  standard.name = "Windows Media Audio Standard";
  static constexpr DWORD kRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
  static constexpr DWORD kKbps[] = {320, 256, 192, 160, 128, 96, 80, 64, 48, 40, 32};
  for (DWORD kbps : kKbps) {
    for (DWORD rate : kRates) {
      // Formats come out by falling bit rate, then rising sample rate, stereo before mono. At
      // 44100 Hz mono the limit is 176400 bits/s, so 192 kbps is skipped and 160 is tried.
      for (WORD channels : {WORD{2}, WORD{1}}) {
        // Beyond about 4 bits a sample the codec has nothing left to spend.
        if (kbps * 1000 > rate * channels * 4) continue;
        WmCodecFormat f;
        if (!TryStandard(rate, channels, kbps * 1000, &f.waveFormat)) continue;
        // The stated rate differs from the one in the wave format: 128 kbps is stated as 128016.
        f.bitrate = WmStatedBitrate(kbps);
        f.subtype = WmSubtypeStandard();
        f.formatType = WmFormatWaveFormatEx();
        char text[128];
        // Rounded to whole kHz: 11025 shows as 11 and 44100 as 44.
        std::snprintf(text, sizeof(text), "%u kbps, %u kHz, %s CBR", kbps, (rate + 500) / 1000,
                      channels == 2 ? "stereo" : "mono");
        f.description = text;
        standard.formats.push_back(std::move(f));
      }
    }
  }
  std::vector<WmCodec> codecs;
  // A codec without formats is left out, so the catalogue is empty when the encoder is
  // unavailable.
  if (!standard.formats.empty()) codecs.push_back(std::move(standard));
  return codecs;
}

std::mutex lock;
std::vector<WmCodec>* testCodecs = nullptr;
unsigned generation = 0;

}  // namespace

// The tag has to match the one TryStandard writes into the wave format.
WmGuid WmSubtypeStandard() { return WaveSubtype(0x0161); }
WmGuid WmSubtypeProfessional() { return WaveSubtype(0x0162); }
WmGuid WmSubtypeLossless() { return WaveSubtype(0x0163); }
WmGuid WmSubtypeVoice() { return WaveSubtype(0x000A); }
// {73647561-0000-0010-8000-00AA00389B71}
WmGuid WmMediaTypeAudio() { return {0x61, 0x75, 0x64, 0x73, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71}; }
// {05589F81-C356-11CE-BF01-00AA0055595A}
WmGuid WmFormatWaveFormatEx() { return {0x81, 0x9F, 0x58, 0x05, 0x56, 0xC3, 0xCE, 0x11, 0xBF, 0x01, 0x00, 0xAA, 0x00, 0x55, 0x59, 0x5A}; }

// The reference outlives the lock. The built catalogue stays until the program ends, but a test
// catalogue is valid only until the next SetWmCodecsForTest.
const std::vector<WmCodec>& WmCodecs() {
  std::lock_guard<std::mutex> hold(lock);
  if (testCodecs) return *testCodecs;
  static const std::vector<WmCodec> codecs = BuildCatalogue();
  return codecs;
}

void SetWmCodecsForTest(const std::vector<WmCodec>& codecs, bool replace) {
  std::lock_guard<std::mutex> hold(lock);
  delete testCodecs;
  testCodecs = replace ? new std::vector<WmCodec>(codecs) : nullptr;
  // Going back to the built catalogue counts as well, since copies of the test's are then out of
  // date.
  ++generation;
}

unsigned WmCodecsGeneration() {
  std::lock_guard<std::mutex> hold(lock);
  return generation;
}

}  // namespace vs::media
