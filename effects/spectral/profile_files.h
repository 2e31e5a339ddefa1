// The files of a noise profile folder: one raw float recording per channel ("<n>.raw"), and per
// channel a key table ("vk<n>.float_2d") and a spectrum table ("nk<n>.float_2d"). Every file is
// written under a temporary name and renamed into place, so a reader never sees half a file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kernel/types.h"
#include "media/wave_format.h"

// The suffix of a two-dimensional float table file.
inline constexpr const char* kTableSuffix = ".float_2d";

std::string RecordingPath(const std::string& folder, int channel);
// "<folder>\vk<n>" or "<folder>\nk<n>", without the suffix.
std::string KeyTableName(const std::string& folder, int channel);
std::string SpectrumTableName(const std::string& folder, int channel);

// Owns a file handle of the layer.
class ProfileFile {
 public:
  ProfileFile() = default;
  explicit ProfileFile(HANDLE handle) : handle_(handle) {}
  ~ProfileFile() { Close(); }
  ProfileFile(const ProfileFile&) = delete;
  ProfileFile& operator=(const ProfileFile&) = delete;
  ProfileFile(ProfileFile&& other) noexcept : handle_(other.handle_) { other.handle_ = INVALID_HANDLE_VALUE; }
  ProfileFile& operator=(ProfileFile&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = other.handle_;
      other.handle_ = INVALID_HANDLE_VALUE;
    }
    return *this;
  }

  static ProfileFile OpenForReading(const std::string& path);
  static ProfileFile Create(const std::string& path);
  // An existing file, for writing, its contents kept.
  static ProfileFile OpenForWriting(const std::string& path);
  bool IsOpen() const { return handle_ != INVALID_HANDLE_VALUE; }
  bool Write(const void* data, size_t bytes);
  // The bytes read; fewer only at the end of the file.
  size_t Read(void* data, size_t bytes);
  bool Rewind();
  // Until what was written is on the disk.
  bool Flush();
  // Extends the file with zeros to `bytes` (never shortens it).
  bool ExtendTo(int64_t bytes);
  // -1 when the size can't be had.
  int64_t Size() const;
  bool Close();

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

// Writes `data` (rows x columns, row after row) as a table file `name` + suffix: two float extents,
// then the elements, f32 little-endian. Elements past the end of `data` are zeros, which the file
// gets by being extended rather than written.
bool WriteTableFile(const std::string& name, int rows, int columns, const std::vector<float>& data);
// The same file, its first `filledRows` rows made as they are written, a block at a time:
// `fill`(first, count, out) stores rows first .. first + count - 1 (count x columns values) at out.
using TableRowsFill = std::function<void(size_t first, size_t count, float* out)>;
bool WriteTableFile(const std::string& name, int rows, int columns, size_t filledRows, const TableRowsFill& fill);
// Reads a table file whose header is two finite whole numbers, whose rows equal `expectedRows`,
// whose columns lie in 1 .. maxColumns and whose size is exactly 8 + 4 rows columns, with finite
// elements. false leaves the outputs empty.
bool ReadTableFile(const std::string& name, int expectedRows, int maxColumns, int& columns, std::vector<float>& data);

// Whether the recording at `path` is usable: not empty, a whole number of floats, every value
// finite.
bool IsUsableRecording(const std::string& path);

// Reads a recording as an endless loop: a recording of up to 64 MiB is read whole once and served
// round and round (learning goes through it many times), a longer one 65536 values at a time.
class RawSampleReader {
 public:
  // OpenFile, then Load.
  bool Open(const std::string& path);
  // Opens the recording without reading it; false when it can't be opened.
  bool OpenFile(const std::string& path);
  // Reads the recording opened whole when it is small enough, leaving capacity for `room` values
  // past it, and checks it (Usable). Readers of different recordings may load at once.
  void Load(size_t room = 0);
  // Whether the recording opened is usable, as IsUsableRecording tells (false when none is open).
  bool Usable() const { return usable_; }
  // count samples; values a damaged file can't give read as 0.
  void Read(float* out, size_t count);
  // The next samples, at most `count` of them, in place: `count` becomes how many. Valid until
  // the next call.
  const float* Next(size_t& count);
  // The whole recording when it was read whole (empty otherwise), handed over with the capacity
  // Load reserved: the reader then reads it from the file again.
  std::vector<float> TakeWhole();

 private:
  void Refill();

  ProfileFile file_;
  std::string path_;
  std::vector<float> queue_;
  std::vector<float> zeros_;
  size_t next_ = 0;
  bool whole_ = false;  // queue_ holds the whole recording
  bool usable_ = false;
};

// One channel's recording: values queue up and go to the file in blocks.
class RawChannelWriter {
 public:
  ~RawChannelWriter();  // an open recording is discarded
  // Opens a temporary file beside `path`.
  bool Open(const std::string& path);
  bool IsOpen() const { return file_.IsOpen(); }
  void Push(const float* values, size_t count);
  bool Flush();
  // Flushes and closes; `commit` renames the file over the recording, otherwise it is deleted.
  bool Close(bool commit);

 private:
  ProfileFile file_;
  std::vector<float> queue_;
  std::string path_;
  std::string temporary_;
  bool failed_ = false;
};

// Records every channel of the learnt stream and passes the audio through unchanged. Values are
// recorded at full scale +-1.0 (16-bit samples x 2^-15, floats as they are).
class NoiseRecorder {
 public:
  // Closes (discarding) what is open and makes one writer per channel.
  void SetFormat(const WAVEFORMATEX* format);
  // Opens every channel's recording in `folder`; false when one can't be opened.
  bool OpenFiles(const std::string& folder);
  // Records and copies min(frames, capacity) frames to `out`; returns that count.
  uint32_t Process(const uint8_t* in, uint32_t frames, uint8_t* out, uint32_t capacity);
  // Closes every recording; `commit` puts them in place of the channel's previous ones, otherwise
  // they are deleted and the previous ones stay. false when a commit failed.
  bool CloseFiles(bool commit);

 private:
  const WAVEFORMATEX* format_ = nullptr;
  int bytesPerSample_ = 2;
  int channels_ = 0;
  std::vector<std::unique_ptr<RawChannelWriter>> writers_;
  std::vector<float> scratch_;
};
