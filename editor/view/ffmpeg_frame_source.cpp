/*
 * Supplies video frames for drawing, decoding them on a worker thread. DrawFrame paints a cached
 * picture at once or queues a request and returns; the worker decodes waiting requests from the
 * front of the queue, caches the pictures and posts a message to a hidden window. That window's
 * procedure runs on the thread that called Open and paints what is ready. The queue, the cache and
 * the stop and hold flags are shared under one lock, which the worker gives up while it decodes so
 * that painting need not wait.
 */
#include "editor/view/ffmpeg_frame_source.h"

#include <chrono>
#include <climits>
#include <cstring>

#include "editor/kit/shared_fonts.h"
#include "kernel/debug.h"
#include "media/video_reader.h"
#include "user/messages.h"

namespace {

constexpr UINT kFramesReady = WM_APP + 0x171;
constexpr char kNoticeClass[] = "VsVideoFrameNotice";
// The worker looks at its stop flag at least this often while it waits.
constexpr auto kWaitStep = std::chrono::milliseconds(100);

void FillColor(HDC dc, int x, int y, int w, int h, COLORREF color) {
  HBRUSH brush = CreateSolidBrush(color);
  const RECT r{x, y, x + w, y + h};
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

}  // namespace

FfmpegFrameSource::FfmpegFrameSource() {
  fixedOrigin_ = 0;
  asynchronous_ = 1;
}

FfmpegFrameSource::~FfmpegFrameSource() {
  {
    // The flag is set under the lock so the worker cannot miss it between its test and its wait.
    // The join must come before the window is destroyed, because the worker posts to that window
    // until it ends.
    std::lock_guard<std::mutex> l(queue_.lock);
    stop_ = true;
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
  if (notice_ && IsWindow(notice_)) DestroyWindow(notice_);
}

bool FfmpegFrameSource::Open(const char* file) {
  if (!file || !*file || reader_ || worker_.joinable()) return false;
  auto reader = vs::media::VideoReader::Open(file, defaultFrameDuration_);
  if (!reader) return false;
  fileName_ = file;
  width_ = reader->Width();
  height_ = reader->Height();
  // A picture of two interlaced fields at half the height.
  if (width_ == 352 && height_ == 480) height_ = 240;
  frameDuration_ = reader->FrameDuration();
  // The count is cut to what an int holds: 3,000,000,000 frames become 2,147,483,647.
  frameCount_ = static_cast<int>(std::min<int64_t>(reader->FrameCount(), INT_MAX));
  undecodable_ = !reader->Decodable();
  avi_ = reader->IsAvi();
  fourCc_ = reader->FourCc();
  if (undecodable_) return true;  // drawn hatched; nothing to decode

  WNDCLASS wc{};
  wc.lpfnWndProc = &NoticeProc;
  wc.lpszClassName = kNoticeClass;
  // For a second source the class already exists and this call fails, which does no harm: the
  // window is then made from the existing class.
  RegisterClass(&wc);
  // A message-only window never shows. Its messages arrive on the thread that called Open, so that
  // thread must run a message loop for queued frames to appear.
  notice_ = CreateWindowEx(0, kNoticeClass, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  if (!notice_) return false;
  SetWindowLongPtr(notice_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  // The callback lets a long decode end early when the source is destroyed. It takes the queue's
  // lock, which is not recursive, so the reader must not be called with that lock held.
  reader->SetInterrupt([this] {
    std::lock_guard<std::mutex> l(queue_.lock);
    return stop_;
  });
  // The reader must be in place before the thread starts, since Run uses it without a check.
  reader_ = std::move(reader);
  worker_ = std::thread([this] { Run(); });
  return true;
}

void FfmpegFrameSource::GetCodecName(std::string* name) {
  if (!name) return;
  *name = fourCc_;
  for (char& c : *name) {
    // The cast to unsigned keeps bytes above 127 from comparing as negative, which would blank
    // them along with the control characters.
    if (static_cast<unsigned char>(c) < '!') c = ' ';
  }
}

// Returns true on every path, also when nothing has been painted yet: the queued picture then
// appears later through DrawReady.
bool FfmpegFrameSource::DrawFrame(HDC dc, int x, int y, int width, int height, int frame, BOOL toGivenDc) {
  if (frame < 0 || frame >= frameCount_) {
    FillColor(dc, x, y, width, height, RGB(0, 0, 0));
    return true;
  }
  if (undecodable_) {
    FillColor(dc, x, y, width, height, RGB(255, 255, 255));
    HBRUSH hatch = CreateHatchBrush(HS_BDIAGONAL, 0x000080);
    POINT previous{};
    // Hatch patterns repeat every 8 pixels. Moving the origin to the rectangle's corner, such as 3
    // for x = 19, makes the hatching look the same wherever the frame is drawn.
    SetBrushOrgEx(dc, x % 8, y % 8, &previous);
    const int mode = SetBkMode(dc, TRANSPARENT);
    const RECT r{x, y, x + width, y + height};
    FillRect(dc, &r, hatch);
    SetBkMode(dc, mode);
    SetBrushOrgEx(dc, previous.x, previous.y, nullptr);
    DeleteObject(hatch);
    return true;
  }
  if (width <= 0 || height <= 0) return true;
  std::shared_ptr<const VideoPicture> picture;
  {
    std::lock_guard<std::mutex> l(queue_.lock);
    // The size of the last draw without a given DC is kept, so CacheFrame can prepare pictures
    // that will match the next one.
    if (!toGivenDc) {
      stripWidth_ = width;
      stripHeight_ = height;
    }
    // The size is part of the key, so a frame cached at 80 x 60 is no match for a request at 160 x
    // 120.
    picture = Find(Key{frame, width, height});
  }
  if (picture) {
    DrawRequest r;
    r.x = x, r.y = y, r.width = width, r.height = height, r.frame = frame;
    DrawPicture(dc, r, *picture, false);
    return true;
  }
  QueueFrame(dc, x, y, width, height, frame, toGivenDc);
  return true;
}

void FfmpegFrameSource::QueueFrame(HDC dc, int x, int y, int width, int height, int frame, BOOL toGivenDc) {
  {
    std::lock_guard<std::mutex> l(queue_.lock);
    // A new request replaces older ones whose rectangle holds its top left corner. One at x 100
    // with width 80 covers 100 to 179, so on the same row a request at 150 drops it and one at 180
    // does not. Cache-only requests have no place on the screen and stay.
    queue_.requests.remove_if([&](const FrameRequestQueue::Entry& e) {
      return !e.cacheOnly && x >= e.x && x < e.x + e.width && y >= e.y && y < e.y + e.height;
    });
    FrameRequestQueue::Entry e;
    // The window is remembered instead of the DC, because the caller's DC may no longer be valid
    // when the picture is ready.
    e.window = toGivenDc ? WindowFromDC(dc) : nullptr;
    e.x = x, e.y = y, e.width = width, e.height = height, e.frame = frame;
    e.toGivenDc = toGivenDc ? 1 : 0;
    e.id = nextId_++;
    queue_.requests.push_back(std::move(e));
  }
  wake_.notify_all();
}

bool FfmpegFrameSource::CacheFrame(int frame) {
  if (frame < 0 || frame >= frameCount_ || undecodable_) return false;
  {
    std::lock_guard<std::mutex> l(queue_.lock);
    // Before the first strip draw there is no size to decode for, so the call succeeds without
    // queuing anything.
    if (stripWidth_ <= 0 || stripHeight_ <= 0 || Find(Key{frame, stripWidth_, stripHeight_})) return true;
    FrameRequestQueue::Entry e;
    e.width = stripWidth_, e.height = stripHeight_, e.frame = frame;
    e.cacheOnly = true;
    e.id = nextId_++;
    queue_.requests.push_back(std::move(e));
  }
  wake_.notify_all();
  return true;
}

// Holding stops the worker from taking the next request; a decode already under way still
// finishes.
void FfmpegFrameSource::HoldWorker(bool hold) {
  {
    std::lock_guard<std::mutex> l(queue_.lock);
    hold_ = hold;
  }
  wake_.notify_all();
}

// The caller must hold the queue's lock. A hit moves the key to the front of the age list, and
// splice keeps the stored iterator valid.
std::shared_ptr<const VideoPicture> FfmpegFrameSource::Find(const Key& key) {
  auto it = cache_.find(key);
  if (it == cache_.end()) return nullptr;
  ages_.splice(ages_.begin(), ages_, it->second.age);
  return it->second.picture;
}

void FfmpegFrameSource::Keep(const Key& key, std::shared_ptr<const VideoPicture> picture) {
  if (cache_.count(key)) return;
  const size_t bytes = size_t(picture->width) * picture->height * 4;
  // Pictures unused for longest go first, at 4 bytes per pixel: 160 x 120 counts as 76,800 bytes.
  // A picture larger than the whole budget empties the cache and is kept all the same.
  while (!ages_.empty() && cacheBytes_ + bytes > kCacheBudget) {
    auto old = cache_.find(ages_.back());
    cacheBytes_ -= size_t(old->second.picture->width) * old->second.picture->height * 4;
    cache_.erase(old);
    ages_.pop_back();
  }
  ages_.push_front(key);
  cache_.emplace(key, Cached{std::move(picture), ages_.begin()});
  cacheBytes_ += bytes;
}

void FfmpegFrameSource::Run() {
  std::unique_lock<std::mutex> l(queue_.lock);
  while (!stop_) {
    if (hold_) {
      // The wait releases the lock, so other threads can queue requests or set the flags
      // meanwhile.
      wake_.wait_for(l, kWaitStep);
      continue;
    }
    queue_.requests.remove_if(
        [](const FrameRequestQueue::Entry& e) { return e.skip && e.stage == FrameRequestQueue::Entry::Stage::Waiting; });
    auto next = queue_.requests.begin();
    while (next != queue_.requests.end() && next->stage != FrameRequestQueue::Entry::Stage::Waiting) ++next;
    if (next == queue_.requests.end()) {
      wake_.wait_for(l, kWaitStep);
      continue;
    }
    next->stage = FrameRequestQueue::Entry::Stage::Decoding;
    // The id is kept because the entry may be erased by another thread during the decode, which
    // would leave the iterator dangling.
    const uint64_t id = next->id;
    const Key key{next->frame, next->width, next->height};
    // An earlier request may have cached the same frame and size since this one was queued.
    std::shared_ptr<const VideoPicture> picture = Find(key);
    if (!picture) {
      l.unlock();
      auto made = std::make_shared<VideoPicture>();
      made->width = std::get<1>(key);
      made->height = std::get<2>(key);
      // Without memory the pointer is null and the request is dropped as undecoded, where an
      // exception would end the whole program from this thread.
      made->pixels.reset(new (std::nothrow) uint32_t[size_t(made->width) * made->height]);
      const bool decoded = made->pixels &&
                           reader_->ReadFrame(std::get<0>(key), made->width, made->height,
                                              reinterpret_cast<uint8_t*>(made->pixels.get()), made->width * 4);
      ++decodes_;
      l.lock();
      if (decoded) {
        picture = made;
        Keep(key, picture);
      } else if (!stop_) {
        OutputDebugStringA(("VsView: frame " + std::to_string(std::get<0>(key)) + " of \"" + fileName_ +
                            "\" could not be decoded; its request is dropped\n")
                               .c_str());
      }
    }
    // Looks the request up again by its id. If it was replaced during the decode no entry matches,
    // and the picture simply stays in the cache.
    for (auto it = queue_.requests.begin(); it != queue_.requests.end(); ++it) {
      if (it->id != id) continue;
      if (!picture || it->cacheOnly) {
        queue_.requests.erase(it);
      } else {
        it->stage = FrameRequestQueue::Entry::Stage::Ready;
        it->picture = picture;
        // One message is pending at a time: five pictures finished before it is handled post it
        // once, and DrawReady takes all five.
        if (!noticePosted_.exchange(true)) PostMessage(notice_, kFramesReady, 0, 0);
      }
      break;
    }
  }
}

void FfmpegFrameSource::DrawReady() {
  std::list<FrameRequestQueue::Entry> ready;
  {
    std::lock_guard<std::mutex> l(queue_.lock);
    for (auto it = queue_.requests.begin(); it != queue_.requests.end();) {
      // The iterator moves on first, because splice takes the entry into the other list.
      auto here = it++;
      if (here->stage == FrameRequestQueue::Entry::Stage::Ready) ready.splice(ready.end(), queue_.requests, here);
    }
  }
  // The entries now belong to this call alone, so painting goes on without the lock and does not
  // hold up the worker.
  for (const FrameRequestQueue::Entry& e : ready) {
    if (e.skip || !e.picture) continue;
    HWND target = e.toGivenDc ? e.window : window_;
    // The window may have been destroyed between the request and the finished decode.
    if (!target || !IsWindow(target)) continue;
    HDC dc = GetDC(target);
    if (!dc) continue;
    DrawPicture(dc, e, *e.picture, !e.toGivenDc && showNumbers_);
    ReleaseDC(target, dc);
  }
}

void FfmpegFrameSource::DrawPicture(HDC dc, const DrawRequest& r, const VideoPicture& picture, bool number) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = picture.width;
  info.bmiHeader.biHeight = -picture.height;  // top-down: the fast kind
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!bitmap || !bits) {
    if (bitmap) DeleteObject(bitmap);
    return;
  }
  // At 32 bits per pixel the bitmap's rows have no padding, so one copy covers the whole picture.
  std::memcpy(bits, picture.pixels.get(), size_t(picture.width) * picture.height * 4);
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ previous = SelectObject(memory, bitmap);
  if (picture.width == r.width && picture.height == r.height) {
    BitBlt(dc, r.x, r.y, r.width, r.height, memory, 0, 0, SRCCOPY);
  } else {
    StretchBlt(dc, r.x, r.y, r.width, r.height, memory, 0, 0, picture.width, picture.height, SRCCOPY);
  }
  // The bitmap must leave the memory DC before it can be deleted.
  SelectObject(memory, previous);
  DeleteDC(memory);
  DeleteObject(bitmap);
  if (number) DrawNumber(dc, r.x, r.y, r.frame);
}

void FfmpegFrameSource::DrawNumber(HDC dc, int x, int y, int frame) {
  const std::string text = std::to_string(frame);
  CFont* font = GetStaticGdiObject(2);
  HGDIOBJ previous = font ? SelectObject(dc, static_cast<HFONT>(*font)) : nullptr;
  SIZE size{};
  GetTextExtentPoint32(dc, text.c_str(), static_cast<int>(text.size()), &size);
  const COLORREF text0 = SetTextColor(dc, RGB(255, 255, 255)), back0 = SetBkColor(dc, RGB(0, 0, 0));
  const int mode = SetBkMode(dc, OPAQUE);
  // The offset marks the text's bottom edge: with an offset of 60 and a height of 13 the text
  // starts at y + 47.
  TextOut(dc, x, y + textOffset_ - size.cy, text.c_str(), static_cast<int>(text.size()));
  SetBkMode(dc, mode);
  SetBkColor(dc, back0);
  SetTextColor(dc, text0);
  if (previous) SelectObject(dc, previous);
}

LRESULT CALLBACK FfmpegFrameSource::NoticeProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kFramesReady) {
    if (auto* self = reinterpret_cast<FfmpegFrameSource*>(GetWindowLongPtr(hwnd, GWLP_USERDATA))) {
      // The flag is cleared before drawing, so a picture that gets ready during DrawReady posts a
      // new message and is not left waiting.
      self->noticePosted_ = false;
      self->DrawReady();
    }
    return 0;
  }
  return DefWindowProc(hwnd, message, wParam, lParam);
}

std::unique_ptr<VideoFrameSource> CreateVideoFrameSource(const char* file, HWND window) {
  auto source = std::make_unique<FfmpegFrameSource>();
  if (!source->Open(file)) return nullptr;
  // Setting the window after Open is early enough: finished pictures are drawn only when this
  // thread handles the posted message.
  source->SetWindow(window);
  return source;
}
