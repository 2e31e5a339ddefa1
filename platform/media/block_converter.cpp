/*
 * Cuts a stream into the fixed blocks of a BlockCodec and reports how much was used and produced.
 * Whole blocks go to the codec in one call, bounded by both the input and the room for output;
 * input that is left over stays with the caller until the stream ends.
 */
#include "media/block_converter.h"

#include <cstring>
#include <vector>

namespace vs::media {

// `bytes` must not exceed one input block, which is all the room the copy has.
DWORD EncodePadded(BlockCodec& codec, const BYTE* input, DWORD bytes, BYTE* output, BYTE silence) {
  std::vector<BYTE> block(codec.InputBlock(), silence);
  std::memcpy(block.data(), input, bytes);
  return codec.ConvertBlocks(block.data(), 1, output) ? codec.OutputBlock() : 0;
}

DWORD BlockConverter::DestinationSize(DWORD source) const {
  // Rounds up, so a short last block gets room too: with blocks of 1010 bytes in and 256 out, 1011
  // bytes need 512. A size beyond 32 bits gives 0.
  const uint64_t blocks = (static_cast<uint64_t>(source) + codec_->InputBlock() - 1) / codec_->InputBlock();
  const uint64_t size = blocks * codec_->OutputBlock();
  return size > 0xFFFFFFFFu ? 0 : static_cast<DWORD>(size);
}

DWORD BlockConverter::SourceSize(DWORD destination) const {
  const uint64_t size = static_cast<uint64_t>(destination / codec_->OutputBlock()) * codec_->InputBlock();
  return size > 0xFFFFFFFFu ? 0 : static_cast<DWORD>(size);
}

MMRESULT BlockConverter::Convert(const BYTE* source, DWORD sourceLength, BYTE* destination, DWORD destinationLength,
                                 DWORD flags, DWORD* used, DWORD* produced) {
  if (flags & ACM_STREAMCONVERTF_START) codec_->Restart();
  const DWORD in = codec_->InputBlock();
  const DWORD out = codec_->OutputBlock();
  const DWORD whole = sourceLength / in;
  const DWORD room = destinationLength / out;
  const DWORD count = std::min(whole, room);
  *used = 0;
  *produced = 0;
  if (count > 0 && !codec_->ConvertBlocks(source, count, destination)) return MMSYSERR_ERROR;
  *used = count * in;
  *produced = count * out;
  const DWORD tail = sourceLength - *used;
  // The tail is converted only at the stream's end, after all whole blocks have fitted and with
  // room for one more block. Otherwise it stays out of `used`.
  if ((flags & ACM_STREAMCONVERTF_END) && count == whole && tail > 0 && count < room) {
    *produced += codec_->ConvertLast(source + *used, tail, destination + *produced);
    *used += tail;
  }
  return MMSYSERR_NOERROR;
}

}  // namespace vs::media
