// The chunk ids of the journals and a holder of a chunk file reference.
#pragma once

#include <utility>

#include "common/chunk/chunk_file.h"

inline constexpr StreamId kChunkEditRoot("VNCMDSTM");
inline constexpr StreamId kChunkRecordingRoot("VNCMDREC");
inline constexpr StreamId kChunkDocument("VNCMDDOC");
inline constexpr StreamId kChunkFullPath("VNCMDPTH");
inline constexpr StreamId kChunkEditJournalPath("VNCMDJNL");
inline constexpr StreamId kChunkSaveMark("VNCMDSAV");
inline constexpr StreamId kChunkCommand("VNCMDCMD");
inline constexpr StreamId kChunkGroup("VNCMDGRP");
// Eight bytes of id followed by a 64-bit size, the layout ReadRawChunk decodes.
inline constexpr size_t kChunkHeaderSize = 16;

// Holds one reference to a chunk file.
class ChunkFileRef {
 public:
  ChunkFileRef() = default;
  // Takes over the caller's reference without adding one, so the caller must not release it as
  // well.
  explicit ChunkFileRef(IChunkFile* adopt) : file_(adopt) {}
  ~ChunkFileRef() { Reset(); }
  ChunkFileRef(const ChunkFileRef&) = delete;
  ChunkFileRef& operator=(const ChunkFileRef&) = delete;
  ChunkFileRef(ChunkFileRef&& other) noexcept : file_(std::exchange(other.file_, nullptr)) {}
  ChunkFileRef& operator=(ChunkFileRef&& other) noexcept {
    // Without this test a self-move would release the file and leave the holder empty.
    if (this != &other) {
      Reset();
      file_ = std::exchange(other.file_, nullptr);
    }
    return *this;
  }
  IChunkFile* operator->() const { return file_; }
  IChunkFile* Get() const { return file_; }
  explicit operator bool() const { return file_ != nullptr; }
  // Drops the current reference first, since the callee overwrites the pointer and the old file
  // would never be released.
  IChunkFile** Out() {
    Reset();
    return &file_;
  }
  void Reset() {
    // The member is cleared before Release, so a nested Reset cannot release the file twice.
    if (IChunkFile* f = std::exchange(file_, nullptr)) f->Release();
  }

 private:
  IChunkFile* file_ = nullptr;
};
