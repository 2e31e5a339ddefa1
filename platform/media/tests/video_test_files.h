// Small videos and sound files made by ffmpeg in the test's temporary folder, each once per process.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "testing/test_support.h"

namespace vs::videotest {

// Runs a shell command quietly; its exit code.
inline int Shell(const std::string& command) { return std::system((command + " > /dev/null 2>&1").c_str()); }

// What a command prints on its standard output.
inline std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof(buffer), p)) > 0) out.append(buffer, got);
    ::pclose(p);
  }
  return out;
}

enum class Clip {
  Mpeg4Avi,    // testsrc 320x240, 25 fps, 4 s, key frame every 25 frames
  MjpegMov,    // the same as MJPEG in MOV
  UnknownAvi,  // MPEG-4 in AVI tagged "ZZZZ", which no decoder takes
  Mpeg2Tall,   // 352x480 MPEG-2
  Wave,        // a sound file
  Mp3Cover,    // an MP3 with cover art
};

inline std::string Make(Clip clip) {
  static std::map<Clip, std::string> made;
  if (auto it = made.find(clip); it != made.end()) return it->second;
  const std::string src = "-f lavfi -i testsrc=size=320x240:rate=25:duration=4";
  std::string name, args;
  switch (clip) {
    case Clip::Mpeg4Avi: name = "clip.avi"; args = src + " -c:v mpeg4 -g 25 -q:v 4"; break;
    case Clip::MjpegMov: name = "clip.mov"; args = src + " -c:v mjpeg -q:v 5"; break;
    case Clip::UnknownAvi: name = "unknown.avi"; args = src + " -c:v mpeg4 -g 25 -vtag ZZZZ -strict -1"; break;
    case Clip::Mpeg2Tall:
      name = "tall.mpg";
      args = "-f lavfi -i testsrc=size=352x480:rate=25:duration=2 -c:v mpeg2video -f mpeg";
      break;
    case Clip::Wave: name = "tone.wav"; args = "-f lavfi -i sine=frequency=440:duration=1"; break;
    case Clip::Mp3Cover:
      name = "cover.mp3";
      args = "-f lavfi -i sine=frequency=440:duration=1 -f lavfi -i testsrc=size=64x64:rate=1:duration=1 -map 0 -map 1 "
             "-frames:v 1 -c:a libmp3lame -c:v mjpeg -disposition:v attached_pic -id3v2_version 3";
      break;
  }
  const std::string path = vs::testing::TestPath(name);
  if (Shell("ffmpeg -nostdin -y -v error " + args + " '" + path + "'") != 0) return {};
  made[clip] = path;
  return path;
}

}  // namespace vs::videotest
