/*
 * Keeps an ordered list of tracks with the song-wide settings, and passes changes on to tracks and
 * listeners. CMultiTrack owns one reference per list entry: InsertTrack takes it, and RemoveTrack
 * or the destructor gives it back. The loop mode and automation setters store the value first and
 * then hand it to the tracks through PushTrackFlag, while CreateTrack gives a new track the stored
 * values. Selection changes end in Notify, which tells the registered sinks. CEnumTrack walks the
 * list through the public interface and also serves GetLength.
 */
#include "engine/core/multitrack.h"

#include <algorithm>
#include <stdexcept>

#include "engine/core/engine_guard.h"
#include "engine/core/track.h"

using vs::com::ComPtr;

// ---- track list ----

ITrack* TrackList::At(size_t index) const {
  if (index >= tracks_.size()) throw std::out_of_range("invalid index");
  return tracks_[index];
}

// Takes the track out before putting it back, so `to` is its index in the finished list: moving 0
// to 2 in A B C D first leaves B C D, then gives B C A D.
void TrackList::Move(size_t from, size_t to) {
  if (from >= tracks_.size()) throw std::out_of_range("invalid index");
  ITrack* moved = tracks_[from];
  tracks_.erase(tracks_.begin() + static_cast<std::ptrdiff_t>(from));
  // The erase has left spare capacity, so this insert doesn't reallocate and the track can't be
  // lost halfway.
  tracks_.insert(tracks_.begin() + static_cast<std::ptrdiff_t>(std::min(to, tracks_.size())), moved);
}

void TrackList::Swap(size_t i, size_t j) {
  if (i >= tracks_.size() || j >= tracks_.size()) throw std::out_of_range("invalid index");
  std::swap(tracks_[i], tracks_[j]);
}

size_t TrackList::Insert(ITrack* track, size_t index) {
  tracks_.insert(tracks_.begin() + static_cast<std::ptrdiff_t>(std::min(index, tracks_.size())), track);
  return tracks_.size();
}

size_t TrackList::RemoveAt(size_t index) {
  if (index >= tracks_.size()) throw std::out_of_range("invalid index");
  tracks_.erase(tracks_.begin() + static_cast<std::ptrdiff_t>(index));
  return tracks_.size();
}

// ---- multitrack ----

HRESULT CreateMultiTrack(IMultiTrack** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  return HandOut<IMultiTrack>(new (std::nothrow) CMultiTrack(), out);
}

CMultiTrack::~CMultiTrack() {
  for (size_t i = 0; i < tracks_.Count(); ++i) {
    ITrack* track = tracks_.At(i);
    // A track that outlives the song (held by a player or the editor) must not reach back into it.
    IMultiTrack* owner = nullptr;
    // Compared as the same IMultiTrack base that InsertTrack passed, since each interface base has
    // its own address. A track since given to another song keeps that owner.
    if (track->GetOwner(&owner) >= 0 && owner == static_cast<IMultiTrack*>(this)) track->SetOwner(nullptr);
    track->Release();
  }
  tracks_.Clear();
  for (IChangeSink* sink : sinks_) sink->Release();
  sinks_.clear();
}

// Each interface is handed out through its own base, because the pointers differ; an id not listed
// here goes on to CUnknownBase.
STDMETHODIMP CMultiTrack::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IMultiTrack) return ReturnInterface(static_cast<IMultiTrack*>(this), object);
  if (riid == IID_IPositionControl) return ReturnInterface(static_cast<IPositionControl*>(this), object);
  if (riid == IID_IMultiTrackSelection) return ReturnInterface(static_cast<IMultiTrackSelection*>(this), object);
  if (riid == IID_IChangeNotifier) return ReturnInterface(static_cast<IChangeNotifier*>(this), object);
  return CUnknownBase::NonDelegatingQueryInterface(riid, object);
}

STDMETHODIMP CMultiTrack::SetFormat(WORD bitsPerSample, DWORD sampleRate) {
  // Anything above 16 bits is kept as 32, so 20 and 24 both become 32 while 8 stays 8.
  bitsPerSample_.store(bitsPerSample <= 16 ? bitsPerSample : 32);
  sampleRate_.store(sampleRate);
  return S_OK;
}

// Hands the tracks the stored format rather than the arguments, so 24 bits reaches them as 32. The
// first failing track ends the walk, and those before it keep the new format.
STDMETHODIMP CMultiTrack::ApplyFormat(WORD bitsPerSample, DWORD sampleRate) {
  SetFormat(bitsPerSample, sampleRate);
  for (size_t i = 0; i < tracks_.Count(); ++i) {
    const HRESULT result = tracks_.At(i)->SetFormat(bitsPerSample_.load(), sampleRate_.load());
    if (result < 0) return result;
  }
  return S_OK;
}

