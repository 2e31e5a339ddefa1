// Temporary files from an engine track's readers: one file per channel (de-interleaved samples or
// peak entries), or one file with the reader's data as it comes, packed to 3 bytes a sample for 20-
// and 24-bit material. The split-track command writes a track's channels with it; the project
// writer writes every track it saves. Progress and cancel go through the host when there is one.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "editor/document/edit_host.h"
#include "engine/core/track_interfaces.h"
#include "kernel/types.h"

inline constexpr UINT kStringRefreshingPeaks = 61287;  // "Refreshing wave form peaks..."

class ChannelTempFiles {
 public:
  static constexpr WORD kMaxChannels = 6;
  // Peak entries: a minimum and a maximum of 32 bits each, per channel and block.
  static constexpr DWORD kPeakEntryBytes = 8;
  static constexpr DWORD kPeakBlockEntries = 1024;

  explicit ChannelTempFiles(EditHost* host = nullptr) : host_(host) {}
  // Closes the handles of both sets; deleting the files is the caller's.
  ~ChannelTempFiles();
  ChannelTempFiles(const ChannelTempFiles&) = delete;
  ChannelTempFiles& operator=(const ChannelTempFiles&) = delete;

  // A new temporary file of the program per channel, open for writing; FALSE on failure.
  BOOL CreateDataFiles(WORD channels);
  BOOL CreatePeakFiles(WORD channels);
  // For a writer of track after track: a set that already holds files is written again into
  // them, from their start and cut at their new end, so their pages are reused rather than made
  // and freed once per track. Deleting the files is still the caller's.
  void RewriteFiles() { rewrite_ = true; }
  // What WriteData and WritePeaks write into file 0 is also kept in memory, up to `limit` bytes a
  // file (a longer file is only on disk), so that its copy need not read the file back.
  void HoldWrites(size_t limit) { holdLimit_ = limit; }
  // The bytes the last WriteData or WritePeaks wrote, when they were all kept.
  std::optional<std::span<const BYTE>> HeldData() const { return heldData_.Bytes(); }
  std::optional<std::span<const BYTE>> HeldPeaks() const { return heldPeaks_.Bytes(); }

  // Empty when the entry holds no file.
  const std::string& DataFileName(WORD index) const { return data_[index].path; }
  const std::string& PeakFileName(WORD index) const { return peaks_[index].path; }
  void CloseDataFiles() { CloseSet(data_); }
  void ClosePeakFiles() { CloseSet(peaks_); }
  void DeleteDataFiles() { DeleteSet(data_); }
  void DeletePeakFiles() { DeleteSet(peaks_); }

  // De-interleaves `totalFrames` frames of the reader (the engine's samples of `bits`: 1, 2 or 4
  // bytes) into one data file per channel, `framesPerBlock` frames a read. Returns the reader's
  // last result, a file error as 0x8007xxxx or 0x83E80005 on a cancel; on a failure the files
  // are deleted.
  HRESULT SplitData(ITrackSampleSource* reader, WORD bits, DWORD framesPerBlock, WORD channels, int64_t totalFrames);
  // Writes the reader's data into data file 0, one second a read; 20- and 24-bit material (floats
  // in the engine) is packed to 3 bytes a sample. On a failure the file is deleted.
  HRESULT WriteData(ITrackSampleSource* reader, WORD bits, DWORD sampleRate, WORD channels, int64_t totalFrames);
  // De-interleaves the peak entries into one peak file per channel; FALSE on failure.
  BOOL SplitPeaks(IPeakReader* reader, WORD channels);
  // All peak entries into peak file 0; FALSE on failure.
  BOOL WritePeaks(IPeakReader* reader, WORD channels);

 private:
  struct Entry {
    std::string path;
    HANDLE file = INVALID_HANDLE_VALUE;
    std::vector<BYTE> buffer;
    DWORD count = 0;
    bool rewritten = false;  // opened again over an earlier write
  };
  using Set = Entry[kMaxChannels];
  // A file's bytes in memory; its storage stays from track to track.
  struct Held {
    std::vector<BYTE> storage;
    size_t count = 0;
    bool kept = false;
    std::optional<std::span<const BYTE>> Bytes() const {
      if (!kept) return std::nullopt;
      return std::span<const BYTE>(storage.data(), count);
    }
    // A new file: kept when a limit is set and the file's `expected` bytes are within it.
    void Start(size_t limit, uint64_t expected);
    // Room for `bytes` more, to be filled and then taken; null once the file passes `limit`,
    // and from then on nothing is kept.
    BYTE* Room(size_t bytes, size_t limit);
    void Took(size_t bytes) { count += bytes; }
    void Append(const BYTE* bytes, size_t size, size_t limit);
    void Drop() { kept = false; }
  };

  BOOL CreateSet(Set& set, WORD channels);
  // A rewritten set's files end where their new bytes end; the system error, or S_OK.
  static HRESULT CutSet(Set& set);
  // CreateDataFiles, with the system error as a result and the files made so far deleted.
  HRESULT CreateDataFilesOrFail(WORD channels);
  // Reads blocks until a short read, hands each to `writeBlock` (frames, bytes), reports progress
  // and on a failure or a cancel deletes the data files.
  template <typename WriteBlock>
  HRESULT RunBlocks(ITrackSampleSource* reader, BYTE* block, DWORD blockBytes, DWORD frameBytes, int64_t totalFrames,
                    WriteBlock writeBlock);
  static void CloseSet(Set& set);
  static void DeleteSet(Set& set);
  static void FreeBuffers(Set& set);
  // A failed or short write as the system error (disk full when there is none).
  static HRESULT WriteAll(HANDLE file, const BYTE* data, DWORD count);
  // Writes the entry's count of bytes from its buffer.
  static HRESULT Flush(Entry& entry);
  void ProgressOpen();
  // S_OK, or 0x83E80005 when the user cancelled.
  HRESULT Progress(int64_t done, int64_t total);
  void ProgressClose(bool finished, int64_t total);

  EditHost* host_;
  Set data_;
  Set peaks_;
  bool rewrite_ = false;
  size_t holdLimit_ = 0;
  Held heldData_;
  Held heldPeaks_;
  std::vector<float> samples_;  // WriteData's block
};
