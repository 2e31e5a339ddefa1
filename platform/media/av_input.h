// A local media file opened for libavformat: only a regular file, read through its own descriptor,
// with every reference it names confined to local files, and a deadline and stop test that
// interrupt a read. Include after libavformat's header.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace vs::media {

class AvInput {
 public:
  using Clock = std::chrono::steady_clock;

  // Null unless `path` is a regular file whose streams a demuxer finds within `timeout`; `why`
  // then says what failed.
  static std::unique_ptr<AvInput> Open(const std::string& path, Clock::duration timeout, const char** why);
  ~AvInput();
  AvInput(const AvInput&) = delete;
  AvInput& operator=(const AvInput&) = delete;

  AVFormatContext* Format() const { return format_; }
  // A read that passes the deadline, or when `stop` answers true, fails.
  void SetDeadline(Clock::time_point deadline) { deadline_ = deadline; }
  void SetStop(std::function<bool()> stop) { stop_ = std::move(stop); }
  bool Interrupted() const;

 private:
  AvInput() = default;
  static int Read(void* opaque, uint8_t* buffer, int size);
  static int64_t Seek(void* opaque, int64_t offset, int whence);
  static int Interrupt(void* opaque);

  int fd_ = -1;
  AVIOContext* io_ = nullptr;
  AVFormatContext* format_ = nullptr;
  std::function<bool()> stop_;
  Clock::time_point deadline_ = Clock::time_point::max();
};

}  // namespace vs::media
