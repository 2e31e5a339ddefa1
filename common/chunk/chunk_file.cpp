/*
 * Reads and writes a file of nested chunks straight through one Win32 handle. Creating a chunk
 * writes its header and descending reads one; both push a record on a shared stack, and ascending
 * pops it, then either patches the size or moves past the data. Read, Write and Seek keep a cached
 * position from which the chunk methods take their offsets. Closing unwinds the open chunks, stops
 * the write-back thread and closes the handle, in that order. System failures in these steps are
 * raised as CVsSSException.
 */
#include "common/chunk/chunk_file.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "common/stream/stream_exception.h"
#include "kernel/byte_reader.h"
#include "kernel/files.h"
#include "kernel/handles.h"

namespace {

constexpr size_t kHeaderSize = 16;

// Has to run straight after the failing call, before another one replaces the thread's last error.
// A zero error becomes E_FAIL, since HRESULT_FROM_WIN32(0) would be S_OK.
[[noreturn]] void ThrowLastError() {
  const DWORD error = GetLastError();
  throw CVsSSException(error != 0 ? HRESULT_FROM_WIN32(error) : E_FAIL);
}

// Closes the system handle when the object or a probe lets go of it.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() { Reset(); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  HANDLE Get() const { return handle_; }
  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  void Reset(HANDLE handle = INVALID_HANDLE_VALUE) {
    if (Valid()) CloseHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// Writes a file's data through to the disk on a thread of its own, while the writer goes on: the
// disk then takes the bytes, and its cache flushes them, beside the writing instead of all at the
// final flush. Requests made while one is under way become one. Stop finishes what was asked,
// ends the thread and gives the first failure (0 for none), which a later flush might not see
// again once this one has taken it.
class WriteBackWorker {
 public:
  WriteBackWorker() = default;
  ~WriteBackWorker() { Stop(); }
  WriteBackWorker(const WriteBackWorker&) = delete;
  WriteBackWorker& operator=(const WriteBackWorker&) = delete;

  // The thread starts with the first request, so a file without write-back costs none. Clearing
  // stopping_ lets the worker start again after a Stop.
  void Request(HANDLE file) {
    std::lock_guard<std::mutex> lock(lock_);
    if (!thread_.joinable()) {
      stopping_ = false;
      thread_ = std::thread([this] { Run(); });
    }
    file_ = file;
    pending_ = true;
    wake_.notify_one();
  }

  DWORD Stop() {
    {
      std::lock_guard<std::mutex> lock(lock_);
      if (!thread_.joinable()) return 0;
      stopping_ = true;
    }
    wake_.notify_one();
    // Joined with the lock released: Run needs it to wake and to record its result, so holding it
    // here would deadlock. After the join no worker is left to touch failure_, which is then read
    // without the lock.
    thread_.join();
    const DWORD failure = failure_;
    failure_ = 0;
    return failure;
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(lock_);
    for (;;) {
      wake_.wait(lock, [this] { return pending_ || stopping_; });
      // With both flags set, the request is flushed first and the next pass returns.
      if (!pending_) return;
      // Cleared before the flush, so that a request arriving during it sets the flag again and
      // gets another pass; cleared afterwards, that request would be lost.
      pending_ = false;
      const HANDLE file = file_;
      lock.unlock();
      const bool flushed = VsFlushFileData(file);
      const DWORD error = flushed ? 0 : GetLastError();
      lock.lock();
      // A failure without an error code becomes ERROR_WRITE_FAULT, because 0 means success to the
      // caller of Stop.
      if (!flushed && failure_ == 0) failure_ = error != 0 ? error : ERROR_WRITE_FAULT;
    }
  }

  std::mutex lock_;
  std::condition_variable wake_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
  bool pending_ = false;
  bool stopping_ = false;
  DWORD failure_ = 0;
  std::thread thread_;
};

class ChunkFile final : public IChunkFile {
 public:
  LONG AddRef() override { return ++references_; }
  LONG Release() override {
    const LONG left = --references_;
    if (left == 0) Destroy(VLS_DESTROY_FREE);
    return left;
  }
  HRESULT QueryInterface(DWORD idLo, DWORD idHi, void** out) override {
    if (out == nullptr) return E_POINTER;
    const StreamId id(idLo, idHi);
    if (id != kCategoryFile && id != kClassChunkFile) return E_NOINTERFACE;
    AddRef();
    *out = static_cast<IChunkFile*>(this);
    return S_OK;
  }
  uint64_t GetClassId() override { return kClassChunkFile.Value(); }
  void Destroy(DWORD flags) override {
    try {
      Close();
    } catch (const CVsSSException&) {
      // A destructor cannot report; Close has released the handle whatever failed.
    }
    if (flags & VLS_DESTROY_FREE) delete this;
  }

  uint64_t Open(DWORD mode) override {
    // Checked before Close, so a bad mode leaves the current file open. A failure while closing
    // that file is raised too, and the new one is then not opened.
    if (mode < kStreamFileRead || mode > kStreamFileCreate) throw CVsSSException(E_FAIL);
    Close();
    const DWORD access = mode == kStreamFileRead ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    const DWORD disposition = mode == kStreamFileCreate ? CREATE_ALWAYS : OPEN_EXISTING;
    HANDLE handle = CreateFileA(path_.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                                FILE_ATTRIBUTE_ARCHIVE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) ThrowLastError();
    file_.Reset(handle);
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file_.Get(), &size)) {
      const DWORD error = GetLastError();
      file_.Reset();
      throw CVsSSException(HRESULT_FROM_WIN32(error));
    }
    mode_ = mode;
    // A snapshot: Write and SetEndOfFile do not update size_, so GetSize gives the length at
    // opening. SkipData asks the system instead.
    size_ = static_cast<uint64_t>(size.QuadPart);
    position_ = 0;
    return size_;
  }

