// The process's genre names: the ID3 version 1 genres with the common extensions, and "Unknown".
#pragma once

#include <array>
#include <string>

#include "common/stream/genre_manager.h"

class GenreList final : public GenreManager {
 public:
  GenreList();

  void Reset() override;
  HRESULT LoadFromFile(const char* path) override;
  HRESULT Reserved(ULONG_PTR value) override;
  void GetName(LONG index, char* buffer, LONG length) override;
  void SetName(LONG index, const char* text) override;
  LONG GetFallbackIndex() override;
  LONG FindGenre(const char* text) override;
  DWORD GetState() override;
  void Destroy(DWORD flags) override;

 private:
  std::array<std::string, VLS_GENRE_COUNT> names_;
  DWORD state_ = 0;
};
