// "VNID3   ": one ID3 version 1 tag.
#pragma once

#include <string>

#include "common/stream/genre_manager.h"
#include "common/stream/id3_tag_interface.h"
#include "common/stream/stream_object_base.h"

// Texts are held in UTF-8 at full length. Only RenderV1 cuts them to their fields, so a long title
// reads back whole from the object but shortened from the file.
class Id3Tag final : public StreamObjectBase<IId3Tag> {
 public:
  static HRESULT Create(DWORD idLo, DWORD idHi, void** out);
  // `genres` (may be null: no names) maps genre names and numbers.
  explicit Id3Tag(GenreManager* genres) : genres_(genres) {}

  HRESULT SetAttribute(const char* key, DWORD type, const void* value, LONG size) override;
  HRESULT GetAttribute(const char* key, DWORD type, void* destination, LONG* size) override;

  HRESULT ParseV1(const BYTE* block) override;
  HRESULT RenderV1(BYTE* block) override;
  LONG IsModified() override;
  LONG Compare(IId3Tag* other) override;
  void Clear() override;

 private:
  StreamId ClassId() const override { return kClassId3Tag; }
  StreamId CategoryId() const override { return kInterfaceAttributes; }

  ~Id3Tag() = default;
  std::string* TextField(const char* key);
  LONG* NumberField(const char* key);

  bool modified_ = false;
  // True only after ParseV1 has accepted a block; values set through SetAttribute don't count.
  bool read_ = false;
  std::string title_;
  std::string artist_;
  std::string album_;
  std::string comment_;
  LONG genre_ = VLS_GENRE_NONE;
  LONG track_ = 0;
  LONG year_ = 0;
  // Used without a reference of its own, so the manager has to outlive the tag.
  GenreManager* genres_;
};