  // Gives 0 at once when no file is open. Otherwise the chunks are finished first, as that needs
  // the handle, and the fields are reset before the first failure is raised, so the object is
  // closed even when this throws.
  LONG Close() override {
    if (!file_.Valid()) return 0;
    HRESULT failure = S_OK;
    while (!stack_.empty()) {
      try {
        Ascend();
      } catch (const CVsSSException& e) {
        // Ascend pops even when it fails; keep finalising the outer chunks.
        if (failure == S_OK) failure = e.Code();
      }
    }
    // The handle stays open until the write-back on it is done.
    const DWORD writeBackFailure = writeBack_.Stop();
    if (failure == S_OK && writeBackFailure != 0) failure = HRESULT_FROM_WIN32(writeBackFailure);
    file_.Reset();
    size_ = 0;
    mode_ = 0;
    position_ = kUnknownPosition;
    if (failure != S_OK) throw CVsSSException(failure);
    return 0;
  }

  LONG Read(void* buffer, DWORD count) override {
    RequireOpen();
    if (count > static_cast<DWORD>(std::numeric_limits<LONG>::max())) throw CVsSSException(E_INVALIDARG);
    if (buffer == nullptr && count != 0) throw CVsSSException(E_POINTER);
    DWORD done = 0;
    if (!ReadFile(file_.Get(), buffer, count, &done, nullptr)) {
      // After a failed transfer the system's pointer is uncertain; the sentinel makes the next
      // Tell ask for it.
      position_ = kUnknownPosition;
      ThrowLastError();
    }
    if (position_ != kUnknownPosition) position_ += done;
    return static_cast<LONG>(done);
  }

  LONG Write(const void* buffer, DWORD count) override {
    RequireOpen();
    if (count > static_cast<DWORD>(std::numeric_limits<LONG>::max())) throw CVsSSException(E_INVALIDARG);
    if (buffer == nullptr && count != 0) throw CVsSSException(E_POINTER);
    DWORD done = 0;
    if (!WriteFile(file_.Get(), buffer, count, &done, nullptr)) {
      position_ = kUnknownPosition;
      ThrowLastError();
    }
    if (position_ != kUnknownPosition) position_ += done;
    return static_cast<LONG>(done);
  }

  // With position 100, a move of -20 from FILE_CURRENT becomes an absolute move to 80. When the
  // position is unknown the system resolves the move, and its answer makes the cache valid again.
  uint64_t Seek(int64_t distance, DWORD origin) override {
    RequireOpen();
    if (origin == FILE_CURRENT && position_ != kUnknownPosition) {
      // Known position: one absolute move instead of a query and a move.
      distance += static_cast<int64_t>(position_);
      origin = FILE_BEGIN;
    }
    LARGE_INTEGER move{};
    move.QuadPart = distance;
    LARGE_INTEGER position{};
    if (!SetFilePointerEx(file_.Get(), move, &position, origin)) {
      position_ = kUnknownPosition;
      ThrowLastError();
    }
    position_ = static_cast<uint64_t>(position.QuadPart);
    return position_;
  }

