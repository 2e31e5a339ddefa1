// An encoder library for the filter's tests: it records what the filter hands it and answers as
// the test scripts. One at a time: the operations reach the instance made last.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "filters/mpegencoder/mpeg_encoder_filter.h"
#include "kernel/errors.h"

namespace mpegenctest {

class FakeEncoderLibrary {
 public:
  struct VideoCall {
    bool frame;  // false: the end-of-video marker
    int32_t repeat;
    BYTE first;  // the frame's first byte
  };
  struct AudioCall {
    uint32_t id;  // the buffer's first four bytes
    int32_t length;
    int32_t result;
  };

  FakeEncoderLibrary() { current_ = this; }
  ~FakeEncoderLibrary() { current_ = nullptr; }

  static const MpegEncoderLibrary& Table() {
    static const MpegEncoderLibrary table = {&Create, &Delete, &Open, &GetParams, &Video, &Audio, &Close};
    return table;
  }

  // Scripts: the audio call's result for a buffer (0 takes it); the video status and result.
  std::function<int32_t(uint32_t id)> audioAnswer = [](uint32_t) { return 0; };
  int32_t videoResult = 0;
  int32_t videoStatus = 0;
  DWORD videoError = 0;

  std::vector<VideoCall> VideoCalls() {
    std::lock_guard guard(lock_);
    return video_;
  }
  std::vector<AudioCall> AudioCalls() {
    std::lock_guard guard(lock_);
    return audio_;
  }
  // The buffers taken, by id, in order.
  std::vector<uint32_t> AudioTaken() {
    std::lock_guard guard(lock_);
    std::vector<uint32_t> taken;
    for (const AudioCall& c : audio_) {
      if (c.result == 0) taken.push_back(c.id);
    }
    return taken;
  }
  int Opens() const { return opens_; }
  int Closes() const { return closes_; }
  EncoderStreamSetup setup{};
  EncoderOpenParams params{};
  std::string fileName;
  // Waits until `count` video calls (frames and end markers) were made.
  bool WaitVideoCalls(size_t count, int timeoutMs = 10000) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return video_.size() >= count; });
  }
  // Waits until `count` audio calls were made.
  bool WaitAudioCalls(size_t count, int timeoutMs = 10000) {
    std::unique_lock guard(lock_);
    return changed_.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return audio_.size() >= count; });
  }

 private:
  static int32_t Create() { return 7; }
  static void Delete(int32_t context) { EXPECT_EQ(context, 7); }
  static int32_t Open(int32_t context, const EncoderStreamSetup* setup, EncoderOpenParams* params) {
    EXPECT_EQ(context, 7);
    FakeEncoderLibrary* self = current_;
    std::lock_guard guard(self->lock_);
    self->setup = *setup;
    self->params = *params;
    self->fileName = setup->fileName ? setup->fileName : "";
    ++self->opens_;
    return 0;
  }
  static int32_t GetParams(int32_t, EncoderOpenParams*) { return 0; }
  static int32_t Video(int32_t, const void* frame, int32_t repeat, int32_t* status) {
    FakeEncoderLibrary* self = current_;
    int32_t result = 0;
    {
      std::lock_guard guard(self->lock_);
      self->video_.push_back({frame != nullptr, repeat, frame ? *static_cast<const BYTE*>(frame) : BYTE{0}});
      *status = self->videoStatus;
      if (self->videoResult != 0 && frame) {
        SetLastError(self->videoError);
        result = self->videoResult;
      }
    }
    self->changed_.notify_all();
    return result;
  }
  static int32_t Audio(int32_t, const AudioFrameRecord* record, int32_t* status) {
    FakeEncoderLibrary* self = current_;
    uint32_t id = 0;
    if (record->length >= 4) std::memcpy(&id, record->data, 4);
    const int32_t result = self->audioAnswer(id);
    {
      std::lock_guard guard(self->lock_);
      self->audio_.push_back({id, record->length, result});
      *status = 0;
    }
    self->changed_.notify_all();
    return result;
  }
  static void Close(int32_t) { ++current_->closes_; }

  static inline FakeEncoderLibrary* current_ = nullptr;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<VideoCall> video_;
  std::vector<AudioCall> audio_;
  std::atomic<int> opens_{0};
  std::atomic<int> closes_{0};
};

}  // namespace mpegenctest
