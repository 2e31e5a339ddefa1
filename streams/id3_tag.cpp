/*
 * Holds the fields of one ID3v1 tag and converts them from and to the 128-byte block. ParseV1
 * fills the fields, SetAttribute and GetAttribute reach them by key through TextField and
 * NumberField, and RenderV1 builds a new block from them. A genre is kept as a number only; its
 * name is looked up through the genre manager when asked for. ParseV1 and Clear reset modified_
 * and SetAttribute sets it, so it tells an owner whether there is something to write back.
 */
#include "streams/id3_tag.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "streams/info_tags_text.h"
#include "streams/streams_library.h"

namespace {

constexpr size_t kFieldLength = 30;
constexpr size_t kGenreNameLength = 1024;

bool Is(const char* key, const char* name) { return std::strcmp(key, name) == 0; }

}  // namespace

HRESULT Id3Tag::Create(DWORD idLo, DWORD idHi, void** out) {
  return CreateOwnObject<Id3Tag>(StreamId(idLo, idHi) == kClassId3Tag, out, streams::Services().Genres());
}

std::string* Id3Tag::TextField(const char* key) {
  if (Is(key, attribute_keys::kTitleName)) return &title_;
  if (Is(key, attribute_keys::kArtistName)) return &artist_;
  if (Is(key, attribute_keys::kAlbumName)) return &album_;
  if (Is(key, attribute_keys::kComment)) return &comment_;
  return nullptr;
}

LONG* Id3Tag::NumberField(const char* key) {
  if (Is(key, attribute_keys::kGenreCode)) return &genre_;
  if (Is(key, attribute_keys::kYear)) return &year_;
  if (Is(key, attribute_keys::kTrackNumber)) return &track_;
  return nullptr;
}

HRESULT Id3Tag::SetAttribute(const char* key, DWORD type, const void* value, LONG size) {
  if (!key || !value) {
    return E_FAIL;
  }
  if (type == kAttributeText) {
    if (std::string* field = TextField(key)) {
      std::string text = info_tags::TextValue(value, size);
      // An equal value leaves modified_ alone, so that setting the same text again doesn't cause
      // the file to be rewritten.
      if (text != *field) {
        *field = std::move(text);
        modified_ = true;
      }
      return S_OK;
    }
    if (Is(key, attribute_keys::kGenreName)) {
      const std::string name = info_tags::TextValue(value, size);
      // Only the number is kept, so a later get of the name gives the manager's spelling and not
      // the text passed in.
      genre_ = genres_ ? genres_->FindGenre(name.c_str()) : VLS_GENRE_NONE;
      modified_ = true;
      return S_OK;
    }
    return E_FAIL;
  }
  if (type == kAttributeInt) {
    if (LONG* field = NumberField(key)) {
      LONG number = 0;
      // Copied bytewise, since value need not be aligned. The size argument isn't looked at here,
      // so value has to hold a whole LONG.
      std::memcpy(&number, value, sizeof(number));
      if (number != *field) {
        *field = number;
        modified_ = true;
      }
      return S_OK;
    }
  }
  return E_FAIL;
}

HRESULT Id3Tag::GetAttribute(const char* key, DWORD type, void* destination, LONG* size) {
  if (!key) {
    return E_FAIL;
  }
  const bool genreName = Is(key, attribute_keys::kGenreName);
  std::string* field = TextField(key);
  if (type == kAttributeText && (field || genreName)) {
    if (field) {
      return info_tags::CopyText(*field, destination, size);
    }
    char name[kGenreNameLength] = {};
    if (genres_ && genre_ != VLS_GENRE_NONE) {
      genres_->GetName(genre_, name, static_cast<LONG>(sizeof(name)));
    }
    return info_tags::CopyText(std::string(name, strnlen(name, sizeof(name))), destination, size);
  }
  if (type != kAttributeInt || !destination) {
    return E_FAIL;
  }
  LONG answer = 0;
  if (field || genreName) {
    // A number asked of a text key is the width of a field, 30, and not the length of the text.
    answer = static_cast<LONG>(kFieldLength);
  } else if (LONG* number = NumberField(key)) {
    answer = *number;
  } else if (Is(key, attribute_keys::kInfoEditable)) {
    answer = 1;
  } else if (Is(key, attribute_keys::kInfoReaded)) {
    answer = read_ ? 1 : 0;
  } else {
    return E_FAIL;
  }
  std::memcpy(destination, &answer, sizeof(answer));
  return S_OK;
}

