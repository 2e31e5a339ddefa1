/*
 * Keeps INFO items as an id with raw bytes and offers them in two ways: directly by id or index,
 * and as named attributes that kKeys maps to ids. Attribute writes end in SetItem, the one place
 * that checks the size limit, replaces or appends, and marks the list as modified. Text comes in
 * as UTF-8, is stored in the code page and is converted back on the way out. A new or cleared list
 * isn't editable, so SetEditable has to come before SetItem, RemoveItem or SetAttribute.
 */
#include "streams/info_tags.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "kernel/text.h"
#include "streams/info_tags_text.h"
#include "streams/streams_library.h"

namespace {

// Decides which value types SetAttribute takes and how a number is read back. Text takes text only
// and TextOrBytes raw bytes as well, while GenreCode and Year turn a number into text before
// storing it.
enum class KeyKind { Text, TextOrBytes, GenreCode, GenreName, Year };

struct KeyMap {
  const char* key;
  FOURCC id;
  KeyKind kind;
};

// IGNR and ICRD stand here twice because two keys share one item: setting the year to 1999 also
// replaces the creation date, which then reads "1999-00-00".
constexpr KeyMap kKeys[] = {
    {attribute_keys::kTitleName, mmioFOURCC('I', 'N', 'A', 'M'), KeyKind::Text},
    {attribute_keys::kArtistName, mmioFOURCC('I', 'A', 'R', 'T'), KeyKind::Text},
    {attribute_keys::kAlbumName, mmioFOURCC('I', 'P', 'R', 'D'), KeyKind::Text},
    {attribute_keys::kComment, mmioFOURCC('I', 'C', 'M', 'T'), KeyKind::Text},
    {attribute_keys::kEngineer, mmioFOURCC('I', 'E', 'N', 'G'), KeyKind::TextOrBytes},
    {attribute_keys::kTagCopyright, mmioFOURCC('I', 'C', 'O', 'P'), KeyKind::TextOrBytes},
    {attribute_keys::kCreationDate, mmioFOURCC('I', 'C', 'R', 'D'), KeyKind::TextOrBytes},
    {attribute_keys::kSource, mmioFOURCC('I', 'S', 'R', 'C'), KeyKind::TextOrBytes},
    {attribute_keys::kSoftware, mmioFOURCC('I', 'S', 'F', 'T'), KeyKind::TextOrBytes},
    {attribute_keys::kLyrics, mmioFOURCC('I', 'L', 'Y', 'C'), KeyKind::TextOrBytes},
    {attribute_keys::kGenreCode, mmioFOURCC('I', 'G', 'N', 'R'), KeyKind::GenreCode},
    {attribute_keys::kGenreName, mmioFOURCC('I', 'G', 'N', 'R'), KeyKind::GenreName},
    {attribute_keys::kYear, mmioFOURCC('I', 'C', 'R', 'D'), KeyKind::Year},
};

const KeyMap* MapKey(const char* key) {
  for (const KeyMap& map : kKeys) {
    if (std::strcmp(map.key, key) == 0) return &map;
  }
  return nullptr;
}

// An item's text: up to its first zero byte, as UTF-8.
std::string ItemText(const std::vector<BYTE>& bytes) {
  // An empty item may have no storage, and strnlen wants a valid pointer even for 0 bytes.
  if (bytes.empty()) return {};
  // The length is bounded because an item stored as raw bytes may have no terminator.
  const char* text = reinterpret_cast<const char*>(bytes.data());
  return vs::kernel::CodePageToUtf8(std::string_view(text, strnlen(text, bytes.size())));
}

HRESULT PutInt(void* destination, LONG value) {
  if (!destination) return E_POINTER;
  std::memcpy(destination, &value, sizeof(value));
  return S_OK;
}

}  // namespace

HRESULT ListInfo::Create(DWORD idLo, DWORD idHi, void** out) {
  return CreateOwnObject<ListInfo>(StreamId(idLo, idHi) == kClassListInfo, out, streams::Services().Genres());
}

HRESULT ListInfo::SetText(FOURCC id, const std::string& text, bool emptyAsNothing) {
  std::string bytes = vs::kernel::Utf8ToCodePage(text);
  if (!(bytes.empty() && emptyAsNothing)) bytes.push_back('\0');
  // The size includes the terminator, so "Rock" is stored as 5 bytes. SetItem answers zero or more
  // on success, which is why only a negative result counts as failure.
  return SetItem(id, bytes.data(), static_cast<DWORD>(bytes.size())) < 0 ? E_FAIL : S_OK;
}

HRESULT ListInfo::SetAttribute(const char* key, DWORD type, const void* value, LONG size) {
  const KeyMap* map = key ? MapKey(key) : nullptr;
  if (!map || !value || !editable_) {
    return E_FAIL;
  }
  switch (map->kind) {
    case KeyKind::Text:
    case KeyKind::TextOrBytes:
      // Size 0 means that the text runs to its terminator. An empty text given with size 0 is
      // stored as no bytes, but given with size 1 as a single zero byte.
      if (type == kAttributeText) return SetText(map->id, info_tags::TextValue(value, size), size == 0);
      // The sign is tested before the cast, which would turn -1 into 4294967295.
      if (type == kAttributeBytes && map->kind == KeyKind::TextOrBytes && size >= 0) {
        return SetItem(map->id, value, static_cast<DWORD>(size)) < 0 ? E_FAIL : S_OK;
      }
      return E_FAIL;
    case KeyKind::GenreCode:
      if (type == kAttributeInt) {
        LONG number = 0;
        std::memcpy(&number, value, sizeof(number));
        // Zero-filled, so that without a manager the name stays empty; the call then succeeds and
        // leaves an existing item as it is.
        char name[128] = {};
        if (genres_) genres_->GetName(number, name, static_cast<LONG>(sizeof(name)));
        // No name (no genre, or outside the list): nothing to store.
        return name[0] ? SetText(map->id, name, false) : S_OK;
      }
      return SetText(map->id, info_tags::TextValue(value, size), size == 0);
    case KeyKind::GenreName:
      return SetText(map->id, info_tags::TextValue(value, size), size == 0);
    case KeyKind::Year:
      if (type == kAttributeInt) {
        LONG year = 0;
        std::memcpy(&year, value, sizeof(year));
        char date[32] = {};
        // The item is a date, so the unknown month and day are written as zeros: 1999 becomes
        // "1999-00-00" and 800 becomes "0800-00-00".
        std::snprintf(date, sizeof(date), "%04d-00-00", static_cast<int>(year));
        return SetText(map->id, date, false);
      }
      return SetText(map->id, info_tags::TextValue(value, size), size == 0);
  }
  return E_FAIL;
}

