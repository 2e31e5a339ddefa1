// The class enumerator "V ENMOB ": a walk over the class registry, optionally one category.
#pragma once

#include "common/stream/class_enumerator.h"
#include "common/stream/stream_manager.h"

class ClassEnumerator final : public IStreamEnumClasses {
 public:
  explicit ClassEnumerator(IStreamManager& manager);

  // The factory of "V ENMOB ", walking the running manager's registry.
  static HRESULT Create(DWORD idLo, DWORD idHi, void** out);

  LONG AddRef() override;
  LONG Release() override;
  HRESULT QueryInterface(DWORD idLo, DWORD idHi, void** out) override;
  uint64_t GetClassId() override;
  void Destroy(DWORD flags) override;

  LONG GetCount() override;
  HRESULT Reset() override;
  HRESULT Next() override;
  LONG Start(DWORD categoryLo, DWORD categoryHi) override;

  IStreamClassItem& Item() { return item_; }

 private:
  // The item interface, reading the enumerator's current record; its GetClassId and Destroy are the
  // item's own, so it is a part of its own rather than a second base.
  class CurrentItem final : public IStreamClassItem {
   public:
    explicit CurrentItem(ClassEnumerator& owner) : owner_(owner) {}
    DWORD GetVersion() override;
    uint64_t GetClassId() override;
    uint64_t GetCategoryId() override;
    HRESULT GetSharedObject(void** out) override;
    HRESULT GetSharedObject2(void** out) override;
    LONG GetDescription(char* buffer, LONG length) override;
    LONG GetReservedText(char* buffer, LONG length) override;
    LONG GetExtensions(char* buffer, LONG length) override;
    LONG GetFilterText(char* buffer, LONG length) override;
    LONG GetOptionWord() override;
    void Destroy(DWORD flags) override;

   private:
    ClassEnumerator& owner_;
  };

  ~ClassEnumerator() = default;
  bool Matches(const StreamClassInfo& info) const;

  CurrentItem item_;
  LONG count_ = 1;
  IStreamManager& manager_;
  StreamId filter_;
  LONG position_ = -1;
  LONG cachedCount_ = -1;
  const StreamClassInfo* current_ = nullptr;
};
