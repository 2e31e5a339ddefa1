/*
 * Runs playback and recording of a multitrack song through three COM objects, each created on
 * demand as one shared instance. The master owns no device: it takes the controllers named by
 * flags, picks the device kind from the settings and forwards calls. The two controllers each have
 * a worker on which CmdTick posts itself again, moving data in small steps between song and
 * device. SetDevices must come before Start, and Stop lets the controllers go, so a start after a
 * stop needs SetDevices again. The controllers open and stop their devices on local copies with
 * lock_ released.
 */
#include "engine/devices/sound_controllers.h"

#include <new>

#include "common/stream/stream_exception.h"
#include "engine/core/engine_guard.h"
#include "engine/core/engine_settings.h"
#include "engine/devices/asio_capture_stream.h"
#include "engine/devices/asio_device.h"
#include "engine/devices/asio_render_stream.h"
#include "engine/devices/device_lists.h"
#include "engine/devices/renderer_factory.h"
#include "kernel/threads.h"

namespace {

// One pointer to the live object of each class; the object's destructor empties it.
CSoundCtrlMaster* gMaster = nullptr;
CPlaybackCtrl* gPlayback = nullptr;
CRecordingCtrl* gRecording = nullptr;

// Returns the live object or makes one. The holder owns no reference: when the last user releases
// the object, its destructor empties the holder and the next call creates a new one. The cast goes
// through ISoundCtrl because the classes inherit IUnknown from several interfaces.
template <typename T>
HRESULT Singleton(T*& holder, REFIID iid, void** out) {
  if (!holder) {
    holder = new (std::nothrow) T();
    if (!holder) return E_OUTOFMEMORY;
  }
  // A fresh object gets its first reference here; if the interface is refused it goes at once.
  vs::com::ComPtr<IUnknown> keep(static_cast<IUnknown*>(static_cast<ISoundCtrl*>(holder)));
  return keep->QueryInterface(iid, out);
}

// The controllers' own numbering, which differs from that of CreateSoundRenderer: DirectSound is 2
// here but 1 there, and ASIO is not made there at all.
constexpr LONG kRendererWaveOut = 0;
constexpr LONG kRendererAsio = 1;
constexpr LONG kRendererDirectSound = 2;

// Asks again after trying the default driver, so a load that failed counts as no driver.
bool AsioDriverPresent() {
  if (!CurrentAsioDeviceRef()) AsioLoadDefaultDriver();
  return CurrentAsioDeviceRef() != nullptr;
}

}  // namespace

// A class that is already alive yields the same object again, so two callers asking for
// CLSID_RecordingCtrl share one controller. An unknown class leaves out untouched.
HRESULT CreateSoundCtrl(REFIID iid, void** out, REFCLSID clsid) {
  if (!out) return E_POINTER;
  if (clsid == CLSID_SoundCtrlMaster) return Singleton(gMaster, iid, out);
  if (clsid == CLSID_PlaybackCtrl) return Singleton(gPlayback, iid, out);
  if (clsid == CLSID_RecordingCtrl) return Singleton(gRecording, iid, out);
  return E_NOTIMPL;
}

// ASIO comes first, then DirectSound, and WaveOut is the fallback. A setting alone is not enough:
// with DirectSound switched on but an empty device list the result is still WaveOut.
LONG ChooseRendererKind() {
  if (ReadEngineInt(engine_settings::kAsioUse) != 0 && AsioDriverPresent()) return kRendererAsio;
  if (ReadEngineInt(engine_settings::kDirectSoundUse) != 0 && direct_sound_devices::Count() > 0) {
    return kRendererDirectSound;
  }
  return kRendererWaveOut;
}

// 1 for ASIO and 0 for WaveIn, the numbers SelectCapture takes.
LONG ChooseCaptureKind() {
  return ReadEngineInt(engine_settings::kAsioUse) != 0 && AsioDriverPresent() ? 1 : 0;
}

// ---- Playback controller ----

CPlaybackCtrl::CPlaybackCtrl() {
  // Throwing from the constructor means Singleton's assignment does not happen, so its holder
  // stays null and a later call can try again.
  if (StartWorker(THREAD_PRIORITY_NORMAL, 0) < 0) throw CVsSSException(E_FAIL);
}

CPlaybackCtrl::~CPlaybackCtrl() {
  // Stopped first, so that no command runs on an object whose members are being destroyed.
  StopWorker();
  if (gPlayback == this) gPlayback = nullptr;
}

STDMETHODIMP CPlaybackCtrl::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_ISoundCtrl) return ReturnInterface(static_cast<ISoundCtrl*>(this), object);
  if (riid == IID_IPositionControl) return ReturnInterface(static_cast<IPositionControl*>(this), object);
  if (riid == IID_ISoundCtrlPlayback) return ReturnInterface(static_cast<ISoundCtrlPlayback*>(this), object);
  if (riid == IID_ISelectRenderer) return ReturnInterface(static_cast<ISelectRenderer*>(this), object);
  if (riid == IID_IChangeSink) return ReturnInterface(static_cast<IChangeSink*>(this), object);
  return CDeviceWorker::NonDelegatingQueryInterface(riid, object);
}

