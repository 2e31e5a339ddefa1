/*
 * Codes 16-bit PCM as A-law or mu-law, one byte a sample, through one block codec that holds the
 * chosen sample function and runs inside a BlockConverter.
 */
#include "media/g711_encoder.h"

#include <bit>
#include <cstring>

namespace vs::media {
namespace {

BYTE ALaw(int16_t sample) {
  const bool negative = sample < 0;
  // The complement keeps -32768 in range. A sample of 1000 gives magnitude 125, segment 2 and
  // mantissa 15: 0xAF, or 0xFA after the XOR.
  const unsigned magnitude = static_cast<unsigned>((negative ? ~sample : sample) >> 3) & 0xFFF;
  const unsigned segment = magnitude < 32 ? 0 : std::bit_width(magnitude) - 5;
  const unsigned mantissa = (magnitude >> (segment == 0 ? 1 : segment)) & 0xF;
  return static_cast<BYTE>(((negative ? 0 : 0x80) | (segment << 4) | mantissa) ^ 0x55);
}

BYTE MuLaw(int16_t sample) {
  const int shifted = sample >> 2;
  const bool negative = shifted < 0;
  // A sample of 1000 becomes 250, then 283 with the bias: segment 3, mantissa 1, so 0x31, inverted
  // to 0xCE.
  const unsigned biased = std::min(negative ? -shifted : shifted, 8159) + 33;
  const unsigned segment = biased < 64 ? 0 : std::bit_width(biased) - 6;
  const BYTE mask = negative ? 0x7F : 0xFF;
  // A magnitude clipped to 8159 becomes 8192, one past segment 7, and takes the loudest code, 0x80
  // when positive.
  if (segment >= 8) return static_cast<BYTE>(0x7F ^ mask);
  return static_cast<BYTE>(((segment << 4) | ((biased >> (segment + 1)) & 0xF)) ^ mask);
}

class G711Encoder : public BlockCodec {
 public:
  G711Encoder(BYTE (*code)(int16_t), WORD channels) : code_(code), channels_(channels) {}
  DWORD InputBlock() const override { return 2u * channels_; }
  DWORD OutputBlock() const override { return channels_; }
  DWORD ConvertLast(const BYTE*, DWORD, BYTE*) override { return 0; }  // half a sample codes nothing
  bool ConvertBlocks(const BYTE* in, DWORD count, BYTE* out) override {
    for (size_t i = 0; i < size_t{count} * channels_; ++i) {
      int16_t sample;
      std::memcpy(&sample, in + 2 * i, 2);
      out[i] = code_(sample);
    }
    return true;
  }

 private:
  BYTE (*code_)(int16_t);
  WORD channels_;
};

}  // namespace

std::unique_ptr<Converter> MakeG711Encoder(WORD tag, WORD channels) {
  return std::make_unique<BlockConverter>(
      std::make_unique<G711Encoder>(tag == WAVE_FORMAT_ALAW ? ALaw : MuLaw, channels));
}

}  // namespace vs::media
