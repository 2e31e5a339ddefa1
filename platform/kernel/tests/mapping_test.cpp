/*
 * Tests sections made by CreateFileMappingA, both memory-backed and over files, along with their
 * views. Sections are created by name or anonymously, mapped, and then checked through a second
 * view, a second handle or a child process, so that sharing is observed and not assumed. Named
 * sections have a file behind them, whose mode and removal are checked as well. A section lives as
 * long as a handle or a view holds it, which is why many tests depend on the order of closing and
 * unmapping. Failure cases clear the last error before the call and compare it right after.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "kernel/errors.h"
#include "kernel/filemapping.h"
#include "kernel/mapped_access.h"
#include "kernel/files.h"
#include "kernel/named.h"
#include "kernel/named_name.h"
#include "testing/test_support.h"

namespace {

std::string Child() { return vs::testing::TestBinary("VsNamedChild"); }

// INVALID_HANDLE_VALUE asks for a section backed by no caller's file. The size is split into a
// high and a low half, and a null name gives an unnamed section.
HANDLE Section(const char* name, DWORD size = 4096, DWORD protect = PAGE_READWRITE, DWORD high = 0) {
  return CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, protect, high, size, name);
}

// Closes a mapping handle on leaving the scope.
struct HandleCloser {
  HANDLE handle;
  ~HandleCloser() {
    // A failed create yields null, so the check lets a closer be set up before or after the test
    // of the handle.
    if (handle) CloseHandle(handle);
  }
};

TEST(FileMapping, SharedBetweenProcesses) {
  // The layout the editor publishes: a count, then the user's name.
  HANDLE map = Section("Global\\VsMapTest");
  ASSERT_TRUE(map);
  HandleCloser closer{map};
  // A successful create reports through the last error too: success means the name was new,
  // ERROR_ALREADY_EXISTS that an existing section was opened. It must be read before another call
  // changes it.
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  // A byte count of 0 maps everything from the offset to the end of the section.
  auto* view = static_cast<char*>(MapViewOfFile(map, FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_TRUE(view);
  std::strcpy(view, "from parent");
  // The child reports by exit code: 0 is expected when the section holds the given text, 1 when it
  // holds another. The second run shows that the child really compares.
  EXPECT_EQ(vs::testing::RunChild({Child(), "read-map", "Global\\VsMapTest", "from parent"}), 0);
  EXPECT_EQ(vs::testing::RunChild({Child(), "read-map", "Global\\VsMapTest", "something else"}), 1);
  EXPECT_EQ(vs::testing::RunChild({Child(), "write-map", "Global\\VsMapTest", "from child"}), 0);
  // The view was mapped before the child wrote, so the change arrives through shared memory
  // without mapping again.
  EXPECT_STREQ(view, "from child");
  EXPECT_TRUE(FlushViewOfFile(view, 0));
  EXPECT_TRUE(UnmapViewOfFile(view));

  // Others may read a per-machine section, not write it; a per-user one is the user's alone.
  vs::kernel::SharedObjectName where;
  struct stat st {};
  ASSERT_TRUE(vs::kernel::ResolveSharedObjectName("Global\\VsMapTest", where));
  // The view is gone, but the handle still holds the section, so its file is there to be examined.
  ASSERT_EQ(stat(where.path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  HANDLE mine = Section("VsMapMine");
  HandleCloser mineCloser{mine};
  ASSERT_TRUE(vs::kernel::ResolveSharedObjectName("VsMapMine", where));
  ASSERT_EQ(stat(where.path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A per-machine section whose creator died is no object, also to another user who may neither
// remove its file nor write it.
TEST(FileMapping, AnotherUsersLeftoverSectionIsNoObject) {
  // Switching to another user id for the child takes root's rights, so an ordinary run skips the
  // test.
  if (geteuid() != 0) GTEST_SKIP() << "a second user needs a privileged test run";
  if (std::system("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "setpriv is missing";
  vs::kernel::SharedObjectName source, leftover;
  ASSERT_TRUE(vs::kernel::ResolveSharedObjectName("Global\\VsMapSource", source));
  ASSERT_TRUE(vs::kernel::ResolveSharedObjectName("Global\\VsMapLeftover", leftover));
  HANDLE map = Section("Global\\VsMapSource");
  ASSERT_TRUE(map);
  {
    // The copy is made inside this scope because closing the last handle ends the source section
    // and its file. The copy keeps the content but has no holder, unlike the source.
    HandleCloser closer{map};
    auto* view = static_cast<char*>(MapViewOfFile(map, FILE_MAP_WRITE, 0, 0, 0));
    ASSERT_TRUE(view);
    std::strcpy(view, "root");
    UnmapViewOfFile(view);
    // The file a killed creator leaves: a whole section nobody holds.
    std::filesystem::copy_file(source.path, leftover.path, std::filesystem::copy_options::overwrite_existing);
  }
  // Readable by others, so the refusal below cannot be blamed on the file's permissions.
  ASSERT_EQ(chmod(leftover.path.c_str(), 0644), 0);
  // Clearing the supplementary groups matters as well: the child would otherwise keep root's
  // groups next to the new ids.
  const std::vector<std::string> other = {"/usr/bin/setpriv", "--reuid", "12345", "--regid", "12345", "--clear-groups"};
  auto asOther = [&](std::vector<std::string> argv) {
    argv.insert(argv.begin(), other.begin(), other.end());
    return vs::testing::RunChild(argv);
  };
  // Exit code 3 is distinct from 1, which would mean that the section was opened and held other
  // text.
  EXPECT_EQ(asOther({Child(), "read-map", "Global\\VsMapLeftover", "root"}), 3) << "a dead section was read";
  EXPECT_TRUE(std::filesystem::exists(leftover.path)) << "the other user could not have removed it";
  // Its own user removes it on the way.
  SetLastError(0);
  // Opening by name is what triggers the removal. The caller gets the same error as for a name
  // that was never used.
  EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, "Global\\VsMapLeftover"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(std::filesystem::exists(leftover.path));
}

TEST(FileMapping, ExistingSectionKeepsItsSizeAndReportsIt) {
  HANDLE first = Section("Twice", 8192);
  ASSERT_TRUE(first);
  HandleCloser c1{first};
  // The section already has 8192 bytes; the 100 asked for here is ignored, and the call still
  // succeeds.
  HANDLE second = Section("Twice", 100);
  ASSERT_TRUE(second);
  HandleCloser c2{second};
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  auto* a = static_cast<char*>(MapViewOfFile(first, FILE_MAP_ALL_ACCESS, 0, 0, 0));
  // Asking for all 8192 bytes through the second handle would fail if that handle had taken the
  // size of 100.
  auto* b = static_cast<char*>(MapViewOfFile(second, FILE_MAP_READ, 0, 0, 8192));
  ASSERT_TRUE(a && b);
  // Index 8191 is the last byte of the section, so the full length is shared between both views.
  a[8191] = 'z';
  EXPECT_EQ(b[8191], 'z');
  UnmapViewOfFile(a);
  UnmapViewOfFile(b);
}

TEST(FileMapping, ViewsAtOffsetsAndOutlivingTheHandle) {
  const DWORD granularity = static_cast<DWORD>(vs::kernel::kAllocationGranularity);
  // Two units long, because a view's offset must be a multiple of the granularity and the second
  // unit has to exist.
  HANDLE map = Section("Offsets", 2 * granularity);
  ASSERT_TRUE(map);
  auto* whole = static_cast<char*>(MapViewOfFile(map, FILE_MAP_WRITE, 0, 0, 0));
  // Sixteen bytes are enough for the text checked below: eleven characters and the terminator.
  auto* second = static_cast<char*>(MapViewOfFile(map, FILE_MAP_READ, 0, granularity, 16));
  ASSERT_TRUE(whole && second);
  std::strcpy(whole + granularity, "second half");
  EXPECT_STREQ(second, "second half");
  ASSERT_TRUE(CloseHandle(map));
  // The views keep the section: it is still there to open by name.
  HANDLE reopened = OpenFileMappingA(FILE_MAP_READ, FALSE, "Offsets");
  ASSERT_TRUE(reopened);
  auto* again = static_cast<char*>(MapViewOfFile(reopened, FILE_MAP_READ, 0, granularity, 0));
  ASSERT_TRUE(again);
  EXPECT_STREQ(again, "second half");
  // Closed before unmapping, so that from here on the views alone hold the section.
  CloseHandle(reopened);
  for (void* view : {static_cast<void*>(whole), static_cast<void*>(second), static_cast<void*>(again)}) {
    EXPECT_TRUE(UnmapViewOfFile(view));
  }
  SetLastError(0);
  // With the last view gone the name is free again, and opening it fails instead of finding a
  // leftover.
  EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, "Offsets"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST(FileMapping, UnnamedAndCopyOnWriteViews) {
  HANDLE map = Section(nullptr);
  ASSERT_TRUE(map);
  HandleCloser closer{map};
  auto* a = static_cast<char*>(MapViewOfFile(map, FILE_MAP_WRITE, 0, 0, 0));
  auto* b = static_cast<char*>(MapViewOfFile(map, FILE_MAP_READ, 0, 0, 0));
  // A copy-on-write view starts with the section's content; a page written through it becomes
  // private, so neither other view sees the change.
  auto* copy = static_cast<char*>(MapViewOfFile(map, FILE_MAP_COPY, 0, 0, 0));
  ASSERT_TRUE(a && b && copy);
  a[0] = 'x';
  EXPECT_EQ(b[0], 'x');
  copy[0] = 'y';  // private to the copy
  EXPECT_EQ(a[0], 'x');
  for (void* view : {static_cast<void*>(a), static_cast<void*>(b), static_cast<void*>(copy)}) {
    EXPECT_TRUE(UnmapViewOfFile(view));
  }
}

// Access is limited at three points: by the section's protection when mapping, by the same
// protection when opening by name, and by the access a handle was opened with.
TEST(FileMapping, AccessIsCheckedAtEveryStep) {
  HANDLE readOnly = Section("ReadOnly", 4096, PAGE_READONLY);
  ASSERT_TRUE(readOnly);
  HandleCloser c1{readOnly};
  SetLastError(0);
  EXPECT_EQ(MapViewOfFile(readOnly, FILE_MAP_WRITE, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  SetLastError(0);
  EXPECT_EQ(OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, "ReadOnly"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  void* view = MapViewOfFile(readOnly, FILE_MAP_READ, 0, 0, 0);
  EXPECT_TRUE(view);
  UnmapViewOfFile(view);

  HANDLE writable = Section("Writable");
  HandleCloser c2{writable};
  // The section itself is writable, but this handle asked for reading, and that narrower right
  // decides what it may map.
  HANDLE reader = OpenFileMappingA(FILE_MAP_READ, FALSE, "Writable");
  ASSERT_TRUE(reader);
  HandleCloser c3{reader};
  SetLastError(0);
  EXPECT_EQ(MapViewOfFile(reader, FILE_MAP_WRITE, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(FileMapping, BadArgumentsFail) {
  HANDLE map = Section("Args", 4096);
  ASSERT_TRUE(map);
  HandleCloser closer{map};
  bool existed = false;
  // A live handle to an object of another kind: the mapping call has to check the kind and not
  // just whether the handle exists.
  auto event = vs::kernel::CreateNamedEvent("NotAMapping", true, false, false, existed);
  HANDLE eventHandle = vs::kernel::HandleTable::Instance().Insert(event);
  HandleCloser eventCloser{eventHandle};

  struct CreateCase {
    HANDLE file;
    DWORD protect, high, low;
    DWORD error;
  };
  // With no file to take a length from, a size of 0 is an error. Two halves of 0xFFFFFFFF ask for
  // 2^64 - 1 bytes, which cannot be provided. A null file handle is not the same as
  // INVALID_HANDLE_VALUE: it counts as a bad handle, not as a request for memory.
  const CreateCase creates[] = {
      {INVALID_HANDLE_VALUE, PAGE_READWRITE, 0, 0, ERROR_INVALID_PARAMETER},
      {INVALID_HANDLE_VALUE, 0x40 /* execute */, 0, 4096, ERROR_INVALID_PARAMETER},
      {INVALID_HANDLE_VALUE, PAGE_READWRITE | 0x1000000 /* image */, 0, 4096, ERROR_INVALID_PARAMETER},
      {INVALID_HANDLE_VALUE, PAGE_READWRITE, 0xFFFFFFFF, 0xFFFFFFFF, ERROR_INVALID_PARAMETER},
      {nullptr, PAGE_READWRITE, 0, 4096, ERROR_INVALID_HANDLE},
      {reinterpret_cast<HANDLE>(0x4321), PAGE_READWRITE, 0, 4096, ERROR_INVALID_HANDLE},
  };
  for (const auto& c : creates) {
    SetLastError(0);
    EXPECT_EQ(CreateFileMappingA(c.file, nullptr, c.protect, c.high, c.low, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), c.error) << c.protect << " " << c.low;
  }

  struct MapCase {
    HANDLE mapping;
    DWORD access, offset;
    SIZE_T bytes;
    DWORD error;
  };
  // The section is 4096 bytes long. Offset 4096 is both unaligned and at the end, and alignment is
  // reported, so it is judged first. Offset 0x10000 is aligned but beyond the end, and 4097 bytes
  // from 0 are one too many; both of these are denied.
  const MapCase maps[] = {
      {nullptr, FILE_MAP_READ, 0, 0, ERROR_INVALID_HANDLE},
      {eventHandle, FILE_MAP_READ, 0, 0, ERROR_INVALID_HANDLE},
      {map, 0, 0, 0, ERROR_INVALID_PARAMETER},
      {map, FILE_MAP_READ, 4096, 0, ERROR_MAPPED_ALIGNMENT},
      {map, FILE_MAP_READ, 0x10000, 0, ERROR_ACCESS_DENIED},
      {map, FILE_MAP_READ, 0, 4097, ERROR_ACCESS_DENIED},
  };
  for (const auto& c : maps) {
    SetLastError(0);
    EXPECT_EQ(MapViewOfFile(c.mapping, c.access, 0, c.offset, c.bytes), nullptr);
    EXPECT_EQ(GetLastError(), c.error) << c.access << " " << c.offset << " " << c.bytes;
  }
  SetLastError(0);
  // The wanted address must be aligned too; 0x12345 is not, and it is refused instead of being
  // rounded.
  EXPECT_EQ(MapViewOfFileEx(map, FILE_MAP_READ, 0, 0, 0, reinterpret_cast<void*>(0x12345)), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));

  SetLastError(0);
  EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, nullptr), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  SetLastError(0);
  EXPECT_EQ(OpenFileMappingA(FILE_MAP_READ, FALSE, "NoSuchSection"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  auto* view = static_cast<char*>(MapViewOfFile(map, FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_TRUE(view);
  int local = 0;
  // A view is identified by its exact base address, so one byte further in does not name it, and
  // neither does memory that was not mapped as a view.
  for (const void* address : {static_cast<const void*>(nullptr), static_cast<const void*>(view + 1),
                              static_cast<const void*>(&local)}) {
    SetLastError(0);
    EXPECT_FALSE(UnmapViewOfFile(address));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
  }
  // Flushing accepts an address inside a view, but the whole range must fit: 100 + 10 ends at 110,
  // while 100 + 4096 ends at 4196, past the 4096 bytes mapped.
  EXPECT_TRUE(FlushViewOfFile(view + 100, 10));
  EXPECT_FALSE(FlushViewOfFile(view + 100, 4096));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
  EXPECT_FALSE(FlushViewOfFile(&local, 0));
  EXPECT_TRUE(UnmapViewOfFile(view));
  SetLastError(0);
  // After the first unmap the base address is no longer known, so a repeated call fails cleanly
  // instead of unmapping whatever might be there.
  EXPECT_FALSE(UnmapViewOfFile(view));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
}

TEST(FileMapping, ViewAtAChosenAddress) {
  HANDLE map = Section("Placed", 4096);
  HandleCloser closer{map};
  // A view placed without a wish shows where address space is free. The wanted address lies 1 MiB
  // above it, rounded down to a multiple of 64 KiB: a probe at 0x7f0000012000 gives
  // 0x7f0000110000.
  void* probe = MapViewOfFile(map, FILE_MAP_READ, 0, 0, 0);
  ASSERT_TRUE(probe);
  UnmapViewOfFile(probe);
  // An aligned address near a free one; taken addresses are refused, not replaced.
  auto* wanted = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(probe) + 0x100000) & ~uintptr_t{0xFFFF});
  void* placed = MapViewOfFileEx(map, FILE_MAP_WRITE, 0, 0, 0, wanted);
  ASSERT_EQ(placed, wanted);
  SetLastError(0);
  // The first view is still in place, so taking its address would pull the memory from under its
  // users.
  EXPECT_EQ(MapViewOfFileEx(map, FILE_MAP_READ, 0, 0, 0, wanted), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
  EXPECT_TRUE(UnmapViewOfFile(placed));
}

// Counting opens a descriptor for the directory itself. It is part of both counts that are
// compared, so it cancels out.
size_t OpenDescriptors() {
  return static_cast<size_t>(
      std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator{}));
}

// A file's section reads the file in place: views at offsets, kept after both handles close, and
// seeing what is written to the file later; the rest of a file section's rules in one table.
TEST(FileMapping, ReadOnlySectionsOverFiles) {
  const size_t granularity = static_cast<size_t>(vs::kernel::kAllocationGranularity);
  // The extra 100 bytes make the file end inside a page, so the views must cope with a length that
  // is no multiple of the page size.
  std::string bytes(2 * granularity + 100, '\0');
  // i * 7 alone repeats after 256 bytes and would make all pages look alike. The i / 251 part
  // shifts the pattern: byte 0 is 0, byte 4096 is 16, so a view at a wrong offset is noticed.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + i / 251);
  const std::string path = vs::testing::TestPath("section.bin");
  vs::testing::WriteFile(path, bytes);
  // Taken before the file is opened, as the count to return to once both handles are closed.
  const size_t descriptors = OpenDescriptors();
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  HANDLE map = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_TRUE(map);
  auto* whole = static_cast<const char*>(MapViewOfFile(map, FILE_MAP_READ, 0, 0, 0));
  auto* tail = static_cast<const char*>(MapViewOfFile(map, FILE_MAP_READ, 0, static_cast<DWORD>(granularity), 0));
  ASSERT_TRUE(whole && tail);
  SetLastError(0);
  EXPECT_EQ(MapViewOfFile(map, FILE_MAP_WRITE, 0, 0, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  ASSERT_TRUE(CloseHandle(map));
  ASSERT_TRUE(CloseHandle(file));
  EXPECT_EQ(OpenDescriptors(), descriptors) << "views of a file hold no descriptor";
  EXPECT_EQ(std::string(whole, bytes.size()), bytes);
  // The second view starts one granularity in and runs to the end of the file, which leaves
  // granularity + 100 bytes.
  EXPECT_EQ(std::string(tail, granularity + 100), bytes.substr(granularity));

  // Stays open past the write, since the table below uses it as a handle without read access.
  HANDLE writer = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              0, nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(writer, "new", 3, &written, nullptr));
  // The existing view shows the new bytes, so it maps the file's own pages and not a copy taken at
  // mapping time.
  EXPECT_EQ(std::string(whole, 3), "new");
  EXPECT_TRUE(UnmapViewOfFile(whole));
  EXPECT_TRUE(UnmapViewOfFile(tail));

  const std::string empty = vs::testing::TestPath("empty.bin");
  vs::testing::WriteFile(empty, "");
  HANDLE none = CreateFileA(empty.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  // Must share writing, because the writer is still open and would otherwise conflict with this
  // open.
  HANDLE reader = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              0, nullptr);
  ASSERT_NE(none, INVALID_HANDLE_VALUE);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  struct Case {
    HANDLE file;
    DWORD protect, low;
    const char* name;
    DWORD error;
  };
  const DWORD size = static_cast<DWORD>(bytes.size());
  // A size of 0 means the file's length, which leaves nothing to map for the empty file. One byte
  // more than the length fails because a read-only section cannot make the file grow. Writable and
  // named sections over files are refused as unsupported, and a handle opened for writing alone
  // cannot supply the reads.
  const Case cases[] = {
      {none, PAGE_READONLY, 0, nullptr, ERROR_FILE_INVALID},
      {reader, PAGE_READONLY, size + 1, nullptr, ERROR_NOT_ENOUGH_MEMORY},
      {reader, PAGE_READWRITE, 0, nullptr, ERROR_NOT_SUPPORTED},
      {reader, PAGE_READONLY, 0, "Named", ERROR_NOT_SUPPORTED},
      {reader, 0x40 /* execute */, 0, nullptr, ERROR_INVALID_PARAMETER},
      {writer, PAGE_READONLY, 0, nullptr, ERROR_ACCESS_DENIED},
  };
  for (const auto& c : cases) {
    SetLastError(0);
    EXPECT_EQ(CreateFileMappingA(c.file, nullptr, c.protect, 0, c.low, c.name), nullptr);
    EXPECT_EQ(GetLastError(), c.error) << c.protect << " " << c.low;
  }
  // The section ends 100 bytes before the file does. A view of the full length is refused although
  // the file has those bytes, so the section's size is the bound.
  HANDLE part = CreateFileMappingA(reader, nullptr, PAGE_READONLY, 0, size - 100, nullptr);
  ASSERT_TRUE(part);
  SetLastError(0);
  EXPECT_EQ(MapViewOfFile(part, FILE_MAP_READ, 0, 0, size), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  for (HANDLE h : {part, reader, none, writer}) CloseHandle(h);
}

// A file another program cuts short under a view: a guarded read of the pages it lost ends with
// false, one of the pages it keeps reads them, and nothing but a guarded read is caught.
TEST(FileMapping, AGuardedReadOfAFileCutShortUnderItsViewEndsInsteadOfCrashing) {
  // Taken from the system, because a shortened file loses its mapping in whole pages and the page
  // size varies between machines.
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  const std::string path = vs::testing::TestPath("cut-under-view.bin");
  vs::testing::WriteFile(path, std::string(4 * page, 'v'));
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  HANDLE map = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
  ASSERT_TRUE(map);
  // Volatile makes the compiler perform the reads; otherwise it could drop or merge them, and the
  // expected fault might not happen.
  const auto* view = static_cast<const volatile char*>(MapViewOfFile(map, FILE_MAP_READ, 0, 0, 0));
  ASSERT_TRUE(view);
  CloseHandle(map);
  CloseHandle(file);
  // Another process cuts it to one page.
  ASSERT_EQ(std::system(("truncate -s " + std::to_string(page) + " '" + path + "'").c_str()), 0);
  long sum = 0;
  // The last byte of the page that remains: the read completes, the guard returns true, and the
  // sum holds that one value.
  EXPECT_TRUE(vs::kernel::GuardedMappedAccess([&] { sum += view[page - 1]; }));
  EXPECT_EQ(sum, 'v');
  // Repeated because one recovery proves too little: if the signal stayed blocked after the first
  // fault, the next one would end the process.
  for (int round = 0; round < 3; ++round) {
    EXPECT_FALSE(vs::kernel::GuardedMappedAccess([&] {
      // Steps of 512 touch the remaining page first and then fault at its end. With 4096-byte
      // pages, eight reads succeed and the ninth, at offset 4096, is the one caught.
      for (size_t i = 0; i < 4 * page; i += 512) sum += view[i];
    })) << round;
  }
  // Guards nest: the inner one's fault ends the inner one only.
  bool inner = true;
  // The inner guard returns false, the assignment still runs, and the outer one completes with
  // true.
  EXPECT_TRUE(vs::kernel::GuardedMappedAccess([&] { inner = vs::kernel::GuardedMappedAccess([&] { sum += view[3 * page]; }); }));
  EXPECT_FALSE(inner);
  // Outside a guard the signal keeps its own action: the default one ends a child.
  const pid_t child = fork();
  // The fault is provoked in a child because it is meant to be fatal. The empty guard before it
  // shows that a guard already used and left no longer catches anything. Reaching _exit would make
  // the exit a normal one and fail the check below.
  if (child == 0) {
    vs::kernel::GuardedMappedAccess([] {});
    sum += view[2 * page];
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGBUS) << status;
  UnmapViewOfFile(const_cast<char*>(view));
}

}  // namespace