// Drops the old renderer before creating the new one, then ties the song to it. With a null song
// the new renderer is already in place when E_POINTER is returned; Start then refuses because
// song_ is empty.
STDMETHODIMP CPlaybackCtrl::SelectRenderer(IUnknown* song, LONG kind) {
  return EngineGuard([&]() -> HRESULT {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    renderer_.Reset();
    switch (kind) {
      case kRendererWaveOut: ThrowIfFailed(CreateSoundRenderer(0, renderer_.ReleaseAndGetAddressOf())); break;
      case kRendererDirectSound: ThrowIfFailed(CreateSoundRenderer(1, renderer_.ReleaseAndGetAddressOf())); break;
      case kRendererAsio: {
        CAsioRenderStream* stream = NewAsioRenderStream();
        if (!stream) return E_OUTOFMEMORY;
        // Holds the stream while its interface is asked for: if that fails, the throw releases
        // this reference and the stream goes with it.
        vs::com::ComPtr<IUnknown> keep(static_cast<ISoundRenderer*>(stream));
        ThrowIfFailed(keep->QueryInterface(IID_ISoundRenderer, renderer_.ReleaseAndGetVoidAddressOf()));
        break;
      }
      default: return E_INVALIDARG;
    }
    song_.Reset();
    if (!song) return E_POINTER;
    ThrowIfFailed(song->QueryInterface(IID_IMultiTrack, song_.ReleaseAndGetVoidAddressOf()));
    return renderer_->SetMultiTrack(song_.Get());
  });
}

// Like SelectRenderer, but with a renderer the caller made; it is kept by reference, and a null
// one clears the old.
HRESULT CPlaybackCtrl::UseRenderer(IUnknown* song, ISoundRenderer* renderer) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  renderer_ = renderer;
  song_.Reset();
  if (!song || !renderer) return E_POINTER;
  const HRESULT result = song->QueryInterface(IID_IMultiTrack, song_.ReleaseAndGetVoidAddressOf());
  return result < 0 ? result : renderer_->SetMultiTrack(song_.Get());
}

// No song, or a failed query, counts as loop mode off.
bool CPlaybackCtrl::LoopModeOn() {
  LONG mode = 0;
  return song_ && song_->GetLoopMode(&mode) >= 0 && mode != 0;
}

// Reads the range and the loop from the song, opens the renderer, fills its pipes and only then
// runs or pauses it. The first and the third part hold lock_; copying the sinks and opening the
// device do not, so other threads can still ask for the position meanwhile.
STDMETHODIMP CPlaybackCtrl::Start(LONG paused) {
  return EngineGuard([&]() -> HRESULT {
    vs::com::ComPtr<ISoundRenderer> renderer;
    {
      std::lock_guard<std::recursive_mutex> guard(lock_);
      if (!song_ || !renderer_) return E_POINTER;
      vs::com::ComPtr<IMultiTrackSelection> selection;
      ThrowIfFailed(song_.As(&selection));
      ThrowIfFailed(selection->GetSelection(&playRange_.start, &playRange_.end));
      playRange_.Normalize();
      int64_t length = 0;
      ThrowIfFailed(song_->GetLength(&length, 1));
      // A start at or behind the song's end is refused before the device is opened.
      if (playRange_.start >= length) return kPlayStartBeyondEnd;
      ThrowIfFailed(song_->GetLoopRange(&userLoopRange_.start, &userLoopRange_.end));
      // The range as the user set it is kept apart from the normalized copy, because Stop writes
      // it back to the song.
      loopRange_ = userLoopRange_;
      loopRange_.Normalize();
      vs::com::ComPtr<IChangeNotifier> notifier;
      // sinkAdded_ prevents a second registration when Start is called again without a Stop.
      if (song_.As(&notifier) >= 0 && !sinkAdded_) {
        ThrowIfFailed(notifier->AddSink(static_cast<IChangeSink*>(this)));
        sinkAdded_ = true;
      }
      positionOffset_ = 0;
      followLoop_ = false;
      // With an empty selection inside the loop, playing follows the loop from the beginning. For
      // a loop of 1000 to 5000 and a start at 3000 the offset is -2000, so with nothing played yet
      // GetPosition gives 1000 + 2000 = 3000.
      if (playRange_.Length() == 0 && LoopModeOn() && loopRange_.Length() > 0 &&
          loopRange_.start <= playRange_.start && playRange_.start <= loopRange_.end) {
        followLoop_ = true;
        positionOffset_ = loopRange_.start - playRange_.start;
      }
      renderer = renderer_;
    }
    ThrowIfFailed(CopySinksTo(renderer.Get()));
    ThrowIfFailed(renderer->Open());
    {
      // Fills the pipes up front, so that the device has data when it starts. It ends when the
      // song is read, a pipe is full or a read returns something other than 0.
      std::lock_guard<std::recursive_mutex> guard(lock_);
      HRESULT read = 0;
      while (renderer->AllReachedEnd() == 0 && renderer->AllHaveRoom() != 0 && read == 0) read = renderer->ReadAhead();
    }
    // From here on the worker keeps reading ahead.
    PostCommand(CmdTick, 0, 0);
    return paused ? renderer->Pause() : renderer->Run();
  });
}

