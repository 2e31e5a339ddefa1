// The DSS file a writer makes: the 1024-byte header, coded frames packed into 512-byte blocks with
// their 6-byte headers, the running length, and the header finished with the recording's end time,
// length and job number. Frames come from the layer's encoder library, one per call.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "common/results.h"
#include "kernel/errors.h"

class DssEncoderFile {
 public:
  static constexpr size_t kHeaderSize = 1024;
  static constexpr size_t kBlockSize = 512;
  static constexpr size_t kBlockHeaderSize = 6;
  static constexpr size_t kBlockData = kBlockSize - kBlockHeaderSize;
  static constexpr size_t kRunningLength = 0x200;
  static constexpr size_t kTotalLength = 0x086;
  static constexpr size_t kJobNumber = 0x01C;
  static constexpr size_t kModeByte = 0x2A4;
  static constexpr uint32_t kNoLength = 0xFFFFFFFFu;

  // 2 long play, anything else standard play.
  static bool IsLongPlay(int mode) { return mode == 2; }
  static size_t FrameSize(int mode) { return IsLongPlay(mode) ? 24 : 41; }
  static size_t FrameSamples(int mode) { return IsLongPlay(mode) ? 240 : 288; }
  static uint32_t FrameMs(int mode) { return IsLongPlay(mode) ? 30 : 24; }
  static uint32_t Rate(int mode) { return IsLongPlay(mode) ? 8000 : 12000; }

  DssEncoderFile() = default;
  DssEncoderFile(const DssEncoderFile&) = delete;
  DssEncoderFile& operator=(const DssEncoderFile&) = delete;

  void SetFileName(const char* path) { path_ = path ? path : ""; }
  const std::string& FileName() const { return path_; }
  bool IsOpen() const { return file_ != nullptr; }
  void SetJobNumber(uint32_t number) { jobNumber_ = number; }

  // Creates the file anew with its header: VLS_E_OPEN_FAILED when it can't be created or written.
  HRESULT CreateDssFile(int mode);
  // Codes one frame of FrameSamples(mode) samples and packs it; a failed encoder gives
  // VLS_E_NO_ENCODER, a failed block write VLS_E_WRITE_FAILED.
  HRESULT WriteFrame(const int16_t* pcm);
  // Packs one frame the encoder coded (exposed for tests of the packing).
  HRESULT WriteCodedFrame(const uint8_t* frame);
  // Writes what is pending as the last, short block and completes the header image; once.
  HRESULT Flush();
  // Rewrites the header with the job number and closes the file.
  HRESULT FinishDssFile();
  // The header as it stands (exposed for tests).
  const std::array<uint8_t, kHeaderSize>& Header() const { return header_; }

 private:
  struct FileClose {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };

  // Appends `length` coded bytes; a block is written once 506 are pending (a flush: all of them).
  // The last `padding` bytes of a flush begin no frame.
  HRESULT PackFrame(const uint8_t* data, size_t length, bool flush, size_t padding = 0);
  // The frames that begin in `available` bytes after the carry; updates the carry.
  uint8_t CountFramesInBlock(size_t available);
  void FinalizeDssHeader();

  std::string path_;
  std::unique_ptr<std::FILE, FileClose> file_;
  int mode_ = 1;
  int context_ = 0;
  std::array<uint8_t, kHeaderSize> header_{};
  std::array<uint8_t, 1024> pending_{};
  size_t pendingBytes_ = 0;
  std::array<uint8_t, kBlockSize> block_{};
  size_t carry_ = 0;
  uint32_t jobNumber_ = 1;
  bool flushed_ = false;
  bool failed_ = false;
};
