/*
 * Decodes a layer II file frame by frame into PCM for DecodedSoundFile. OpenDecoder probes and
 * opens the file; Decode then copies out of frame_ and refills it once frameUsed_ has reached its
 * end. What one call leaves in frame_ the next call takes first, so a request need not match a
 * frame's size.
 */
#include "modules/rd_mp2/mp2_sound_file.h"

#include <algorithm>
#include <cstring>

#include "common/results.h"
#include "common/stream/stream_exception.h"

void Mp2SoundFile::OpenDecoder(const std::string& path, bool first, WaveFormat* format, uint64_t* frames) {
  auto decoder = std::make_unique<Mp2FrameDecoder>();
  Mp2StreamInfo info{};
  if (FAILED(decoder->Probe(path.c_str(), &info)) || info.sampleRate == 0 || FAILED(decoder->Open(path.c_str()))) {
    throw CVsSSException(VLS_E_UNSUPPORTED_FORMAT);
  }
  decoder_ = std::move(decoder);
  frame_.assign(Mp2FrameDecoder::kMaxFrameOutput, 0);
  frame_.resize(0);
  frameUsed_ = 0;
  // Only the first open reports format and length: 100000000 units at 44100 Hz give 441000 frames.
  if (!first) return;
  format->SetPcm(info.sampleRate, 16, static_cast<WORD>(info.channels));
  // The length the file's size tells at its bit rate, in 100 ns.
  *frames = static_cast<uint64_t>(std::max<LONGLONG>(decoder_->duration(), 0)) * info.sampleRate / 10000000;
}

size_t Mp2SoundFile::Decode(uint8_t* out, size_t bytes) {
  if (!decoder_) return 0;
  const size_t align = std::max<WORD>(Format().BlockAlign(), 1);
  // A request of 4098 bytes with a block of 4 becomes 4096, so no sample frame is split.
  bytes -= bytes % align;
  size_t done = 0;
  while (done < bytes) {
    if (frameUsed_ == frame_.size()) {
      frame_.resize(Mp2FrameDecoder::kMaxFrameOutput);
      size_t written = 0;
      if (decoder_->DecodeFrame(frame_.data(), frame_.size(), &written) != S_OK && written == 0) {
        frame_.clear();
        frameUsed_ = 0;
        break;
      }
      frame_.resize(written);
      frameUsed_ = 0;
      if (written == 0) continue;
    }
    const size_t taken = std::min(bytes - done, frame_.size() - frameUsed_);
    std::memcpy(out + done, frame_.data() + frameUsed_, taken);
    frameUsed_ += taken;
    done += taken;
  }
  return done;
}