// One read per command: the worker posts the next CmdTick itself, so lock_ is free between reads
// and other commands get their turn. Returns 1 when there is nothing left to do and 0 when it will
// look again.
LONG CPlaybackCtrl::Tick() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!renderer_) return 1;
  if (renderer_->AllReachedEnd() != 0) {
    // Nothing more to read, so the worker sleeps until a command arrives; MoveTo sends one after a
    // jump.
    SetTimeout(INFINITE);
    return 1;
  }
  // Only when every pipe has room: a read never waits under the lock that GetPosition takes.
  if (renderer_->AllHaveRoom() == 0) {
    SetTimeout(10);
    return 0;
  }
  const LONG result = renderer_->ReadAhead();
  if (result == 0) PostCommand(CmdTick, 0, 0);
  return result;
}

STDMETHODIMP_(LONG) CPlaybackCtrl::HandleCommand(WORD code, LONG, LONG) {
  if (code != CmdTick) return 0;
  return EngineGuard([&]() -> HRESULT { return Tick(); });
}

// Works on local copies, so Tick and GetPosition can take lock_ while the device stops. The first
// failure wins: the stop's, then the close's, then that of restoring the loop range. Afterwards
// song and renderer are gone, and the next start needs SelectRenderer.
STDMETHODIMP CPlaybackCtrl::Stop() {
  return EngineGuard([&]() -> HRESULT {
    vs::com::ComPtr<ISoundRenderer> renderer;
    vs::com::ComPtr<IMultiTrack> song;
    {
      std::lock_guard<std::recursive_mutex> guard(lock_);
      song = song_;
      renderer = renderer_;
    }
    if (!song) return E_POINTER;
    HRESULT result = S_OK;
    vs::com::ComPtr<IChangeNotifier> notifier;
    // Unregistered before the loop range is written back, so that this controller is not told of
    // its own change.
    if (sinkAdded_ && song.As(&notifier) >= 0) {
      notifier->RemoveSink(static_cast<IChangeSink*>(this));
      sinkAdded_ = false;
    }
    if (renderer) {
      result = renderer->Stop();
      // The close runs whatever the stop said: it releases the players and the device.
      const HRESULT closed = renderer->Close();
      if (result >= 0) result = closed;
    }
    // The user's loop range comes back as it was when the play started.
    const HRESULT loop = song->SetLoopRange(&userLoopRange_.start, &userLoopRange_.end);
    {
      std::lock_guard<std::recursive_mutex> guard(lock_);
      renderer_.Reset();
      song_.Reset();
    }
    return result < 0 ? result : loop;
  });
}

STDMETHODIMP CPlaybackCtrl::Pause() {
  vs::com::ComPtr<ISoundRenderer> renderer;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    renderer = renderer_;
  }
  if (!renderer) return S_OK;
  // Works as a toggle: state 3 is paused and goes on running; any other state is paused.
  return renderer->GetState() == 3 ? renderer->Run() : renderer->Pause();
}

STDMETHODIMP_(LONG) CPlaybackCtrl::IsActive() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return renderer_ && renderer_->GetState() != 0 ? 1 : 0;
}

STDMETHODIMP CPlaybackCtrl::GetState(LONG* state) {
  if (!state) return E_POINTER;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const LONG renderer = renderer_ ? renderer_->GetState() : 0;
  *state = renderer == 1 ? kCtrlRunning : renderer == 3 ? kCtrlPaused : kCtrlStopped;
  return S_OK;
}

// Turns the renderer's running frame count into a song position. The count does not go back when a
// range repeats, so positionOffset_ holds the part to subtract, and the result is the start of the
// followed range plus the rest. Without song or renderer the position is 0.
STDMETHODIMP CPlaybackCtrl::GetPosition(int64_t* out) {
  if (!out) return E_POINTER;
  // Under the lock: the offset and the range it follows change here and in SetPosition/OnChange.
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!renderer_ || !song_) {
    *out = 0;
    return S_OK;
  }
  const SampleRange& range = followLoop_ ? loopRange_ : playRange_;
  const int64_t played = static_cast<int64_t>(renderer_->GetPosition());
  int64_t n = played - positionOffset_;
  const int64_t length = range.Length();
  int64_t position;
  if (length > 0) {
    // The range has repeated. With a loop of 1000 to 5000, an offset of -2000 and 2500 frames
    // played, n is 4500; it becomes 500, the offset becomes 2000 and the position is 1500.
    if (n > length) {
      positionOffset_ = played - n % length;
      n %= length;
    }
    position = range.start + n;
  } else {
    int64_t songLength = 0;
    const HRESULT result = song_->GetLength(&songLength, 1);
    if (result < 0) return result;
    position = range.start + n;
    // Past its end the song starts over, so 11000 in a song of 10000 frames is position 1000.
    if (songLength != 0) position %= songLength;
    // Playing from outside has just run into the loop: from now on positions are counted within
    // the loop, and the offset is set so that the reported position does not jump.
    if (!followLoop_ && LoopModeOn() && loopRange_.Length() > 0 && loopRange_.start <= position &&
        position < loopRange_.end) {
      followLoop_ = true;
      positionOffset_ = loopRange_.start - playRange_.start;
      // The loop was reached by way of the song's end. With a song of 10000, a loop of 1000 to
      // 2000 and a start at 8000, the offset is 1000 - 8000 + 10000 = 3000; after 3000 frames the
      // position is 1000.
      if (playRange_.start > loopRange_.end) positionOffset_ += songLength;
    }
  }
  *out = position;
  return S_OK;
}

