/*
 * Supplies a stream reader with samples from a DecodedSoundFile. Decode reads whole source frames
 * through the parser, either straight into the caller's buffer or by way of decoded_ and the
 * converter when the output format differs.
 */
#include "modules/pcm_reader/decoded_sound_reader.h"

#include "common/stream/stream_exception.h"

std::vector<BYTE> DecodedSoundReader::ParserFormat() {
  const WaveFormat& format = File()->Format();
  return std::vector<BYTE>(format.Bytes(), format.Bytes() + format.GetSize());
}

HRESULT DecodedSoundReader::OpenDecoder(WaveFormat* decoded) {
  *decoded = File()->Format();
  return S_OK;
}

void DecodedSoundReader::Decode(BYTE* destination, DWORD count, DWORD* read) {
  *read = 0;
  const WaveFormat* output = OutputWave();
  const WaveFormat& source = File()->Format();
  if (!output || output->BlockAlign() == 0 || source.BlockAlign() == 0) throw CVsSSException(E_FAIL);
  // Whole output frames only: 1003 bytes at 4 bytes a frame ask for 250 frames.
  const DWORD frames = count / output->BlockAlign();
  if (frames == 0) return;
  if (source.Compare(*output) == 0) {
    // Equal formats need no conversion, so the bytes skip the intermediate buffer.
    const LONG got = Parser()->Read(destination, frames * source.BlockAlign());
    *read = got > 0 ? static_cast<DWORD>(got) : 0;
    return;
  }
  const DWORD wanted = frames * source.BlockAlign();
  if (decoded_.size() < wanted) decoded_.resize(wanted);
  const LONG got = Parser()->Read(decoded_.data(), wanted);
  // A short read counts by the frames it completed, and *read follows from that.
  const DWORD done = got > 0 ? static_cast<DWORD>(got) / source.BlockAlign() : 0;
  converter_.SetSource(&source);
  converter_.SetTarget(output);
  converter_.Convert(decoded_.data(), done, destination);
  *read = done * output->BlockAlign();
}
