// "VNLSTIF ": the items of a RIFF LIST/INFO chunk.
#pragma once

#include <string>
#include <vector>

#include "common/stream/genre_manager.h"
#include "common/stream/list_info.h"
#include "common/stream/stream_object_base.h"

class ListInfo final : public StreamObjectBase<IListInfo> {
 public:
  static HRESULT Create(DWORD idLo, DWORD idHi, void** out);
  // `genres` (may be null) maps genre numbers to names.
  explicit ListInfo(GenreManager* genres) : genres_(genres) {}

  HRESULT SetAttribute(const char* key, DWORD type, const void* value, LONG size) override;
  HRESULT GetAttribute(const char* key, DWORD type, void* destination, LONG* size) override;

  LONG FindItem(FOURCC id) override;
  LONG GetItemCount() override;
  LONG AddItem(const ListInfoItem* item) override;
  LONG SetItem(FOURCC id, const void* bytes, DWORD size) override;
  const ListInfoItem* GetItem(LONG index) override;
  LONG RemoveItem(LONG index) override;
  void SetEditable(LONG editable) override;
  LONG IsEditable() override;
  LONG IsModified() override;
  LONG Clear() override;
  void SetModified(LONG modified) override;

 private:
  StreamId ClassId() const override { return kClassListInfo; }
  StreamId CategoryId() const override { return kInterfaceAttributes; }
  void ReleaseContents() override { items_.clear(); }

  struct Item {
    FOURCC id;
    std::vector<BYTE> bytes;
    ListInfoItem record;
  };

  ~ListInfo() = default;
  // Stores a UTF-8 text as a terminated code-page item (an empty text with size 0 as no bytes).
  HRESULT SetText(FOURCC id, const std::string& text, bool emptyAsNothing);
  const Item* Find(FOURCC id) const;

  bool modified_ = false;
  bool editable_ = false;
  std::vector<Item> items_;
  GenreManager* genres_;
};