// Jumps to p; the caller holds lock_ and has checked song_. Loop following is switched off and
// GetPosition finds out anew whether the position lies in the loop.
HRESULT CPlaybackCtrl::MoveTo(int64_t p) {
  followLoop_ = false;
  if (playRange_.Length() != 0) {
    // A negative offset moves the count forward: for a range starting at 1000 and p at 1500 it is
    // -500, so a count of 0 gives 1500.
    positionOffset_ = p >= playRange_.start ? playRange_.start - p : 0;
  } else {
    playRange_.start = playRange_.end = p;
    positionOffset_ = 0;
  }
  vs::com::ComPtr<IPositionControl> position;
  ThrowIfFailed(song_.As(&position));
  ThrowIfFailed(position->SetPosition(&p));
  if (renderer_ && renderer_->GetState() == 1) {
    // Drops what was read ahead from the old place. The timeout is reset because Tick may have set
    // it to infinite at the song's end, and the posted tick begins reading at the new place.
    ThrowIfFailed(renderer_->Flush());
    SetTimeout(0);
    PostCommand(CmdTick, 0, 0);
  }
  return S_OK;
}

STDMETHODIMP CPlaybackCtrl::SetPosition(const int64_t* position) {
  if (!position) return E_POINTER;
  return EngineGuard([&]() -> HRESULT {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!song_) return E_POINTER;
    int64_t p = *position;
    const SampleRange& range = followLoop_ ? loopRange_ : playRange_;
    // A target at or behind the range's end goes back to its start in loop mode and otherwise
    // stops at its end.
    if (range.Length() != 0 && p >= range.end) p = LoopModeOn() ? range.start : range.end;
    return MoveTo(p);
  });
}

// Called by the song when it changes; a code other than 1 is ignored. The new selection becomes
// the play range, and playing jumps to its start or, when just its end was moved, near that end.
STDMETHODIMP CPlaybackCtrl::OnChange(IChangeNotifier* notifier, LONG code, LONG) {
  if (code != 1 || !notifier) return S_OK;
  return EngineGuard([&]() -> HRESULT {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!song_) return S_OK;
    vs::com::ComPtr<IMultiTrackSelection> selection;
    ThrowIfFailed(notifier->QueryInterface(IID_IMultiTrackSelection, selection.ReleaseAndGetVoidAddressOf()));
    SampleRange s;
    ThrowIfFailed(selection->GetSelection(&s.start, &s.end));
    s.Normalize();
    int64_t length = 0;
    ThrowIfFailed(song_->GetLength(&length, 1));
    // A cursor outside the song is put at the song's end.
    if (s.Length() == 0 && (s.start < 0 || s.end > length)) s.start = s.end = length;
    int64_t position = s.start;
    // Same start but another end: playing goes to one second before the new end, so the user hears
    // the edge being moved. With an end at 441000 and 44100 Hz that is 396900.
    if (playRange_.Length() != 0 && s.Length() != 0 && s.start == playRange_.start && s.end != playRange_.end) {
      DWORD rate = 44100;
      song_->GetSampleRate(&rate);
      position = s.end - static_cast<int64_t>(rate);
    }
    if (renderer_) {
      playRange_ = s;
      const int64_t zero = 0;
      if (s.Length() != 0) {
        renderer_->SetPlayRange(&s.start, &s.end);
      } else {
        // An empty selection is a mere cursor, so the renderer gets the whole song as its range.
        renderer_->SetPlayRange(&zero, &length);
      }
    }
    return MoveTo(position);
  });
}

STDMETHODIMP_(LONG) CPlaybackCtrl::GetRendererState() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return renderer_ ? renderer_->GetState() : 0;
}

STDMETHODIMP CPlaybackCtrl::GetPeakLevels(LONG* levels) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return renderer_ ? renderer_->GetPeakLevels(levels) : E_POINTER;
}

STDMETHODIMP CPlaybackCtrl::GetCounters(LONG* first, LONG* second) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return renderer_ ? renderer_->GetCounters(first, second) : E_POINTER;
}

// ---- Recording controller ----

CRecordingCtrl::CRecordingCtrl() {
  if (StartWorker(THREAD_PRIORITY_NORMAL, 0) < 0) throw CVsSSException(E_FAIL);
}

CRecordingCtrl::~CRecordingCtrl() {
  StopWorker();
  if (gRecording == this) gRecording = nullptr;
}