// The copy stays in a local pointer until it is complete, so a failure on the way releases it
// along with the tracks already added. Selection, loop settings, master volume and automation
// switches aren't carried over and start at their defaults.
STDMETHODIMP CMultiTrack::Clone(IMultiTrack** out) {
  return EngineGuard([&]() -> HRESULT {
    ComPtr<IMultiTrack> copy;
    HRESULT result = CreateMultiTrack(copy.ReleaseAndGetAddressOf());
    if (result < 0) return result;
    copy->SetFormat(bitsPerSample_.load(), sampleRate_.load());
    for (size_t i = 0; i < tracks_.Count(); ++i) {
      ComPtr<ITrack> track;
      result = tracks_.At(i)->Clone(track.ReleaseAndGetAddressOf());
      if (result < 0) return result;
      // The copy's list takes its own reference here; the local one goes at the end of the pass.
      result = copy->AddTrack(track.Get());
      if (result < 0) return result;
    }
    copy->SetOutputChannels(outputChannels_.load());
    copy->SetRecordingChannels(recordingChannels_.load());
    if (!out) return E_POINTER;
    *out = copy.Detach();
    return S_OK;
  });
}

STDMETHODIMP CMultiTrack::AddTrack(ITrack* track) { return InsertTrack(track, static_cast<DWORD>(tracks_.Count())); }

STDMETHODIMP CMultiTrack::CreateTrack(const char* name, WORD channels, ITrack** out, LONG index) {
  if (channels != 1 && channels != 2 && channels != 6) return E_NOTIMPL;
  return EngineGuard([&]() -> HRESULT {
    ComPtr<ITrack> track;
    HRESULT result = ::CreateTrack(name, ClipFormat{sampleRate_.load(), bitsPerSample_.load(), channels}, track.ReleaseAndGetAddressOf());
    if (result < 0) return result;
    // -1 appends. Other negative values turn into huge unsigned ones, as -2 into 4294967294, which
    // InsertTrack clamps to the end as well.
    result = index == -1 ? AddTrack(track.Get()) : InsertTrack(track.Get(), static_cast<DWORD>(index));
    if (result < 0) return result;
    // The setters reach just the tracks listed at the time, so a new one has to be given the
    // current switches here.
    result = track->SetFlag(kTrackReadAutomation, readAutomation_.load());
    if (result >= 0) result = track->SetFlag(kTrackWriteAutomation, writeAutomation_.load());
    if (result >= 0) result = track->SetFlag(kTrackLoop, loopMode_.load());
    if (result < 0) return result;
    if (!out) return E_POINTER;
    *out = track.Detach();
    return S_OK;
  });
}

STDMETHODIMP CMultiTrack::InsertTrack(ITrack* track, DWORD index) {
  if (!track) return E_POINTER;
  return EngineGuard([&] {
    // Growing the list may throw, so it goes first: a failed insert leaves the track's owner and
    // reference count as they were.
    tracks_.Insert(track, std::min<size_t>(index, tracks_.Count()));
    track->SetOwner(static_cast<IMultiTrack*>(this));
    track->AddRef();
    return S_OK;
  });
}

STDMETHODIMP CMultiTrack::MoveTrack(DWORD from, DWORD to) {
  if (tracks_.IsEmpty()) return E_INVALIDARG;
  // An empty list was turned away above, as its count minus one would wrap round to a huge index.
  // Both positions are clamped to this one: with 4 tracks, moving 9 to 0 moves the track at 3.
  const size_t last = tracks_.Count() - 1;
  return EngineGuard([&] {
    tracks_.Move(std::min<size_t>(from, last), std::min<size_t>(to, last));
    return S_OK;
  });
}

STDMETHODIMP CMultiTrack::RemoveTrack(DWORD index) {
  return EngineGuard([&] {
    // An index out of range throws here, before anything has changed. The entry is then erased
    // ahead of the Release, which may destroy the track.
    ITrack* track = tracks_.At(index);
    tracks_.RemoveAt(index);
    track->Release();
    return S_OK;
  });
}

// Takes out the first entry with this very pointer. A null track gives E_FAIL, one that isn't in
// the list S_FALSE.
STDMETHODIMP CMultiTrack::RemoveTrackByPointer(ITrack* track) {
  LONG index = -1;
  const HRESULT result = IndexOfTrack(track, &index);
  if (result < 0) return E_FAIL;
  if (result == S_FALSE) return S_FALSE;
  return RemoveTrack(static_cast<DWORD>(index));
}

