/*
 * Drains an engine reader block by block into temporary files, either one per channel or a single
 * interleaved one. A run opens its files, writes what each read gives until a block comes back
 * short, cuts rewritten files at their new end and closes the handles; the paths stay for the
 * caller. Sample runs share one loop that reports progress and deletes the files on failure, while
 * peak runs loop on their own, without progress, and only close theirs. The single-file runs can
 * also keep a copy in memory, offered only while everything written fitted the limit.
 */
#include "editor/document/channel_temp_files.h"

#include <algorithm>
#include <cstring>

#include "common/format/temp_files.h"
#include "editor/document/command_steps.h"
#include "editor/document/project_file.h"
#include "kernel/files.h"
#include "kernel/handles.h"

namespace {

// Copies channel c of `frames` interleaved frames of T into `out`, for every channel.
template <typename T>
void Deinterleave(const BYTE* source, DWORD frames, WORD channels, BYTE* const* out) {
  // Samples move as bit patterns of their width, so floats pass through unchanged. With 2
  // channels, channel 1 starts at element 1 and takes elements 1, 3, 5 and so on.
  const T* in = reinterpret_cast<const T*>(source);
  for (WORD c = 0; c < channels; ++c) {
    T* target = reinterpret_cast<T*>(out[c]);
    const T* from = in + c;
    for (DWORD f = 0; f < frames; ++f, from += channels) target[f] = *from;
  }
}

void DeinterleaveBytes(const BYTE* source, DWORD frames, WORD channels, DWORD sampleBytes, BYTE* const* out) {
  switch (sampleBytes) {
    case 1:
      Deinterleave<uint8_t>(source, frames, channels, out);
      break;
    case 2:
      Deinterleave<uint16_t>(source, frames, channels, out);
      break;
    case 4:
      Deinterleave<uint32_t>(source, frames, channels, out);
      break;
    // Any other size is moved as 8 bytes, the width of a peak entry; SplitPeaks relies on this
    // case.
    default:
      Deinterleave<uint64_t>(source, frames, channels, out);
      break;
  }
}

}  // namespace

ChannelTempFiles::~ChannelTempFiles() {
  CloseSet(data_);
  CloseSet(peaks_);
}

BOOL ChannelTempFiles::CreateDataFiles(WORD channels) { return CreateSet(data_, channels); }

BOOL ChannelTempFiles::CreatePeakFiles(WORD channels) { return CreateSet(peaks_, channels); }

