// What the graph workers and the render graph share: their result codes, the progress notice of
// message 1034, handles that close themselves, pin search, the track selection they save and put
// back, and the hand-over of a tracks writer's files to a stream-instance list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "com/com_ptr.h"
#include "dshow/interfaces.h"
#include "engine/core/instance_interfaces.h"
#include "engine/core/track_interfaces.h"
#include "filters/track_writer/tracks_writer_interface.h"
#include "kernel/types.h"

inline constexpr HRESULT VS_E_EFFECT_MISSING = static_cast<HRESULT>(0x83E80001u);
inline constexpr HRESULT VS_E_EFFECT_CANCELLED = static_cast<HRESULT>(0x83E80005u);
inline constexpr HRESULT VS_E_EFFECT_NO_MEMORY = static_cast<HRESULT>(0x83E80064u);
inline constexpr HRESULT VS_E_EFFECT_DATA_FILE = static_cast<HRESULT>(0x83E800D1u);
inline constexpr HRESULT VS_E_PLUGIN_NOT_SUPPORTED = static_cast<HRESULT>(0x83E8044Cu);
inline constexpr HRESULT VS_E_STEREO_PLUGIN_MONO_TRACK = static_cast<HRESULT>(0x83E8044Du);

// Message 1034 (WM_USER + 10) and message 1324 (WM_USER + 300).
inline constexpr UINT kProgressNoticeMessage = 0x0400 + 10;
inline constexpr UINT kWorkerFailureMessage = 0x0400 + 300;
// wParam of message 1034.
inline constexpr WPARAM kNoticeOpen = 1;
inline constexpr WPARAM kNoticeUpdate = 2;
inline constexpr WPARAM kNoticeFinished = 4;
inline constexpr WPARAM kNoticeFailed = 6;
inline constexpr int16_t kNoticeHideCancel = 1;

inline constexpr UINT kStringProcessingText = 20346;   // "Processing..."
inline constexpr UINT kStringPleaseWait = 20497;       // "Please wait.\nThis operation may take more than a minute."
inline constexpr UINT kStringResampling = 20347;       // "Resampling the data..."
inline constexpr UINT kStringFrequencyAnalysis = 20468;  // "Processing Frequency analysis..."
inline constexpr UINT kStringEffectCaption = 21017;    // "Effect"
inline constexpr UINT kStringMixing = 21034;           // "Mixing"

// The record sent by pointer with message 1034; the main frame reads it as its progress record.
struct ProgressNotice {
  int32_t percent;
  char text[320];
  int32_t cancelled;  // written by the receiver
  int16_t flags;      // kNoticeHideCancel
  int16_t reserved;
  int32_t value;
};
static_assert(sizeof(ProgressNotice) == 336);
static_assert(offsetof(ProgressNotice, cancelled) == 324);
static_assert(offsetof(ProgressNotice, flags) == 328);

// Fills and sends a notice; with no window nothing is sent and no cancel reported. `text` null
// sends an empty text.
LRESULT SendProgressNotice(HWND window, WPARAM code, const char* text, int32_t percent, int16_t flags,
                           LONG* cancelled);

// A string of the program's resources (the texts above), or `fallback` when it has none.
std::string WorkerText(UINT id);

// The position's share of the duration in percent, truncated; 0 for a duration of 0 or less.
int32_t PercentOf(LONGLONG position, LONGLONG duration);

// A kernel handle closed with its owner.
class ScopedHandle {
 public:
  ScopedHandle() = default;
  explicit ScopedHandle(HANDLE handle) : handle_(handle) {}
  ~ScopedHandle() { Reset(); }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;
  HANDLE Get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void Reset(HANDLE handle = nullptr);

 private:
  HANDLE handle_ = nullptr;
};

// Waits for `handle` while answering the messages other threads send to this one (a worker may
// be blocked in SendMessage to the waiting thread); posted messages stay queued.
DWORD WaitServingSentMessages(HANDLE handle);
// Waits for `handle` while dispatching every message of this thread.
DWORD WaitPumpingMessages(HANDLE handle);

// The first pin of the filter whose direction matches, counted; E_FAIL when there is none.
HRESULT FindPinByDirection(IBaseFilter* filter, PIN_DIRECTION direction, IPin** pin);
// Puts the sample type converter to `targetBits` between `last` and `sinkIn`, its channels and
// rate taken from the connection into it; nothing of it stays behind on failure.
HRESULT ConnectWithConverter(IGraphBuilder* graph, IPin* last, IPin* sinkIn, int targetBits);
// Removes the filter from the graph and releases it (when there is one).
void RemoveAndRelease(IFilterGraph* graph, vs::com::ComPtr<IBaseFilter>& filter);
// Deletes the file when the name is not empty.
void DeleteNamedFile(const char* path);
// The class id of a filter; GUID_NULL when it answers none.
CLSID ClassIdOf(IBaseFilter* filter);

// The engine's stream record for a written file: path cut to 259 bytes, channels, bits, rate.
StreamInstanceKey MakeStreamRecord(const char* path, const WAVEFORMATEX& format);
// Takes the writer's data and peak files and its format into `list` under the track's id.
HRESULT CollectWriterFiles(IBaseFilter* writer, ITrack* track, IEnumStreamInstance* list);
HRESULT CollectWriterFiles(IBaseFilter* writer, LONG trackId, IEnumStreamInstance* list);
// Deletes the files the writer wrote.
void DiscardWriterFiles(IBaseFilter* writer);
// Deletes the data and peak files of every instance of the list.
void DeleteListFiles(IEnumStreamInstance* list);

// The track selection of a multitrack, saved at construction; Restore selects exactly the saved
// tracks again.
class TrackSelectionSaver {
 public:
  explicit TrackSelectionSaver(IMultiTrack* multitrack);
  void Restore();
  // Track indexes in order: the selected ones, and the selected ones that hold material.
  const std::vector<LONG>& Selected() const { return selected_; }
  const std::vector<LONG>& WithMaterial() const { return withMaterial_; }
  IMultiTrackSelection* Selection() const { return selection_.Get(); }
  // Selects exactly the tracks of `tracks`.
  void SelectOnly(const std::vector<LONG>& tracks);

 private:
  vs::com::ComPtr<IMultiTrack> multitrack_;
  vs::com::ComPtr<IMultiTrackSelection> selection_;
  std::vector<LONG> selected_;
  std::vector<LONG> withMaterial_;
};