STDMETHODIMP CMultiTrack::CreateTrackEnum(IEnumTrack** out) {
  if (!out) return E_POINTER;
  return HandOut<IEnumTrack>(new (std::nothrow) CEnumTrack(static_cast<IMultiTrack*>(this)), out);
}

STDMETHODIMP CMultiTrack::GetTrack(DWORD index, ITrack** out) {
  if (index >= tracks_.Count()) return E_INVALIDARG;
  if (!out) return E_POINTER;
  *out = tracks_.At(index);
  (*out)->AddRef();
  return S_OK;
}

STDMETHODIMP CMultiTrack::GetTrackCount(LONG* count) {
  if (!count) return E_POINTER;
  *count = static_cast<LONG>(tracks_.Count());
  return S_OK;
}

STDMETHODIMP CMultiTrack::GetBitsPerSample(WORD* bits) {
  if (!bits) return E_POINTER;
  *bits = bitsPerSample_.load();
  return S_OK;
}

// The length is the furthest end among the non-empty tracks that pass the filter, not a sum: 300
// samples at 0 and 500 at 1000 give 1500. With no such track it is 0.
STDMETHODIMP CMultiTrack::GetLength(int64_t* length, LONG filter) {
  if (!length) return E_POINTER;
  CEnumTrack walk(static_cast<IMultiTrack*>(this));
  walk.Reset(filter);
  int64_t longest = 0;
  ComPtr<ITrack> track;
  HRESULT result;
  while ((result = walk.Next(track.ReleaseAndGetAddressOf())) == S_OK) {
    int64_t start = 0, n = 0;
    // A track that can't report its range is passed over rather than failing the whole query.
    if (track->GetStart(&start) < 0 || track->GetLength(&n) < 0) continue;
    if (n > 0) longest = std::max(longest, start + n);
  }
  track.Reset();
  // S_FALSE, the normal end of the walk, isn't negative and gets past this; a real failure leaves
  // *length untouched.
  if (result < 0) return result;
  *length = longest;
  return S_OK;
}

STDMETHODIMP CMultiTrack::GetSampleRate(DWORD* rate) {
  if (!rate) return E_POINTER;
  *rate = sampleRate_.load();
  return S_OK;
}

STDMETHODIMP CMultiTrack::GetOutputChannels(WORD* channels) {
  if (!channels) return E_POINTER;
  *channels = outputChannels_.load();
  return S_OK;
}

STDMETHODIMP CMultiTrack::SetOutputChannels(WORD channels) {
  outputChannels_.store(channels);
  return S_OK;
}

STDMETHODIMP CMultiTrack::GetRecordingChannels(WORD* channels) {
  if (!channels) return E_POINTER;
  *channels = recordingChannels_.load();
  return S_OK;
}

STDMETHODIMP CMultiTrack::SetRecordingChannels(WORD channels) {
  recordingChannels_.store(channels);
  return S_OK;
}

STDMETHODIMP CMultiTrack::GetLoopMode(LONG* mode) {
  if (!mode) return E_POINTER;
  *mode = loopMode_.load();
  return S_OK;
}

STDMETHODIMP CMultiTrack::SetLoopMode(LONG mode) {
  loopMode_.store(mode);
  return PushTrackFlag(kTrackLoop, mode);
}

STDMETHODIMP CMultiTrack::GetLoopRange(int64_t* start, int64_t* end) {
  if (!start || !end) return E_INVALIDARG;
  // One Load supplies both ends, so a reader can't pair the start of one range with the end of
  // another.
  const SampleRange range = loopRange_.Load();
  *start = range.start;
  *end = range.end;
  return S_OK;
}

STDMETHODIMP CMultiTrack::SetLoopRange(const int64_t* start, const int64_t* end) {
  if (!start || !end) return E_POINTER;
  return EngineGuard([&] {
    // Stored as passed; unlike SetSelection, this doesn't normalize the range.
    loopRange_.Store(SampleRange{*start, *end});
    return S_OK;
  });
}

STDMETHODIMP CMultiTrack::GetMasterVolume(float* volume) {
  if (!volume) return E_POINTER;
  *volume = masterVolume_.load();
  return S_OK;
}

STDMETHODIMP CMultiTrack::SetMasterVolume(float volume) {
  masterVolume_.store(volume);
  return S_OK;
}

STDMETHODIMP CMultiTrack::GetReadAutomation(LONG* value) {
  if (!value) return E_POINTER;
  *value = readAutomation_.load();
  return S_OK;
}

STDMETHODIMP CMultiTrack::SetReadAutomation(LONG value) {
  readAutomation_.store(value);
  return PushTrackFlag(kTrackReadAutomation, value);
}

