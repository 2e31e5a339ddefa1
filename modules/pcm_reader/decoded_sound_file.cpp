/*
 * Presents a decoder's output as a seekable byte stream. Open and backward seeks go through
 * Reopen, which starts the decoder at the beginning again; forward seeks decode and discard
 * through Skip. Read and Skip both draw on Decode and add what they got to position_, which keeps
 * it level with the decoder.
 */
#include "modules/pcm_reader/decoded_sound_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

void DecodedSoundFile::Reopen() {
  if (open_) CloseDecoder();
  // Cleared before OpenDecoder, so that an exception from it leaves the object closed.
  open_ = false;
  WaveFormat format;
  uint64_t frames = 0;
  OpenDecoder(path_, !described_, &format, &frames);
  open_ = true;
  // Taken at the first open only, so the size stays fixed when a seek reopens the decoder.
  if (!described_) {
    format_ = format;
    size_ = frames * format_.BlockAlign();
    described_ = true;
  }
  position_ = 0;
}

uint64_t DecodedSoundFile::Open(DWORD) {
  Reopen();
  return size_;
}

LONG DecodedSoundFile::Close() {
  if (open_) CloseDecoder();
  open_ = false;
  return 0;
}

LONG DecodedSoundFile::Read(void* buffer, DWORD count) {
  if (!open_ || !buffer) return 0;
  const size_t got = Decode(static_cast<uint8_t*>(buffer), count);
  position_ += got;
  return static_cast<LONG>(got);
}

uint64_t DecodedSoundFile::Skip(uint64_t bytes) {
  std::vector<uint8_t> scratch(64 * 1024);
  uint64_t skipped = 0;
  while (skipped < bytes) {
    const size_t got = Decode(scratch.data(), static_cast<size_t>(std::min<uint64_t>(bytes - skipped, scratch.size())));
    // The decoder may end before size_ says; without this exit the loop would never finish.
    if (got == 0) break;
    skipped += got;
  }
  position_ += skipped;
  return skipped;
}

uint64_t DecodedSoundFile::Seek(int64_t distance, DWORD origin) {
  if (!open_) return 0;
  int64_t target = distance;
  if (origin == 1) target += static_cast<int64_t>(position_);
  if (origin == 2) target += static_cast<int64_t>(size_);
  const uint64_t align = std::max<WORD>(format_.BlockAlign(), 1);
  uint64_t wanted = static_cast<uint64_t>(std::max<int64_t>(target, 0));
  // Rounds down to a whole frame: with 4-byte frames, 1003 becomes 1000.
  wanted -= wanted % align;
  if (wanted == position_) return position_;
  if (wanted < position_) Reopen();
  Skip(wanted - position_);
  return position_;
}

char* DecodedSoundFile::GetFileName(char* destination, LONG length) {
  if (!destination || length <= 0) return destination;
  std::memset(destination, 0, static_cast<size_t>(length));
  std::memcpy(destination, path_.data(), std::min<size_t>(path_.size(), static_cast<size_t>(length) - 1));
  return destination;
}
