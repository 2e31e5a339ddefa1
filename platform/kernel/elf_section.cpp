/*
 * Maps a regular file read-only and finds the contents of a named section in a 64-bit
 * little-endian ELF image held in memory. MappedFile supplies the bytes and FindElfSection walks
 * them: ELF header, section header table, name table, then the entries one after another. Offsets
 * and sizes read from the image are checked against its length before they are used. The section
 * handed back is a view into the caller's bytes, so the MappedFile behind them must outlive it.
 */
#include "kernel/elf_section.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "kernel/byte_reader.h"
#include "kernel/errors.h"

namespace vs::kernel {

namespace {

constexpr size_t kElfHeaderSize = 64;
constexpr size_t kSectionHeaderSize = 64;
constexpr uint32_t kSectionNoBits = 8;  // SHT_NOBITS: occupies no bytes of the file
constexpr uint16_t kExtendedIndex = 0xFFFF;

struct SectionHeader {
  uint32_t name = 0;
  uint32_t type = 0;
  uint64_t offset = 0;
  uint64_t size = 0;
  uint32_t link = 0;
};

bool ReadSectionHeader(std::span<const BYTE> image, uint64_t tableOffset, uint64_t index, SectionHeader& h) {
  uint64_t at = tableOffset + index * kSectionHeaderSize;
  // The sum may wrap, which the first test catches, and the room left is found by subtraction so
  // that it can't overflow. In a 1000-byte image an entry at 960 has 40 bytes left, fewer than 64,
  // and is refused.
  if (at < tableOffset || at > image.size() || image.size() - at < kSectionHeaderSize) return false;
  ByteReader r(image, static_cast<size_t>(at));
  uint64_t flags, address;
  return r.U32(h.name) && r.U32(h.type) && r.U64(flags) && r.U64(address) && r.U64(h.offset) && r.U64(h.size) &&
         r.U32(h.link);
}

bool Contents(std::span<const BYTE> image, const SectionHeader& h, std::span<const BYTE>& out) {
  if (h.type == kSectionNoBits) {
    out = {};
    return true;
  }
  if (h.offset > image.size() || h.size > image.size() - h.offset) return false;
  out = image.subspan(static_cast<size_t>(h.offset), static_cast<size_t>(h.size));
  return true;
}

}  // namespace

std::unique_ptr<MappedFile> MappedFile::Open(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    SetLastErrorFromErrno();
    return nullptr;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    SetLastErrorFromErrno();
    ::close(fd);
    return nullptr;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    SetLastError(S_ISDIR(st.st_mode) ? ERROR_ACCESS_DENIED : ERROR_BAD_EXE_FORMAT);
    return nullptr;
  }
  size_t size = static_cast<size_t>(st.st_size);
  void* address = nullptr;
  // mmap refuses a length of zero, so an empty file keeps a null address, which the destructor
  // takes as nothing to unmap.
  if (size) {
    address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (address == MAP_FAILED) {
      SetLastErrorFromErrno();
      ::close(fd);
      return nullptr;
    }
  }
  ::close(fd);
  return std::unique_ptr<MappedFile>(new MappedFile(address, size));
}

MappedFile::~MappedFile() {
  if (address_) ::munmap(address_, size_);
}

BOOL FindElfSection(std::span<const BYTE> image, std::string_view name, std::span<const BYTE>& section) {
  static constexpr BYTE kIdent[] = {0x7F, 'E', 'L', 'F', 2 /* 64-bit */, 1 /* little-endian */};
  if (image.size() < kElfHeaderSize) return Fail(ERROR_BAD_EXE_FORMAT, FALSE);
  for (size_t i = 0; i < sizeof kIdent; ++i)
    if (image[i] != kIdent[i]) return Fail(ERROR_BAD_EXE_FORMAT, FALSE);

  ByteReader header(image, 0x28);
  uint64_t tableOffset;
  uint16_t entrySize, count16, namesIndex16;
  // These results need no check: the last field read ends at byte 64, and the image is already
  // known to be at least that long.
  header.U64(tableOffset);
  header.Seek(0x3A);
  header.U16(entrySize);
  header.U16(count16);
  header.U16(namesIndex16);
  if (tableOffset == 0) return Fail(ERROR_RESOURCE_DATA_NOT_FOUND, FALSE);  // no section headers at all
  if (entrySize != kSectionHeaderSize) return Fail(ERROR_BAD_EXE_FORMAT, FALSE);

  // Very large tables keep their count and name-table index in section 0.
  SectionHeader first;
  if (!ReadSectionHeader(image, tableOffset, 0, first)) return Fail(ERROR_BAD_EXE_FORMAT, FALSE);
  uint64_t count = count16 ? count16 : first.size;
  uint64_t namesIndex = namesIndex16 == kExtendedIndex ? first.link : namesIndex16;
  // Entry 0 was read, so tableOffset lies inside the image and the subtraction can't wrap;
  // dividing avoids a product of count and 64 that could overflow.
  if (count > (image.size() - tableOffset) / kSectionHeaderSize || namesIndex >= count)
    return Fail(ERROR_BAD_EXE_FORMAT, FALSE);

  SectionHeader namesHeader;
  std::span<const BYTE> names;
  if (!ReadSectionHeader(image, tableOffset, namesIndex, namesHeader) || !Contents(image, namesHeader, names))
    return Fail(ERROR_BAD_EXE_FORMAT, FALSE);

  for (uint64_t i = 1; i < count; ++i) {
    SectionHeader h;
    if (!ReadSectionHeader(image, tableOffset, i, h)) return Fail(ERROR_BAD_EXE_FORMAT, FALSE);
    if (h.name >= names.size()) continue;
    size_t available = names.size() - h.name;
    // The NUL after the match makes it exact: in a search for .text, the entry .text.hot matches 5
    // bytes but has '.' next and is passed over.
    if (available <= name.size() || std::string_view(reinterpret_cast<const char*>(names.data() + h.name), name.size()) != name ||
        names[h.name + name.size()] != 0)
      continue;
    if (!Contents(image, h, section)) return Fail(ERROR_BAD_EXE_FORMAT, FALSE);
    return TRUE;
  }
  return Fail(ERROR_RESOURCE_DATA_NOT_FOUND, FALSE);
}

}  // namespace vs::kernel