STDMETHODIMP CMultiTrack::GetWriteAutomation(LONG* value) {
  if (!value) return E_POINTER;
  *value = writeAutomation_.load();
  return S_OK;
}

STDMETHODIMP CMultiTrack::SetWriteAutomation(LONG value) {
  writeAutomation_.store(value);
  return PushTrackFlag(kTrackWriteAutomation, value);
}

// Stops at the first failure. By then the song's own copy and the earlier tracks have the new
// value, while the later tracks still have the old one.
HRESULT CMultiTrack::PushTrackFlag(LONG bit, LONG value) {
  for (size_t i = 0; i < tracks_.Count(); ++i) {
    ComPtr<ITrack> track(tracks_.At(i));
    const HRESULT result = track->SetFlag(bit, value);
    if (result < 0) return result;
  }
  return S_OK;
}

// No match gives S_FALSE with *out untouched. That is a success code, so callers have to compare
// with S_OK before using the pointer, as IndexOfTrackById does.
STDMETHODIMP CMultiTrack::FindTrackById(LONG id, ITrack** out) {
  if (!out) return E_POINTER;
  for (size_t i = 0; i < tracks_.Count(); ++i) {
    LONG trackId = 0;
    ITrack* track = tracks_.At(i);
    if (track->GetTrackId(&trackId) >= 0 && trackId == id) {
      *out = track;
      track->AddRef();
      return S_OK;
    }
  }
  return S_FALSE;
}

STDMETHODIMP CMultiTrack::GetTrackIdAt(DWORD index, LONG* id) {
  ComPtr<ITrack> track;
  const HRESULT result = GetTrack(index, track.ReleaseAndGetAddressOf());
  if (result < 0) return result;
  return track->GetTrackId(id);
}

STDMETHODIMP CMultiTrack::IndexOfTrack(ITrack* track, LONG* index) {
  if (!track || !index) return E_POINTER;
  for (size_t i = 0; i < tracks_.Count(); ++i) {
    if (tracks_.At(i) == track) {
      *index = static_cast<LONG>(i);
      return S_OK;
    }
  }
  return S_FALSE;
}

STDMETHODIMP CMultiTrack::IndexOfTrackById(LONG id, LONG* index) {
  ComPtr<ITrack> track;
  const HRESULT result = FindTrackById(id, track.ReleaseAndGetAddressOf());
  if (result != S_OK) return result;
  return IndexOfTrack(track.Get(), index);
}

// ---- selection ----

STDMETHODIMP CMultiTrack::IsSelected(LONG index, LONG* selected) {
  if (!selected) return E_POINTER;
  // A negative index asks about the whole song: 3 selected of 3 gives 1, 2 of 3 gives 0, and an
  // empty song gives 1 because 0 equals 0.
  if (index < 0) {
    LONG count = 0;
    GetSelectedCount(&count);
    *selected = static_cast<size_t>(count) == tracks_.Count() ? 1 : 0;
    return S_OK;
  }
  if (static_cast<size_t>(index) >= tracks_.Count()) return E_INVALIDARG;
  LONG flag = 0;
  const HRESULT result = tracks_.At(static_cast<size_t>(index))->GetFlag(kTrackSelected, &flag);
  if (result < 0) return result;
  *selected = flag ? 1 : 0;
  return S_OK;
}

STDMETHODIMP CMultiTrack::SelectAll(LONG value) { return SetSelected(-1, value); }

STDMETHODIMP CMultiTrack::SetSelected(LONG index, LONG value) {
  if (index < 0) {
    for (size_t i = 0; i < tracks_.Count(); ++i) tracks_.At(i)->SetFlag(kTrackSelected, value);
  } else {
    if (static_cast<size_t>(index) >= tracks_.Count()) return E_INVALIDARG;
    tracks_.At(static_cast<size_t>(index))->SetFlag(kTrackSelected, value);
  }
  // Sent after the flags are set, so a sink that asks back sees the new selection; -1 stands for
  // all tracks. An index past the end has already returned and tells no one.
  return Notify(kChangeSelectedTracks, index < 0 ? -1 : index);
}

STDMETHODIMP CMultiTrack::GetSelection(int64_t* start, int64_t* end) {
  if (!start || !end) return E_POINTER;
  const SampleRange range = selection_.Load();
  *start = range.start;
  *end = range.end;
  return S_OK;
}

