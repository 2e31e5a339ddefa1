/*
 * Codes PCM into DSS frames and packs them into blocks behind a 1024-byte header. The calls run
 * CreateDssFile, WriteFrame for each frame, Flush, then FinishDssFile. Coded bytes gather in
 * pending_ until a block is full, and carry_ remembers how much of the last frame runs on into the
 * next block. The header lives in header_ throughout: it goes to disk once to reserve its place
 * and again, completed, at the end. A failed block write sets failed_, which stops further frames
 * until a new file is created.
 */
#include "modules/wr_dss/dss_encoder_file.h"

#include <algorithm>
#include <cstring>
#include <ctime>

#include "kernel/byte_reader.h"
#include "media/dssencoder/dss_encoder.h"

namespace {

// Three two-digit numbers as six ASCII digits.
void PutDigits(uint8_t* at, unsigned a, unsigned b, unsigned c) {
  // Taking each part modulo 100 keeps it to two digits: tm_year counts from 1900, so 125 becomes
  // "25".
  const unsigned parts[3] = {a % 100, b % 100, c % 100};
  for (int i = 0; i < 3; ++i) {
    at[2 * i] = static_cast<uint8_t>('0' + parts[i] / 10);
    at[2 * i + 1] = static_cast<uint8_t>('0' + parts[i] % 10);
  }
}

// Local date YYMMDD at `date` and time HHMMSS at `time`.
void PutNow(uint8_t* date, uint8_t* time) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  PutDigits(date, static_cast<unsigned>(local.tm_year), static_cast<unsigned>(local.tm_mon + 1),
            static_cast<unsigned>(local.tm_mday));
  PutDigits(time, static_cast<unsigned>(local.tm_hour), static_cast<unsigned>(local.tm_min),
            static_cast<unsigned>(local.tm_sec));
}

}  // namespace

HRESULT DssEncoderFile::CreateDssFile(int mode) {
  file_.reset();
  mode_ = mode;
  file_.reset(std::fopen(path_.c_str(), "w+b"));
  if (!file_) return VLS_E_OPEN_FAILED;
  // Unbuffered: a block that does not reach the disk fails its own write.
  std::setvbuf(file_.get(), nullptr, _IONBF, 0);

  uint8_t* h = header_.data();
  // The fill also sets the running length at 0x200 to kNoLength, which PackFrame takes to mean
  // that no frame has been counted yet.
  std::fill(header_.begin(), header_.end(), 0xFF);
  static constexpr uint8_t kStart[12] = {0x02, 'd', 's', 's', 0x01, 0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00};
  std::memcpy(h, kStart, sizeof(kStart));
  std::memset(h + 0x00C, ' ', 16);
  h[0x020] = 0xFE;
  PutNow(h + 0x026, h + 0x02C);
  std::memset(h + 0x032, '0', 18);  // end date, end time and length until the last block
  h[0x044] = 0xFF;
  h[0x045] = 0x07;
  h[kModeByte] = IsLongPlay(mode) ? 2 : 0;
  std::memset(h + 0x2B4, ' ', 100);
  std::memset(h + 0x319, 0x00, 105);

  if (std::fwrite(h, 1, kHeaderSize, file_.get()) != kHeaderSize || std::fflush(file_.get()) != 0) {
    file_.reset();
    return VLS_E_OPEN_FAILED;
  }
  pendingBytes_ = 0;
  carry_ = 0;
  flushed_ = false;
  failed_ = false;
  // The encoder gets the address of context_ with each frame, so a new recording must start from
  // the new-file value and not from what the last one left.
  context_ = kDssNewFileContext;
  return S_OK;
}

// Counts a frame that only begins here and leaves its remainder in carry_. In standard play the
// first block has 506 bytes: 13 frames of 41 make 533, so the count is 13 and the carry 27. The
// next block has 506 - 27 = 479 bytes, which gives 12 frames and a carry of 13.
uint8_t DssEncoderFile::CountFramesInBlock(size_t available) {
  const size_t frame = FrameSize(mode_);
  size_t sum = 0;
  unsigned count = 0;
  while (available > 0 && sum < available) {
    sum += frame;
    ++count;
  }
  carry_ = sum > available ? sum - available : 0;
  return static_cast<uint8_t>(count);
}

