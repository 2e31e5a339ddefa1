/*
 * Reads coded blocks from a file, has the concrete reader decode them, and delivers them in the
 * output format. OpenDecoder must succeed first, because Decode measures its buffers and frames by
 * the decoded_ format stored there. The two block buffers only grow, so later calls reuse them.
 */
#include "modules/pcm_reader/decoding_reader.h"

#include <algorithm>
#include <cstring>

HRESULT DecodingReader::OpenDecoder(WaveFormat* decoded) {
  WaveFormat format;
  const HRESULT result = DecodedFormat(&format);
  if (FAILED(result)) return result;
  decoded_ = format;
  *decoded = format;
  return S_OK;
}

void DecodingReader::Decode(BYTE* destination, DWORD count, DWORD* read) {
  *read = 0;
  const WaveFormat* output = OutputWave();
  if (!output || output->BlockAlign() == 0 || decoded_.BlockAlign() == 0) throw CVsSSException(E_FAIL);
  // No more frames than the file still holds: the buffers follow the file, not the caller's packet.
  constexpr DWORD kProbe = 4096;
  const uint64_t placed = Parser()->Tell();
  const uint64_t left = placed < DataSize() ? DataSize() - placed : 0;
  // Estimates the remaining frames from the size of a 4096-frame probe. If the probe takes 16384
  // bytes and 1000 are left, this gives 250 + 1 = 251; the extra frame makes up for the division
  // rounding down.
  const uint64_t framesLeft = left * kProbe / std::max<DWORD>(FileBytesFor(kProbe), 1) + 1;
  const DWORD frames = static_cast<DWORD>(std::min<uint64_t>(count / output->BlockAlign(), framesLeft));
  const DWORD wanted = FileBytesFor(frames);
  if (wanted == 0) return;
  if (fileBlock_.size() < wanted) fileBlock_.resize(wanted);
  const LONG got = Parser()->Read(fileBlock_.data(), wanted);
  if (got <= 0) return;
  const size_t decodedSize = static_cast<size_t>(decoded_.BlockAlign()) * frames + 16;
  if (decodedBlock_.size() < decodedSize) decodedBlock_.resize(decodedSize);
  const size_t decodedBytes = DecodeBlock(fileBlock_.data(), static_cast<size_t>(got), decodedBlock_.data());
  // Limited to the frames asked for, so that a block decoding to more cannot overrun destination.
  const DWORD decodedFrames = static_cast<DWORD>(std::min<size_t>(decodedBytes / decoded_.BlockAlign(), frames));
  if (decoded_.Compare(*output) == 0) {
    std::memcpy(destination, decodedBlock_.data(), static_cast<size_t>(decodedFrames) * output->BlockAlign());
  } else {
    converter_.SetSource(&decoded_);
    converter_.SetTarget(output);
    converter_.Convert(decodedBlock_.data(), decodedFrames, destination);
  }
  *read = decodedFrames * output->BlockAlign();
}
