/*
 * Provides shared memory as sections and mapped views of them. A create or open call builds a
 * MappingSection over a named SharedSegment, an unnamed memory file or an open file, and puts it
 * behind a FileMappingObject in the handle table. MapViewOfFileEx turns such a handle into an mmap
 * and records it in the process-wide ViewTable, through which views are flushed and unmapped by
 * address. Sections are shared by reference: a handle holds one, and a view of memory holds it
 * too, so it lasts until the last of them is gone.
 */
#include "kernel/filemapping.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>

#include "kernel/errors.h"
#include "kernel/files.h"
#include "kernel/named_segment.h"

namespace vs::kernel {
namespace {

// The memory behind one or more mapping handles: a named segment, or an unnamed memory file.
class MappingSection {
 public:
  // segment_ is declared before fd_ and offset_, so it is already set when they are read from it.
  // The descriptor stays the segment's: ownedFd_ keeps its -1 and the destructor closes nothing.
  MappingSection(std::shared_ptr<SharedSegment> segment, uint64_t size, DWORD protect)
      : segment_(std::move(segment)), fd_(segment_->Descriptor()), offset_(segment_->PayloadOffset()),
        size_(size), protect_(protect) {}
  MappingSection(int ownedFd, uint64_t size, DWORD protect, bool overFile = false)
      : ownedFd_(ownedFd), fd_(ownedFd), size_(size), protect_(protect), overFile_(overFile) {}
  ~MappingSection() {
    if (ownedFd_ >= 0) close(ownedFd_);
  }
  MappingSection(const MappingSection&) = delete;
  MappingSection& operator=(const MappingSection&) = delete;

  int Descriptor() const { return fd_; }
  // Where the data begins behind the descriptor. A view's offset is added to it for mmap, which
  // takes page-aligned offsets, so a segment's payload has to start on a page boundary.
  uint64_t DataOffset() const { return offset_; }
  uint64_t Size() const { return size_; }
  bool Writable() const { return protect_ == PAGE_READWRITE; }
  bool OverFile() const { return overFile_; }

 private:
  std::shared_ptr<SharedSegment> segment_;
  int ownedFd_ = -1;
  int fd_;
  uint64_t offset_ = 0;
  uint64_t size_;
  DWORD protect_;
  bool overFile_ = false;
};

// What a mapping handle refers to. The write right belongs to the handle and not to the section:
// OpenFileMappingA can give a read-only handle to a writable section.
class FileMappingObject : public KernelObject {
 public:
  FileMappingObject(std::shared_ptr<MappingSection> section, bool canWrite)
      : section_(std::move(section)), canWrite_(canWrite) {}
  ObjectKind Kind() const override { return ObjectKind::FileMapping; }
  const std::shared_ptr<MappingSection>& Section() const { return section_; }
  bool CanWrite() const { return canWrite_; }

 private:
  std::shared_ptr<MappingSection> section_;
  bool canWrite_;
};

// A mapped view; it keeps its section alive after the mapping handles are closed.
class View {
 public:
  View(void* base, size_t length, std::shared_ptr<MappingSection> section)
      : base_(base), length_(length), section_(std::move(section)) {}
  ~View() { munmap(base_, length_); }
  View(const View&) = delete;
  View& operator=(const View&) = delete;
  char* Base() const { return static_cast<char*>(base_); }
  size_t Length() const { return length_; }

