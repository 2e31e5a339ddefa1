/*
 * Keeps a noise profile on disk as one raw float recording per channel and float tables of keys
 * and spectra. Both kinds of output go to a temporary file that is renamed over the final path
 * once everything written has succeeded, and is deleted otherwise. Audio enters through the
 * recorder, which splits interleaved frames by channel and hands each channel to its own queueing
 * writer. It comes back through the sample reader, which must be opened, then loaded, before its
 * usability flag means anything. The handle wrapper underneath reports failure through return
 * values, so callers check every step.
 */
#include "effects/spectral/profile_files.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/spectral/sample_conversion.h"
#include "kernel/files.h"
#include "kernel/handles.h"

namespace {

// Values per channel that the recorder converts at a time, and the longest run of silence served
// for a recording that gives no samples.
constexpr size_t kBlockValues = 1024;
// A recording goes to its file in blocks of this many values: the same bytes as blocks of 1024, in
// a 64th of the writes, each of which cost the streaming thread as much as converting its block.
constexpr size_t kRecordingBlockValues = 64 * 1024;
// Recordings are read whole, or in larger blocks: learning cycles through them many times over.
constexpr size_t kReadValues = 64 * 1024;
// 16,777,216 floats, a little over six minutes of one channel at 44.1 kHz.
constexpr int64_t kWholeRecordingBytes = int64_t{64} << 20;

// Values that are not finite become 0; the test on the exponent bits vectorises. Returns whether
// every value was finite.
bool Sanitize(std::vector<float>& values) {
  uint32_t bad = 0;
  for (float& v : values) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    // An exponent of all ones marks NaN as well as both infinities, and the mask leaves out the
    // sign bit: 0x7fc00000 (a NaN) and 0xff800000 (minus infinity) both match.
    const bool infinite = (bits & 0x7f800000u) == 0x7f800000u;
    bad |= infinite;
    if (infinite) v = 0.0f;
  }
  return bad == 0;
}
// Table extents beyond this are absurd: a 65536-point spectrum has 65536 rows.
constexpr double kLargestExtent = 65536.0;

std::string Numbered(const std::string& folder, const char* prefix, int channel) {
  return folder + prefix + std::to_string(channel);
}

// "<path>.tmp" for the file that replaces `path` when complete.
std::string TemporaryFor(const std::string& path) { return path + ".tmp"; }

