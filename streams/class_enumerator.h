// The class enumerator "V ENMOB ": a walk over the class registry, optionally one category.
#pragma once

#include "common/stream/class_enumerator_interface.h"
#include "common/stream/stream_manager_interface.h"
#include "common/stream/stream_object_base.h"

class ClassEnumerator final : public StreamObjectBase<IStreamEnumClasses> {
 public:
  explicit ClassEnumerator(IStreamManager& manager);

  // The factory of "V ENMOB ", walking the running manager's registry.
  static HRESULT Create(DWORD idLo, DWORD idHi, void** out);

  // The category and class ids: the enumerator; the item id: its current record.
  HRESULT QueryInterface(DWORD idLo, DWORD idHi, void** out) override;

  LONG GetCount() override;
  HRESULT Reset() override;
  HRESULT Next() override;
  LONG Start(DWORD categoryLo, DWORD categoryHi) override;

  IStreamClassItem& Item() { return item_; }

 private:
  StreamId ClassId() const override { return kClassEnumObjects; }
  StreamId CategoryId() const override { return kCategoryEnum; }
  void ReleaseContents() override { current_ = nullptr; }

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
  IStreamManager& manager_;
  StreamId filter_;
  LONG position_ = -1;
  LONG cachedCount_ = -1;
  const StreamClassInfo* current_ = nullptr;
};