STDMETHODIMP CRecordingCtrl::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_ISoundCtrl) return ReturnInterface(static_cast<ISoundCtrl*>(this), object);
  if (riid == IID_ISoundCtrlRecording) return ReturnInterface(static_cast<ISoundCtrlRecording*>(this), object);
  if (riid == IID_ISelectCapture) return ReturnInterface(static_cast<ISelectCapture*>(this), object);
  if (riid == IID_ISoundCtrlWindow) return ReturnInterface(static_cast<ISoundCtrlWindow*>(this), object);
  return CDeviceWorker::NonDelegatingQueryInterface(riid, object);
}

// Copies the pointer under lock_ and returns it with its own reference, so callers can use the
// capture unlocked even if Stop clears capture_ meanwhile.
vs::com::ComPtr<ISoundCapture> CRecordingCtrl::CaptureRef() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return capture_;
}

// Kind 0 is WaveIn and 1 is ASIO. The old streams, song and capture are let go first, so a failure
// leaves no earlier capture behind.
STDMETHODIMP CRecordingCtrl::SelectCapture(IUnknown* song, LONG kind, LONG mode) {
  if (!song) return E_POINTER;
  return EngineGuard([&]() -> HRESULT {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    streams_.Reset();
    song_.Reset();
    capture_.Reset();
    if (kind == 0) {
      ThrowIfFailed(CreateWaveInCapture(capture_.ReleaseAndGetAddressOf()));
    } else if (kind == 1) {
      CAsioCaptureStream* stream = NewAsioCaptureStream();
      if (!stream) return E_OUTOFMEMORY;
      vs::com::ComPtr<IUnknown> keep(static_cast<ISoundCapture*>(stream));
      ThrowIfFailed(keep->QueryInterface(IID_ISoundCapture, capture_.ReleaseAndGetVoidAddressOf()));
    } else {
      return E_INVALIDARG;
    }
    ThrowIfFailed(song->QueryInterface(IID_IMultiTrack, song_.ReleaseAndGetVoidAddressOf()));
    capture_->SetMode(mode);
    return capture_->SetMultiTrack(song_.Get());
  });
}

// The sinks are copied before the capture opens. The list of recorded streams is fetched right
// after the opening and kept for GetRecordedStreams.
STDMETHODIMP CRecordingCtrl::Start(LONG paused) {
  return EngineGuard([&]() -> HRESULT {
    auto capture = CaptureRef();
    if (!capture) return E_POINTER;
    ThrowIfFailed(CopySinksTo(capture.Get()));
    ThrowIfFailed(capture->Open());
    vs::com::ComPtr<ISoundCtrlWindow> window;
    ThrowIfFailed(capture.As(&window));
    {
      std::lock_guard<std::recursive_mutex> guard(lock_);
      streams_.Reset();
      ThrowIfFailed(window->GetRecordedStreams(streams_.ReleaseAndGetAddressOf()));
    }
    PostCommand(CmdTick, 0, 0);
    return paused ? capture->Pause() : capture->Run();
  });
}

// Moves recorded data on, one flush per command. A flush returning 0 posts the next tick, 1 means
// wait and try again, and a negative result ends the chain because nothing more is posted. Idle
// recorders put the worker to sleep.
STDMETHODIMP_(LONG) CRecordingCtrl::HandleCommand(WORD code, LONG, LONG) {
  if (code != CmdTick) return 0;
  return EngineGuard([&]() -> HRESULT {
    // The capture is held by reference, not under the lock: a flush may wait for its data.
    auto capture = CaptureRef();
    if (!capture) return 1;
    if (capture->AllRecordersIdle() != 0) {
      SetTimeout(INFINITE);
      return 1;
    }
    const HRESULT result = capture->FlushRecorders();
    if (result == 0) {
      PostCommand(CmdTick, 0, 0);
    } else if (result == 1) {
      SetTimeout(10);  // nothing whole yet: look again shortly
      return 0;
    }
    return result;
  });
}

STDMETHODIMP CRecordingCtrl::Stop() {
  return EngineGuard([&]() -> HRESULT {
    // Not under the lock: the worker may be waiting in a recorder's pipe with it held, and the
    // capture's stop is what releases it.
    auto capture = CaptureRef();
    HRESULT result = S_OK;
    if (capture) {
      result = capture->Stop();
      if (result == 0) {
        // Writes out what was still in the recorders when the device stopped. The loop ends at the
        // first result other than 0; a positive one means nothing is left, a negative one becomes
        // the result and skips the close.
        HRESULT flushed = 0;
        while (flushed == 0) flushed = capture->FlushRecorders();
        if (flushed < 0) result = flushed;
      }
      if (result >= 0) result = capture->Close();
    }
    // streams_ is not reset here, so the recorded streams can still be fetched after the stop.
    std::lock_guard<std::recursive_mutex> guard(lock_);
    capture_.Reset();
    song_.Reset();
    return result;
  });
}

STDMETHODIMP CRecordingCtrl::Pause() {
  auto capture = CaptureRef();
  if (!capture) return S_OK;
  // A toggle like the one for playback: state 3 goes on running.
  return capture->GetState() == 3 ? capture->Run() : capture->Pause();
}

