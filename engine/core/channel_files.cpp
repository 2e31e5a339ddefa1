/*
 * Writes one sound into data streams that each have a data and a peak file. Create makes the
 * streams and notes their file names, Write hands the bytes on or first sorts them by channel into
 * scratch_, and Close ends the writing but keeps the names. Reset forgets streams and names alike,
 * so DeleteFiles has to be called before it.
 */
#include "engine/core/channel_files.h"

#include <algorithm>
#include <cstring>

#include "common/stream/stream_exception.h"
#include "kernel/files.h"

namespace {

std::string DataNameOf(IDataStream* stream) {
  // Called without a buffer, the stream answers the length as a positive HRESULT; zero or a
  // failure gives an empty name.
  const HRESULT length = stream->GetFileName(nullptr, 0);
  if (length <= 0) return {};
  std::string name(static_cast<size_t>(length), '\0');
  const HRESULT copied = stream->GetFileName(name.data(), static_cast<DWORD>(length));
  if (copied <= 0) return {};
  name.resize(std::min<size_t>(static_cast<size_t>(copied), name.size()));
  return name;
}

std::string PeakNameOf(IDataStream* stream) {
  char name[MAX_PATH + 1] = {};
  // One byte more than the stream is told of, all zero, so a name of MAX_PATH characters still
  // ends in a null.
  if (stream->GetPeakFileName(name, MAX_PATH) < 0) return {};
  return name;
}

// Splits whole frames of `channels` samples of `Bytes` each into one buffer per channel.
template <size_t Bytes>
void Deinterleave(const BYTE* data, DWORD frames, size_t channels, std::vector<std::vector<BYTE>>& outs) {
  for (DWORD f = 0; f < frames; ++f) {
    for (size_t c = 0; c < channels; ++c) {
      // In 16-bit stereo, the right sample of frame 3 goes to byte 6 of outs[1].
      std::memcpy(outs[c].data() + static_cast<size_t>(f) * Bytes, data, Bytes);
      data += Bytes;
    }
  }
}

void DeinterleaveAny(const BYTE* data, DWORD frames, size_t channels, size_t bytes, std::vector<std::vector<BYTE>>& outs) {
  for (DWORD f = 0; f < frames; ++f) {
    for (size_t c = 0; c < channels; ++c) {
      std::memcpy(outs[c].data() + f * bytes, data, bytes);
      data += bytes;
    }
  }
}

}  // namespace

ChannelFiles::~ChannelFiles() { Reset(); }

HRESULT ChannelFiles::Create(const WaveFormat& format, bool split) {
  Reset();
  const WORD channels = format.Channels();
  if (split && channels == 0) return E_UNEXPECTED;
  WaveFormat written = format;
  if (split && !written.Change(0, 0, 1)) return E_INVALIDARG;
  // Taken from the given format; splitting changes the channel count, not the sample size.
  sampleBytes_ = static_cast<WORD>(format.BitsPerSample() / 8);
  const size_t count = split ? channels : 1;
  // All stream objects are made before the first file is, so failing to make one leaves no files
  // behind.
  for (size_t i = 0; i < count; ++i) {
    vs::com::ComPtr<IDataStream> stream;
    HRESULT result = CreateStreamObject(IID_IDataStream, stream.ReleaseAndGetVoidAddressOf());
    if (FAILED(result)) return result;
    streams_.push_back(std::move(stream));
  }
  // A split mono sound has one stream too and needs no sorting, so it gets no scratch buffers.
  scratch_.resize(count > 1 ? count : 0);
  for (const auto& stream : streams_) {
    const HRESULT result = stream->Create(&written, kFramesPerPeak);
    if (FAILED(result)) return result;
    files_.push_back(FileNames{DataNameOf(stream.Get()), PeakNameOf(stream.Get())});
  }
  return S_OK;
}

HRESULT ChannelFiles::Write(const BYTE* data, DWORD length, DWORD* written) {
  *written = 0;
  if (streams_.empty()) return E_FAIL;
  // A single stream gets the bytes as they are, without rounding to whole frames.
  if (streams_.size() == 1) return streams_.front()->Write(data, length, written);
  const size_t s = sampleBytes_;
  const size_t channels = streams_.size();
  if (s == 0) return E_UNEXPECTED;
  // Whole frames only: a partial frame at the end is never read past.
  const DWORD frames = static_cast<DWORD>(length / (s * channels));
  // The buffers grow but don't shrink between writes, so a shorter write leaves old bytes at their
  // end; the stream writes below therefore pass the length. 1,000 bytes of 16-bit stereo are 250
  // frames, 500 bytes per channel.
  for (std::vector<BYTE>& out : scratch_) {
    if (out.size() < frames * s) out.resize(frames * s);
  }
  switch (s) {
    case 1:
      Deinterleave<1>(data, frames, channels, scratch_);
      break;
    case 2:
      Deinterleave<2>(data, frames, channels, scratch_);
      break;
    case 3:
      Deinterleave<3>(data, frames, channels, scratch_);
      break;
    case 4:
      Deinterleave<4>(data, frames, channels, scratch_);
      break;
    default:
      DeinterleaveAny(data, frames, channels, s, scratch_);
  }
  for (size_t c = 0; c < channels; ++c) {
    DWORD done = 0;
    const HRESULT result = streams_[c]->Write(scratch_[c].data(), static_cast<DWORD>(frames * s), &done);
    *written += done;
    // Channels before the failing one have already taken their part, so the streams may now differ
    // in length.
    if (FAILED(result)) return result;
  }
  return S_OK;
}

// One stream's failure doesn't keep the others from being closed. The buffers are dropped here, so
// a split sound needs a new Create before the next Write.
HRESULT ChannelFiles::Close() {
  HRESULT first = S_OK;
  for (const auto& stream : streams_) {
    HRESULT closed = S_OK;
    try {
      closed = stream->Close();
    } catch (const CVsSSException& failure) {
      closed = failure.Code();
    }
    if (SUCCEEDED(first) && FAILED(closed)) first = closed;
  }
  scratch_.clear();
  return first;
}

// Also run by the destructor, so a stream's exception is swallowed here. After Close it calls
// Close on the same streams once more.
void ChannelFiles::Reset() {
  for (const auto& stream : streams_) {
    try {
      stream->Close();
    } catch (const CVsSSException&) {
    }
  }
  streams_.clear();
  files_.clear();
  scratch_.clear();
}

std::vector<std::string> ChannelFiles::Names() const {
  std::vector<std::string> names;
  for (const FileNames& file : files_) {
    names.push_back(file.data);
    names.push_back(file.peak);
  }
  return names;
}

void ChannelFiles::DeleteFiles() const {
  for (const FileNames& file : files_) {
    // Names of files that were not made are empty and skipped; a failed delete is not reported.
    if (!file.data.empty()) DeleteFileA(file.data.c_str());
    if (!file.peak.empty()) DeleteFileA(file.peak.c_str());
  }
}
