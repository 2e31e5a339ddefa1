// What a job writes: a RealMedia file through libavformat, with RealVideo 2.0 from 24-bit bitmaps
// and AC-3 from 16-bit PCM, in one pass or two (the first gathers the video encoder's statistics
// and writes nothing).
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "kernel/types.h"

namespace vs::encsession {

struct RmSettings {
  std::string path;
  bool audio = false;
  bool video = false;
  int sampleRate = 0;
  int channels = 0;
  int width = 0;
  int height = 0;
  double frameRate = 0;
  int outWidth = 0;  // 0: the input's
  int outHeight = 0;
  long videoBitRate = 0;
  long audioBitRate = 0;
  bool twoPass = false;
  std::vector<std::pair<std::string, std::string>> metadata;  // libavformat's keys
};

class RmEncoder {
 public:
  enum class Step { kGoing, kPassDone, kComplete, kFailed };

  RmEncoder();
  ~RmEncoder();
  RmEncoder(const RmEncoder&) = delete;
  RmEncoder& operator=(const RmEncoder&) = delete;

  // Opens the file and the first pass; false with `error` said.
  bool Start(const RmSettings& settings, std::string* error);
  // One buffer of interleaved 16-bit samples, or the end of the audio.
  Step Audio(const BYTE* data, size_t size, bool end);
  // One frame, or the end of the video.
  Step Video(const BYTE* data, size_t size, bool end);
  const std::string& Error() const { return error_; }
  // The output size the video is coded at: the asked size in multiples of 4.
  static int CodedSide(int side);

 struct State;

 private:
  Step Finish();
  bool OpenPass(int pass);
  Step Fail(const std::string& why);
  std::unique_ptr<State> s_;
  std::string error_;
};

}  // namespace vs::encsession