STDMETHODIMP_(LONG) CRecordingCtrl::IsActive() {
  auto capture = CaptureRef();
  return capture && capture->GetState() != 0 ? 1 : 0;
}

STDMETHODIMP CRecordingCtrl::GetState(LONG* state) {
  if (!state) return E_POINTER;
  auto capture = CaptureRef();
  const LONG s = capture ? capture->GetState() : 0;
  *state = s == 2 ? kCtrlRunning : s == 3 ? kCtrlPaused : kCtrlStopped;
  return S_OK;
}

STDMETHODIMP CRecordingCtrl::GetRecordedFrames(int64_t* frames) {
  if (!frames) return E_INVALIDARG;
  auto capture = CaptureRef();
  if (!capture) return E_POINTER;
  *frames = static_cast<int64_t>(capture->GetRecordedFrames());
  return S_OK;
}

STDMETHODIMP_(LONG) CRecordingCtrl::GetCaptureState() {
  auto capture = CaptureRef();
  return capture ? capture->GetState() : 0;
}

STDMETHODIMP CRecordingCtrl::GetLevels(LONG* left, LONG* right) {
  auto capture = CaptureRef();
  return capture ? capture->GetLevels(left, right) : E_POINTER;
}

STDMETHODIMP CRecordingCtrl::GetRecordedSize(int64_t* size) {
  auto capture = CaptureRef();
  if (!capture) return E_POINTER;
  uint64_t bytes = 0;
  const HRESULT result = capture->GetRecordedSize(&bytes);
  if (size) *size = static_cast<int64_t>(bytes);
  return result;
}

// Hands the streams out once: the caller gets a clone, the own list is emptied and released, and a
// second call returns E_POINTER. The master's Start takes them this way.
STDMETHODIMP CRecordingCtrl::GetRecordedStreams(IEnumStreamInstance** out) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!out || !streams_) return E_POINTER;
  HRESULT result = streams_->Clone(out);
  if (result >= 0) result = streams_->Clear();
  streams_.Reset();
  return result;
}

// ---- Master ----

CSoundCtrlMaster::CSoundCtrlMaster() = default;

CSoundCtrlMaster::~CSoundCtrlMaster() {
  if (gMaster == this) gMaster = nullptr;
}

STDMETHODIMP CSoundCtrlMaster::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_ISoundCtrl) return ReturnInterface(static_cast<ISoundCtrl*>(this), object);
  if (riid == IID_ISoundCtrlDevices) return ReturnInterface(static_cast<ISoundCtrlDevices*>(this), object);
  if (riid == IID_IPositionControl) return ReturnInterface(static_cast<IPositionControl*>(this), object);
  if (riid == IID_ISoundCtrlRecording) return ReturnInterface(static_cast<ISoundCtrlRecording*>(this), object);
  if (riid == IID_ISoundCtrlPlayback) return ReturnInterface(static_cast<ISoundCtrlPlayback*>(this), object);
  if (riid == IID_ISoundCtrlWindow) return ReturnInterface(static_cast<ISoundCtrlWindow*>(this), object);
  if (riid == IID_ISoundDeviceInfo) return ReturnInterface(static_cast<ISoundDeviceInfo*>(this), object);
  return CDeviceEvent::NonDelegatingQueryInterface(riid, object);
}

// Clears the references to the controllers. Unless someone else holds one, this destroys them, and
// their destructors stop the workers.
void CSoundCtrlMaster::ReleaseControllers() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  recordingAccess_.Reset();
  playbackAccess_.Reset();
  playback_.Reset();
  recording_.Reset();
}

// Bit 1 of flags asks for playback and bit 2 for recording, so 3 takes both. Controllers from an
// earlier call are released first, and choosing the devices themselves waits until Start.
STDMETHODIMP CSoundCtrlMaster::SetDevices(IUnknown* song, LONG flags) {
  return EngineGuard([&]() -> HRESULT {
    // Monitoring runs on the same single CRecordingCtrl that recording would get, so it is ended
    // before the controllers are created.
    if (song_) SetMonitoring(song_.Get(), 0);
    song_.Reset();
    if (!song) return E_INVALIDARG;
    ThrowIfFailed(song->QueryInterface(IID_IMultiTrack, song_.ReleaseAndGetVoidAddressOf()));
    ReleaseControllers();
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (flags & 1) {
      ThrowIfFailed(CreateSoundCtrl(IID_ISoundCtrl, playback_.ReleaseAndGetVoidAddressOf(), CLSID_PlaybackCtrl));
      ThrowIfFailed(playback_.As(&playbackAccess_));
    }
    if (flags & 2) {
      ThrowIfFailed(CreateSoundCtrl(IID_ISoundCtrl, recording_.ReleaseAndGetVoidAddressOf(), CLSID_RecordingCtrl));
      ThrowIfFailed(recording_.As(&recordingAccess_));
    }
    return S_OK;
  });
}

