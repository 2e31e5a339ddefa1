// The class enumerator "V ENMOB ": walks the class registry, optionally one category, and shows the
// record it stands on through its item interface.
#pragma once

#include "common/stream/stream_object.h"

// QueryInterface of the enumerator with this id gives its item interface (counted on the object:
// release the enumerator for it).
inline constexpr StreamId kInterfaceClassItem("V ENITM ");

class IStreamEnumClasses : public IStreamObject {
 public:
  // Classes of the filter's category (every class with a blank filter), counted once until Start.
  virtual LONG GetCount() = 0;
  // Back before the first class; the current record stays readable. 0.
  virtual HRESULT Reset() = 0;
  // 0 on the next matching class, VLS_E_NO_CURRENT_ENTRY at the end.
  virtual HRESULT Next() = 0;
  // Sets the filter and starts over; returns the count.
  virtual LONG Start(DWORD categoryLo, DWORD categoryHi) = 0;

 protected:
  ~IStreamEnumClasses() = default;
};

// Reads the current record of the enumerator.
class IStreamClassItem {
 public:
  virtual DWORD GetVersion() = 0;         // 0 without a current record
  virtual uint64_t GetClassId() = 0;      // blank without a current record
  virtual uint64_t GetCategoryId() = 0;   // blank without a current record
  // The getter's result; VLS_E_NO_CURRENT_ENTRY without a record, VLS_E_NO_SHARED_OBJECT without that getter.
  virtual HRESULT GetSharedObject(void** out) = 0;
  virtual HRESULT GetSharedObject2(void** out) = 0;
  // VLS_E_NO_CURRENT_ENTRY without a record; 0 without a description or with length 0; otherwise the
  // length copied (terminated and zero-filled within the buffer).
  virtual LONG GetDescription(char* buffer, LONG length) = 0;
  // 0 without a record or text; with length 0 the text's length; otherwise the length copied.
  virtual LONG GetReservedText(char* buffer, LONG length) = 0;
  virtual LONG GetExtensions(char* buffer, LONG length) = 0;
  virtual LONG GetFilterText(char* buffer, LONG length) = 0;
  // The record's option word; VLS_E_NO_CURRENT_ENTRY without a record.
  virtual LONG GetOptionWord() = 0;
  virtual void Destroy(DWORD flags) = 0;

 protected:
  ~IStreamClassItem() = default;
};
