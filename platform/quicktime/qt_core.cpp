// Start and end, memory, strings, regions and file specifications.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

#include "kernel/debug.h"
#include "quicktime/qt_internal.h"

namespace vs::quicktime {

namespace {
// Atomic because the failure may be recorded on a different thread from the one that calls
// InitializeQTML.
std::atomic<OSErr> initializeFailure{noErr};
constexpr uint32_t kHandleMagic = 0x51544864;  // marks the layer's own handle blocks
}  // namespace

// A Handle is the address of `pointer`, so that member must stay first: BlockOf casts the Handle
// straight back to the block. The data sits in a separate allocation, which lets it move while the
// Handle keeps its value.
struct HandleBlock {
  char* pointer;  // first: a Handle points here
  int32_t size;
  int32_t locks;
  uint32_t magic;
};

// Each thread has its own started flags, last memory error and current port, so none of these need
// a lock, and MemError reports only on calls made by the same thread.
ThreadState& Thread() {
  thread_local ThreadState state;
  return state;
}

HandleBlock* BlockOf(Handle h) {
  if (!h) return nullptr;
  auto* block = reinterpret_cast<HandleBlock*>(h);
  return block->magic == kHandleMagic ? block : nullptr;
}

// The block stays in place and only the data may move, so the Handle remains valid but a pointer
// taken from `*h` must be read again. If realloc fails, the old data and size are kept. Size 0
// still asks for one byte, because realloc with 0 may free the data and return null.
bool ResizeHandle(Handle h, int32_t size) {
  HandleBlock* block = BlockOf(h);
  if (!block || size < 0) return false;
  if (size == block->size) return true;
  void* grown = std::realloc(block->pointer, size > 0 ? static_cast<size_t>(size) : 1);
  if (!grown) return false;
  // Only the added tail is cleared: growing from 4 to 10 bytes zeroes bytes 4 to 9.
  if (size > block->size) std::memset(static_cast<char*>(grown) + block->size, 0, static_cast<size_t>(size - block->size));
  block->pointer = static_cast<char*>(grown);
  block->size = size;
  return true;
}

void SetInitializeFailure(OSErr error) { initializeFailure = error; }

void AvFormatFree::operator()(AVFormatContext* f) const { avformat_free_context(f); }
void AvIoFree::operator()(AVIOContext* io) const {
  // avio_context_free does not release the buffer, so it goes first. It is taken from the context
  // because libavformat may have replaced the one originally passed in.
  if (io) av_freep(&io->buffer);
  avio_context_free(&io);
}

}  // namespace vs::quicktime

using vs::quicktime::HandleBlock;
using vs::quicktime::Thread;

VS_QT_API OSErr InitializeQTML(int32_t) {
  const OSErr failure = vs::quicktime::initializeFailure;
  if (failure != noErr) return failure;
  Thread().started = true;
  return noErr;
}

VS_QT_API void TerminateQTML() { Thread().started = false; }

VS_QT_API OSErr EnterMovies() {
  Thread().movies = true;
  return noErr;
}

VS_QT_API void ExitMovies() { Thread().movies = false; }

// Makes two allocations, the block and its data. If either fails, both are freed, which is
// harmless for the null one. A negative size reports paramErr, a failed allocation memFullErr.
static Handle MakeHandle(int32_t size, bool clear) {
  if (size < 0) {
    Thread().memError = paramErr;
    return nullptr;
  }
  auto* block = static_cast<HandleBlock*>(std::malloc(sizeof(HandleBlock)));
  char* data = static_cast<char*>(clear ? std::calloc(1, size > 0 ? static_cast<size_t>(size) : 1)
                                        : std::malloc(size > 0 ? static_cast<size_t>(size) : 1));
  if (!block || !data) {
    std::free(block);
    std::free(data);
    Thread().memError = memFullErr;
    return nullptr;
  }
  *block = {data, size, 0, vs::quicktime::kHandleMagic};
  Thread().memError = noErr;
  return &block->pointer;
}

VS_QT_API Handle NewHandle(int32_t size) { return MakeHandle(size, false); }
VS_QT_API Handle NewHandleClear(int32_t size) { return MakeHandle(size, true); }

VS_QT_API void DisposeHandle(Handle h) {
  HandleBlock* block = vs::quicktime::BlockOf(h);
  if (!block) {
    // Disposing null is not an error, while a non-null handle without the layer's mark sets
    // nilHandleErr and frees nothing.
    Thread().memError = h ? nilHandleErr : noErr;
    return;
  }
  block->magic = 0;
  std::free(block->pointer);
  std::free(block);
  Thread().memError = noErr;
}

VS_QT_API void HLock(Handle h) {
  if (HandleBlock* block = vs::quicktime::BlockOf(h)) ++block->locks;
}