STDMETHODIMP_(LONG) CSoundCtrlMaster::GetDevices(LONG* flags) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  const LONG value = (playback_ ? 1 : 0) | (recording_ ? 2 : 0);
  if (flags) *flags = value;
  return value;
}

// Recording starts before playback. A controller that is paused is resumed through its Pause
// toggle; any other gets a device selected anew and the sinks copied to it. If a step fails, both
// controllers are stopped and released, so no half of the pair goes on alone.
STDMETHODIMP CSoundCtrlMaster::Start(LONG paused) {
  const HRESULT result = EngineGuard([&]() -> HRESULT {
    vs::com::ComPtr<ISoundCtrl> playback, recording;
    {
      std::lock_guard<std::recursive_mutex> guard(lock_);
      playback = playback_;
      recording = recording_;
    }
    // After a stop no controller is held: a start without a new SetDevices plays nothing.
    if (!song_ || (!playback && !recording)) return E_PENDING;
    if (recording) {
      LONG state = 0;
      recording->GetState(&state);
      if (state == kCtrlPaused) {
        ThrowIfFailed(recording->Pause());
      } else {
        vs::com::ComPtr<ISelectCapture> select;
        ThrowIfFailed(recording.As(&select));
        // The capture mode tells whether playback runs as well: 3 with it, 2 without.
        ThrowIfFailed(select->SelectCapture(song_.Get(), ChooseCaptureKind(), playback ? 3 : 2));
        ThrowIfFailed(CopySinksTo(recording.Get()));
        ThrowIfFailed(recording->Start(paused));
        vs::com::ComPtr<ISoundCtrlWindow> window;
        ThrowIfFailed(recording.As(&window));
        // Taken over from the recording controller, so they stay available after Stop has released
        // it.
        streams_.Reset();
        ThrowIfFailed(window->GetRecordedStreams(streams_.ReleaseAndGetAddressOf()));
      }
    }
    if (playback) {
      LONG state = 0;
      playback->GetState(&state);
      if (state == kCtrlPaused) {
        ThrowIfFailed(playback->Pause());
      } else {
        vs::com::ComPtr<ISelectRenderer> select;
        ThrowIfFailed(playback.As(&select));
        ThrowIfFailed(select->SelectRenderer(song_.Get(), ChooseRendererKind()));
        vs::com::ComPtr<ISoundDeviceInfo> info;
        // Optional: a controller without this interface starts all the same.
        if (playback.As(&info) >= 0) info->SetDeviceInfo(deviceInfo_);
        ThrowIfFailed(CopySinksTo(playback.Get()));
        ThrowIfFailed(playback->Start(paused));
      }
    }
    // The controllers have their own copies by now, so the sinks count for one start and have to
    // be added again for the next.
    return RemoveAllSinks();
  });
  // E_PENDING is what Start returns when there is nothing to start, so there is nothing to undo.
  if (result < 0 && result != E_PENDING) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    StopControllers();
    ReleaseControllers();
  }
  return result;
}

// Does not release the controllers, so that callers can do so after both have stopped. Recording
// is stopped after playback.
HRESULT CSoundCtrlMaster::StopControllers() {
  vs::com::ComPtr<ISoundCtrl> playback, recording;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    playback = playback_;
    recording = recording_;
  }
  HRESULT result = S_OK;
  if (playback) result = playback->Stop();
  if (recording) result = recording->Stop();
  return result;
}

// Without controllers there is nothing to stop, and E_PENDING says so. The song and the recorded
// streams are kept.
STDMETHODIMP CSoundCtrlMaster::Stop() {
  if (GetDevices(nullptr) == 0) return E_PENDING;
  const HRESULT result = StopControllers();
  ReleaseControllers();
  return result;
}

// Toggles both controllers, recording first; if that fails, playback is left as it is.
STDMETHODIMP CSoundCtrlMaster::Pause() {
  vs::com::ComPtr<ISoundCtrl> playback, recording;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    playback = playback_;
    recording = recording_;
  }
  if (!playback && !recording) return E_PENDING;
  HRESULT result = S_OK;
  if (recording) {
    result = recording->Pause();
    if (result < 0) return result;
  }
  if (playback) result = playback->Pause();
  return result;
}

STDMETHODIMP_(LONG) CSoundCtrlMaster::IsActive() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return ((playback_ && playback_->IsActive()) || (recording_ && recording_->IsActive())) ? 1 : 0;
}

// With both controllers the state is playback's; with none it is stopped.
STDMETHODIMP CSoundCtrlMaster::GetState(LONG* state) {
  if (!state) return E_POINTER;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (playback_) return playback_->GetState(state);
  if (recording_) return recording_->GetState(state);
  *state = kCtrlStopped;
  return S_OK;
}

// While a recording controller is held just the wish is stored and no device is touched. Otherwise
// the capture is started or stopped, and the flag changes after that has succeeded.
STDMETHODIMP CSoundCtrlMaster::SetMonitoring(IUnknown* song, BYTE on) {
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (recording_) {
      monitoring_ = on;
      return S_OK;
    }
  }
  // Compared as on or off, since any nonzero byte means on: going from 1 to 2 does nothing.
  if ((on != 0) == (monitoring_ != 0)) return S_OK;
  const HRESULT result = on ? StartMonitoring(song) : StopMonitoring();
  if (result < 0) return result;
  monitoring_ = on;
  return S_OK;
}

