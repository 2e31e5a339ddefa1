// The data and peak files of one written sound, as the view reads them: one data stream of whole
// frames, or one per channel when split, each with a peak entry per 1,024 frames. Both the open
// road's conversion and the effect road's writer make their files through it.
#pragma once

#include <string>
#include <vector>

#include "com/com_ptr.h"
#include "common/wave/wave_format.h"
#include "engine/core/stream_interfaces.h"

class ChannelFiles {
 public:
  static constexpr DWORD kFramesPerPeak = 1024;

  ChannelFiles() = default;
  ChannelFiles(const ChannelFiles&) = delete;
  ChannelFiles& operator=(const ChannelFiles&) = delete;
  ~ChannelFiles();

  // Makes the streams for frames of `format`: one of the whole frames, or one mono stream per
  // channel when split. The names of the files made are kept also when a later one fails.
  HRESULT Create(const WaveFormat& format, bool split);
  // Whole frames of the format, interleaved; split, each channel goes to its own stream. A stream
  // may throw its failure. `written` is the bytes all streams took.
  HRESULT Write(const BYTE* data, DWORD length, DWORD* written);
  // Closes every stream, which finishes its peak file; the first failure, thrown or answered.
  HRESULT Close();
  // Closes what is open without asking how, and forgets the streams and names.
  void Reset();

  size_t Count() const { return streams_.size(); }
  bool IsOpen() const { return !streams_.empty(); }
  // Empty for a stream whose file was not made.
  std::string DataName(size_t channel) const { return channel < files_.size() ? files_[channel].data : std::string(); }
  std::string PeakName(size_t channel) const { return channel < files_.size() ? files_[channel].peak : std::string(); }
  // Data and peak name of each stream in turn.
  std::vector<std::string> Names() const;
  void DeleteFiles() const;

 private:
  struct FileNames {
    std::string data;
    std::string peak;
  };
  WORD sampleBytes_ = 0;
  std::vector<vs::com::ComPtr<IDataStream>> streams_;
  std::vector<FileNames> files_;
  std::vector<std::vector<BYTE>> scratch_;
};
