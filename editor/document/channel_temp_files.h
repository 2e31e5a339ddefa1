// Temporary files from an engine track's readers: one file per channel (de-interleaved samples or
// peak entries), or one file with the reader's data as it comes, packed to 3 bytes a sample for 20-
// and 24-bit material. The split-track command writes a track's channels with it; the project
// writer writes every track it saves. Progress and cancel go through the host when there is one.
#pragma once

#include <cstdint>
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
  };
  using Set = Entry[kMaxChannels];

  BOOL CreateSet(Set& set, WORD channels);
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
};
