// A converter for formats made of fixed blocks: a whole number of input blocks becomes the same
// number of output blocks; a short last block is completed by the codec when the stream ends.
#pragma once

#include <memory>

#include "media/driver.h"

namespace vs::media {

class BlockCodec {
 public:
  virtual ~BlockCodec() = default;
  virtual DWORD InputBlock() const = 0;
  virtual DWORD OutputBlock() const = 0;
  // Converts `count` whole blocks; false when the codec fails.
  virtual bool ConvertBlocks(const BYTE* input, DWORD count, BYTE* output) = 0;
  // The short last block of `bytes` (< InputBlock()); returns the output bytes (at most one block).
  virtual DWORD ConvertLast(const BYTE* input, DWORD bytes, BYTE* output) = 0;
  virtual void Restart() {}
};

// For encoders: the last block is padded with silence and encoded whole.
DWORD EncodePadded(BlockCodec& codec, const BYTE* input, DWORD bytes, BYTE* output, BYTE silence);

class BlockConverter : public Converter {
 public:
  explicit BlockConverter(std::unique_ptr<BlockCodec> codec) : codec_(std::move(codec)) {}
  DWORD DestinationSize(DWORD source) const override;
  DWORD SourceSize(DWORD destination) const override;
  MMRESULT Convert(const BYTE* source, DWORD sourceLength, BYTE* destination, DWORD destinationLength, DWORD flags,
                   DWORD* used, DWORD* produced) override;

 private:
  std::unique_ptr<BlockCodec> codec_;
};

}  // namespace vs::media
