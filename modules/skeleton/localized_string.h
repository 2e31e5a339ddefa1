// A text a module shows, loaded from the resource instance when it carries it; the built-in default
// otherwise.
#pragma once

#include "kernel/types.h"

class LocalizedString {
 public:
  static constexpr int kCapacity = 128;

  constexpr LocalizedString(UINT id, const char* fallback) : id_(id), fallback_(fallback), text_(fallback) {}
  LocalizedString(const LocalizedString&) = delete;
  LocalizedString& operator=(const LocalizedString&) = delete;

  // Takes string `id` of `resources` when it has a non-empty one.
  void Load(HINSTANCE resources);
  const char* Text() const { return text_; }
  UINT Id() const { return id_; }

 private:
  UINT id_;
  const char* fallback_;
  const char* text_;
  char buffer_[kCapacity] = {};
};