HRESULT ListInfo::GetAttribute(const char* key, DWORD type, void* destination, LONG* size) {
  if (!key) {
    return E_FAIL;
  }
  // This key and the next describe the list itself and have no entry in kKeys, so they are
  // answered before the lookup.
  if (type == kAttributeInt && std::strcmp(key, attribute_keys::kInfoEditable) == 0) {
    return PutInt(destination, editable_ ? 1 : 0);
  }
  if (type == kAttributeInt && std::strcmp(key, attribute_keys::kInfoReaded) == 0) {
    return PutInt(destination, items_.empty() ? 0 : 1);
  }
  const KeyMap* map = MapKey(key);
  const Item* item = map ? Find(map->id) : nullptr;
  if (!item) {
    return E_FAIL;
  }
  if (type == kAttributeText) {
    return info_tags::CopyText(ItemText(item->bytes), destination, size);
  }
  if (type == kAttributeBytes) {
    if (!size) return E_POINTER;
    if (*size == 0) {
      *size = static_cast<LONG>(item->bytes.size());
      return S_OK;
    }
    if (!destination || *size < 0) return E_POINTER;
    // A smaller buffer gets the first *size bytes. The number copied isn't reported, so a caller
    // that needs it asks for the size first.
    const size_t copied = std::min(item->bytes.size(), static_cast<size_t>(*size));
    if (copied) std::memcpy(destination, item->bytes.data(), copied);
    return S_OK;
  }
  if (type == kAttributeInt) {
    if (map->kind == KeyKind::GenreCode) {
      const std::string name = ItemText(item->bytes);
      return PutInt(destination, genres_ ? genres_->FindGenre(name.c_str()) : VLS_GENRE_NONE);
    }
    if (map->kind == KeyKind::Year) {
      // atoi stops at the first dash, so "1999-00-00" gives 1999.
      return PutInt(destination, std::atoi(ItemText(item->bytes).c_str()));
    }
    // An item that is present but has no numeric form answers -1 with success; a missing item has
    // already failed above.
    return PutInt(destination, -1);
  }
  return E_FAIL;
}

const ListInfo::Item* ListInfo::Find(FOURCC id) const {
  for (const Item& item : items_) {
    if (item.id == id) return &item;
  }
  return nullptr;
}

LONG ListInfo::FindItem(FOURCC id) {
  for (size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].id == id) return static_cast<LONG>(i);
  }
  return -1;
}

LONG ListInfo::GetItemCount() { return static_cast<LONG>(items_.size()); }

LONG ListInfo::AddItem(const ListInfoItem* item) {
  return item ? SetItem(item->id, item->bytes, item->size) : -1;
}

LONG ListInfo::SetItem(FOURCC id, const void* bytes, DWORD size) {
  if (!editable_ || (!bytes && size) || size > kListInfoMaxItemSize) {
    return -1;
  }
  const BYTE* begin = static_cast<const BYTE*>(bytes);
  // Copied before anything is replaced, since bytes may point into the very item being set, as
  // when a record from GetItem is passed to AddItem.
  std::vector<BYTE> copy(begin, begin + size);
  modified_ = true;
  const LONG index = FindItem(id);
  if (index >= 0) {
    items_[static_cast<size_t>(index)].bytes = std::move(copy);
    return index;
  }
  items_.push_back(Item{id, std::move(copy), {}});
  return static_cast<LONG>(items_.size());
}

const ListInfoItem* ListInfo::GetItem(LONG index) {
  if (index < 0 || static_cast<size_t>(index) >= items_.size()) {
    return nullptr;
  }
  Item& item = items_[static_cast<size_t>(index)];
  // Filled in anew on each call, as the bytes may have changed since the last one. The record and
  // its pointer belong to the list and must not be used after the next SetItem, RemoveItem or
  // Clear.
  item.record = ListInfoItem{item.id, static_cast<DWORD>(item.bytes.size()), item.bytes.data()};
  return &item.record;
}

LONG ListInfo::RemoveItem(LONG index) {
  if (!editable_ || index < 0 || static_cast<size_t>(index) >= items_.size()) {
    return -1;
  }
  // Later items move down by one: after removing index 1 of three, the former index 2 is at 1. A
  // loop that removes items should run from the end.
  items_.erase(items_.begin() + index);
  modified_ = true;
  return index;
}

void ListInfo::SetEditable(LONG editable) { editable_ = editable != 0; }

LONG ListInfo::IsEditable() { return editable_ ? 1 : 0; }

LONG ListInfo::IsModified() { return modified_ ? 1 : 0; }

LONG ListInfo::Clear() {
  items_.clear();
  modified_ = false;
  // Filling the list again needs a new SetEditable call first.
  editable_ = false;
  return 0;
}

void ListInfo::SetModified(LONG modified) { modified_ = modified != 0; }
