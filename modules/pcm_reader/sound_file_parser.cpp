/*
 * Exposes the sound data inside an attached file as a stream whose positions start at 0 and end at
 * dataSize_. Attach has Walk find the bounds and keeps the file if that succeeds; Open, Seek and
 * Read then work on that file. Read does not seek first, so the file's own position must stay at
 * dataStart_ + position_.
 */
#include "modules/pcm_reader/sound_file_parser.h"

#include <algorithm>
#include <cstring>

#include "common/wave/wave_format.h"

uint64_t SoundFileParser::Open(DWORD mode) {
  if (!file_) throw CVsSSException(E_FAIL);
  if (!file_->IsOpen()) file_->Open(mode);
  file_->Seek(dataStart_, 0);
  position_ = 0;
  return dataSize_;
}

LONG SoundFileParser::Close() {
  if (!file_) throw CVsSSException(E_FAIL);
  return file_->IsOpen() ? file_->Close() : 0;
}

LONG SoundFileParser::Read(void* buffer, DWORD count) {
  if (!file_ || position_ >= dataSize_) return 0;
  // Stops at the end of the sound data, so whatever follows it in the file is not read as samples.
  const DWORD wanted = static_cast<DWORD>(std::min<uint64_t>(count, dataSize_ - position_));
  const LONG got = file_->Read(buffer, wanted);
  if (got > 0) position_ += static_cast<uint64_t>(got);
  return got;
}

uint64_t SoundFileParser::Seek(int64_t distance, DWORD origin) {
  if (!file_) return 0;
  const int64_t base = origin == 0 ? 0 : origin == 1 ? static_cast<int64_t>(position_) : static_cast<int64_t>(dataSize_);
  // Keeps the target inside the data: with 1000 bytes and position 900, moving on by 200 ends at
  // 1000.
  const int64_t target = std::clamp<int64_t>(base + distance, 0, dataSize_);
  file_->Seek(static_cast<int64_t>(dataStart_) + target, 0);
  position_ = static_cast<uint64_t>(target);
  return position_;
}

char* SoundFileParser::GetFileName(char* destination, LONG length) {
  if (!file_) throw CVsSSException(E_FAIL);
  return file_->GetFileName(destination, length);
}

void SoundFileParser::SetFileName(const char* name) {
  if (!file_) throw CVsSSException(E_FAIL);
  file_->SetFileName(name);
}

HRESULT SoundFileParser::Attach(IStreamFile* file) {
  Detach();
  if (!file) return E_FAIL;
  // The walk moves the file's position, so an open file gets its place back and a closed one is
  // closed again.
  const bool wasOpen = file->IsOpen() != 0;
  const uint64_t place = wasOpen ? file->Tell() : 0;
  if (!wasOpen) file->Open(kStreamFileRead);
  const HRESULT walked = Walk(*file);
  if (wasOpen) {
    file->Seek(static_cast<int64_t>(place), 0);
  } else {
    file->Close();
  }
  if (FAILED(walked)) return walked;
  file->AddRef();
  file_ = StreamRef<IStreamFile>(file);
  position_ = 0;
  return S_OK;
}

void SoundFileParser::Detach() {
  file_.Reset();
  dataStart_ = dataSize_ = 0;
  position_ = 0;
  format_.clear();
}

std::vector<BYTE> FormatRecord(WORD tag, WORD channels, DWORD rate, WORD bits, double storageBytes) {
  WaveFormat format;
  format.SetFormatTag(tag);
  format.SetChannels(channels);
  format.SetSamplesPerSec(rate);
  format.SetBitsPerSample(bits);
  const double perFrame = storageBytes * channels;
  // The block align is at least one byte, while the average rate uses the unrounded size: half a
  // byte per mono sample at 8000 Hz gives align 1 and 4000 bytes per second.
  const WORD align = static_cast<WORD>(std::max(1.0, perFrame));
  format.SetBlockAlign(align);
  format.SetAvgBytesPerSec(static_cast<DWORD>(perFrame * rate));
  return std::vector<BYTE>(format.Bytes(), format.Bytes() + 18);
}
