/*
 * Adapts libavcodec encoders and decoders to the BlockCodec interface, so that BlockConverter can
 * drive them. The two factory functions open a codec, wrap it together with its block shape and
 * hand the pair to a converter. PCM bytes pass through a vector of 16-bit samples on the way, and
 * a result reaches the caller's buffer only when its size is exactly the expected number of
 * blocks.
 */
#include "media/av_block.h"

#include <cstring>

namespace vs::media {
namespace {

class AvBlockEncoder : public BlockCodec {
 public:
  AvBlockEncoder(AvSettings settings, AvBlockShape shape, std::unique_ptr<AvEncoder> encoder)
      : settings_(std::move(settings)), shape_(std::move(shape)), encoder_(std::move(encoder)) {}
  DWORD InputBlock() const override { return shape_.samplesPerBlock * shape_.channels * 2; }
  DWORD OutputBlock() const override { return shape_.blockBytes; }
  DWORD ConvertLast(const BYTE* in, DWORD bytes, BYTE* out) override { return EncodePadded(*this, in, bytes, out, 0); }
  // State left from the old stream goes with the old encoder. When the reopening fails, the
  // present encoder stays in place, so encoder_ never becomes null.
  void Restart() override {
    if (auto fresh = AvEncoder::Open(settings_)) encoder_ = std::move(fresh);
  }

  bool ConvertBlocks(const BYTE* in, DWORD count, BYTE* out) override {
    // The input is a plain byte pointer with no promised alignment, so it is copied before it is
    // read as 16-bit samples.
    std::vector<int16_t> samples(size_t{count} * InputBlock() / 2);
    std::memcpy(samples.data(), in, size_t{count} * InputBlock());
    std::vector<BYTE> packets;
    // A frame size of 0 means any count goes, and the whole run is then sent as one frame;
    // otherwise each block is a frame of its own.
    const bool whole = encoder_->FrameSize() == 0;
    for (DWORD b = 0; b < (whole ? 1 : count); ++b) {
      const DWORD frames = whole ? count * shape_.samplesPerBlock : shape_.samplesPerBlock;
      const int16_t* start = samples.data() + size_t{b} * shape_.samplesPerBlock * shape_.channels;
      if (!encoder_->Encode(start, static_cast<int>(frames), &packets)) return false;
    }
    // A codec that holds a packet back or gives blocks of another size fails here, before anything
    // is written past the room the caller counted on.
    if (packets.size() != size_t{count} * OutputBlock()) return false;
    std::memcpy(out, packets.data(), packets.size());
    return true;
  }

 private:
  AvSettings settings_;
  AvBlockShape shape_;
  std::unique_ptr<AvEncoder> encoder_;
};

class AvBlockDecoder : public BlockCodec {
 public:
  AvBlockDecoder(AvBlockShape shape, std::unique_ptr<AvDecoder> decoder, bool whole)
      : shape_(std::move(shape)), decoder_(std::move(decoder)), whole_(whole) {}
  DWORD InputBlock() const override { return shape_.blockBytes; }
  DWORD OutputBlock() const override { return shape_.samplesPerBlock * shape_.channels * 2; }
  void Restart() override { decoder_->Flush(); }

  bool ConvertBlocks(const BYTE* in, DWORD count, BYTE* out) override {
    std::vector<int16_t> samples;
    for (DWORD b = 0; b < (whole_ ? 1 : count); ++b) {
      const size_t bytes = whole_ ? size_t{count} * InputBlock() : InputBlock();
      if (!decoder_->Decode(in + size_t{b} * InputBlock(), bytes, &samples)) return false;
    }
    if (samples.size() * 2 != size_t{count} * OutputBlock()) return false;
    std::memcpy(out, samples.data(), samples.size() * 2);
    return true;
  }

  DWORD ConvertLast(const BYTE* in, DWORD bytes, BYTE* out) override {
    // Without a partialSamples function the tail yields nothing. For a mono block of 256 bytes
    // with 4-byte groups, 100 bytes hold 1 + 8 * 24 = 193 samples, so 386 bytes are returned.
    const DWORD samples = std::min(shape_.partialSamples ? shape_.partialSamples(bytes) : 0, shape_.samplesPerBlock);
    if (samples == 0) return 0;
    // The decoder gets a full block, its missing end filled with zeros; what it makes of that
    // filling is cut off below.
    std::vector<BYTE> block(InputBlock(), 0);
    std::memcpy(block.data(), in, bytes);
    std::vector<BYTE> decoded(OutputBlock());
    if (!ConvertBlocks(block.data(), 1, decoded.data())) return 0;
    const DWORD length = samples * shape_.channels * 2;
    std::memcpy(out, decoded.data(), length);
    return length;
  }

 private:
  AvBlockShape shape_;
  std::unique_ptr<AvDecoder> decoder_;
  bool whole_;
};

}  // namespace

std::unique_ptr<Converter> MakeAvEncoder(const AvSettings& settings, const AvBlockShape& shape) {
  auto encoder = AvEncoder::Open(settings);
  if (!encoder) return nullptr;
  const int frame = encoder->FrameSize();
  // A codec with a fixed frame must agree with the shape, since ConvertBlocks sends it exactly
  // samplesPerBlock samples at a time.
  if (frame != 0 && static_cast<DWORD>(frame) != shape.samplesPerBlock) return nullptr;
  return std::make_unique<BlockConverter>(std::make_unique<AvBlockEncoder>(settings, shape, std::move(encoder)));
}

std::unique_ptr<Converter> MakeAvDecoder(const AvSettings& settings, const AvBlockShape& shape) {
  auto decoder = AvDecoder::Open(settings);
  if (!decoder) return nullptr;
  return std::make_unique<BlockConverter>(std::make_unique<AvBlockDecoder>(shape, std::move(decoder), shape.runs));
}

}  // namespace vs::media
