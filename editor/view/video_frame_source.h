// The frames of a document's reference video, drawn into device contexts for the video strip and
// the video preview.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>

#include "ui/gdi.h"
#include "user/windows.h"

// One queued draw of an asynchronous source. The first field keeps the window of the context a
// request "to the given DC" was made for: contexts live only until released, so the frame is drawn
// later through a fresh context of that window.
struct DrawRequest {
  HWND window = nullptr;
  int x = 0, y = 0, width = 0, height = 0;
  int frame = 0;
  int toGivenDc = 0;
  int skip = 0;
  int visible = 0;
};

// The queue of an asynchronous source; the strip moves and skips its requests under `lock`.
class FrameRequestQueue {
 public:
  struct Entry : DrawRequest {
    uint64_t id = 0;
    // Waiting, then being decoded, then decoded and waiting to be drawn on the UI thread.
    enum class Stage { Waiting, Decoding, Ready } stage = Stage::Waiting;
    bool cacheOnly = false;
    std::shared_ptr<const struct VideoPicture> picture;
  };
  std::mutex lock;
  std::list<Entry> requests;
};

// Decoded pixels: top-down BGRA rows.
struct VideoPicture {
  int width = 0, height = 0;
  std::unique_ptr<uint32_t[]> pixels;
};

class VideoFrameSource {
 public:
  virtual ~VideoFrameSource() = default;
  virtual void SetIndexCheck(bool) {}
  virtual bool Open(const char* file) = 0;
  virtual double GetStartTime() = 0;
  // In 1/10000 s.
  virtual double GetFrameDuration() = 0;
  virtual int GetHeight() = 0;
  virtual int GetWidth() = 0;
  virtual int GetFrameCount() = 0;
  // Palette entries changed in `dc`.
  virtual int RealizePalette(HDC dc, BOOL background) = 0;
  // Frame `frame` into (x, y, width, height) of `dc`; with `toGivenDc` 0 the thumbnail goes to the
  // source's window when it is drawn later.
  virtual bool DrawFrame(HDC dc, int x, int y, int width, int height, int frame, BOOL toGivenDc) = 0;
  virtual bool CacheFrame(int frame) = 0;
  virtual bool IsUndecodable() = 0;
  virtual void GetCodecName(std::string* name) = 0;
  virtual int16_t IsAviSource() = 0;
  virtual void SetTextOffset(int offset) { textOffset_ = offset; }
  virtual int HasFixedOrigin() { return fixedOrigin_; }
  virtual void SetTextOrigin(int, int) {}
  virtual void SetShowFrameNumbers(BOOL) {}
  virtual int IsAsynchronous() { return asynchronous_; }
  // The request queue of an asynchronous source, else none.
  virtual FrameRequestQueue* Requests() { return nullptr; }

 protected:
  std::string fileName_;
  int fixedOrigin_ = 1;
  int asynchronous_ = 0;
  int textOffset_ = 0;
};

// A source for any file the video reader opens, drawing into `window`'s strip requests; none else.
std::unique_ptr<VideoFrameSource> CreateVideoFrameSource(const char* file, HWND window);