// Both names lie in the same folder, so this is a rename within one volume. The temporary must be
// closed first, since it is opened without sharing.
bool CommitFile(const std::string& temporary, const std::string& path) {
  return MoveFileEx(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

}  // namespace

std::string RecordingPath(const std::string& folder, int channel) {
  return Numbered(folder, "\\", channel) + ".raw";
}
std::string KeyTableName(const std::string& folder, int channel) { return Numbered(folder, "\\vk", channel); }
std::string SpectrumTableName(const std::string& folder, int channel) { return Numbered(folder, "\\nk", channel); }

// A failed open yields INVALID_HANDLE_VALUE, which IsOpen reports. Other readers may hold the file
// at the same time, which the separate checking pass of RawSampleReader::Load relies on.
ProfileFile ProfileFile::OpenForReading(const std::string& path) {
  return ProfileFile(
      CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Empties a leftover file of the same name, and shares it with nobody until it is closed.
ProfileFile ProfileFile::Create(const std::string& path) {
  return ProfileFile(CreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

ProfileFile ProfileFile::OpenForWriting(const std::string& path) {
  return ProfileFile(CreateFile(path.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool ProfileFile::Flush() { return IsOpen() && FlushFileBuffers(handle_) != FALSE; }

bool ProfileFile::Write(const void* data, size_t bytes) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (bytes > 0) {
    // WriteFile takes a 32-bit count, so larger buffers go in pieces of at most 1 GiB. A piece
    // written short counts as a failure.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(handle_, p, chunk, &written, nullptr) || written != chunk) return false;
    p += chunk;
    bytes -= chunk;
  }
  return true;
}

size_t ProfileFile::Read(void* data, size_t bytes) {
  auto* p = static_cast<uint8_t*>(data);
  size_t total = 0;
  while (total < bytes) {
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes - total, 1u << 30));
    DWORD got = 0;
    // An error ends the loop just as the end of the file does, so callers compare the returned
    // count with what they asked for.
    if (!ReadFile(handle_, p + total, chunk, &got, nullptr) || got == 0) break;
    total += got;
  }
  return total;
}

bool ProfileFile::Rewind() {
  LARGE_INTEGER zero{};
  return SetFilePointerEx(handle_, zero, nullptr, FILE_BEGIN) != FALSE;
}

bool ProfileFile::ExtendTo(int64_t bytes) {
  const int64_t size = Size();
  if (size < 0) return false;
  if (size >= bytes) return true;
  LARGE_INTEGER end{};
  end.QuadPart = bytes;
  // Extending leaves the file position at the new end, so this comes after the last write.
  return SetFilePointerEx(handle_, end, nullptr, FILE_BEGIN) != FALSE && SetEndOfFile(handle_) != FALSE;
}

int64_t ProfileFile::Size() const {
  LARGE_INTEGER size{};
  if (!IsOpen() || !GetFileSizeEx(handle_, &size)) return -1;
  return size.QuadPart;
}

bool ProfileFile::Close() {
  if (!IsOpen()) return true;
  const bool ok = CloseHandle(handle_) != FALSE;
  // The handle is forgotten even when closing failed, so the destructor never closes it twice;
  // closing again is harmless and returns true.
  handle_ = INVALID_HANDLE_VALUE;
  return ok;
}

namespace {

// A table file written under its temporary name by `body` after the header, extended with zeros to
// its whole size and renamed into place.
template <typename Body>
bool WriteTable(const std::string& name, int rows, int columns, Body&& body) {
  const std::string path = name + kTableSuffix;
  const std::string temporary = TemporaryFor(path);
  bool ok;
  {
    ProfileFile file = ProfileFile::Create(temporary);
    const float header[2] = {static_cast<float>(rows), static_cast<float>(columns)};
    const size_t count = static_cast<size_t>(rows) * static_cast<size_t>(columns);
    // The chain stops at the first failure. Close is part of it because an error reported there
    // must also prevent the rename; after an earlier failure the destructor closes the file at the
    // end of this scope, before the deletion below.
    ok = file.IsOpen() && file.Write(header, sizeof header) && body(file) &&
         file.ExtendTo(static_cast<int64_t>(sizeof header + sizeof(float) * count)) && file.Close();
  }
  if (ok && CommitFile(temporary, path)) return true;
  DeleteFile(temporary.c_str());
  return false;
}

// Rows go to the file in blocks of about this many bytes, built in memory already touched.
constexpr size_t kTableBlockBytes = 256 * 1024;

}  // namespace

bool WriteTableFile(const std::string& name, int rows, int columns, const std::vector<float>& data) {
  // Data longer than the table is cut off; shorter data leaves the rest to ExtendTo.
  const size_t given = std::min(static_cast<size_t>(rows) * static_cast<size_t>(columns), data.size());
  return WriteTable(name, rows, columns, [&](ProfileFile& file) { return file.Write(data.data(), sizeof(float) * given); });
}

bool WriteTableFile(const std::string& name, int rows, int columns, size_t filledRows, const TableRowsFill& fill) {
  const size_t width = static_cast<size_t>(std::max(columns, 0));
  const size_t filled = std::min(filledRows, static_cast<size_t>(std::max(rows, 0)));
  return WriteTable(name, rows, columns, [&](ProfileFile& file) {
    // Without columns there is nothing to fill, and the division below would be by zero.
    if (width == 0) return true;
    // With 25 columns a row takes 100 bytes, so a block holds 262144 / 100 = 2621 rows; a row
    // wider than a whole block still goes out one at a time.
    const size_t blockRows = std::max<size_t>(1, kTableBlockBytes / (sizeof(float) * width));
    std::vector<float> block(std::min(blockRows, filled) * width);
    for (size_t first = 0; first < filled; first += blockRows) {
      const size_t count = std::min(blockRows, filled - first);
      // The block is reused, so `fill` must store every value of its rows or those of the previous
      // block would be written again.
      fill(first, count, block.data());
      if (!file.Write(block.data(), sizeof(float) * count * width)) return false;
    }
    return true;
  });
}

bool ReadTableFile(const std::string& name, int expectedRows, int maxColumns, int& columns, std::vector<float>& data) {
  columns = 0;
  data.clear();
  ProfileFile file = ProfileFile::OpenForReading(name + kTableSuffix);
  const int64_t size = file.Size();
  float header[2];
  // Also catches a file that could not be opened, whose size is -1.
  if (size < 8 || file.Read(header, sizeof header) != sizeof header) return false;
  for (float h : header) {
    // Checked before the casts below, as converting a NaN or an out-of-range float to int is
    // undefined.
    if (!std::isfinite(h) || h < 0 || h > kLargestExtent || std::floor(h) != h) return false;
  }
  const int rows = static_cast<int>(header[0]);
  const int cols = static_cast<int>(header[1]);
  if (rows != expectedRows || cols < 1 || cols > maxColumns) return false;
  const size_t count = static_cast<size_t>(rows) * static_cast<size_t>(cols);
  // Compared before the vector is allocated, so a damaged header can't ask for more memory than
  // the file accounts for. For 100 rows of 25 columns the size must be 8 + 4 x 2500 = 10008 bytes.
  if (static_cast<uint64_t>(size) != 8 + 4 * static_cast<uint64_t>(count)) return false;
  std::vector<float> values(count);
  if (file.Read(values.data(), 4 * count) != 4 * count) return false;
  for (float v : values) {
    if (!std::isfinite(v)) return false;
  }
  columns = cols;
  data = std::move(values);
  return true;
}

bool IsUsableRecording(const std::string& path) {
  ProfileFile file = ProfileFile::OpenForReading(path);
  const int64_t size = file.Size();
  if (size <= 0 || size % 4 != 0) return false;
  // The scan holds 64 KiB at a time, whatever the length of the recording.
  std::vector<float> block(16384);
  int64_t left = size / 4;
  while (left > 0) {
    const size_t want = static_cast<size_t>(std::min<int64_t>(left, static_cast<int64_t>(block.size())));
    if (file.Read(block.data(), 4 * want) != 4 * want) return false;
    for (size_t i = 0; i < want; ++i) {
      if (!std::isfinite(block[i])) return false;
    }
    left -= static_cast<int64_t>(want);
  }
  return true;
}

// True means only that the file opened; whether its contents are good is told by Usable.
bool RawSampleReader::Open(const std::string& path) {
  if (!OpenFile(path)) return false;
  Load();
  return true;
}

bool RawSampleReader::OpenFile(const std::string& path) {
  file_ = ProfileFile::OpenForReading(path);
  path_ = path;
  queue_.clear();
  next_ = 0;
  whole_ = false;
  usable_ = false;
  return file_.IsOpen();
}

void RawSampleReader::Load(size_t room) {
  if (!file_.IsOpen()) return;
  const int64_t size = file_.Size();
  if (size > 0 && size % 4 == 0 && size <= kWholeRecordingBytes) {
    // Reserved ahead, so that a caller extending the recording in place does not move it.
    queue_.reserve(static_cast<size_t>(size / 4) + room);
    queue_.resize(static_cast<size_t>(size / 4));
    whole_ = file_.Read(queue_.data(), static_cast<size_t>(size)) == static_cast<size_t>(size);
    if (whole_) {
      // Bad values are silenced but still make the recording unusable, so the caller can refuse it
      // or play it with gaps of zeros.
      usable_ = Sanitize(queue_);
    } else {
      queue_.clear();
      // After a failed whole read the recording is streamed instead, from its first sample.
      file_.Rewind();
    }
  }
  // A recording not read whole is checked by a pass of its own.
  if (!whole_) usable_ = IsUsableRecording(path_);
}

std::vector<float> RawSampleReader::TakeWhole() {
  std::vector<float> whole;
  if (!whole_) return whole;
  // Swapping hands over the allocation itself, so the reserved room survives, and leaves the queue
  // empty so that the next read refills from the rewound file.
  whole.swap(queue_);
  whole_ = false;
  next_ = 0;
  file_.Rewind();
  return whole;
}

void RawSampleReader::Refill() {
  next_ = 0;
  // The whole recording is already in the queue; resetting the position is enough to loop.
  if (whole_) return;
  queue_.resize(kReadValues);
  size_t got = file_.IsOpen() ? file_.Read(queue_.data(), 4 * kReadValues) / 4 : 0;
  // A short read means the end was reached, so the block is topped up from the start. A recording
  // of 100000 values gives 65536, then the remaining 34464 plus the first 31072.
  if (got < kReadValues && file_.IsOpen() && file_.Rewind()) {
    got += file_.Read(queue_.data() + got, 4 * (kReadValues - got)) / 4;
  }
  queue_.resize(got);
  Sanitize(queue_);
}

void RawSampleReader::Read(float* out, size_t count) {
  while (count > 0) {
    size_t run = count;
    const float* values = Next(run);
    std::memcpy(out, values, 4 * run);
    out += run;
    count -= run;
  }
}

// A run stops at the end of the queue, so it may be shorter than asked; for a nonzero request it
// is at least one value, which keeps the loop in Read going forward.
const float* RawSampleReader::Next(size_t& count) {
  if (next_ >= queue_.size()) {
    Refill();
    if (queue_.empty()) {
      zeros_.assign(std::min(count, kBlockValues), 0.0f);
      count = zeros_.size();
      return zeros_.data();
    }
  }
  count = std::min(count, queue_.size() - next_);
  const float* values = queue_.data() + next_;
  next_ += count;
  return values;
}

RawChannelWriter::~RawChannelWriter() { Close(false); }

bool RawChannelWriter::Open(const std::string& path) {
  Close(false);
  path_ = path;
  temporary_ = TemporaryFor(path);
  queue_.clear();
  queue_.reserve(kRecordingBlockValues);
  failed_ = false;
  file_ = ProfileFile::Create(temporary_);
  return file_.IsOpen();
}

void RawChannelWriter::Push(const float* values, size_t count) {
  while (count > 0) {
    // Never zero, because a full queue is flushed at once: with 65000 values held, a push of 1000
    // takes 536, flushes, then queues 464.
    const size_t run = std::min(count, kRecordingBlockValues - queue_.size());
    queue_.insert(queue_.end(), values, values + run);
    values += run;
    count -= run;
    if (queue_.size() == kRecordingBlockValues) Flush();
  }
}

bool RawChannelWriter::Flush() {
  // Push ignores the result, so a failure is remembered until the next Open and makes the final
  // commit fail. The queue is emptied even then, which bounds its memory.
  if (file_.IsOpen() && !queue_.empty() && !file_.Write(queue_.data(), 4 * queue_.size())) failed_ = true;
  queue_.clear();
  return !failed_;
}

bool RawChannelWriter::Close(bool commit) {
  // With nothing open, discarding succeeds but committing fails, so a second commit returns false.
  if (!file_.IsOpen()) return !commit;
  const bool written = commit && Flush() && file_.Close();
  // Does nothing after a successful close; otherwise it releases the unshared file so that it can
  // be deleted.
  file_.Close();
  if (written && CommitFile(temporary_, path_)) return true;
  DeleteFile(temporary_.c_str());
  return !commit;
}

void NoiseRecorder::SetFormat(const WAVEFORMATEX* format) {
  CloseFiles(false);
  format_ = format;
  // Rounds up to whole bytes: 16 bits give 2, 20 bits give 3.
  bytesPerSample_ = (format->wBitsPerSample + 7) / 8;
  channels_ = format->nChannels;
  writers_.resize(static_cast<size_t>(channels_));
  for (auto& writer : writers_) {
    if (!writer) writer = std::make_unique<RawChannelWriter>();
  }
  scratch_.assign(kBlockValues, 0.0f);
}

bool NoiseRecorder::OpenFiles(const std::string& folder) {
  bool ok = true;
  // The call stands before `&& ok` so that every channel is tried after a failure. Those that did
  // open stay open until CloseFiles.
  for (size_t c = 0; c < writers_.size(); ++c) ok = writers_[c]->Open(RecordingPath(folder, static_cast<int>(c))) && ok;
  return ok;
}

uint32_t NoiseRecorder::Process(const uint8_t* in, uint32_t frames, uint8_t* out, uint32_t capacity) {
  const uint32_t count = std::min(frames, capacity);
  if (count == 0 || channels_ == 0) return 0;
  const float scale = FullScaleInput(bytesPerSample_);
  for (uint32_t done = 0; done < count;) {
    const uint32_t run = std::min<uint32_t>(count - done, kBlockValues);
    for (int c = 0; c < channels_; ++c) {
      // Picks one channel out of the interleaved frames: in stereo, channel 1 of the second block
      // starts at value 1024 x 2 + 1 = 2049 and steps by 2.
      ReadSamples(in, bytesPerSample_, static_cast<size_t>(done) * channels_ + c, channels_, run, scale, scratch_.data());
      writers_[static_cast<size_t>(c)]->Push(scratch_.data(), run);
    }
    done += run;
  }
  // Comes after recording, since `out` may overlap `in` and the copy could overwrite input not yet
  // read.
  if (out != in) std::memmove(out, in, static_cast<size_t>(count) * channels_ * bytesPerSample_);
  return count;
}

bool NoiseRecorder::CloseFiles(bool commit) {
  bool ok = true;
  // Every writer is closed even after one has failed, so no temporary stays open.
  for (auto& writer : writers_) ok = writer->Close(commit) && ok;
  return ok;
}
