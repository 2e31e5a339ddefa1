// One track of an audio CD's table of contents as the CD audio device reports it.
#pragma once

#include <cstdint>

class CdTrack {
 public:
  static constexpr int32_t kTypeAudio = 1088;  // MCI_CDA_TRACK_AUDIO
  static constexpr int32_t kTypeOther = 1089;

  CdTrack(int32_t number, int32_t type, int32_t start, int32_t length);
  virtual ~CdTrack() = default;
  CdTrack(const CdTrack&) = default;
  CdTrack& operator=(const CdTrack&) = default;

  virtual bool IsAudio() const { return isAudio_; }
  // Sets the audio flag when the type is audio; never clears it.
  virtual bool UpdateAudioFlag();
  // Milliseconds.
  virtual int32_t GetLength() const { return length_; }
  // From 1, as MCI numbers the tracks.
  virtual int32_t GetNumber() const { return number_; }
  // Milliseconds from the start of the disc.
  virtual int32_t GetStart() const { return start_; }
  virtual int32_t GetType() const { return type_; }
  virtual void SetLength(int32_t length) { length_ = length; }
  virtual void SetNumber(int32_t number) { number_ = number; }
  virtual void SetStart(int32_t start) { start_ = start; }
  virtual void SetType(int32_t type) { type_ = type; }
  virtual bool IsAudioType() const { return type_ == kTypeAudio; }

 private:
  bool isAudio_;
  int32_t length_;
  int32_t number_;
  int32_t start_;
  int32_t type_;
};
