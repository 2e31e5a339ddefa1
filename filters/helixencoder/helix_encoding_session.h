// HelixEncodingSession: drives the producer SDK for the RealMedia encoder filter. It loads the SDK
// from the filter's folder, keeps the encoding settings, builds one job per session, turns each
// audio buffer and video frame into an SDK sample stamped in milliseconds, and waits for the SDK's
// status events. HelixEventSink takes those events on the SDK's thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "com/com_ptr.h"
#include "kernel/modules.h"
#include "media/encsession/helix_sdk.h"
#include "media/wave_format.h"

class HelixEventSink final : public IHelixEventSink {
 public:
  HelixEventSink() = default;
  STDMETHODIMP QueryInterface(REFIID iid, void** object) override;
  STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
  STDMETHODIMP_(ULONG) Release() override;
  // 0 started, 1 complete, 4 pass done, 3 the SDK failed; other codes change nothing.
  STDMETHODIMP OnEvent(ULONG code, ULONG, ULONG, void*) override;

  bool Started() const { return started_; }
  bool PassDone() const { return passDone_; }
  bool Complete() const { return complete_; }
  bool Failed() const { return failed_; }
  // Waits until `flag` or the failure is set, at most `timeoutMs` (negative: no limit); the flag.
  bool WaitFor(const std::atomic<bool>& flag, int timeoutMs);
  const std::atomic<bool>& StartedFlag() const { return started_; }
  const std::atomic<bool>& PassDoneFlag() const { return passDone_; }
  const std::atomic<bool>& CompleteFlag() const { return complete_; }

 private:
  ~HelixEventSink() = default;
  std::atomic<ULONG> refs_{1};
  std::atomic<bool> started_{false}, passDone_{false}, complete_{false}, failed_{false};
  std::mutex lock_;
  std::condition_variable changed_;
};

class HelixEncodingSession {
 public:
  static constexpr int kStartTimeoutMs = 30000;

  HelixEncodingSession() = default;
  ~HelixEncodingSession();
  HelixEncodingSession(const HelixEncodingSession&) = delete;
  HelixEncodingSession& operator=(const HelixEncodingSession&) = delete;

  // Loads "tools/encsession" from the folder of the library at `modulePath`.
  HRESULT LoadSdk(const std::string& modulePath);
  HRESULT PrepareSession();
  HRESULT EncodeAudio(const BYTE* data, long size);
  HRESULT EncodeVideo(const BYTE* data, long size);
  HRESULT EndAudio();
  HRESULT EndVideo();
  HRESULT FinishPass(bool aborted);
  int64_t LastAudioEnd() const { return lastAudioEnd_; }
  int64_t LastVideoEnd() const { return lastVideoEnd_; }
  int PassCounter() const { return passCounter_; }
  // The 2048-byte block handed to the SDK's access-path entry.
  const std::vector<char>& EnvironmentBlock() const { return environment_; }
  const std::string& Folder() const { return folder_; }

  // The accepted formats.
  void SetAudioFormat(const WAVEFORMATEX& format);
  void SetVideoFormat(const BYTE* block, size_t length);

  // Settings.
  void SetAudioPresent(int present) { audioPresent_ = present; }
  void SetVideoPresent(int present) { videoPresent_ = present; }
  int AudioPresent() const { return audioPresent_; }
  int VideoPresent() const { return videoPresent_; }
  int twoPass = 1;
  int videoMode = 0;
  int audioMode = 0;
  int videoCodec = 2;
  int highQualityResampler = 1;
  int outputWidth = 0;
  int outputHeight = 0;
  int vbr = 0;
  int contentRating = 0;
  std::string title, author, copyright, keywords, description;
  // The filter's name, which the session reads but does not own.
  void SetFileName(const std::string* name) { fileName_ = name; }

  // Audiences the SDK offers: their count (0 on failure), and name, kind and rate.
  int GetAudienceCount();
  HRESULT GetAudienceInfo(int index, const char** name, int* vbrOut, int* averageBitRate);
  void SelectAudience(int index);
  void DeselectAudience(int index);
  void ClearAudiences() { selected_.clear(); }
  int GetSelectedAudience(int position) const;
  int IsAudienceSelected(int index) const;
  const std::vector<int>& Selection() const { return selected_; }

 private:
  HRESULT CreateAudienceManager();
  HRESULT BuildJob();
  HRESULT ConfigureAudiences();
  HRESULT EndStream(IHelixSampleSink* sink, int64_t at);
  HRESULT Deliver(IHelixSampleSink* sink, const BYTE* data, long size, int64_t start, int64_t end);
  void ReleaseJob();
  void Unsubscribe();
  std::string AudienceFolder() const { return folder_ + "audiences"; }

  HMODULE library_ = nullptr;
  vs::com::ComPtr<IHelixJobFactory> factory_;
  vs::com::ComPtr<IHelixJob> job_;
  vs::com::ComPtr<HelixEventSink> events_;
  vs::com::ComPtr<IHelixSampleSink> audioSink_, videoSink_;
  vs::com::ComPtr<IHelixSampleAllocator> allocator_;
  vs::com::ComPtr<IHelixAudienceManager> audiences_;

  std::atomic<int> audioPresent_{0}, videoPresent_{0};
  WAVEFORMATEX audioFormat_{};
  std::vector<BYTE> videoFormat_;
  int64_t frameDuration_ = 0;
  int videoWidth_ = 0, videoHeight_ = 0;
  int64_t audioFrames_ = 0, videoFrames_ = 0;
  std::atomic<int64_t> lastAudioEnd_{0}, lastVideoEnd_{0};
  int passCounter_ = 0;
  std::string folder_;
  std::vector<char> environment_;
  const std::string* fileName_ = nullptr;
  std::vector<int> selected_;
};
