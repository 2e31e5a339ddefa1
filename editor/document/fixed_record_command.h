// The record of a command whose size never changes: the header, then the fields WalkFields lists,
// saved and loaded whole. A command class derives from FixedRecordCommand<its base, its size> and
// says where its document is; it overrides SaveRecord or LoadRecord only to do more around them.
#pragma once

#include <type_traits>

#include "editor/document/edit_command_group.h"
#include "editor/document/edit_host.h"

namespace detail {

// A plain command reports the size as its whole record's; a group as its own record's, to which
// the group adds its children's chunks.
template <class Base, DWORD Size, bool Group = std::is_base_of_v<EditCommandGroup, Base>>
class FixedRecordSize : public Base {
 public:
  using Base::Base;
  HRESULT RecordSize(DWORD* size) override {
    *size = Size;
    return S_OK;
  }
};

template <class Base, DWORD Size>
class FixedRecordSize<Base, Size, true> : public Base {
 public:
  using Base::Base;

 protected:
  HRESULT OwnRecordSize(DWORD* size) override {
    *size = Size;
    return S_OK;
  }
};

}  // namespace detail

template <class Base, DWORD Size>
class FixedRecordCommand : public detail::FixedRecordSize<Base, Size> {
 public:
  static constexpr DWORD kRecordSize = Size;

  // Marker fields store their tracks through the document's markers both ways.
  HRESULT SaveRecord(IEditJournal* journal) override {
    EditDocument* document = *DocumentField();
    return this->SaveFields(journal, Size, document ? document->GetMarkers() : nullptr);
  }
  // Takes the journal's document into DocumentField, then the record.
  HRESULT LoadRecord(IEditJournal* journal) override { return this->LoadFields(journal, Size, DocumentField()); }

 protected:
  using detail::FixedRecordSize<Base, Size>::FixedRecordSize;
  // The command's document field.
  virtual EditDocument** DocumentField() = 0;
};