STDMETHODIMP CMultiTrack::SetSelection(int64_t start, int64_t end) {
  SampleRange range{start, end};
  range.Normalize();
  const HRESULT stored = EngineGuard([&] {
    selection_.Store(range);
    return S_OK;
  });
  // Sinks are told only of a range that was really stored.
  if (stored < 0) return stored;
  return Notify(kChangeSelectionRange, 0);
}

STDMETHODIMP CMultiTrack::GetSelectionLength(int64_t* length) {
  if (!length) return E_POINTER;
  *length = selection_.Load().Length();
  return S_OK;
}

STDMETHODIMP CMultiTrack::GetSelectedCount(LONG* count) {
  if (!count) return E_POINTER;
  LONG selected = 0;
  for (size_t i = 0; i < tracks_.Count(); ++i) {
    LONG flag = 0;
    // A track that fails to report its flag counts as not selected.
    if (tracks_.At(i)->GetFlag(kTrackSelected, &flag) >= 0 && flag) ++selected;
  }
  *count = selected;
  return S_OK;
}

// ---- notification ----

STDMETHODIMP CMultiTrack::AddSink(IChangeSink* sink) {
  if (!sink) return E_POINTER;
  // A sink is listed once however often it is added, so one RemoveSink is enough to take it off.
  if (std::find(sinks_.begin(), sinks_.end(), sink) != sinks_.end()) return S_OK;
  return EngineGuard([&] {
    // This may throw, so the reference is taken after it and a failed add leaves none behind.
    sinks_.push_back(sink);
    sink->AddRef();
    return S_OK;
  });
}

STDMETHODIMP CMultiTrack::RemoveSink(IChangeSink* sink) {
  if (!sink) return E_POINTER;
  auto found = std::find(sinks_.begin(), sinks_.end(), sink);
  if (found == sinks_.end()) return S_OK;
  sinks_.erase(found);
  sink->Release();
  return S_OK;
}

STDMETHODIMP CMultiTrack::Notify(LONG code, LONG value) {
  return EngineGuard([&] {
    // A sink may remove itself while it is told; the copy keeps the walk valid.
    const std::vector<IChangeSink*> sinks = sinks_;
    for (IChangeSink* sink : sinks) {
      // Keeps the sink alive until its call returns, even if it gives up the list's reference by
      // removing itself.
      ComPtr<IChangeSink> hold(sink);
      sink->OnChange(static_cast<IChangeNotifier*>(this), code, value);
    }
    return S_OK;
  });
}

// ---- position ----

STDMETHODIMP CMultiTrack::GetPosition(int64_t*) { return E_NOTIMPL; }

// Works through each track's playback source, which has to offer IPositionControl. The first
// failure ends the walk, and the tracks before it stay at the new position.
STDMETHODIMP CMultiTrack::SetPosition(const int64_t* position) {
  for (size_t i = 0; i < tracks_.Count(); ++i) {
    ComPtr<ITrackSampleSource> source;
    HRESULT result = tracks_.At(i)->GetSampleSource(source.ReleaseAndGetAddressOf(), kPlaybackSourceKind);
    if (result < 0) return result;
    ComPtr<IPositionControl> control;
    result = source->QueryInterface(IID_IPositionControl, control.ReleaseAndGetVoidAddressOf());
    if (result < 0) return result;
    result = control->SetPosition(position);
    if (result < 0) return result;
  }
  return S_OK;
}

// ---- enumerator ----

STDMETHODIMP CEnumTrack::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IEnumTrack) return ReturnInterface(static_cast<IEnumTrack*>(this), object);
  return CUnknownBase::NonDelegatingQueryInterface(riid, object);
}

STDMETHODIMP CEnumTrack::Next(ITrack** out) {
  LONG count = 0;
  // The count is read again on each call, so tracks added or removed between calls are taken into
  // account.
  HRESULT result = multiTrack_->GetTrackCount(&count);
  if (result < 0) return result;
  while (next_ < static_cast<DWORD>(count)) {
    ComPtr<ITrack> track;
    // next_ moves on before the filter is tested, so a skipped track isn't looked at twice. With
    // flags 0, 1, 0, 1 the calls give index 1, then 3, then S_FALSE.
    result = multiTrack_->GetTrack(next_++, track.ReleaseAndGetAddressOf());
    if (result < 0) return result;
    if (filter_ != 0) {
      LONG flag = 0;
      result = track->GetFlag(filter_, &flag);
      if (result < 0) return result;
      if (!flag) continue;
    }
    if (!out) return E_POINTER;
    *out = track.Detach();
    return S_OK;
  }
  return S_FALSE;
}

// A new filter also starts the walk over from the first track.
STDMETHODIMP CEnumTrack::Reset(LONG filter) {
  next_ = 0;
  filter_ = filter;
  return S_OK;
}