  // The object is the only user of its handle, so it knows the position without asking.
  uint64_t Tell() override { return position_ != kUnknownPosition ? position_ : Seek(0, FILE_CURRENT); }
  uint64_t GetSize() override { return size_; }

  LONG SetEndOfFile() override {
    if (!file_.Valid() || IsWritable() == 0) return 0;
    return ::SetEndOfFile(file_.Get()) ? 1 : 0;
  }

  LONG Exists() override {
    if (file_.Valid()) return 1;
    FileHandle probe(CreateFileA(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_ARCHIVE, nullptr));
    return probe.Valid() ? 1 : 0;
  }

  LONG IsOpen() override { return file_.Valid() ? 1 : 0; }
  LONG IsWritable() override { return mode_ == kStreamFileReadWrite || mode_ == kStreamFileCreate ? 1 : 0; }

  char* GetFileName(char* destination, LONG length) override {
    if (destination == nullptr || length <= 0) return destination;
    std::memset(destination, 0, static_cast<size_t>(length));
    // One byte stays zero as the terminator: a length of 4 turns the path abcdef into abc.
    std::memcpy(destination, path_.data(), std::min(path_.size(), static_cast<size_t>(length - 1)));
    return destination;
  }

  void SetFileName(const char* name) override { path_ = name != nullptr ? name : ""; }

  LONG CreateChunkById(DWORD idLow, DWORD idHigh, DWORD flags) override {
    ChunkInfo info;
    info.idLow = idLow;
    info.idHigh = idHigh;
    return CreateChunk(&info, flags);
  }

  LONG CreateChunk(ChunkInfo* info, DWORD) override {
    RequireOpen();
    if (info == nullptr) return E_INVALIDARG;
    BYTE header[kHeaderSize];
    vs::kernel::ByteWriter fields(header);
    fields.U32At(0, info->idLow);
    fields.U32At(4, info->idHigh);
    fields.U64At(8, info->size);
    if (Write(header, kHeaderSize) != static_cast<LONG>(kHeaderSize)) return E_FAIL;
    info->dataOffset = Tell();
    info->flags |= kChunkCreated;
    // The stack keeps a copy, so later changes to the caller's record have no effect on it;
    // GetCurrentChunk reaches the live one.
    stack_.push_back(*info);
    return S_OK;
  }

  LONG DescendById(DWORD idLow, DWORD idHigh, DWORD flags) override {
    ChunkInfo info;
    info.idLow = idLow;
    info.idHigh = idHigh;
    return Descend(&info, flags);
  }

  // The first pass reads a header; without kChunkFind it is accepted whatever its id, otherwise
  // siblings are skipped until the id matches. On failure the caller's record is unchanged, but
  // the file position stays where the search ended.
  LONG Descend(ChunkInfo* info, DWORD flags) override {
    RequireOpen();
    if (info == nullptr) return E_INVALIDARG;
    ChunkInfo header;
    bool haveHeader = false;
    for (;;) {
      if (haveHeader) {
        if (!(flags & kChunkFind) || (header.idLow == info->idLow && header.idHigh == info->idHigh)) break;
        if (!SkipData(header.size)) return E_FAIL;
      }
      // A header that does not fit in the parent belongs to no child of it.
      if (!stack_.empty() && Tell() + kHeaderSize > EndOf(stack_.back())) return E_FAIL;
      if (!ReadHeader(header)) return E_FAIL;
      haveHeader = true;
    }
    info->idLow = header.idLow;
    info->idHigh = header.idHigh;
    info->size = header.size;
    info->dataOffset = Tell();
    stack_.push_back(*info);
    return S_OK;
  }

  LONG Ascend() override {
    RequireChunk();
    const ChunkInfo chunk = stack_.back();
    // Popped before the file is touched, so an exception still shortens the stack; the loop in
    // Close ends because of this.
    stack_.pop_back();
    if (chunk.flags & kChunkCreated) {
      // The current position is taken as the end of the data, so a caller that has moved back must
      // return to the end before leaving the chunk.
      const uint64_t end = Tell();
      if (end < chunk.dataOffset) throw CVsSSException(E_FAIL);
      const uint64_t size = end - chunk.dataOffset;
      if (size != chunk.size) {
        BYTE field[8];
        vs::kernel::ByteWriter(field).U64At(0, size);
        // The size is the last eight bytes of the header. With data at 16 and the end at 21, the
        // size 5 goes to offset 8, the position returns to 21 and a pad byte takes it to 22.
        Seek(static_cast<int64_t>(chunk.dataOffset - 8), FILE_BEGIN);
        if (Write(field, 8) != 8) throw CVsSSException(E_FAIL);
        Seek(static_cast<int64_t>(end), FILE_BEGIN);
      }
      // The pad is not counted in this chunk's size, but a created parent counts it, as its own
      // end is measured later.
      if (end & 1) {
        const BYTE pad = 0;
        if (Write(&pad, 1) != 1) throw CVsSSException(E_FAIL);
      }
    } else {
      // Works from the record, so the position within the data does not matter and a size
      // corrected through GetCurrentChunk counts.
      Seek(static_cast<int64_t>(EndOf(chunk) + (chunk.size & 1)), FILE_BEGIN);
    }
    return S_OK;
  }