HRESULT Id3Tag::ParseV1(const BYTE* block) {
  if (!block || std::memcmp(block, "TAG", 3) != 0) {
    return E_FAIL;
  }
  // Needed before the fields are filled, because year_ is built up digit by digit from 0.
  Clear();
  // A zero byte followed by a non-zero last comment byte marks version 1.1: with 0 at 125 and 7 at
  // 126 the track is 7 and the comment has only 28 bytes.
  const bool v11 = block[125] == 0 && block[126] != 0;
  title_ = info_tags::FieldToUtf8(block + 3, kFieldLength);
  artist_ = info_tags::FieldToUtf8(block + 33, kFieldLength);
  album_ = info_tags::FieldToUtf8(block + 63, kFieldLength);
  comment_ = info_tags::FieldToUtf8(block + 97, v11 ? 28 : kFieldLength);
  track_ = v11 ? block[126] : 0;
  size_t at = 93;
  while (at < 97 && block[at] == ' ') ++at;
  for (; at < 97 && block[at] >= '0' && block[at] <= '9'; ++at) year_ = year_ * 10 + (block[at] - '0');
  genre_ = block[127];
  read_ = true;
  return S_OK;
}

HRESULT Id3Tag::RenderV1(BYTE* block) {
  if (!block) {
    return E_POINTER;
  }
  std::memset(block, 0, kId3v1BlockSize);
  std::memcpy(block, "TAG", 3);
  info_tags::Utf8ToField(title_, block + 3, kFieldLength);
  info_tags::Utf8ToField(artist_, block + 33, kFieldLength);
  info_tags::Utf8ToField(album_, block + 63, kFieldLength);
  if (year_ > 0) {
    char digits[8] = {};
    // The block has room for four digits, so 12005 is written as 2005.
    const int length = std::snprintf(digits, sizeof(digits), "%d", static_cast<int>(year_ % 10000));
    std::memcpy(block + 93, digits, static_cast<size_t>(std::min(length, 4)));
  }
  if (track_ != 0) {
    info_tags::Utf8ToField(comment_, block + 97, 28);
    block[125] = 0;
    block[126] = static_cast<BYTE>(track_ & 0xFF);
  } else {
    info_tags::Utf8ToField(comment_, block + 97, kFieldLength);
  }
  block[127] = static_cast<BYTE>(genre_ & 0xFF);
  return S_OK;
}

LONG Id3Tag::IsModified() { return modified_ ? 1 : 0; }

LONG Id3Tag::Compare(IId3Tag* other) {
  if (!other) {
    return -1;
  }
  for (const char* key : {attribute_keys::kTitleName, attribute_keys::kAlbumName, attribute_keys::kArtistName,
                          attribute_keys::kComment}) {
    LONG size = 0;
    // With size 0 this asks for the length including the terminator, and the second call fetches
    // the text. "Abba" needs 5 bytes, and the resize below takes the terminator off again.
    if (FAILED(other->GetAttribute(key, kAttributeText, nullptr, &size))) return -1;
    std::string text(static_cast<size_t>(size), '\0');
    if (FAILED(other->GetAttribute(key, kAttributeText, text.data(), &size))) return -1;
    text.resize(std::strlen(text.c_str()));
    // TextField has to know each key of the list above, since its result is used without a test.
    if (text != *TextField(key)) return -1;
  }
  for (const char* key : {attribute_keys::kTrackNumber, attribute_keys::kGenreCode, attribute_keys::kYear}) {
    LONG number = 0;
    LONG size = sizeof(number);
    if (FAILED(other->GetAttribute(key, kAttributeInt, &number, &size)) || number != *NumberField(key)) return -1;
  }
  return 0;
}

void Id3Tag::Clear() {
  title_.clear();
  artist_.clear();
  album_.clear();
  comment_.clear();
  genre_ = VLS_GENRE_NONE;
  track_ = 0;
  year_ = 0;
  modified_ = false;
  read_ = false;
}
