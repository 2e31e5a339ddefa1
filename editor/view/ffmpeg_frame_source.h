// The frame source over the platform's video reader: asynchronous, with a worker thread that
// decodes queued requests and a cache of decoded frames; all drawing happens on the UI thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <thread>
#include <tuple>

#include "editor/view/video_frame_source.h"

namespace vs::media {
class VideoReader;
}

class FfmpegFrameSource : public VideoFrameSource {
 public:
  // Decoded frames kept for redrawing without a decode.
  static constexpr size_t kCacheBudget = size_t(64) << 20;

  FfmpegFrameSource();
  // Stops the worker and waits for it.
  ~FfmpegFrameSource() override;

  bool Open(const char* file) override;
  double GetStartTime() override { return 0.0; }
  double GetFrameDuration() override { return static_cast<double>(frameDuration_) * 0.001; }
  int GetHeight() override { return height_; }
  int GetWidth() override { return width_; }
  int GetFrameCount() override { return frameCount_; }
  // The frames are true colour: there is never a palette to realise.
  int RealizePalette(HDC, BOOL) override { return 0; }
  bool DrawFrame(HDC dc, int x, int y, int width, int height, int frame, BOOL toGivenDc) override;
  bool CacheFrame(int frame) override;
  bool IsUndecodable() override { return undecodable_; }
  void GetCodecName(std::string* name) override;
  int16_t IsAviSource() override { return avi_ ? 1 : 0; }
  void SetShowFrameNumbers(BOOL show) override { showNumbers_ = show != FALSE; }
  FrameRequestQueue* Requests() override { return &queue_; }

  // The window whose context receives thumbnail draws.
  void SetWindow(HWND window) { window_ = window; }
  // In 100 ns: for a stream that tells no frame rate.
  void SetDefaultFrameDuration(int64_t duration) { defaultFrameDuration_ = duration; }

  // Adds a request (hdc's window kept only for a draw to the given context), first removing every
  // queued one whose rectangle holds the new one's top-left corner.
  void QueueFrame(HDC dc, int x, int y, int width, int height, int frame, BOOL toGivenDc);

  // Tests hold the worker to look at the queue, and count the decodes it made.
  void HoldWorker(bool hold);
  int64_t Decodes() const { return decodes_; }
  // Draws the decoded requests now instead of on the posted message.
  void DrawReady();

 private:
  using Key = std::tuple<int, int, int>;
  struct Cached {
    std::shared_ptr<const VideoPicture> picture;
    std::list<Key>::iterator age;
  };

  void Run();
  std::shared_ptr<const VideoPicture> Find(const Key& key);  // under queue_.lock
  void Keep(const Key& key, std::shared_ptr<const VideoPicture> picture);  // under queue_.lock
  void DrawPicture(HDC dc, const DrawRequest& r, const VideoPicture& picture, bool number);
  void DrawNumber(HDC dc, int x, int y, int frame);
  static LRESULT CALLBACK NoticeProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

  std::unique_ptr<vs::media::VideoReader> reader_;  // the worker's once it runs
  HWND window_ = nullptr;
  HWND notice_ = nullptr;  // message-only window that brings decoded frames to the UI thread
  int width_ = 0, height_ = 0, frameCount_ = 0;
  int64_t frameDuration_ = 0, defaultFrameDuration_ = 0;
  bool undecodable_ = false, avi_ = false;
  std::string fourCc_;
  std::atomic<bool> showNumbers_{false};
  int stripWidth_ = 0, stripHeight_ = 0;

  FrameRequestQueue queue_;
  std::condition_variable wake_;
  bool stop_ = false, hold_ = false;
  uint64_t nextId_ = 1;
  std::map<Key, Cached> cache_;
  std::list<Key> ages_;  // most recently used first
  size_t cacheBytes_ = 0;
  std::atomic<int64_t> decodes_{0};
  std::atomic<bool> noticePosted_{false};
  std::thread worker_;
};
