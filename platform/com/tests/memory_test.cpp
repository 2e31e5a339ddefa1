/*
 * Tests the two allocators: the Global functions, with their handles, lock counts and last-error
 * values, and the CoTaskMem functions. Movable blocks have a handle separate from their data,
 * while a fixed block's handle is its address, and most expectations follow from that difference.
 * Many calls report failure by a return value that is ambiguous on its own, so the tests set the
 * last error beforehand and read it afterwards.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "com/global_memory.h"
#include "com/task_memory.h"
#include "kernel/errors.h"

namespace {

TEST(GlobalMemory, MovableBlockCountsLocks) {
  // GHND asks for a movable block filled with zeros, which the loop below checks byte by byte.
  HGLOBAL h = GlobalAlloc(GHND, 100);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GlobalSize(h), 100u);
  BYTE* p = static_cast<BYTE*>(GlobalLock(h));
  ASSERT_NE(p, nullptr);
  EXPECT_NE(static_cast<void*>(p), h);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], 0) << i;
  // A second lock returns the same address and raises the count to 2, which the unlocks below
  // bring down again.
  EXPECT_EQ(GlobalLock(h), p);
  EXPECT_EQ(GlobalHandle(p), h);

  EXPECT_TRUE(GlobalUnlock(h));  // still locked once
  // FALSE from GlobalUnlock has two meanings, told apart by the last error. Dropping the count
  // from 1 to 0 gives NO_ERROR, while unlocking at 0 gives ERROR_NOT_LOCKED. The value set here
  // proves that the call itself stores NO_ERROR.
  SetLastError(ERROR_GEN_FAILURE);
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(NO_ERROR));
  EXPECT_FALSE(GlobalUnlock(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_LOCKED));
  EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(GlobalMemory, FixedBlockIsItsOwnAddress) {
  HGLOBAL h = GlobalAlloc(GPTR, 80);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(GlobalLock(h), h);
  EXPECT_EQ(GlobalHandle(h), h);
  // A fixed block has no lock count to run down, so unlocking reports TRUE rather than the FALSE a
  // movable block gives at zero.
  EXPECT_TRUE(GlobalUnlock(h));
  EXPECT_EQ(static_cast<BYTE*>(h)[79], 0);
  std::memset(h, 0x5A, 80);
  EXPECT_EQ(GlobalFree(h), nullptr);
}

TEST(GlobalMemory, BadHandlesFailWithInvalidHandle) {
  // The live block comes first, so that it cannot take the address of the freed fixed one.
  HGLOBAL live = GlobalAlloc(GMEM_MOVEABLE, 8);
  BYTE* liveData = static_cast<BYTE*>(GlobalLock(live));
  GlobalUnlock(live);
  HGLOBAL freedMovable = GlobalAlloc(GMEM_MOVEABLE, 8);
  HGLOBAL freedFixed = GlobalAlloc(GMEM_FIXED, 8);
  ASSERT_EQ(GlobalFree(freedMovable), nullptr);
  ASSERT_EQ(GlobalFree(freedFixed), nullptr);
  int onStack = 0;
  // Null, a made-up value, two freed handles, a stack address, and a pointer just inside a live
  // block. The last shows that only the exact start of a block counts.
  const HGLOBAL bad[] = {nullptr, reinterpret_cast<HGLOBAL>(0x1234), freedMovable, freedFixed, &onStack,
                         liveData + 1};
  for (HGLOBAL h : bad) {
    SCOPED_TRACE(testing::Message() << h);
    auto expectInvalid = [](const char* call) {
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << call;
      // Reset after each check, so an error left by one call cannot satisfy the check on the next.
      SetLastError(0);
    };
    SetLastError(0);
    EXPECT_EQ(GlobalLock(h), nullptr);
    expectInvalid("GlobalLock");
    EXPECT_FALSE(GlobalUnlock(h));
    expectInvalid("GlobalUnlock");
    EXPECT_EQ(GlobalSize(h), 0u);
    expectInvalid("GlobalSize");
    EXPECT_EQ(GlobalReAlloc(h, 16, GMEM_MOVEABLE), nullptr);
    expectInvalid("GlobalReAlloc");
    // GlobalFree signals failure by returning the handle, and success by returning null.
    EXPECT_EQ(GlobalFree(h), h);
    expectInvalid("GlobalFree");
    EXPECT_EQ(GlobalHandle(h), nullptr);
    expectInvalid("GlobalHandle");
  }
  EXPECT_EQ(GlobalSize(live), 8u);  // none of that touched a live block
  GlobalFree(live);
  EXPECT_EQ(GlobalAlloc(0x8000, 8), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  for (UINT flags : {GMEM_FIXED, GMEM_MOVEABLE}) {
    SetLastError(0);
    EXPECT_EQ(GlobalAlloc(flags, SIZE_MAX), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  }
}

TEST(GlobalMemory, ReAllocKeepsContentsAndRespectsLocks) {
  HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, 4);
  ASSERT_NE(h, nullptr);
  std::memcpy(GlobalLock(h), "abcd", 4);
  // Locked and not allowed to move: growing past the block fails and leaves it as it was.
  SetLastError(0);
  EXPECT_EQ(GlobalReAlloc(h, 1 << 20, GMEM_ZEROINIT), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(GlobalSize(h), 4u);
  GlobalUnlock(h);

  ASSERT_EQ(GlobalReAlloc(h, 1 << 20, GMEM_ZEROINIT), h);  // a movable handle stays the same
  EXPECT_EQ(GlobalSize(h), static_cast<SIZE_T>(1 << 20));
  BYTE* p = static_cast<BYTE*>(GlobalLock(h));
  EXPECT_EQ(std::memcmp(p, "abcd", 4), 0);
  // Samples the new bytes from the first one, index 4. Steps of 4093 are just under 4096, so no
  // 4096-byte page goes unprobed, without testing a million bytes one at a time.
  for (int i = 4; i < (1 << 20); i += 4093) ASSERT_EQ(p[i], 0) << i;
  EXPECT_EQ(GlobalHandle(p), h);
  GlobalUnlock(h);
  ASSERT_EQ(GlobalReAlloc(h, 2, 0), h);
  EXPECT_EQ(GlobalSize(h), 2u);
  GlobalFree(h);

  HGLOBAL fixed = GlobalAlloc(GMEM_FIXED, 4);
  std::memcpy(fixed, "wxyz", 4);
  EXPECT_EQ(GlobalReAlloc(fixed, 1 << 20, 0), nullptr);  // a fixed block cannot move unasked
  // For a fixed block this flag is permission to move, not a change of kind. After success only
  // the new address may be used.
  HGLOBAL moved = GlobalReAlloc(fixed, 1 << 20, GMEM_MOVEABLE);
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(GlobalLock(moved), moved);  // still fixed: the handle is the (new) address
  EXPECT_EQ(std::memcmp(moved, "wxyz", 4), 0);
  EXPECT_EQ(GlobalSize(moved), static_cast<SIZE_T>(1 << 20));
  EXPECT_EQ(GlobalFree(moved), nullptr);
}

TEST(TaskMemory, AllocReallocFree) {
  // A request for zero bytes still yields a real pointer that has to be freed.
  void* empty = CoTaskMemAlloc(0);
  EXPECT_NE(empty, nullptr);
  CoTaskMemFree(empty);
  CoTaskMemFree(nullptr);

  char* p = static_cast<char*>(CoTaskMemAlloc(6));
  ASSERT_NE(p, nullptr);
  // Six bytes take the terminator along, so the string comparisons after each reallocation are
  // valid.
  std::memcpy(p, "hello", 6);
  p = static_cast<char*>(CoTaskMemRealloc(p, 1 << 16));
  ASSERT_NE(p, nullptr);
  EXPECT_STREQ(p, "hello");
  EXPECT_EQ(CoTaskMemRealloc(p, SIZE_MAX), nullptr);  // fails and leaves the block
  EXPECT_STREQ(p, "hello");
  // Null means success here, unlike the failed growth above: size 0 frees the block, and p must
  // not be used afterwards.
  EXPECT_EQ(CoTaskMemRealloc(p, 0), nullptr);  // frees
  // With no old block, reallocating acts as a plain allocation.
  void* fresh = CoTaskMemRealloc(nullptr, 16);
  EXPECT_NE(fresh, nullptr);
  CoTaskMemFree(fresh);
}

}  // namespace
