/*
 * Exercises the handle table through the Win32 calls, and the translation of errno values into
 * Win32 codes. The handle tests put a counting object into one process-wide table, close or
 * duplicate its handles, then compare the object's close count, the table's count for it and the
 * last error. Because the table is shared by the whole process, both tests close what they
 * inserted.
 */
#include <gtest/gtest.h>

#include "kernel/errors.h"
#include "kernel/handles.h"

namespace {

class Dummy : public vs::kernel::KernelObject {
 public:
  vs::kernel::ObjectKind Kind() const override { return vs::kernel::ObjectKind::Other; }
  // A count rather than a flag, so that a second notification can be told from the first.
  void OnLastHandleClosed() override { ++closed; }
  int closed = 0;
};

TEST(Handles, ClosedOrUnknownHandleIsRefused) {
  auto object = std::make_shared<Dummy>();
  HANDLE h = vs::kernel::HandleTable::Instance().Insert(object);
  ASSERT_NE(h, nullptr);
  ASSERT_TRUE(CloseHandle(h));
  EXPECT_EQ(object->closed, 1);
  // Cleared first, so that the code read afterwards must come from the failing call.
  SetLastError(0);
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  for (HANDLE bogus : {static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE, reinterpret_cast<HANDLE>(0x1234)}) {
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(bogus));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
}

TEST(Handles, DuplicateKeepsObjectUntilLastClose) {
  auto object = std::make_shared<Dummy>();
  HANDLE h = vs::kernel::HandleTable::Instance().Insert(object);
  HANDLE copy = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS));
  EXPECT_NE(copy, h);
  auto& table = vs::kernel::HandleTable::Instance();
  EXPECT_EQ(table.CountFor(object.get()), 2u);
  ASSERT_TRUE(CloseHandle(h));
  // Two handles became one, so nothing is reported yet; the step from one to zero notifies the
  // object.
  EXPECT_EQ(object->closed, 0);
  EXPECT_EQ(table.CountFor(object.get()), 1u);
  ASSERT_TRUE(CloseHandle(copy));
  EXPECT_EQ(object->closed, 1);
  EXPECT_EQ(table.CountFor(object.get()), 0u);
  // Handed out again after its last close, the object counts from one and closes once more.
  HANDLE again = table.Insert(object);
  EXPECT_EQ(table.CountFor(object.get()), 1u);
  ASSERT_TRUE(CloseHandle(again));
  EXPECT_EQ(object->closed, 2);
}

TEST(Errors, ErrnoTableAndWin32Results) {
  EXPECT_EQ(vs::kernel::ErrorFromErrno(ENOENT), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(vs::kernel::ErrorFromErrno(EACCES), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(vs::kernel::ErrorFromErrno(EEXIST), static_cast<DWORD>(ERROR_FILE_EXISTS));
  // The result is the failure bit, facility 7 and code 2; code 0 maps to S_OK without those bits.
  EXPECT_EQ(static_cast<uint32_t>(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)), 0x80070002u);
  EXPECT_EQ(HRESULT_FROM_WIN32(0), S_OK);
  EXPECT_TRUE(FAILED(E_FAIL));
  EXPECT_TRUE(SUCCEEDED(S_FALSE));
}

}  // namespace
