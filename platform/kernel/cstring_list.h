// The framework's list of strings, walked by position.
#pragma once

#include <vector>

#include "kernel/cstring.h"

struct __POSITION {};
using POSITION = __POSITION*;

class VS_PLATFORM_API CStringList {
 public:
  // The block size is the framework's growth step; the list grows as it needs.
  explicit CStringList(int blockSize = 10);

  int GetCount() const { return static_cast<int>(items_.size()); }
  POSITION AddTail(const char* text);
  POSITION AddTail(const CString& text);
  // The position of the index-th element, null when there is none.
  POSITION FindIndex(int index) const;
  // Positions come from this list; a position of another list or a null one throws std::out_of_range.
  CString& GetAt(POSITION position);
  const CString& GetAt(POSITION position) const;
  void SetAt(POSITION position, const char* text);
  void RemoveAll() { items_.clear(); }

 private:
  size_t IndexOf(POSITION position) const;

  int blockSize_;
  std::vector<CString> items_;
};
