/*
 * Walks the manager's class registry by index and exposes the record it stands on, optionally
 * limited to one category. Start sets the category filter, forgets the cached count and the
 * position, and returns the number of matches; Next then moves to the following match. The item
 * object reads that record through the enumerator's current_ pointer, so its answers change with
 * what Next finds. Only the addresses of records are kept here; nothing copies or frees them.
 */
#include "streams/class_enumerator.h"

#include <cstring>
#include <new>

#include "common/results.h"
#include "streams/streams_library.h"

namespace {

// Copies `text` into the buffer, terminated and zero-filled within it; the length copied.
LONG CopyText(const char* text, char* buffer, LONG length) {
  if (!buffer || length <= 0) {
    return 0;
  }
  // One byte is kept for the terminator, and the check above keeps the subtraction from going
  // below 0: "abcdef" into 4 bytes copies 3 and zeroes the last.
  const size_t copied = std::min(std::strlen(text), static_cast<size_t>(length) - 1);
  std::memcpy(buffer, text, copied);
  std::memset(buffer + copied, 0, static_cast<size_t>(length) - copied);
  return static_cast<LONG>(copied);
}

// The reserved text, extension list and filter text: with length 0 their length.
LONG ReadOptionalText(const StreamClassInfo* info, const char* StreamClassInfo::*field, char* buffer, LONG length) {
  if (!info || !(info->*field)) {
    return 0;
  }
  // The length leaves out the terminator: for "wav" the answer is 3, but a buffer of 4 is needed,
  // since one of 3 would get "wa" and return 2.
  if (length == 0) {
    return static_cast<LONG>(std::strlen(info->*field));
  }
  return CopyText(info->*field, buffer, length);
}

}  // namespace

ClassEnumerator::ClassEnumerator(IStreamManager& manager) : item_(*this), manager_(manager) {}

HRESULT ClassEnumerator::Create(DWORD idLo, DWORD idHi, void** out) {
  if (StreamId(idLo, idHi) != kClassEnumObjects) {
    return E_FAIL;
  }
  if (!out) {
    return E_POINTER;
  }
  IStreamManager* manager = streams::Services().Manager();
  if (!manager) {
    return E_FAIL;
  }
  auto* enumerator = new (std::nothrow) ClassEnumerator(*manager);
  if (!enumerator) {
    return E_OUTOFMEMORY;
  }
  *out = static_cast<IStreamEnumClasses*>(enumerator);
  return S_OK;
}

// The item is no stream object: the enumerator's count stands for it.
HRESULT ClassEnumerator::QueryInterface(DWORD idLo, DWORD idHi, void** out) {
  if (out && StreamId(idLo, idHi) == kInterfaceClassItem) {
    AddRef();
    *out = static_cast<IStreamClassItem*>(&item_);
    return S_OK;
  }
  return StreamObjectBase::QueryInterface(idLo, idHi, out);
}

bool ClassEnumerator::Matches(const StreamClassInfo& info) const {
  return filter_.IsBlank() || info.categoryId == filter_;
}

// A negative count means not yet taken. Once taken it is kept until Start, so a class registered
// in between can turn up in Next but not here.
LONG ClassEnumerator::GetCount() {
  if (cachedCount_ < 0) {
    LONG count = 0;
    const LONG classes = manager_.GetClassCount();
    for (LONG i = 0; i < classes; ++i) {
      const StreamClassInfo* info = manager_.GetClassInfo(i);
      if (info && Matches(*info)) {
        ++count;
      }
    }
    cachedCount_ = count;
  }
  return cachedCount_;
}

// Moves only the position; the current record stays readable until Next replaces it.
HRESULT ClassEnumerator::Reset() {
  position_ = -1;
  return S_OK;
}

HRESULT ClassEnumerator::Next() {
  const LONG classes = manager_.GetClassCount();
  for (LONG i = position_ + 1; i < classes; ++i) {
    const StreamClassInfo* info = manager_.GetClassInfo(i);
    if (info && Matches(*info)) {
      position_ = i;
      current_ = info;
      return S_OK;
    }
  }
  // The position stays on the last match, so a further Next searches only the records after it.
  current_ = nullptr;
  return VLS_E_NO_CURRENT_ENTRY;
}

LONG ClassEnumerator::Start(DWORD categoryLo, DWORD categoryHi) {
  filter_ = StreamId(categoryLo, categoryHi);
  // The old count belongs to the old filter and must go before GetCount below, which would
  // otherwise return it.
  cachedCount_ = -1;
  position_ = -1;
  current_ = nullptr;
  return GetCount();
}

DWORD ClassEnumerator::CurrentItem::GetVersion() { return owner_.current_ ? owner_.current_->version : 0; }

uint64_t ClassEnumerator::CurrentItem::GetClassId() {
  return owner_.current_ ? owner_.current_->classId.Value() : StreamId().Value();
}

uint64_t ClassEnumerator::CurrentItem::GetCategoryId() {
  return owner_.current_ ? owner_.current_->categoryId.Value() : StreamId().Value();
}

HRESULT ClassEnumerator::CurrentItem::GetSharedObject(void** out) {
  if (!owner_.current_) {
    return VLS_E_NO_CURRENT_ENTRY;
  }
  return owner_.current_->getSharedObject ? owner_.current_->getSharedObject(out) : VLS_E_NO_SHARED_OBJECT;
}

HRESULT ClassEnumerator::CurrentItem::GetSharedObject2(void** out) {
  if (!owner_.current_) {
    return VLS_E_NO_CURRENT_ENTRY;
  }
  return owner_.current_->getSharedObject2 ? owner_.current_->getSharedObject2(out) : VLS_E_NO_SHARED_OBJECT;
}

LONG ClassEnumerator::CurrentItem::GetDescription(char* buffer, LONG length) {
  if (!owner_.current_) {
    return VLS_E_NO_CURRENT_ENTRY;
  }
  // Unlike the optional texts, a length of 0 gives 0 here and not the text's length.
  if (!owner_.current_->description || length == 0) {
    return 0;
  }
  return CopyText(owner_.current_->description, buffer, length);
}

LONG ClassEnumerator::CurrentItem::GetReservedText(char* buffer, LONG length) {
  return ReadOptionalText(owner_.current_, &StreamClassInfo::reservedText, buffer, length);
}

LONG ClassEnumerator::CurrentItem::GetExtensions(char* buffer, LONG length) {
  return ReadOptionalText(owner_.current_, &StreamClassInfo::extensions, buffer, length);
}

LONG ClassEnumerator::CurrentItem::GetFilterText(char* buffer, LONG length) {
  return ReadOptionalText(owner_.current_, &StreamClassInfo::filterText, buffer, length);
}

LONG ClassEnumerator::CurrentItem::GetOptionWord() {
  return owner_.current_ ? static_cast<LONG>(owner_.current_->options) : VLS_E_NO_CURRENT_ENTRY;
}

// The item lives inside the enumerator, so destroying it means destroying the whole object.
void ClassEnumerator::CurrentItem::Destroy(DWORD flags) { owner_.Destroy(flags); }
