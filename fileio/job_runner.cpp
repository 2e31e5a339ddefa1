#include "fileio/job_runner.h"

#include <chrono>
#include <cstring>

#include "com/apartment.h"
#include "user/messages.h"
#include "user/windows.h"

namespace fileio {

void JobProgress::Send(WPARAM action) {
  if (owner_ && IsWindow(owner_)) SendMessage(owner_, kJobProgressMessage, action, reinterpret_cast<LPARAM>(&record_));
}

void JobProgress::Open(const std::string& text) {
  record_ = {};
  const size_t length = std::min(text.size(), sizeof(record_.text) - 1);
  std::memcpy(record_.text, text.data(), length);
  Send(1);
}

bool JobProgress::Update(int64_t done, int64_t total) {
  const int32_t percent = total > 0 ? static_cast<int32_t>(std::min<int64_t>(100, done * 100 / total)) : 0;
  // One update per percent: each is a round trip to the user-interface thread.
  if (percent == lastPercent_) return record_.cancelled == 0;
  lastPercent_ = percent;
  record_.position = percent;
  Send(2);
  return record_.cancelled == 0;
}

void JobProgress::Close(HRESULT result) {
  record_.result = result;
  Send(SUCCEEDED(result) ? 4 : 6);
}

JobRunner::~JobRunner() { Join(); }

void JobRunner::Join() {
  std::lock_guard<std::mutex> hold(lock_);
  if (worker_.joinable()) worker_.join();
}

namespace {

// Until the job's thread is past its close. A close still waiting to be answered by this thread
// is served; one this thread is answering now can't end, and the wait gives up.
bool WaitClosed(const std::atomic<bool>& running) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (running) {
    if (std::chrono::steady_clock::now() > until) return false;
    MSG message;
    PeekMessage(&message, reinterpret_cast<HWND>(-1), WM_USER + 0x7FFE, WM_USER + 0x7FFE, PM_NOREMOVE);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace

HRESULT JobRunner::Start(HWND owner, Work work) {
  std::lock_guard<std::mutex> hold(lock_);
  if (running_ && (!closing_ || !WaitClosed(running_))) return E_FAIL;
  if (worker_.joinable()) worker_.join();
  running_ = true;
  closing_ = false;
  result_ = S_OK;
  worker_ = std::thread([this, owner, work = std::move(work)] {
    const HRESULT com = CoInitialize(nullptr);
    JobProgress progress(owner);
    HRESULT result = E_FAIL;
    try {
      result = work(progress);
    } catch (...) {
      result = E_FAIL;
    }
    result_ = result;
    closing_ = true;
    progress.Close(result);
    if (SUCCEEDED(com)) CoUninitialize();
    running_ = false;
  });
  return S_OK;
}

}  // namespace fileio