VS_QT_API void HUnlock(Handle h) {
  // The count stops at zero, so an extra unlock does not cancel a later lock.
  if (HandleBlock* block = vs::quicktime::BlockOf(h); block && block->locks > 0) --block->locks;
}

VS_QT_API int32_t GetHandleSize(Handle h) {
  HandleBlock* block = vs::quicktime::BlockOf(h);
  Thread().memError = block ? noErr : nilHandleErr;
  return block ? block->size : 0;
}

VS_QT_API void SetHandleSize(Handle h, int32_t size) {
  Thread().memError = vs::quicktime::ResizeHandle(h, size) ? noErr : memFullErr;
}

VS_QT_API Ptr NewPtr(int32_t size) {
  // Zero is raised to one byte because malloc(0) may return null, which would be reported as
  // memFullErr.
  Ptr p = size >= 0 ? static_cast<Ptr>(std::malloc(size > 0 ? static_cast<size_t>(size) : 1)) : nullptr;
  Thread().memError = p ? noErr : memFullErr;
  return p;
}

VS_QT_API Ptr NewPtrClear(int32_t size) {
  Ptr p = size >= 0 ? static_cast<Ptr>(std::calloc(1, size > 0 ? static_cast<size_t>(size) : 1)) : nullptr;
  Thread().memError = p ? noErr : memFullErr;
  return p;
}

VS_QT_API void DisposePtr(Ptr p) { std::free(p); }

VS_QT_API OSErr MemError() { return Thread().memError; }

// Converts in place: the text moves up one byte and the length takes the first position, so "abc"
// becomes 3, a, b, c. The result fits the old buffer because the terminator is dropped. Text
// beyond 255 characters is cut, since the length is one byte.
VS_QT_API StringPtr c2pstr(char* text) {
  if (!text) return nullptr;
  size_t n = std::strlen(text);
  if (n > 255) n = 255;
  std::memmove(text + 1, text, n);
  text[0] = static_cast<char>(n);
  return reinterpret_cast<StringPtr>(text);
}

VS_QT_API char* p2cstr(StringPtr text) {
  if (!text) return nullptr;
  const size_t n = text[0];
  // The ranges overlap, so memmove is required. The terminator lands where the last character was,
  // so no extra room is needed.
  std::memmove(text, text + 1, n);
  text[n] = 0;
  return reinterpret_cast<char*>(text);
}

// The result is 16.16 fixed point, cut toward zero: 3 / 2 is 196608 / 2 = 98304, which is 1.5. A
// zero denominator gives the largest value of the numerator's sign, and 0 / 0 counts as positive.
VS_QT_API Fixed FixRatio(int16_t numerator, int16_t denominator) {
  if (denominator == 0) return numerator < 0 ? static_cast<Fixed>(0x80000000u) : 0x7FFFFFFF;
  return static_cast<Fixed>((static_cast<int64_t>(numerator) << 16) / denominator);
}

// The clip belongs to the current port; without one it is kept per thread.
static Rect& CurrentClip() {
  // The starting clip is the widest rectangle 16-bit coordinates allow, so nothing is clipped
  // until a caller sets one.
  thread_local Rect portless{-32768, -32768, 32767, 32767};
  CGrafPtr port = Thread().port;
  return port ? port->clip : portless;
}

VS_QT_API RgnHandle NewRgn() { return new (std::nothrow) QtRegionObject; }
VS_QT_API void DisposeRgn(RgnHandle region) { delete region; }
VS_QT_API void GetClip(RgnHandle region) {
  if (region) region->rect = CurrentClip();
}
VS_QT_API void SetClip(RgnHandle region) {
  if (region) CurrentClip() = region->rect;
}
VS_QT_API void ClipRect(const Rect* rect) {
  if (rect) CurrentClip() = *rect;
}

// `name` is a Pascal string holding a path, and `vRefNum` and `dirID` are stored but not used to
// resolve it. The spec is filled before the file is looked up, so after fnfErr it still describes
// the path, for instance for a file yet to be created.
VS_QT_API OSErr FSMakeFSSpec(int16_t vRefNum, int32_t dirID, ConstStr255Param name, FSSpec* spec) {
  if (!name || !spec || name[0] == 0) return paramErr;
  std::memset(spec, 0, sizeof(*spec));
  spec->vRefNum = vRefNum;
  spec->parID = dirID;
  std::memcpy(spec->path, name + 1, name[0]);
  const char* slash = std::strrchr(spec->path, '/');
  // The leaf is what follows the last slash, cut to 63 characters: "/a/b.mov" gives a name of
  // length 5, "b.mov".
  const char* leaf = slash ? slash + 1 : spec->path;
  const size_t n = std::min<size_t>(std::strlen(leaf), 63);
  spec->name[0] = static_cast<unsigned char>(n);
  std::memcpy(spec->name + 1, leaf, n);
  struct stat st;
  return ::stat(spec->path, &st) == 0 ? noErr : fnfErr;
}

