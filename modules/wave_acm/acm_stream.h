// A conversion stream of the audio compression manager with its one prepared header, as both WAV
// modules run one: open, sized, prepared, converted block by block, unprepared and closed.
#pragma once

#include <cstring>
#include <vector>

#include "common/results.h"
#include "kernel/byte_reader.h"
#include "media/acm/acm.h"

inline HRESULT AcmResult(MMRESULT error) { return static_cast<HRESULT>(0x83EC0000u | (error & 0xFFFFu)); }

class AcmStream {
 public:
  AcmStream() = default;
  AcmStream(const AcmStream&) = delete;
  AcmStream& operator=(const AcmStream&) = delete;
  ~AcmStream() { Close(); }

  MMRESULT Open(const BYTE* source, const BYTE* destination) {
    Close();
    return acmStreamOpen(&stream_, nullptr, Wfx(source), Wfx(destination), nullptr, 0, 0, 0);
  }
  // Buffers for `sourceBytes` of source per conversion and the destination size the driver names
  // (times `numerator` / `denominator`), then the prepared header.
  MMRESULT Prepare(DWORD sourceBytes, DWORD numerator = 1, DWORD denominator = 1) {
    DWORD destination = 0;
    MMRESULT error = acmStreamSize(stream_, sourceBytes, &destination, ACM_STREAMSIZEF_SOURCE);
    if (error != MMSYSERR_NOERROR) return error;
    source_.assign(sourceBytes, 0);
    destination_.assign(static_cast<size_t>(destination) * numerator / denominator + 1, 0);
    std::memset(&header_, 0, sizeof(header_));
    header_.cbStruct = sizeof(ACMSTREAMHEADER);
    header_.pbSrc = source_.data();
    header_.cbSrcLength = sourceBytes;
    header_.pbDst = destination_.data();
    header_.cbDstLength = static_cast<DWORD>(destination_.size());
    error = acmStreamPrepareHeader(stream_, &header_, 0);
    prepared_ = error == MMSYSERR_NOERROR;
    return error;
  }
  // Converts the first `length` source bytes: *produced destination bytes, *consumed source bytes.
  MMRESULT Convert(DWORD length, DWORD flags, DWORD* produced, DWORD* consumed) {
    header_.cbSrcLength = length;
    header_.cbSrcLengthUsed = 0;
    header_.cbDstLengthUsed = 0;
    const MMRESULT error = acmStreamConvert(stream_, &header_, flags);
    *produced = error == MMSYSERR_NOERROR ? header_.cbDstLengthUsed : 0;
    *consumed = error == MMSYSERR_NOERROR ? std::min(header_.cbSrcLengthUsed, length) : 0;
    return error;
  }
  void Close() {
    if (stream_) {
      if (prepared_) {
        header_.cbSrcLength = static_cast<DWORD>(source_.size());
        acmStreamUnprepareHeader(stream_, &header_, 0);
      }
      acmStreamClose(stream_, 0);
    }
    stream_ = nullptr;
    prepared_ = false;
    source_.clear();
    destination_.clear();
  }

  bool IsOpen() const { return stream_ != nullptr; }
  BYTE* Source() { return source_.data(); }
  DWORD SourceCapacity() const { return static_cast<DWORD>(source_.size()); }
  const BYTE* Destination() const { return destination_.data(); }

  static LPWAVEFORMATEX Wfx(const BYTE* bytes) { return reinterpret_cast<LPWAVEFORMATEX>(const_cast<BYTE*>(bytes)); }

 private:
  HACMSTREAM stream_ = nullptr;
  ACMSTREAMHEADER header_{};
  bool prepared_ = false;
  std::vector<BYTE> source_;
  std::vector<BYTE> destination_;
};

// The manager's name of a format tag and its description of a format; false when it has none.
inline bool AcmTagName(WORD tag, std::string* name) {
  ACMFORMATTAGDETAILSA details{};
  details.cbStruct = sizeof(details);
  details.dwFormatTag = tag;
  if (acmFormatTagDetailsA(nullptr, &details, ACM_FORMATTAGDETAILSF_FORMATTAG) != MMSYSERR_NOERROR) return false;
  details.szFormatTag[sizeof(details.szFormatTag) - 1] = '\0';
  *name = details.szFormatTag;
  return true;
}

inline bool AcmFormatName(const BYTE* format, DWORD size, std::string* name) {
  ACMFORMATDETAILSA details{};
  details.cbStruct = sizeof(details);
  details.dwFormatTag = vs::kernel::ByteReader({format, size}).U16At(0);
  details.pwfx = AcmStream::Wfx(format);
  details.cbwfx = size;
  if (acmFormatDetailsA(nullptr, &details, ACM_FORMATDETAILSF_FORMAT) != MMSYSERR_NOERROR) return false;
  details.szFormat[sizeof(details.szFormat) - 1] = '\0';
  *name = details.szFormat;
  return true;
}