// Refused while recording is selected, since both would share the one CRecordingCtrl. Calling it
// again while the monitor exists succeeds without a second start.
HRESULT CSoundCtrlMaster::StartMonitoring(IUnknown* song) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (recording_ || recordingAccess_) return E_FAIL;
  if (monitor_) return S_OK;
  const HRESULT result = EngineGuard([&]() -> HRESULT {
    ThrowIfFailed(CreateSoundCtrl(IID_ISoundCtrl, monitor_.ReleaseAndGetVoidAddressOf(), CLSID_RecordingCtrl));
    ThrowIfFailed(monitor_.As(&monitorAccess_));
    vs::com::ComPtr<ISelectCapture> select;
    ThrowIfFailed(monitor_.As(&select));
    ThrowIfFailed(select->SelectCapture(song, ChooseCaptureKind(), 2));
    ThrowIfFailed(CopySinksTo(monitor_.Get()));
    // Started paused: the device is opened, and its levels are read through RecordingAccess.
    ThrowIfFailed(monitor_->Start(1));
    return S_OK;
  });
  if (result < 0) {
    // Cleared so that the next call tries again instead of taking a half-made monitor for a
    // running one.
    monitorAccess_.Reset();
    monitor_.Reset();
  }
  return result;
}

// The stop runs on a copy without lock_, because the capture's worker may have to finish first;
// the members are cleared afterwards, even if it failed.
HRESULT CSoundCtrlMaster::StopMonitoring() {
  vs::com::ComPtr<ISoundCtrl> monitor;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    monitor = monitor_;
  }
  if (!monitor) return S_OK;
  const HRESULT result = monitor->Stop();
  std::lock_guard<std::recursive_mutex> guard(lock_);
  monitorAccess_.Reset();
  monitor_.Reset();
  return result < 0 ? result : S_OK;
}

// lock_ is held just to fetch the interface, and the controller then takes its own lock. Without
// playback this is an error, while SetPosition quietly succeeds.
STDMETHODIMP CSoundCtrlMaster::GetPosition(int64_t* position) {
  if (!position) return E_INVALIDARG;
  vs::com::ComPtr<IPositionControl> control;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!playback_) return E_POINTER;
    if (playback_.As(&control) < 0) return E_FAIL;
  }
  return control->GetPosition(position);
}

STDMETHODIMP CSoundCtrlMaster::SetPosition(const int64_t* position) {
  vs::com::ComPtr<IPositionControl> control;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!playback_) return S_OK;
    if (playback_.As(&control) < 0) return E_FAIL;
  }
  return control->SetPosition(position);
}

// Prefers the recording and falls back to the monitor, so the level meters work the same way in
// both cases.
vs::com::ComPtr<ISoundCtrlRecording> CSoundCtrlMaster::RecordingAccess() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return recordingAccess_ ? recordingAccess_ : monitorAccess_;
}

STDMETHODIMP CSoundCtrlMaster::GetRecordedFrames(int64_t* frames) {
  if (!frames) return E_INVALIDARG;
  vs::com::ComPtr<ISoundCtrlRecording> access;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Taken directly and not through RecordingAccess: a mere monitor gives E_POINTER here instead
    // of a frame count.
    access = recordingAccess_;
  }
  return access ? access->GetRecordedFrames(frames) : E_POINTER;
}

STDMETHODIMP_(LONG) CSoundCtrlMaster::GetCaptureState() {
  auto access = RecordingAccess();
  return access ? access->GetCaptureState() : 0;
}

STDMETHODIMP CSoundCtrlMaster::GetLevels(LONG* left, LONG* right) {
  auto access = RecordingAccess();
  return access ? access->GetLevels(left, right) : E_POINTER;
}

STDMETHODIMP CSoundCtrlMaster::GetRecordedSize(int64_t* size) {
  auto access = RecordingAccess();
  return access ? access->GetRecordedSize(size) : E_POINTER;
}

STDMETHODIMP_(LONG) CSoundCtrlMaster::GetRendererState() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return playbackAccess_ ? playbackAccess_->GetRendererState() : 0;
}

STDMETHODIMP CSoundCtrlMaster::GetPeakLevels(LONG* levels) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return playbackAccess_ ? playbackAccess_->GetPeakLevels(levels) : E_POINTER;
}

STDMETHODIMP CSoundCtrlMaster::GetCounters(LONG* first, LONG* second) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return playbackAccess_ ? playbackAccess_->GetCounters(first, second) : E_POINTER;
}

// Also hands out once, like the recording controller's method, but works after Stop because the
// master keeps its own list.
STDMETHODIMP CSoundCtrlMaster::GetRecordedStreams(IEnumStreamInstance** out) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (!out || !streams_) return E_POINTER;
  HRESULT result = streams_->Clone(out);
  if (result >= 0) result = streams_->Clear();
  streams_.Reset();
  return result;
}
