// CMultiTrack: the song: an ordered list of tracks in one format, the selection, loop mode and
// range, master volume and automation switches. The values playback reads while the editor works
// are published atomically (the ranges as whole copies), so no reader waits on an edit.
#pragma once

#include <atomic>
#include <vector>

#include "com/com_ptr.h"
#include "engine/core/published_value.h"
#include "engine/core/track_interfaces.h"
#include "engine/core/unknown_base.h"

// The ordered track list; an index outside it raises std::out_of_range("invalid index").
class TrackList {
 public:
  // Returns the stored pointer without adding a reference; a caller that hands it out or keeps it
  // has to take its own.
  ITrack* At(size_t index) const;
  // Only `from` has to be inside the list; `to` is clamped to the end.
  void Move(size_t from, size_t to);
  void Swap(size_t i, size_t j);
  // Clamps the index, so one past the end appends instead of throwing. Like RemoveAt, it returns
  // the new count.
  size_t Insert(ITrack* track, size_t index);
  size_t RemoveAt(size_t index);
  // Forgets the pointers without releasing them, so the owner has to release each one first, as
  // ~CMultiTrack does.
  void Clear() { tracks_.clear(); }
  bool IsEmpty() const { return tracks_.empty(); }
  size_t Count() const { return tracks_.size(); }

 private:
  // Plain pointers: the list itself doesn't touch reference counts. An entry added or dropped here
  // needs a matching AddRef or Release in CMultiTrack.
  std::vector<ITrack*> tracks_;
};

// The song holds references to its tracks and sinks, while a track is given the song through
// SetOwner. Each single setting is its own atomic, so two getters called in a row may straddle a
// change and pair, say, the old bit depth with the new rate.
class CMultiTrack final : public CUnknownBase,
                          public IMultiTrack,
                          public IMultiTrackSelection,
                          public IChangeNotifier,
                          public IPositionControl {
 public:
  CMultiTrack() = default;
  ~CMultiTrack() override;

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

  // Changes just the stored format; ApplyFormat also passes it on to the tracks.
  STDMETHODIMP SetFormat(WORD bitsPerSample, DWORD sampleRate) override;
  STDMETHODIMP ApplyFormat(WORD bitsPerSample, DWORD sampleRate) override;
  STDMETHODIMP Clone(IMultiTrack** out) override;
  STDMETHODIMP AddTrack(ITrack* track) override;
  STDMETHODIMP CreateTrack(const char* name, WORD channels, ITrack** out, LONG index) override;
  STDMETHODIMP InsertTrack(ITrack* track, DWORD index) override;
  STDMETHODIMP MoveTrack(DWORD from, DWORD to) override;
  STDMETHODIMP RemoveTrack(DWORD index) override;
  STDMETHODIMP RemoveTrackByPointer(ITrack* track) override;
  STDMETHODIMP CreateTrackEnum(IEnumTrack** out) override;
  // The track comes with a reference that the caller has to release.
  STDMETHODIMP GetTrack(DWORD index, ITrack** out) override;
  STDMETHODIMP GetTrackCount(LONG* count) override;
  STDMETHODIMP GetBitsPerSample(WORD* bits) override;
  STDMETHODIMP GetLength(int64_t* length, LONG filter) override;
  STDMETHODIMP GetSampleRate(DWORD* rate) override;
  STDMETHODIMP GetOutputChannels(WORD* channels) override;
  STDMETHODIMP SetOutputChannels(WORD channels) override;
  STDMETHODIMP GetRecordingChannels(WORD* channels) override;
  STDMETHODIMP SetRecordingChannels(WORD channels) override;
  STDMETHODIMP GetLoopMode(LONG* mode) override;
  STDMETHODIMP SetLoopMode(LONG mode) override;
  STDMETHODIMP GetLoopRange(int64_t* start, int64_t* end) override;
  STDMETHODIMP SetLoopRange(const int64_t* start, const int64_t* end) override;
  STDMETHODIMP GetMasterVolume(float* volume) override;
  STDMETHODIMP SetMasterVolume(float volume) override;
  STDMETHODIMP GetReadAutomation(LONG* value) override;
  STDMETHODIMP SetReadAutomation(LONG value) override;
  STDMETHODIMP GetWriteAutomation(LONG* value) override;
  STDMETHODIMP SetWriteAutomation(LONG value) override;
  STDMETHODIMP FindTrackById(LONG id, ITrack** out) override;
  STDMETHODIMP GetTrackIdAt(DWORD index, LONG* id) override;
  STDMETHODIMP IndexOfTrack(ITrack* track, LONG* index) override;
  STDMETHODIMP IndexOfTrackById(LONG id, LONG* index) override;
  STDMETHODIMP Reserved34(LONG) override { return E_NOTIMPL; }
  STDMETHODIMP Reserved35(LONG) override { return E_NOTIMPL; }

  STDMETHODIMP IsSelected(LONG index, LONG* selected) override;
  STDMETHODIMP SelectAll(LONG value) override;
  // A negative index means all tracks, here and in IsSelected.
  STDMETHODIMP SetSelected(LONG index, LONG value) override;
  STDMETHODIMP GetSelection(int64_t* start, int64_t* end) override;
  STDMETHODIMP SetSelection(int64_t start, int64_t end) override;
  STDMETHODIMP GetSelectionLength(int64_t* length) override;
  STDMETHODIMP GetSelectedCount(LONG* count) override;

  STDMETHODIMP AddSink(IChangeSink* sink) override;
  STDMETHODIMP RemoveSink(IChangeSink* sink) override;
  STDMETHODIMP Notify(LONG code, LONG value) override;

  STDMETHODIMP GetPosition(int64_t* position) override;
  STDMETHODIMP SetPosition(const int64_t* position) override;

 private:
  HRESULT PushTrackFlag(LONG bit, LONG value);

  TrackList tracks_;
  // One reference per entry and no duplicates. This is a plain vector with no lock, so adding or
  // removing a sink mustn't overlap a walk on another thread.
  std::vector<IChangeSink*> sinks_;
  // Holds 0 to 16, or exactly 32, because SetFormat is the only writer.
  std::atomic<WORD> bitsPerSample_{16};
  std::atomic<DWORD> sampleRate_{44100};
  std::atomic<WORD> outputChannels_{2};
  std::atomic<WORD> recordingChannels_{0};
  // Start and end are published as one value, as two separate atomics could be read half changed.
  PublishedValue<SampleRange> selection_;
  std::atomic<LONG> loopMode_{0};
  PublishedValue<SampleRange> loopRange_;
  std::atomic<LONG> readAutomation_{0};
  std::atomic<LONG> writeAutomation_{0};
  std::atomic<float> masterVolume_{1.0f};
};

// Walks the live list by index rather than a snapshot, so inserting, moving or removing a track in
// mid-walk shifts what comes next.
class CEnumTrack final : public CUnknownBase, public IEnumTrack {
 public:
  explicit CEnumTrack(IMultiTrack* multiTrack) : multiTrack_(multiTrack) {}

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;
  STDMETHODIMP Next(ITrack** out) override;
  STDMETHODIMP Reset(LONG filter) override;

 private:
  // Holds a reference, so the song lives at least as long as its enumerator.
  vs::com::ComPtr<IMultiTrack> multiTrack_;
  // Index of the next track to look at, which the filter may still pass over.
  DWORD next_ = 0;
  // The track flag to require; 0 lets every track through.
  LONG filter_ = 0;
};
