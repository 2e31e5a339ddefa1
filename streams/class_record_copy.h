// The manager's own copy of a class record: one block holding the record, its extra entries, their
// data and its four texts, with the copy's pointers pointing into the block. The manager never keeps
// a pointer into a module's record.
#pragma once

#include <cstddef>
#include <memory>

#include "common/stream/class_info.h"

class ClassRecordCopy {
 public:
  // Records larger than this are refused rather than copied blindly.
  static constexpr DWORD kMaxRecordSize = 4096;

  // A copy of `source` (as many record bytes as its size field says); null when the size is out of
  // range or memory can't be had. A non-null extra table with a count of 0 is copied as one entry.
  static std::unique_ptr<ClassRecordCopy> Copy(const StreamClassInfo& source);

  // A zeroed block of `bytes` (at least sizeof(StreamClassInfo)) that a reader fills and fixes up.
  explicit ClassRecordCopy(size_t bytes);

  StreamClassInfo* Info() { return reinterpret_cast<StreamClassInfo*>(block_.get()); }
  const StreamClassInfo* Info() const { return reinterpret_cast<const StreamClassInfo*>(block_.get()); }
  BYTE* Data() { return reinterpret_cast<BYTE*>(block_.get()); }
  size_t Size() const { return size_; }

 private:
  std::unique_ptr<std::max_align_t[]> block_;
  size_t size_;
};
