// The track sources of a project: each reads its own samples straight from the project file,
// through a read handle of its own, and adds the part of a block that overlaps it into the output.
// Legacy tracks (generations 1 and 2, mono) mix with integer routines straight into the rendered
// block; mix tracks (generation 4) go through a track mixer into the mix bus's accumulators.
#pragma once

#include "common/records/project_records.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/dsp/mix_params.h"
#include "kernel/types.h"
#include "modules/rd_project/track_mixer.h"

class ProjectTrack {
 public:
  // Raises CVsSSException(E_OUTOFMEMORY) when the read buffer can't be had.
  ProjectTrack(int sampleRate, int bits, int channels);
  virtual ~ProjectTrack();
  ProjectTrack(const ProjectTrack&) = delete;
  ProjectTrack& operator=(const ProjectTrack&) = delete;

  // Opens its own handle on the project file and places it at the track's position. Raises
  // CVsSSException(E_FAIL) when the file can't be opened or placed.
  void Open(const std::string& path);
  void Close();
  // The time-line frame of the next block; an open file is placed there.
  void SetPosition(uint64_t frame);
  virtual float LeftRight() const = 0;
  virtual float Level() const = 0;
  // Adds the overlap of the block [position, position + frames) into `destination`, whose frames
  // are the renderer's output frames (legacy) or accumulator frames (mix tracks). 0, or the system
  // error of a failed read.
  HRESULT Mix(void* destination, DWORD frames);
  virtual void SetOutputChannels(int count) { outputChannels_ = count; }

  void SetData(uint64_t offset, uint64_t length, uint64_t start) {
    dataOffset_ = offset;
    length_ = length;
    start_ = start;
  }
  int Channels() const { return channels_; }
  int OutputChannels() const { return outputChannels_; }
  uint64_t DataOffset() const { return dataOffset_; }
  uint64_t Length() const { return length_; }
  uint64_t Start() const { return start_; }
  DWORD BufferFrames() const { return bufferFrames_; }
  int BytesPerSample() const { return (bits_ + 7) / 8; }

  // 200 ms of the rate, at least one frame.
  static DWORD BufferFramesFor(int sampleRate);

 protected:
  virtual bool Muted() const { return false; }
  // Adds `frames` frames of `samples` (track data as read) at output frame `at` of `destination`.
  virtual HRESULT MixSamples(const BYTE* samples, DWORD frames, void* destination, DWORD at) = 0;

  int sampleRate_;
  int bits_;
  int channels_;
  int outputChannels_ = 2;

 private:
  void Place();

  DWORD bufferFrames_;
  std::vector<BYTE> readBuffer_;
  void* file_ = nullptr;  // the system handle; null while closed
  uint64_t dataOffset_ = 0;
  uint64_t length_ = 0;
  uint64_t start_ = 0;
  uint64_t position_ = 0;
};

// The gain x 10000 of a level in 1/100 dB: 10000 x 10^(level / 2000) below 350, else 15000.
LONG LevelToGain(LONG level);

class LegacyTrack final : public ProjectTrack {
 public:
  LegacyTrack(int sampleRate, int bits) : ProjectTrack(sampleRate, bits, 1) {}

  // A "TRKINFO " record's volume x 10000, pan x 10000 and mute character.
  void ApplyTrackInfo(const projfmt::TrackInfo2& info);
  // A generation-1 track header's level (1/100 dB), pan x 10000 and mute character.
  void ApplyLegacyLevels(LONG level, LONG pan, char mute);

  float LeftRight() const override { return static_cast<float>(pan_ * 0.0001); }
  float Level() const override { return static_cast<float>(volume_ * 0.0001); }
  int64_t Volume() const { return volume_; }
  int32_t Pan() const { return pan_; }
  bool IsMuted() const { return mute_; }

 protected:
  bool Muted() const override { return mute_; }
  HRESULT MixSamples(const BYTE* samples, DWORD frames, void* destination, DWORD at) override;

 private:
  // 16.16 fixed point, 65536 unity; held wide so that gains of 3.2768 and more stay gains.
  int64_t volume_ = 65536;
  int32_t pan_ = 0;  // -32768 full left .. 32768 full right
  bool mute_ = false;
};

class MixTrack final : public ProjectTrack {
 public:
  MixTrack(int sampleRate, int bits, int channels) : ProjectTrack(sampleRate, bits, channels) {}

  void SetMixing(const MixParams& params, DWORD speakerMask, DWORD cutoffHz, bool lowPass) {
    params_ = params;
    speakerMask_ = speakerMask;
    cutoffHz_ = cutoffHz;
    lowPass_ = lowPass;
    mixer_.reset();
  }
  void SetOutputChannels(int count) override {
    ProjectTrack::SetOutputChannels(count);
    mixer_.reset();
  }
  float LeftRight() const override { return params_.leftRight; }
  float Level() const override { return params_.level; }
  const MixParams& Params() const { return params_; }
  DWORD SpeakerMask() const { return speakerMask_; }
  DWORD Cutoff() const { return cutoffHz_; }
  bool LowPass() const { return lowPass_; }

 protected:
  HRESULT MixSamples(const BYTE* samples, DWORD frames, void* destination, DWORD at) override;

 private:
  MixParams params_{1.0f, 0.0f, 0.0f, 0.5f, 1.0f};
  DWORD speakerMask_ = 0x80000000u;
  DWORD cutoffHz_ = 80;
  bool lowPass_ = false;
  std::unique_ptr<TrackMixer> mixer_;
  std::vector<BYTE> words_;  // 20-bit data widened to the mixers' 32-bit words
};
