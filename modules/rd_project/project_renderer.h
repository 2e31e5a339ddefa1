// The project renderer: loads a project file (chunked generations 2 and 4, flat generation 1) into
// a description of its format and its track sources, then renders the whole project block by
// block into one stream of interleaved samples in the render format (the project's rate, data bits
// and channel mode; 32 bits are floats).
//
// Every count, size and offset taken from the file is checked against its chunk and the file
// before it sizes a read or an allocation; a file that fails those checks is damaged and refused
// with VLS_E_UNSUPPORTED_FORMAT. Files that break the format's own rules are refused with E_FAIL.
#pragma once

#include "common/records/project_records.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/types.h"
#include "modules/rd_project/mix_bus.h"
#include "modules/rd_project/project_track.h"

class IChunkFile;

class ProjectRenderer {
 public:
  static constexpr char kSoftwareTag[] = "Ysol Ver. 1.00,I";
  // The longest silence a valid file plays after its last track's data: a day.
  static constexpr uint64_t kLongestSilenceSeconds = 24 * 3600;

  ProjectRenderer() = default;
  ~ProjectRenderer();
  ProjectRenderer(const ProjectRenderer&) = delete;
  ProjectRenderer& operator=(const ProjectRenderer&) = delete;

  // 0 or a failure code; a failed load leaves no track and no path. E_FAIL while a project is held.
  HRESULT Load(const std::string& path);
  HRESULT LoadLegacy(const std::string& path);

  // Renders the next block at the render position: out = the bytes written (0 at the end). Longer
  // requests than 200 ms are rendered in parts. 0 or the first track's failure; the position
  // advances either way.
  HRESULT Render(void* buffer, DWORD bytes, DWORD* out);
  // Places the renderer (at most at the length); returns the frame set.
  uint64_t SetPosition(uint64_t frame);
  uint64_t Position();
  // Opens every track's file handle; a failure closes those opened and is returned.
  HRESULT Start();
  void Stop();
  bool IsRunning() const { return running_; }
  // The reader's close: the tracks go, the path is cleared.
  void Reset();
  void GetFileName(char* buffer, size_t length) const;

  const std::string& Path() const { return path_; }
  int Generation() const { return generation_; }
  uint64_t FileSize() const { return fileSize_; }
  uint64_t Length() const { return length_; }
  int SampleRate() const { return sampleRate_; }
  int DataBits() const { return dataBits_; }
  int ChannelMode() const { return channelMode_; }
  int ProjectBits() const { return projectBits_; }
  const char* Creator() const { return creator_; }
  size_t TrackCount() const { return tracks_.size(); }
  const ProjectTrack& Track(size_t index) const { return *tracks_[index]; }
  bool HasMixBus() const { return bus_ != nullptr; }
  int BytesPerSample() const { return (dataBits_ + 7) / 8; }

 private:
  HRESULT LoadChunked(const std::string& path);
  // The file information, a "FILEINFO" record widened into the "FILEINF4" one with layout 0.
  void ReadHead(IChunkFile* file, uint64_t parentEnd, projfmt::FileInfo4& info);
  bool ReadTrack(IChunkFile* file, uint64_t parentEnd, bool surroundProject);
  void Finish(bool surround);
  // The length the file plays: the stored one, with silence after the tracks; a negative one is
  // damage, and one that passes the tracks' end by more than kLongestSilenceSeconds ends there.
  void SettleLength(uint64_t stored);
  void Clear();

  std::string path_;
  int generation_ = 1;
  uint64_t fileSize_ = 0;
  uint64_t length_ = 0;
  uint64_t tracksEnd_ = 0;  // the end of the last track's data, muted tracks included
  int sampleRate_ = 44100;
  int dataBits_ = 16;
  int channelMode_ = 2;
  int projectBits_ = 16;
  char creator_[128] = "Unknown software";
  std::vector<std::unique_ptr<ProjectTrack>> tracks_;
  std::unique_ptr<MixBus> bus_;

  bool running_ = false;
  uint64_t position_ = 0;
  std::mutex lock_;  // Render against SetPosition
};
