/*
 * Stores the strings in a vector and hands out positions that are numbers in pointer form, never
 * to be dereferenced. Adding and FindIndex make them; GetAt and SetAt turn them back through the
 * range check in IndexOf.
 */
#include "kernel/cstring_list.h"

#include <stdexcept>

// A position is the element's index plus one, so that it stays valid while the list grows.
CStringList::CStringList(int blockSize) : blockSize_(blockSize > 0 ? blockSize : 10) { items_.reserve(blockSize_); }

POSITION CStringList::AddTail(const char* text) {
  items_.emplace_back(text);
  // The size after appending is the new index plus one.
  return reinterpret_cast<POSITION>(items_.size());
}

POSITION CStringList::AddTail(const CString& text) { return AddTail(text.GetString()); }

POSITION CStringList::FindIndex(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= items_.size()) return nullptr;
  // Adding one keeps index 0 distinct from null.
  return reinterpret_cast<POSITION>(static_cast<uintptr_t>(index) + 1);
}

size_t CStringList::IndexOf(POSITION position) const {
  const uintptr_t value = reinterpret_cast<uintptr_t>(position);
  // With two elements, 1 and 2 pass while 0 and 3 throw.
  if (value == 0 || value > items_.size()) throw std::out_of_range("CStringList position");
  return value - 1;
}

CString& CStringList::GetAt(POSITION position) { return items_[IndexOf(position)]; }

const CString& CStringList::GetAt(POSITION position) const { return items_[IndexOf(position)]; }

void CStringList::SetAt(POSITION position, const char* text) { items_[IndexOf(position)] = text; }