 private:
  void* base_;
  size_t length_;
  std::shared_ptr<MappingSection> section_;
};

// The process's views by base address.
class ViewTable {
 public:
  static ViewTable& Instance() {
    static ViewTable* table = new ViewTable();  // never destroyed: views may outlive static destruction
    return *table;
  }
  void Add(std::unique_ptr<View> view) {
    std::lock_guard guard(lock_);
    const auto key = reinterpret_cast<uintptr_t>(view->Base());
    views_[key] = std::move(view);
  }
  // Takes the entry out under the lock but unmaps after the lock is released, when `view` goes out
  // of scope. The entry must go first: once the range is unmapped, another thread's mmap may get
  // the same address and add its own view under that key.
  bool Remove(const void* base) {
    std::unique_ptr<View> view;
    {
      std::lock_guard guard(lock_);
      auto it = views_.find(reinterpret_cast<uintptr_t>(base));
      if (it == views_.end()) return false;
      view = std::move(it->second);
      views_.erase(it);
    }
    return true;
  }
  // The range [address, address + bytes) of one view (bytes 0: to the end of the view), or false.
  bool Range(const void* address, size_t bytes, char*& start, size_t& length) {
    std::lock_guard guard(lock_);
    const auto at = reinterpret_cast<uintptr_t>(address);
    // upper_bound gives the first view that starts after `at`, so the one before it is the sole
    // candidate. With views at 0x10000 and 0x30000, address 0x12000 finds 0x30000 and steps back
    // to 0x10000.
    auto it = views_.upper_bound(at);
    if (it == views_.begin()) return false;
    --it;
    const View& view = *it->second;
    const uintptr_t end = it->first + view.Length();
    if (at >= end) return false;
    const size_t rest = end - at;
    if (bytes > rest) return false;
    start = static_cast<char*>(const_cast<void*>(address));
    length = bytes ? bytes : rest;
    return true;
  }

 private:
  std::mutex lock_;
  std::map<uintptr_t, std::unique_ptr<View>> views_;
};

// Splits the page protection in the low byte from the section flags above it. SEC_COMMIT |
// PAGE_READWRITE, 0x08000004, passes and leaves 0x04 in pageProtection; other flags or protections
// are refused.
bool ValidProtection(DWORD protect, DWORD& pageProtection) {
  pageProtection = protect & 0xFF;
  const DWORD sectionFlags = protect & ~0xFFu;
  return (pageProtection == PAGE_READONLY || pageProtection == PAGE_READWRITE) &&
         (sectionFlags == 0 || sectionFlags == SEC_COMMIT);
}

std::shared_ptr<MappingSection> UnnamedSection(uint64_t size, DWORD protect) {
  const int fd = memfd_create("vs-section", MFD_CLOEXEC);
  if (fd < 0) {
    SetLastErrorFromErrno();
    return nullptr;
  }
  // A new memory file is empty; ftruncate gives it its size, and its bytes then read as zero.
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
    SetLastErrorFromErrno();
    close(fd);
    return nullptr;
  }
  return std::make_shared<MappingSection>(fd, size, protect);
}

HANDLE Issue(std::shared_ptr<MappingSection> section, bool canWrite) {
  return HandleTable::Instance().Insert(std::make_shared<FileMappingObject>(std::move(section), canWrite));
}

// A read-only section over an open file; it holds its own descriptor while a handle names it, so it
// outlives the file handle.
HANDLE FileSection(HANDLE file, DWORD protect, uint64_t size, LPCSTR name) {
  DWORD access = 0;
  const int fd = FileDescriptor(file, &access);
  if (fd < 0) return Fail(ERROR_INVALID_HANDLE, nullptr);
  DWORD pageProtection = 0;
  if (!ValidProtection(protect, pageProtection)) return Fail(ERROR_INVALID_PARAMETER, nullptr);
  // Writable and named sections over files are not needed by any caller.
  if (pageProtection != PAGE_READONLY || (name && *name)) return Fail(ERROR_NOT_SUPPORTED, nullptr);
  if (!(access & GENERIC_READ)) return Fail(ERROR_ACCESS_DENIED, nullptr);
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    SetLastErrorFromErrno();
    return nullptr;
  }
  const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
  if (size == 0) size = fileSize;
  // An empty section can't be mapped; a read-only one can't grow its file.
  if (size == 0) return Fail(ERROR_FILE_INVALID, nullptr);
  if (size > fileSize) return Fail(ERROR_NOT_ENOUGH_MEMORY, nullptr);
  // The duplicate closes on its own, in ~MappingSection, but shares the open file description with
  // the caller's handle. The share locks that CreateFileA recorded on that description therefore
  // last until both descriptors are closed.
  const int own = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (own < 0) {
    SetLastErrorFromErrno();
    return nullptr;
  }
  HANDLE h = Issue(std::make_shared<MappingSection>(own, size, PAGE_READONLY, true), false);
  SetLastError(ERROR_SUCCESS);
  return h;
}

}  // namespace
}  // namespace vs::kernel

