/*
 * Lets libavformat read a file through a descriptor opened and checked here, by way of custom read
 * and seek callbacks. Open builds the descriptor, the buffered I/O context and the demuxer in that
 * order, and the destructor takes down whatever part of them exists, so an early return needs
 * little cleanup. The demuxer polls Interrupt, which answers from the deadline and the stop test.
 */
#include "media/ffmpeg.h"

#include "media/av_input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace vs::media {

namespace {
constexpr int kIoBufferSize = 64 * 1024;
}  // namespace

std::unique_ptr<AvInput> AvInput::Open(const std::string& path, Clock::duration timeout, const char** why) {
  const char* ignored = nullptr;
  // With a place to write to in any case, the failure paths below need no test.
  if (!why) why = &ignored;
  vs::media::av::QuietLog();
  std::unique_ptr<AvInput> input(new AvInput);
  // Not through a link, and without blocking on a FIFO: only a regular file is read.
  input->fd_ = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (input->fd_ < 0) {
    *why = "cannot be opened as a regular file";
    return nullptr;
  }
  // The open descriptor is examined rather than the path, so the file tested is the very one that
  // is read.
  struct stat st {};
  if (::fstat(input->fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    *why = "is not a regular file";
    return nullptr;
  }
  ::fcntl(input->fd_, F_SETFL, ::fcntl(input->fd_, F_GETFL) & ~O_NONBLOCK);
  auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
  if (!buffer) return nullptr;
  input->io_ = avio_alloc_context(buffer, kIoBufferSize, 0, input.get(), &AvInput::Read, nullptr, &AvInput::Seek);
  if (!input->io_) {
    // Until the I/O context exists nothing else owns the buffer, so the destructor would not find
    // it.
    av_free(buffer);
    return nullptr;
  }
  AVFormatContext* format = avformat_alloc_context();
  if (!format) return nullptr;
  format->pb = input->io_;
  format->flags |= AVFMT_FLAG_CUSTOM_IO;
  format->interrupt_callback = AVIOInterruptCB{&AvInput::Interrupt, input.get()};
  // Whatever the file names (a playlist entry, a reference) may only be another local file.
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  // The deadline covers both the opening and the search for streams; it is lifted again once both
  // are done.
  input->deadline_ = Clock::now() + timeout;
  const int opened = avformat_open_input(&format, path.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (opened < 0) {
    *why = "is no file the demuxers know";
    return nullptr;
  }
  // Stored only now, because avformat_open_input frees the context itself when it fails, and the
  // destructor would free it again.
  input->format_ = format;
  if (avformat_find_stream_info(format, nullptr) < 0) {
    *why = "tells no streams";
    return nullptr;
  }
  input->deadline_ = Clock::time_point::max();
  return input;
}

AvInput::~AvInput() {
  if (format_) avformat_close_input(&format_);
  // The demuxer goes first, as it still refers to the I/O context. The buffer is taken from that
  // context, since libavformat may have replaced the one it was given.
  if (io_) av_freep(&io_->buffer);
  avio_context_free(&io_);
  if (fd_ >= 0) ::close(fd_);
}

bool AvInput::Interrupted() const { return Clock::now() > deadline_ || (stop_ && stop_()); }

int AvInput::Read(void* opaque, uint8_t* buffer, int size) {
  auto* self = static_cast<AvInput*>(opaque);
  const ssize_t got = ::read(self->fd_, buffer, static_cast<size_t>(size));
  if (got < 0) return AVERROR(errno);
  // libavformat expects AVERROR_EOF at the end of the data, not a count of 0.
  return got == 0 ? AVERROR_EOF : static_cast<int>(got);
}

int64_t AvInput::Seek(void* opaque, int64_t offset, int whence) {
  auto* self = static_cast<AvInput*>(opaque);
  // This asks for the file's size and must not move the position.
  if (whence & AVSEEK_SIZE) {
    struct stat st {};
    return ::fstat(self->fd_, &st) == 0 ? static_cast<int64_t>(st.st_size) : AVERROR(errno);
  }
  const off_t at = ::lseek(self->fd_, offset, whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : static_cast<int64_t>(at);
}

int AvInput::Interrupt(void* opaque) { return static_cast<AvInput*>(opaque)->Interrupted() ? 1 : 0; }

}  // namespace vs::media
