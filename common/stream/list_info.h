// The RIFF LIST/INFO tag object ("VNLSTIF "): the sub-chunks of an INFO list as ordered items,
// with the tag keys of the attribute interface mapped onto the standard INFO ids. Items hold their
// bytes as in the file (text in the system code page); attribute texts are UTF-8.
#pragma once

#include "common/stream/stream_attributes.h"
#include "kernel/mmio.h"

inline constexpr StreamId kClassListInfo("VNLSTIF ");
// Items larger than this are refused: an INFO text has no business being bigger.
inline constexpr DWORD kListInfoMaxItemSize = 1u << 20;

struct ListInfoItem {
  FOURCC id = 0;
  DWORD size = 0;
  const BYTE* bytes = nullptr;
};

class IListInfo : public IStreamAttributes {
 public:
  // Index of the first item with the id, or -1.
  virtual LONG FindItem(FOURCC id) = 0;
  virtual LONG GetItemCount() = 0;
  virtual LONG AddItem(const ListInfoItem* item) = 0;
  // Replaces the bytes of the item with that id (its index returned) or appends a copy (the new
  // count returned); the object becomes modified. -1 when not editable, or for a null or too large
  // item.
  virtual LONG SetItem(FOURCC id, const void* bytes, DWORD size) = 0;
  // Null for an index outside the list; valid until the list changes.
  virtual const ListInfoItem* GetItem(LONG index) = 0;
  // The index, or -1 when not editable or outside the list.
  virtual LONG RemoveItem(LONG index) = 0;
  virtual void SetEditable(LONG editable) = 0;
  virtual LONG IsEditable() = 0;
  virtual LONG IsModified() = 0;
  // Frees every item; neither modified nor editable.
  virtual LONG Clear() = 0;
  virtual void SetModified(LONG modified) = 0;

 protected:
  ~IListInfo() = default;
};
