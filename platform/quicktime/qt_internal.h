// The objects behind the QuickTime interface's handles (inside the layer only).
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "media/ffmpeg.h"

#include "quicktime/quicktime.h"

namespace vs::quicktime {

// The per-thread state of the interface: started or not, the current port and the last memory
// error.
struct ThreadState {
  bool started = false;
  bool movies = false;
  CGrafPtr port = nullptr;
  GDHandle device = nullptr;
  OSErr memError = noErr;
};
ThreadState& Thread();

// The block of a handle from Handle and the handle from the block; null for a handle the layer did
// not make.
struct HandleBlock;
HandleBlock* BlockOf(Handle h);
// Resizes a handle the layer made; false when out of memory.
bool ResizeHandle(Handle h, int32_t size);

struct AvFormatFree {
  void operator()(AVFormatContext* f) const;
};
using AvInputClose = vs::media::av::InputClose;
using AvCodecFree = vs::media::av::CodecFree;
using AvPacketFree = vs::media::av::PacketFree;
using AvFrameFree = vs::media::av::FrameFree;
struct AvIoFree {
  void operator()(AVIOContext* io) const;
};
using PacketPtr = std::unique_ptr<AVPacket, AvPacketFree>;
using FramePtr = std::unique_ptr<AVFrame, AvFrameFree>;
using CodecPtr = std::unique_ptr<AVCodecContext, AvCodecFree>;

// A demuxer over a regular local file, reached through its descriptor: no other protocol, no link
// to a device. Null with the reason's error.
struct InputFile {
  int fd = -1;
  std::unique_ptr<AVIOContext, AvIoFree> io;
  std::unique_ptr<AVFormatContext, AvInputClose> format;
  ~InputFile();
};
std::unique_ptr<InputFile> OpenInput(const std::string& path, OSErr* error);

// What a sound format is in libavcodec's terms.
struct SoundFormat {
  OSType format;
  AVCodecID codec;       // AV_CODEC_ID_NONE: not known to the layer
  bool pcm;
  int samplesPerPacket;  // sample frames of one packet
  int bytesPerPacket;    // of one channel; 0: the packet size is the codec's
  bool encodes;          // libavcodec writes it
};
// For `bits` of PCM where the format leaves the width open ('twos', 'NONE', 'raw ').
SoundFormat FindSoundFormat(OSType format, int bits);
// The codec of an image codec type, AV_CODEC_ID_NONE when the layer has none.
AVCodecID ImageCodec(CodecType type);
// The path of an open movie file.
bool FilePath(int16_t ref, std::string* path);
CodecType ImageCodecType(AVCodecID codec);

}  // namespace vs::quicktime

struct QtFrameDecoder;
namespace vs::quicktime {
struct FrameDecoderFree {
  void operator()(QtFrameDecoder* decoder) const;
};
}  // namespace vs::quicktime

// The interface's objects.
struct QtPixMap {
  QtGWorldObject* world;
};

struct QtGWorldObject {
  int width = 0;
  int height = 0;
  int stride = 0;
  uint8_t* pixels = nullptr;  // 32-bit, blue first, top-down
  void* bitmap = nullptr;     // the DIB section
  bool ownsBitmap = false;
  void* dc = nullptr;         // the memory context over the bitmap
  bool ownsDc = false;
  void* previousBitmap = nullptr;
  QtPixMap pixMap{};
  QtPixMap* pixMapPointer = nullptr;
  void* device = nullptr;  // what GetGWorldDevice hands out
  Rect clip{};
};

struct QtRegionObject {
  Rect rect{};
};

struct QtUserDataObject {
  QtTrackObject* track;
};

struct QtMediaObject {
  QtTrackObject* track = nullptr;
  OSType type = 0;
  TimeScale scale = 600;
  int64_t duration = 0;
  int64_t sampleCount = 0;
  bool editing = false;
  bool disposed = false;
  // Writing: the first sample description, and where copied source packets come from.
  std::vector<char> description;
  std::string copyPath;
  int copyStream = -1;
  // Reading: the stream and the media's own demuxer, opened on first use.
  std::unique_ptr<vs::quicktime::InputFile> input;
  int64_t readNext = -1;  // media time the demuxer has reached, -1 unknown
  vs::quicktime::PacketPtr held;  // the packet read past what was asked
  int64_t heldTime = 0;
  std::unique_ptr<QtFrameDecoder, vs::quicktime::FrameDecoderFree> frames;
};

struct QtTrackObject {
  QtMovieObject* movie = nullptr;
  int index = 0;  // 1-based
  OSType type = 0;
  Fixed width = 0, height = 0;
  std::unique_ptr<QtMediaObject> media;
  bool disposed = false;
  bool inserted = false;
  // Reading: the stream and its name.
  int stream = -1;
  std::string name;
  bool hasName = false;
  QtUserDataObject userData{this};
  // Writing: the muxer's stream, once the header is out.
  AVStream* out = nullptr;
};

struct QtMovieObject {
  bool writing = false;
  TimeScale scale = 600;
  std::vector<std::unique_ptr<QtTrackObject>> tracks;
  Rect box{};
  std::string path;
  // Writing.
  int16_t fileRef = 0;
  int fd = -1;
  struct AVIOContext* io = nullptr;
  std::unique_ptr<AVFormatContext, vs::quicktime::AvFormatFree> output;
  bool headerWritten = false;
  bool finished = false;
  struct Pending {
    QtMediaObject* media;
    vs::quicktime::PacketPtr packet;
  };
  std::deque<Pending> pending;
  size_t pendingBytes = 0;
  // Reading.
  std::unique_ptr<vs::quicktime::InputFile> input;
  CGrafPtr world = nullptr;
  TimeValue time = 0;
};