// On failure the entries made so far stay open with their paths recorded, and cleaning up is left
// to the caller.
BOOL ChannelTempFiles::CreateSet(Set& set, WORD channels) {
  if (channels == 0 || channels > kMaxChannels) {
    // Set here because CreateDataFilesOrFail turns the last error into its result.
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  for (WORD i = 0; i < channels; ++i) {
    Entry& entry = set[i];
    // An entry can still be open from earlier use; resetting it below would lose the handle.
    if (entry.file != INVALID_HANDLE_VALUE) CloseHandle(entry.file);
    entry.file = INVALID_HANDLE_VALUE;
    if (rewrite_ && !entry.path.empty()) {
      // Opened without cutting, so the new bytes go over the old pages; CutSet drops the rest.
      entry.file = CreateFileA(entry.path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
      entry.count = 0;
      entry.rewritten = true;
      if (entry.file == INVALID_HANDLE_VALUE) return FALSE;
      continue;
    }
    // The old path is forgotten but its file stays on disk, so a caller that does not rewrite must
    // delete or take over its files before the next run.
    entry = Entry{};
    PathPair pair;
    const char* name = MakeTempFileName(pair);
    if (!name || !*name) return FALSE;
    entry.path = name;
    entry.file = CreateFileA(name, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (entry.file == INVALID_HANDLE_VALUE) return FALSE;
  }
  return TRUE;
}

// Works on open handles, so it has to run before the set is closed. Entries that were newly
// created are passed over.
HRESULT ChannelTempFiles::CutSet(Set& set) {
  for (Entry& entry : set) {
    if (!entry.rewritten || entry.file == INVALID_HANDLE_VALUE) continue;
    entry.rewritten = false;
    // Cutting at the same length still costs the file system a truncation; only a shorter write cuts.
    LARGE_INTEGER position{}, size{};
    // The files are written from their start without seeking, so the position is the end of the
    // new bytes: 600 bytes over an old 1000 give position 600 and size 1000, and the file is cut
    // at 600.
    if (!SetFilePointerEx(entry.file, LARGE_INTEGER{}, &position, FILE_CURRENT) || !GetFileSizeEx(entry.file, &size))
      return LastWindowsError();
    if (position.QuadPart < size.QuadPart && !SetEndOfFile(entry.file)) return LastWindowsError();
  }
  return S_OK;
}

// An expected size of 0 fits any limit above 0. WritePeaks, which has no total to go by, starts
// that way and lets Room grow the storage.
void ChannelTempFiles::Held::Start(size_t limit, uint64_t expected) {
  count = 0;
  kept = limit > 0 && expected <= limit;
  if (kept && storage.size() < expected) storage.resize(static_cast<size_t>(expected));
}

BYTE* ChannelTempFiles::Held::Room(size_t bytes, size_t limit) {
  // While the limit stays the same during a run, `count` cannot exceed it and the subtraction
  // cannot wrap. With a limit of 100 and 60 bytes held, 40 more still fit and 41 end the keeping.
  if (!kept || bytes > limit - count) {
    kept = false;
    return nullptr;
  }
  if (storage.size() < count + bytes) storage.resize(count + bytes);
  // The storage can move when it grows, so the pointer holds only until the next call. `count`,
  // not the storage size, tells how many bytes are valid.
  return storage.data() + count;
}

void ChannelTempFiles::Held::Append(const BYTE* bytes, size_t size, size_t limit) {
  BYTE* room = Room(size, limit);
  if (!room) return;
  std::memcpy(room, bytes, size);
  Took(size);
}

// INVALID_HANDLE_VALUE marks a closed entry, so closing a set twice does nothing. The paths are
// kept for the caller.
void ChannelTempFiles::CloseSet(Set& set) {
  for (Entry& entry : set) {
    if (entry.file != INVALID_HANDLE_VALUE) CloseHandle(entry.file);
    entry.file = INVALID_HANDLE_VALUE;
  }
}

void ChannelTempFiles::DeleteSet(Set& set) {
  // Closed first, because the files are opened without sharing and could not be deleted while
  // open.
  CloseSet(set);
  for (Entry& entry : set) {
    if (!entry.path.empty()) DeleteFileA(entry.path.c_str());
    entry.path.clear();
  }
}

void ChannelTempFiles::FreeBuffers(Set& set) {
  for (Entry& entry : set) {
    // Swapping with an empty vector gives the memory back, which clear() need not do.
    std::vector<BYTE>().swap(entry.buffer);
    entry.count = 0;
  }
}

HRESULT ChannelTempFiles::WriteAll(HANDLE file, const BYTE* data, DWORD count) {
  // An empty last block is normal when the data ends exactly on a block boundary.
  if (count == 0) return S_OK;
  DWORD written = 0;
  if (!WriteFile(file, data, count, &written, nullptr) || written != count) {
    const HRESULT result = LastWindowsError();
    return result == E_FAIL ? HRESULT_FROM_WIN32(ERROR_DISK_FULL) : result;
  }
  return S_OK;
}

HRESULT ChannelTempFiles::Flush(Entry& entry) { return WriteAll(entry.file, entry.buffer.data(), entry.count); }

void ChannelTempFiles::ProgressOpen() {
  if (host_) host_->ProgressOpen(host_->LoadText(kStringRefreshingPeaks).c_str());
}

HRESULT ChannelTempFiles::Progress(int64_t done, int64_t total) {
  if (!host_) return S_OK;
  // Clamped because the reader, not `total`, decides where a run ends, and may deliver more than
  // was announced.
  host_->ProgressPosition(std::min(done, total), total);
  return host_->ProgressCancelled() ? VS_E_CANCELED : S_OK;
}

void ChannelTempFiles::ProgressClose(bool finished, int64_t total) {
  if (!host_) return;
  // A finished run shows as full even when the reader gave fewer frames than announced.
  if (finished) host_->ProgressPosition(total, total);
  host_->ProgressClose();
}

// Expects the data files to be open. Every way out of the loop passes the clean-up below it, so
// the callbacks just return their error. `totalFrames` serves the progress display alone.
template <typename WriteBlock>
HRESULT ChannelTempFiles::RunBlocks(ITrackSampleSource* reader, BYTE* block, DWORD blockBytes, DWORD frameBytes,
                                    int64_t totalFrames, WriteBlock writeBlock) {
  ProgressOpen();
  int64_t done = 0;
  HRESULT result = S_OK;
  for (;;) {
    DWORD got = 0;
    result = reader->Read(block, blockBytes, &got);
    if (result < 0) break;
    // A tail shorter than a frame is not counted: 1003 bytes at 4 a frame give 250 frames.
    // Splitting and packing leave the last 3 bytes out, while the plain write takes all `got`
    // bytes.
    const DWORD frames = got / frameBytes;
    const HRESULT written = writeBlock(frames, got);
    if (written < 0) {
      result = written;
      break;
    }
    done += frames;
    const HRESULT progress = Progress(done, totalFrames);
    if (progress < 0) {
      result = progress;
      break;
    }
    // Data that ends exactly on a block boundary costs one more read, which brings 0 bytes and
    // ends the loop.
    if (got < blockBytes) break;
  }
  // Cutting needs the open handles, so it comes before closing; deletion comes last, so a failed
  // cut also removes the files.
  if (result >= 0) result = CutSet(data_);
  FreeBuffers(data_);
  CloseDataFiles();
  ProgressClose(result >= 0, totalFrames);
  // Files that could not be finished go.
  if (result < 0) DeleteDataFiles();
  return result;
}

HRESULT ChannelTempFiles::CreateDataFilesOrFail(WORD channels) {
  if (CreateDataFiles(channels)) return S_OK;
  // Read before the deletion, whose own system calls could replace the last error.
  const HRESULT result = LastWindowsError();
  DeleteDataFiles();
  return result;
}

HRESULT ChannelTempFiles::SplitData(ITrackSampleSource* reader, WORD bits, DWORD framesPerBlock, WORD channels,
                                    int64_t totalFrames) {
  if (!reader || framesPerBlock == 0) return E_INVALIDARG;
  // This also refuses 0 channels or more than 6, so the channel pointers below fit their array.
  HRESULT result = CreateDataFilesOrFail(channels);
  if (result < 0) return result;
  const DWORD sampleBytes = EngineSampleBytes(bits);
  const DWORD frameBytes = sampleBytes * channels;
  // With 2-byte samples, 2 channels and 1000 frames a read, the block holds 4000 bytes and each
  // channel buffer 2000.
  std::vector<BYTE> block(static_cast<size_t>(frameBytes) * framesPerBlock);
  BYTE* out[kMaxChannels] = {};
  for (WORD c = 0; c < channels; ++c) {
    data_[c].buffer.assign(static_cast<size_t>(sampleBytes) * framesPerBlock, 0);
    out[c] = data_[c].buffer.data();
  }
  return RunBlocks(reader, block.data(), static_cast<DWORD>(block.size()), frameBytes, totalFrames, [&](DWORD frames, DWORD) {
    DeinterleaveBytes(block.data(), frames, channels, sampleBytes, out);
    HRESULT written = S_OK;
    // The first failed channel stops the rest; RunBlocks then deletes the whole set.
    for (WORD c = 0; c < channels && written >= 0; ++c) {
      data_[c].count = frames * sampleBytes;
      written = Flush(data_[c]);
    }
    return written;
  });
}

HRESULT ChannelTempFiles::WriteData(ITrackSampleSource* reader, WORD bits, DWORD sampleRate, WORD channels,
                                    int64_t totalFrames) {
  // Dropped before any check, so that a refused call cannot leave the previous track's bytes to be
  // taken for this one's.
  heldData_.Drop();
  if (!reader || sampleRate == 0 || channels == 0) return E_INVALIDARG;
  HRESULT result = CreateDataFilesOrFail(1);
  if (result < 0) return result;
  const bool pack = bits == 20 || bits == 24;
  // Packed material is read as 4-byte floats and written as 3 bytes: a stereo frame takes 8 bytes
  // in the block and 6 in the file.
  const DWORD sampleBytes = pack ? 3u : static_cast<DWORD>(EngineSampleBytes(bits));
  const DWORD frameBytes = pack ? channels * 4u : sampleBytes * channels;
  // One second of 32-bit samples, held as floats so that packed material is read where it lies;
  // kept from one write to the next.
  std::vector<float>& block = samples_;
  block.resize(static_cast<size_t>(sampleRate) * channels);
  BYTE* bytes = reinterpret_cast<BYTE*>(block.data());
  // At 44100 Hz in stereo the block is 88200 floats, or 352800 bytes; with 2-byte samples the same
  // bytes hold two seconds.
  const auto blockBytes = static_cast<DWORD>(block.size() * 4);
  Entry& entry = data_[0];
  // A negative total would become a huge unsigned number, so it counts as 0. 1000 stereo frames at
  // 3 bytes a sample expect 6000 bytes.
  heldData_.Start(holdLimit_, static_cast<uint64_t>(std::max<int64_t>(totalFrames, 0)) * channels * sampleBytes);
  result = RunBlocks(reader, bytes, blockBytes, frameBytes, totalFrames, [&](DWORD frames, DWORD got) {
    if (pack) {
      // The exact inverse of the engine's reading of packed samples: a saved file loads back
      // unchanged, however often it is saved. Kept bytes are packed where they are kept.
      const size_t samples = static_cast<size_t>(frames) * channels;
      BYTE* out = heldData_.Room(samples * 3, holdLimit_);
      if (out) {
        heldData_.Took(samples * 3);
      } else {
        // Sized for a full block, so it grows at most once in a run; RunBlocks frees it.
        if (entry.buffer.size() < block.size() * 3) entry.buffer.resize(block.size() * 3);
        out = entry.buffer.data();
      }
      PackFloatsTo24(block.data(), out, samples);
      return WriteAll(entry.file, out, static_cast<DWORD>(samples * 3));
    }
    heldData_.Append(bytes, got, holdLimit_);
    return WriteAll(entry.file, bytes, got);
  });
  // RunBlocks has deleted the file by now, so its copy must not be offered either.
  if (result < 0) heldData_.Drop();
  return result;
}

BOOL ChannelTempFiles::SplitPeaks(IPeakReader* reader, WORD channels) {
  if (!reader || !CreatePeakFiles(channels)) {
    ClosePeakFiles();
    return FALSE;
  }
  const DWORD wanted = channels * kPeakBlockEntries;
  // `wanted` counts entries over all channels, each of two LONGs: 2 channels ask for 2048 entries
  // and need 4096 LONGs.
  std::vector<LONG> block(static_cast<size_t>(wanted) * 2);
  BYTE* out[kMaxChannels] = {};
  for (WORD c = 0; c < channels; ++c) {
    peaks_[c].buffer.assign(static_cast<size_t>(kPeakBlockEntries) * kPeakEntryBytes, 0);
    out[c] = peaks_[c].buffer.data();
  }
  BOOL ok = TRUE;
  for (;;) {
    LONG got = 0;
    if (reader->ReadPeaks(block.data(), wanted, &got) < 0 || got < 0) {
      ok = FALSE;
      break;
    }
    const DWORD entries = static_cast<DWORD>(got);
    // An entry is a whole 8-byte pair: one 64-bit move per entry and channel.
    const DWORD whole = entries / channels;
    DeinterleaveBytes(reinterpret_cast<const BYTE*>(block.data()), whole, channels, kPeakEntryBytes, out);
    for (WORD c = 0; c < channels && ok; ++c) {
      // A last block cut inside a frame still gives its first channels their entry.
      const DWORD extra = c < entries % channels ? 1 : 0;
      // With 2 channels and 5 entries, `whole` is 2 and one entry remains: channel 0 gets entry 4,
      // at LONGs 8 and 9, as its third, while channel 1 has two.
      if (extra) std::memcpy(out[c] + whole * kPeakEntryBytes, block.data() + 2 * (whole * channels + c), kPeakEntryBytes);
      peaks_[c].count = (whole + extra) * kPeakEntryBytes;
      ok = Flush(peaks_[c]) >= 0;
    }
    if (!ok || entries < wanted) break;
  }
  if (ok) ok = CutSet(peaks_) >= 0;
  FreeBuffers(peaks_);
  ClosePeakFiles();
  return ok;
}

BOOL ChannelTempFiles::WritePeaks(IPeakReader* reader, WORD channels) {
  heldPeaks_.Drop();
  if (!reader || channels == 0 || !CreatePeakFiles(1)) {
    ClosePeakFiles();
    return FALSE;
  }
  const DWORD wanted = channels * kPeakBlockEntries;
  Entry& entry = peaks_[0];
  // The entries are written in the order they are read, so the reader fills the file's buffer
  // directly.
  entry.buffer.resize(static_cast<size_t>(wanted) * kPeakEntryBytes);
  heldPeaks_.Start(holdLimit_, 0);
  BOOL ok = TRUE;
  for (;;) {
    LONG got = 0;
    if (reader->ReadPeaks(reinterpret_cast<LONG*>(entry.buffer.data()), wanted, &got) < 0 || got < 0) {
      ok = FALSE;
      break;
    }
    entry.count = static_cast<DWORD>(got) * kPeakEntryBytes;
    heldPeaks_.Append(entry.buffer.data(), entry.count, holdLimit_);
    ok = Flush(entry) >= 0;
    if (!ok || static_cast<DWORD>(got) < wanted) break;
  }
  if (ok) ok = CutSet(peaks_) >= 0;
  FreeBuffers(peaks_);
  ClosePeakFiles();
  if (!ok) heldPeaks_.Drop();
  return ok;
}