HRESULT DssEncoderFile::PackFrame(const uint8_t* data, size_t length, bool flush, size_t padding) {
  std::memcpy(pending_.data() + pendingBytes_, data, length);
  pendingBytes_ += length;
  // A flush takes whatever is pending. That never exceeds a block: at most 505 bytes wait between
  // calls, and the padding byte makes 506.
  const size_t n = flush ? pendingBytes_ : kBlockData;
  if (pendingBytes_ < n) return S_OK;

  uint8_t* out = block_.data() + kBlockHeaderSize;
  std::memcpy(out, pending_.data(), n);
  std::memmove(pending_.data(), pending_.data() + n, pendingBytes_ - n);
  pendingBytes_ -= n;
  if (!IsLongPlay(mode_)) {
    // 506 is even, so in a full block each byte has its partner inside the same block.
    for (size_t i = 0; i + 1 < n; i += 2) std::swap(out[i], out[i + 1]);
  }
  // Position of the first frame that begins in this block, counted from the block's start. It must
  // be taken before CountFramesInBlock replaces carry_. With a carry of 27 it is 33: the odd bit
  // makes byte 0 0x8F, and byte 1 holds 16.
  const size_t offset = carry_ + kBlockHeaderSize;
  const uint8_t frames = CountFramesInBlock(n - carry_ - padding);
  block_[0] = static_cast<uint8_t>(0x0F | ((offset & 1) << 7));
  block_[1] = static_cast<uint8_t>(offset >> 1);
  block_[2] = frames;
  block_[3] = 0xFF;
  block_[4] = header_[kModeByte];
  block_[5] = 0xFF;
  if (std::fwrite(block_.data(), 1, kBlockHeaderSize + n, file_.get()) != kBlockHeaderSize + n) {
    failed_ = true;
    return VLS_E_WRITE_FAILED;
  }
  // Counted from 0 once a frame is written; all ones while none is.
  uint32_t running = vs::kernel::ByteReader(header_).U32At(kRunningLength);
  if (frames > 0) {
    if (running == kNoLength) running = 0;
    // Time is added when a block is written, for the frames that begin in it: 13 standard play
    // frames add 13 * 24 = 312 ms.
    running += frames * FrameMs(mode_);
    vs::kernel::ByteWriter(header_).U32At(kRunningLength, running);
  }
  return S_OK;
}

HRESULT DssEncoderFile::WriteFrame(const int16_t* pcm) {
  if (!file_ || failed_) return VLS_E_WRITE_FAILED;
  uint8_t frame[64] = {};
  const int coded = IsLongPlay(mode_) ? DSS_LngEncoder(pcm, frame, &context_) : DSS_StdEncoder(pcm, frame, &context_);
  if (coded != 0) return VLS_E_NO_ENCODER;
  return WriteCodedFrame(frame);
}

HRESULT DssEncoderFile::WriteCodedFrame(const uint8_t* frame) {
  if (!file_ || failed_) return VLS_E_WRITE_FAILED;
  return PackFrame(frame, FrameSize(mode_), false);
}

HRESULT DssEncoderFile::Flush() {
  if (!file_ || flushed_) return S_OK;
  if (failed_) return VLS_E_WRITE_FAILED;
  // Set before packing, so the last block is tried only once. If that write fails, failed_ still
  // makes FinishDssFile report it.
  flushed_ = true;
  // Standard play is swapped in byte pairs: an odd last byte gets its zero partner, so that it
  // lands where a reader of the pairs looks for it.
  const uint8_t zero = 0;
  // With 27 bytes pending, one zero makes 28. Passing it as padding keeps CountFramesInBlock from
  // taking that byte for the start of another frame.
  const bool odd = !IsLongPlay(mode_) && pendingBytes_ % 2 == 1;
  const HRESULT packed = PackFrame(&zero, odd ? 1 : 0, true, odd ? 1 : 0);
  if (FAILED(packed)) return packed;
  FinalizeDssHeader();
  return S_OK;
}

// Changes only the header in memory; FinishDssFile puts it on disk. The digits drop part seconds:
// 3723000 ms becomes "010203".
void DssEncoderFile::FinalizeDssHeader() {
  uint8_t* h = header_.data();
  const uint32_t running = vs::kernel::ByteReader(header_).U32At(kRunningLength);
  const uint32_t total = running == kNoLength ? 0 : running;
  vs::kernel::ByteWriter(header_).U32At(kTotalLength, total);
  const uint32_t seconds = total / 1000;
  PutDigits(h + 0x03E, seconds / 3600, seconds % 3600 / 60, seconds % 60);
  PutNow(h + 0x032, h + 0x038);
}

HRESULT DssEncoderFile::FinishDssFile() {
  if (!file_) return S_OK;
  vs::kernel::ByteWriter(header_).U32At(kJobNumber, jobNumber_);
  HRESULT result = failed_ ? VLS_E_WRITE_FAILED : S_OK;
  if (std::fseek(file_.get(), 0, SEEK_SET) != 0 ||
      std::fwrite(header_.data(), 1, kHeaderSize, file_.get()) != kHeaderSize) {
    result = VLS_E_WRITE_FAILED;
  }
  // release() gives up ownership first, so the deleter can't close the file a second time and the
  // result of fclose can be checked. An earlier failure is kept.
  if (std::fclose(file_.release()) != 0 && SUCCEEDED(result)) result = VLS_E_WRITE_FAILED;
  return result;
}