using namespace vs::kernel;

HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCSTR name) {
  const uint64_t size = (static_cast<uint64_t>(maximumSizeHigh) << 32) | maximumSizeLow;
  if (file != INVALID_HANDLE_VALUE) {
    // FileDescriptor gives -1 for a handle that is not a file; Lookup then tells another kind of
    // object from no object at all.
    if (FileDescriptor(file) >= 0) return FileSection(file, protect, size, name);
    return Fail(HandleTable::Instance().Lookup(file) ? ERROR_NOT_SUPPORTED : ERROR_INVALID_HANDLE, nullptr);
  }
  DWORD pageProtection = 0;
  if (!ValidProtection(protect, pageProtection)) return Fail(ERROR_INVALID_PARAMETER, nullptr);
  // The limit keeps the size within a signed off_t, as ftruncate and mmap need it, with one
  // granule to spare.
  if (size == 0 || size > static_cast<uint64_t>(INT64_MAX) - kAllocationGranularity) {
    return Fail(ERROR_INVALID_PARAMETER, nullptr);
  }
  if (!name || !*name) {
    auto section = UnnamedSection(size, pageProtection);
    if (!section) return nullptr;
    HANDLE h = Issue(std::move(section), pageProtection == PAGE_READWRITE);
    SetLastError(ERROR_SUCCESS);
    return h;
  }
  SharedObjectName where;
  if (!ResolveSharedObjectName(name, where)) return nullptr;
  SharedSegment::Spec spec;
  spec.kind = SharedKind::FileMapping;
  spec.payloadSize = size;
  spec.flags = pageProtection;
  spec.mapPayload = false;
  // Other users of the machine read what a per-machine section's creator publishes; none writes it.
  spec.globalMode = 0644;
  bool existed = false;
  auto segment = SharedSegment::Open(where, spec, existed);
  if (!segment) return nullptr;
  // The segment may have existed before with another size and protection, so both are read back
  // from it and not taken from the arguments. This has to happen before the pointer is moved away.
  const uint64_t actualSize = segment->PayloadSize();
  const DWORD actualProtection = segment->Flags();
  auto section = std::make_shared<MappingSection>(std::move(segment), actualSize, actualProtection);
  const bool canWrite = section->Writable();
  HANDLE h = Issue(std::move(section), canWrite);
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

HANDLE OpenFileMappingA(DWORD desiredAccess, BOOL, LPCSTR name) {
  if (!name || !*name) return Fail(ERROR_INVALID_PARAMETER, nullptr);
  if (!(desiredAccess & (FILE_MAP_READ | FILE_MAP_WRITE | FILE_MAP_COPY))) return Fail(ERROR_ACCESS_DENIED, nullptr);
  const bool wantWrite = (desiredAccess & FILE_MAP_WRITE) != 0;
  SharedObjectName where;
  if (!ResolveSharedObjectName(name, where)) return nullptr;
  SharedSegment::Spec spec;
  spec.kind = SharedKind::FileMapping;
  spec.openOnly = true;
  spec.writable = wantWrite;
  spec.mapPayload = false;
  bool existed = false;
  auto segment = SharedSegment::Open(where, spec, existed);
  if (!segment) return nullptr;
  // The flags hold the page protection that CreateFileMappingA stored through spec.flags, so a
  // section created read-only refuses a writing handle here.
  if (wantWrite && segment->Flags() != PAGE_READWRITE) return Fail(ERROR_ACCESS_DENIED, nullptr);
  const uint64_t size = segment->PayloadSize();
  const DWORD protection = segment->Flags();
  return Issue(std::make_shared<MappingSection>(std::move(segment), size, protection), wantWrite);
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytesToMap) {
  return MapViewOfFileEx(mapping, desiredAccess, offsetHigh, offsetLow, bytesToMap, nullptr);
}

LPVOID MapViewOfFileEx(HANDLE mapping, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytesToMap,
                       LPVOID baseAddress) {
  auto object = HandleAs<FileMappingObject>(mapping);
  if (!object) return nullptr;
  const bool write = (desiredAccess & FILE_MAP_WRITE) != 0;
  // Write wins over copy when both bits are set. FILE_MAP_ALL_ACCESS, 0xF001F, contains both and
  // so gives a shared writable view, not a private copy.
  const bool copy = !write && (desiredAccess & FILE_MAP_COPY) != 0;
  if (!write && !copy && !(desiredAccess & FILE_MAP_READ)) return Fail(ERROR_INVALID_PARAMETER, nullptr);
  if (write && !object->CanWrite()) return Fail(ERROR_ACCESS_DENIED, nullptr);
  const auto& section = object->Section();
  const uint64_t offset = (static_cast<uint64_t>(offsetHigh) << 32) | offsetLow;
  if (offset % kAllocationGranularity != 0) return Fail(ERROR_MAPPED_ALIGNMENT, nullptr);
  // Testing the offset first keeps the subtraction from wrapping. In a section of 0x18000 bytes, a
  // view at offset 0x10000 may ask for at most 0x8000 bytes.
  if (offset >= section->Size() || bytesToMap > section->Size() - offset) return Fail(ERROR_ACCESS_DENIED, nullptr);
  if (reinterpret_cast<uintptr_t>(baseAddress) % kAllocationGranularity != 0) {
    return Fail(ERROR_INVALID_ADDRESS, nullptr);
  }
  const size_t length = bytesToMap ? bytesToMap : static_cast<size_t>(section->Size() - offset);
  // A copy view is mapped private, so its writes go to pages of its own. That is why it may ask
  // for PROT_WRITE even where the section is read-only.
  const int prot = (write || copy) ? PROT_READ | PROT_WRITE : PROT_READ;
  int flags = copy ? MAP_PRIVATE : MAP_SHARED;
  // A requested address must be free: plain MAP_FIXED would replace whatever is mapped there,
  // while this flag fails with EEXIST.
  if (baseAddress) flags |= MAP_FIXED_NOREPLACE;
  void* view = mmap(baseAddress, length, prot, flags, section->Descriptor(),
                    static_cast<off_t>(section->DataOffset() + offset));
  if (view == MAP_FAILED) {
    return Fail(errno == EEXIST ? ERROR_INVALID_ADDRESS : ErrorFromErrno(errno), nullptr);
  }
  if (baseAddress && view != baseAddress) {  // kernels without the no-replace flag take it as a hint
    munmap(view, length);
    return Fail(ERROR_INVALID_ADDRESS, nullptr);
  }
  // A file's pages stay mapped without its descriptor, so a view of a file holds none: a process may
  // keep views of many more files than it may hold open.
  ViewTable::Instance().Add(std::make_unique<View>(view, length, section->OverFile() ? nullptr : section));
  return view;
}

BOOL UnmapViewOfFile(LPCVOID baseAddress) {
  if (!ViewTable::Instance().Remove(baseAddress)) return Fail(ERROR_INVALID_ADDRESS, FALSE);
  return TRUE;
}

BOOL FlushViewOfFile(LPCVOID baseAddress, SIZE_T bytesToFlush) {
  char* start = nullptr;
  size_t length = 0;
  if (!ViewTable::Instance().Range(baseAddress, bytesToFlush, start, length)) {
    return Fail(ERROR_INVALID_ADDRESS, FALSE);
  }
  const long page = sysconf(_SC_PAGESIZE);
  // msync wants a page-aligned start, so the start moves down and the length grows by the same
  // amount: with 4096-byte pages, 0x11234 becomes 0x11000 and 0x234 bytes are added.
  char* aligned = start - (reinterpret_cast<uintptr_t>(start) % static_cast<uintptr_t>(page));
  if (msync(aligned, length + static_cast<size_t>(start - aligned), MS_SYNC) != 0) {
    SetLastErrorFromErrno();
    return FALSE;
  }
  return TRUE;
}