VS_QT_API OSErr NativePathNameToFSSpec(const char* path, FSSpec* spec, int32_t) {
  if (!path || !spec || !*path) return paramErr;
  const size_t length = std::strlen(path);
  if (length >= sizeof(spec->path)) return bdNamErr;
  unsigned char name[256];
  const size_t n = std::min<size_t>(length, 255);
  name[0] = static_cast<unsigned char>(n);
  std::memcpy(name + 1, path, n);
  const OSErr result = FSMakeFSSpec(0, 0, name, spec);
  // A Pascal string carries at most 255 characters, so FSMakeFSSpec may have seen a shortened
  // path. The full one is put in its place and looked up again, and that second lookup decides the
  // result.
  std::memcpy(spec->path, path, length + 1);
  struct stat st;
  return ::stat(spec->path, &st) == 0 ? noErr : (result == paramErr ? paramErr : fnfErr);
}

namespace vs::quicktime {

// The order matters: the format context points at the I/O context, and the I/O context reads
// through `fd`, so each user goes before what it uses.
InputFile::~InputFile() {
  format.reset();
  io.reset();
  if (fd >= 0) ::close(fd);
}

namespace {

int ReadFd(void* opaque, uint8_t* buffer, int size) {
  const ssize_t n = ::read(*static_cast<int*>(opaque), buffer, static_cast<size_t>(size));
  if (n < 0) return AVERROR(errno);
  // libavformat expects end of file as AVERROR_EOF, not as a read of zero bytes.
  return n == 0 ? AVERROR_EOF : static_cast<int>(n);
}

int64_t SeekFd(void* opaque, int64_t offset, int whence) {
  const int fd = *static_cast<int*>(opaque);
  // AVSEEK_SIZE is a question about the file's length and must not move the position.
  if (whence == AVSEEK_SIZE) {
    struct stat st;
    return ::fstat(fd, &st) == 0 ? st.st_size : -1;
  }
  // AVSEEK_FORCE is a libavformat flag that lseek does not know, so it is masked out.
  const off_t at = ::lseek(fd, offset, whence & ~AVSEEK_FORCE);
  return at < 0 ? AVERROR(errno) : at;
}

}  // namespace

// `error` must not be null. On each failure it is set and null is returned, and the InputFile
// destructor releases whatever was opened up to then.
std::unique_ptr<InputFile> OpenInput(const std::string& path, OSErr* error) {
  *error = noErr;
  auto input = std::make_unique<InputFile>();
  // No link is followed and nothing but a regular file is read: a FIFO or a device would block or
  // never end.
  input->fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  struct stat st;
  if (input->fd < 0 || ::fstat(input->fd, &st) != 0) {
    *error = fnfErr;
    return nullptr;
  }
  // The type is checked on the open descriptor, not on the path, so the answer concerns the very
  // file that will be read.
  if (!S_ISREG(st.st_mode)) {
    *error = permErr;
    return nullptr;
  }
  ::fcntl(input->fd, F_SETFL, ::fcntl(input->fd, F_GETFL) & ~O_NONBLOCK);
  constexpr int kBuffer = 64 * 1024;
  auto* buffer = static_cast<uint8_t*>(av_malloc(kBuffer));
  // The callbacks receive the address of `fd` inside the heap object, which stays the same when
  // the unique_ptr is moved. Once created, the context holds the buffer; if creation fails, the
  // buffer must be freed here.
  input->io.reset(buffer ? avio_alloc_context(buffer, kBuffer, 0, &input->fd, &ReadFd, nullptr, &SeekFd) : nullptr);
  if (!input->io) {
    av_free(buffer);
    *error = memFullErr;
    return nullptr;
  }
  AVFormatContext* format = avformat_alloc_context();
  if (!format) {
    *error = memFullErr;
    return nullptr;
  }
  format->pb = input->io.get();
  // Marks `pb` as supplied by the caller, so libavformat leaves closing it to InputFile.
  format->flags |= AVFMT_FLAG_CUSTOM_IO;
  AVDictionary* options = nullptr;
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  const AVInputFormat* mov = av_find_input_format("mov");
  // The demuxer is fixed to mov, so other containers fail here. On failure avformat_open_input
  // frees the context itself, so `input->format` takes it only after success; taking it earlier
  // would free it twice.
  const int opened = avformat_open_input(&format, nullptr, mov, &options);
  av_dict_free(&options);
  if (opened < 0) {
    *error = badFileFormat;
    return nullptr;
  }
  input->format.reset(format);
  if (avformat_find_stream_info(format, nullptr) < 0) {
    *error = badFileFormat;
    return nullptr;
  }
  return input;
}

}  // namespace vs::quicktime