  ChunkInfo* GetCurrentChunk() override {
    RequireChunk();
    return &stack_.back();
  }

  LONG GetChunkDepth() override { return static_cast<LONG>(stack_.size()); }

  LONG Flush() override {
    RequireOpen();
    if (!FlushFileBuffers(file_.Get())) ThrowLastError();
    return 0;
  }

  LONG StartWriteBack() override {
    RequireOpen();
    if (IsWritable() == 0) return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    // Handed to the disk here, so that the disk takes them while the worker's flush of the
    // earlier bytes waits on its cache; the worker writes them through after that. A hint: a
    // failure shows at the worker's flush.
    VsStartWriteBack(file_.Get());
    writeBack_.Request(file_.Get());
    return 0;
  }

 private:
  ~ChunkFile() = default;

  void RequireOpen() const {
    if (!file_.Valid()) throw CVsSSException(E_FAIL);
  }
  void RequireChunk() const {
    RequireOpen();
    if (stack_.empty()) throw CVsSSException(E_FAIL);
  }

  // Data offset + size, saturated: a size read from a damaged file may be anything.
  static uint64_t EndOf(const ChunkInfo& chunk) {
    // One below the signed maximum leaves room for the pad byte that Ascend adds. Comparing with
    // the remainder keeps the sum from wrapping: data at 16 with a size of all ones gives the
    // limit.
    const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) - 1;
    return chunk.size > limit - chunk.dataOffset ? limit : chunk.dataOffset + chunk.size;
  }

  bool ReadHeader(ChunkInfo& header) {
    BYTE bytes[kHeaderSize];
    if (Read(bytes, kHeaderSize) != static_cast<LONG>(kHeaderSize)) return false;
    header = ChunkInfo{};
    const vs::kernel::ByteReader fields(bytes);
    header.idLow = fields.U32At(0);
    header.idHigh = fields.U32At(4);
    header.size = fields.U64At(8);
    return true;
  }

  // Passes over a chunk's data and pad; false when that would leave the file.
  bool SkipData(uint64_t size) {
    const uint64_t from = Tell();
    LARGE_INTEGER length{};
    if (!GetFileSizeEx(file_.Get(), &length)) ThrowLastError();
    const uint64_t fileLength = static_cast<uint64_t>(length.QuadPart);
    // Subtracting instead of adding keeps a huge size from wrapping.
    if (from > fileLength || size > fileLength - from) return false;
    const uint64_t target = from + size + (size & 1);
    // From 16 with size 5 the target is 22; a file of 21 bytes, lacking the pad, gives false.
    if (target > fileLength) return false;
    return Seek(static_cast<int64_t>(target), FILE_BEGIN) == target;
  }

  // Not a reachable position, since file offsets are signed 64-bit values.
  static constexpr uint64_t kUnknownPosition = ~0ull;

  std::atomic<LONG> references_{1};
  uint64_t position_ = kUnknownPosition;
  FileHandle file_;
  std::string path_;
  DWORD mode_ = 0;
  uint64_t size_ = 0;
  std::vector<ChunkInfo> stack_;
  // Declared after file_ and so destroyed before it: the thread is joined while the handle is
  // still open.
  WriteBackWorker writeBack_;
};

}  // namespace

IChunkFile* CreateChunkFile() { return new (std::nothrow) ChunkFile(); }

void StreamIdToText(DWORD idLow, DWORD idHigh, char* buffer, LONG length) {
  if (buffer == nullptr || length < 2) return;
  std::memset(buffer, 0, static_cast<size_t>(length));
  const LONG count = std::min<LONG>(length - 1, 8);
  for (LONG i = 0; i < count; ++i) {
    // Index 5, the sixth character, takes bits 8 to 15 of idHigh.
    buffer[i] = static_cast<char>(((i < 4 ? idLow : idHigh) >> (8 * (i % 4))) & 0xFF);
  }
}
