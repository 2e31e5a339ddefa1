/*
 * Provides an IStream whose contents live in a global memory block. Each MemoryStream has its own
 * position, while the block, its current handle and the mutex sit in a SharedBlock that clones
 * hold jointly. An operation takes that mutex, resizes first if it must, and only then locks the
 * block through LockedBlock to reach its bytes. The handle has to be fetched from SharedBlock each
 * time, since growing a fixed block can change it. The last stream to go releases the SharedBlock,
 * which frees the memory if asked to.
 */
#include "com/memory_stream.h"

#include <cstring>
#include <memory>
#include <mutex>

#include "com/ref_count.h"
#include "com/stream_copy.h"

namespace {

// Answered only by our own memory streams, so GetHGlobalFromStream never trusts a foreign object.
constexpr IID IID_VsMemoryStream = {0x5B0E8F61, 0x3C2D, 0x4A7E, {0x9D, 0x41, 0x6E, 0x27, 0xB8, 0x90, 0x1C, 0xF3}};

// The block a stream and its clones share.
class SharedBlock {
 public:
  SharedBlock(HGLOBAL memory, bool deleteOnRelease) : memory_(memory), deleteOnRelease_(deleteOnRelease) {}
  ~SharedBlock() {
    // Runs when the last shared pointer goes, so no clone can still be using the block.
    if (deleteOnRelease_) GlobalFree(memory_);
  }
  SharedBlock(const SharedBlock&) = delete;
  SharedBlock& operator=(const SharedBlock&) = delete;

  // Every operation of every stream on the block holds this.
  std::mutex& Mutex() { return lock_; }
  HGLOBAL Memory() const { return memory_; }
  // Resizes the block, zero-filling growth; a fixed block may move and change its handle.
  bool Resize(ULONGLONG size) {
    // Stops a 64-bit size from being cut short by the cast where SIZE_T is narrower.
    if (size > SIZE_MAX) return false;
    // GMEM_MOVEABLE lets even a fixed or locked block move, so pointers obtained earlier may be
    // stale after this call. On failure the old handle and contents remain valid.
    HGLOBAL moved = GlobalReAlloc(memory_, static_cast<SIZE_T>(size), GMEM_MOVEABLE | GMEM_ZEROINIT);
    if (!moved) return false;
    memory_ = moved;
    return true;
  }

 private:
  std::mutex lock_;
  HGLOBAL memory_;
  const bool deleteOnRelease_;
};

// The block locked for the duration of one operation.
class LockedBlock {
 public:
  explicit LockedBlock(HGLOBAL memory)
      : memory_(memory), data_(static_cast<BYTE*>(GlobalLock(memory))), size_(data_ ? GlobalSize(memory) : 0) {}
  ~LockedBlock() {
    if (data_) GlobalUnlock(memory_);
  }
  LockedBlock(const LockedBlock&) = delete;
  LockedBlock& operator=(const LockedBlock&) = delete;

  BYTE* Data() const { return data_; }
  SIZE_T Size() const { return size_; }

 private:
  HGLOBAL memory_;
  BYTE* data_;
  SIZE_T size_;
};

class MemoryStream final : public vs::com::SimpleObject<IStream> {
 public:
  MemoryStream(std::shared_ptr<SharedBlock> block, ULONGLONG position) : block_(std::move(block)), position_(position) {}

  HGLOBAL Memory() {
    std::lock_guard guard(block_->Mutex());
    return block_->Memory();
  }


  STDMETHODIMP Read(void* buffer, ULONG bytes, ULONG* bytesRead) override {
    if (bytesRead) *bytesRead = 0;
    if (!buffer && bytes) return STG_E_INVALIDPOINTER;
    std::lock_guard guard(block_->Mutex());
    LockedBlock locked(block_->Memory());
    if (!locked.Data()) return STG_E_INVALIDHANDLE;
    ULONG n = 0;
    // The comparison also protects the unsigned subtraction. With 4 bytes in the block and the
    // position at 10, nothing is read and the call still succeeds; at position 1, a request for 8
    // bytes yields 3.
    if (position_ < locked.Size()) n = static_cast<ULONG>(std::min<ULONGLONG>(bytes, locked.Size() - position_));
    if (n) std::memcpy(buffer, locked.Data() + position_, n);
    position_ += n;
    if (bytesRead) *bytesRead = n;
    return S_OK;
  }

  STDMETHODIMP Write(const void* buffer, ULONG bytes, ULONG* bytesWritten) override {
    if (bytesWritten) *bytesWritten = 0;
    if (!buffer && bytes) return STG_E_INVALIDPOINTER;
    // An empty write returns before the size check, so it does not grow the block even when the
    // position is past the end.
    if (bytes == 0) return S_OK;
    std::lock_guard guard(block_->Mutex());
    const ULONGLONG end = position_ + bytes;
    // Unsigned addition wraps around, so an end below the start means the range does not fit in 64
    // bits.
    if (end < position_) return STG_E_MEDIUMFULL;
    // Growing zero-fills whatever lies between the old end and a position sought past it.
    if (end > GlobalSize(block_->Memory()) && !block_->Resize(end)) return STG_E_MEDIUMFULL;
    // Locked only now, after the block has its final size and address. For 4 bytes and a position
    // of 10, writing 2 bytes makes the size 12, with bytes 4 to 9 zero.
    LockedBlock locked(block_->Memory());
    if (!locked.Data()) return STG_E_INVALIDHANDLE;
    std::memcpy(locked.Data() + position_, buffer, bytes);
    position_ = end;
    if (bytesWritten) *bytesWritten = bytes;
    return S_OK;
  }

  STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override {
    std::lock_guard guard(block_->Mutex());
    LONGLONG base = 0;
    switch (origin) {
      case STREAM_SEEK_SET: base = 0; break;
      case STREAM_SEEK_CUR: base = static_cast<LONGLONG>(position_); break;
      case STREAM_SEEK_END: base = static_cast<LONGLONG>(GlobalSize(block_->Memory())); break;
      default: return STG_E_INVALIDFUNCTION;
    }
    LONGLONG target = 0;
    // Rejects overflow and positions before the start, leaving the position as it was. Going past
    // the end is allowed and does not resize the block; a later write does that.
    if (__builtin_add_overflow(base, move.QuadPart, &target) || target < 0) return STG_E_INVALIDFUNCTION;
    position_ = static_cast<ULONGLONG>(target);
    if (newPosition) newPosition->QuadPart = position_;
    return S_OK;
  }

  STDMETHODIMP SetSize(ULARGE_INTEGER newSize) override {
    std::lock_guard guard(block_->Mutex());
    // The position is left alone, so after a shrink it can lie past the end; reads then return
    // nothing and a write fills the gap with zeros.
    if (newSize.QuadPart == GlobalSize(block_->Memory())) return S_OK;
    return block_->Resize(newSize.QuadPart) ? S_OK : STG_E_MEDIUMFULL;
  }

  STDMETHODIMP CopyTo(IStream* target, ULARGE_INTEGER bytes, ULARGE_INTEGER* bytesRead,
                      ULARGE_INTEGER* bytesWritten) override {
    // The mutex is not held here, because Read and Write take it themselves and a std::mutex must
    // not be locked twice by one thread.
    return vs::com::CopyStream(this, target, bytes, bytesRead, bytesWritten);
  }

  // Memory streams are direct: nothing to commit or revert, and no region locking.
  STDMETHODIMP Commit(DWORD) override { return S_OK; }
  STDMETHODIMP Revert() override { return S_OK; }
  STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
  STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }

  STDMETHODIMP Stat(STATSTG* stat, DWORD statFlag) override {
    if (!stat) return STG_E_INVALIDPOINTER;
    if (statFlag & ~static_cast<DWORD>(STATFLAG_NONAME | STATFLAG_NOOPEN)) return STG_E_INVALIDFLAG;
    std::lock_guard guard(block_->Mutex());
    *stat = STATSTG{};
    stat->type = STGTY_STREAM;
    stat->cbSize.QuadPart = GlobalSize(block_->Memory());
    stat->grfMode = STGM_READWRITE;
    return S_OK;
  }

  STDMETHODIMP Clone(IStream** clone) override {
    if (!clone) return STG_E_INVALIDPOINTER;
    std::lock_guard guard(block_->Mutex());
    *clone = new (std::nothrow) MemoryStream(block_, position_);
    return *clone ? S_OK : E_OUTOFMEMORY;
  }

 private:
  // Answering the private identifier is what lets GetHGlobalFromStream recognize the object and
  // cast it.
  bool Answers(REFIID riid) const override { return riid == IID_ISequentialStream || riid == IID_IStream || riid == IID_VsMemoryStream; }
  ~MemoryStream() override = default;

  std::shared_ptr<SharedBlock> block_;
  ULONGLONG position_;
};

bool IsGlobalMemory(HGLOBAL memory) {
  // GlobalSize answers 0 for an empty block too; only the last error tells a bad handle.
  const DWORD saved = GetLastError();
  // Cleared first so that an error left by an earlier call is not mistaken for this one's. The
  // caller's value is put back afterwards.
  SetLastError(NO_ERROR);
  const bool bad = GlobalSize(memory) == 0 && GetLastError() == ERROR_INVALID_HANDLE;
  SetLastError(saved);
  return !bad;
}

}  // namespace

HRESULT CreateStreamOnHGlobal(HGLOBAL memory, BOOL deleteOnRelease, LPSTREAM* stream) {
  if (!stream) return E_INVALIDARG;
  *stream = nullptr;
  // Set when the block was allocated here, so the failure paths know that the caller has no handle
  // with which to free it.
  bool owned = false;
  if (!memory) {
    memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_NODISCARD, 0);
    if (!memory) return E_OUTOFMEMORY;
    owned = true;
  } else if (!IsGlobalMemory(memory)) {
    return E_INVALIDARG;
  }
  std::shared_ptr<SharedBlock> block;
  try {
    block = std::make_shared<SharedBlock>(memory, deleteOnRelease != FALSE);
  } catch (const std::bad_alloc&) {
    // No SharedBlock exists yet, so nothing else would free a block allocated above.
    if (owned) GlobalFree(memory);
    return E_OUTOFMEMORY;
  }
  *stream = new (std::nothrow) MemoryStream(block, 0);
  if (!*stream) {
    // With deleteOnRelease the local SharedBlock frees the memory on return, so freeing it here as
    // well would do it twice.
    if (owned && !deleteOnRelease) GlobalFree(memory);
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT GetHGlobalFromStream(LPSTREAM stream, HGLOBAL* memory) {
  if (!stream || !memory) return E_INVALIDARG;
  IStream* ours = nullptr;
  // Success shows that the object is a MemoryStream, which makes the cast below valid. It also
  // adds a reference, which the Release balances.
  if (FAILED(stream->QueryInterface(IID_VsMemoryStream, reinterpret_cast<void**>(&ours)))) return E_INVALIDARG;
  *memory = static_cast<MemoryStream*>(ours)->Memory();
  ours->Release();
  return S_OK;
}
