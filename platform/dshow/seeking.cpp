/*
 * Implements the two ends of a seek. A source stores start, stop and rate under a lock its owner
 * supplies and calls Change hooks in the derived class once that lock is released. A filter
 * further downstream holds no such values: each seeking call looks up the pin its input is
 * connected to and forwards there, so a request travels from pin to pin until an object answers
 * it. The renderer variant overrides the media time hook, so current-position queries are answered
 * from the last registered sample before upstream is asked. Times are in 100 ns units, and the
 * IMediaPosition methods are second-based wrappers over the same calls.
 */
#include "dshow/seeking.h"

#include "com/com_ptr.h"
#include "dshow/media_position.h"

using vs::com::ComPtr;

namespace {
// Stands for "no known end": duration and stop keep this value until a derived class or a seek
// sets them.
constexpr LONGLONG kMaxTime = 0x7FFFFFFFFFFFFFFFLL;
// The current-position capability is left out, in keeping with GetCurrentPosition, which returns
// E_NOTIMPL.
constexpr DWORD kDefaultCaps = AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanSeekAbsolute |
                               AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;

// Narrows `*asked` to the bits that are also in `have`. Asking for forwards plus current position
// against kDefaultCaps leaves forwards and gives S_FALSE; asking for current position alone leaves
// 0 and gives E_FAIL. Asking for nothing gives S_OK, because 0 equals 0.
HRESULT CheckCaps(DWORD have, DWORD* asked) {
  if (!asked) return E_POINTER;
  const DWORD wanted = *asked;
  *asked &= have;
  if (*asked == wanted) return S_OK;
  return *asked ? S_FALSE : E_FAIL;
}

// A new position from a request and the current one.
LONGLONG Position(LONGLONG requested, DWORD flags, LONGLONG current) {
  // Only the positioning bits choose the case, so modifiers such as AM_SEEKING_ReturnTime don't
  // matter here. With `current` at 50,000,000 (5 s), a relative request of -20,000,000 gives
  // 30,000,000, while an absolute one of 20,000,000 gives 20,000,000.
  switch (flags & AM_SEEKING_PositioningBitsMask) {
    case AM_SEEKING_AbsolutePositioning: return requested;
    case AM_SEEKING_RelativePositioning:
    case AM_SEEKING_IncrementalPositioning: return current + requested;
    default: return current;
  }
}
}  // namespace

CSourceSeeking::CSourceSeeking(const char* name, IUnknown* outer, HRESULT* result, CCritSec* lock)
    : CUnknown(name, outer, result), m_rtDuration(kMaxTime), m_rtStop(kMaxTime), m_dwSeekingCaps(kDefaultCaps), m_pLock(lock) {}

// The cast picks the IMediaSeeking base subobject, whose address can differ from `this` under
// multiple inheritance. GetInterface adds the caller's reference.
HRESULT CSourceSeeking::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), object);
  return CUnknown::NonDelegatingQueryInterface(riid, object);
}

HRESULT CSourceSeeking::GetCapabilities(DWORD* capabilities) {
  if (!capabilities) return E_POINTER;
  *capabilities = m_dwSeekingCaps;
  return S_OK;
}

HRESULT CSourceSeeking::CheckCapabilities(DWORD* capabilities) { return CheckCaps(m_dwSeekingCaps, capabilities); }

// An unsupported format is S_FALSE, which SUCCEEDED() accepts, so callers have to compare with
// S_OK.
HRESULT CSourceSeeking::IsFormatSupported(const GUID* format) {
  if (!format) return E_POINTER;
  return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT CSourceSeeking::QueryPreferredFormat(GUID* format) {
  if (!format) return E_POINTER;
  *format = TIME_FORMAT_MEDIA_TIME;
  return S_OK;
}

HRESULT CSourceSeeking::GetTimeFormat(GUID* format) { return QueryPreferredFormat(format); }

HRESULT CSourceSeeking::IsUsingTimeFormat(const GUID* format) { return IsFormatSupported(format); }

// Nothing is stored, since media time is the one format in use; setting it again is accepted and
// another format is an error, not S_FALSE.
HRESULT CSourceSeeking::SetTimeFormat(const GUID* format) {
  if (!format) return E_POINTER;
  return *format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

HRESULT CSourceSeeking::GetDuration(LONGLONG* duration) {
  if (!duration) return E_POINTER;
  CAutoLock lock(m_pLock);
  *duration = m_rtDuration;
  return S_OK;
}

HRESULT CSourceSeeking::GetStopPosition(LONGLONG* stop) {
  if (!stop) return E_POINTER;
  CAutoLock lock(m_pLock);
  *stop = m_rtStop;
  return S_OK;
}

HRESULT CSourceSeeking::GetCurrentPosition(LONGLONG*) { return E_NOTIMPL; }

// A null format means the current one, which is media time here. Both sides therefore have the
// same unit and the value is copied unchanged.
HRESULT CSourceSeeking::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source, const GUID* sourceFormat) {
  if (!target) return E_POINTER;
  const bool targetOk = !targetFormat || *targetFormat == TIME_FORMAT_MEDIA_TIME;
  const bool sourceOk = !sourceFormat || *sourceFormat == TIME_FORMAT_MEDIA_TIME;
  if (!targetOk || !sourceOk) return E_INVALIDARG;
  *target = source;
  return S_OK;
}

// Works in two phases: store under the lock, then notify without it. A request with no positioning
// bits for one side leaves that side alone and makes no call for it.
HRESULT CSourceSeeking::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) {
  const DWORD startBits = currentFlags & AM_SEEKING_PositioningBitsMask;
  const DWORD stopBits = stopFlags & AM_SEEKING_PositioningBitsMask;
  // A pointer may be null as long as its flags ask for no positioning, so a caller can move just
  // the start or just the stop.
  if ((startBits && !current) || (stopBits && !stop)) return E_POINTER;
  bool startChanged = false, stopChanged = false;
  {
    CAutoLock lock(m_pLock);
    if (startBits) {
      const LONGLONG start = Position(*current, currentFlags, m_rtStart);
      // Checked before anything is stored, so a start that would fall below zero leaves both start
      // and stop as they were. A relative seek of -3 s from 2 s ends here.
      if (start < 0) return E_INVALIDARG;
      m_rtStart = start;
      startChanged = true;
    }
    if (stopBits) {
      const LONGLONG end = Position(*stop, stopFlags, m_rtStop);
      m_rtStop = end;
      stopChanged = true;
    }
    // Hands back the resulting absolute position, which for a relative request differs from the
    // offset that was passed in.
    if (startChanged && (currentFlags & AM_SEEKING_ReturnTime)) *current = m_rtStart;
    if (stopChanged && (stopFlags & AM_SEEKING_ReturnTime)) *stop = m_rtStop;
  }
  // Outside the lock: a change restarts the source's thread, which may take the lock itself.
  HRESULT hr = S_OK;
  if (startChanged) hr = ChangeStart();
  // A failed ChangeStart skips ChangeStop and its error is what the caller gets; the stored
  // positions are not rolled back.
  if (stopChanged && SUCCEEDED(hr)) hr = ChangeStop();
  return hr;
}

// Both values are read under one lock, so they belong to the same seek. The first is the start of
// the last seek, not how far playback has come.
HRESULT CSourceSeeking::GetPositions(LONGLONG* current, LONGLONG* stop) {
  CAutoLock lock(m_pLock);
  if (current) *current = m_rtStart;
  if (stop) *stop = m_rtStop;
  return S_OK;
}

// The whole range from 0 to the duration is reported; either pointer may be null.
HRESULT CSourceSeeking::GetAvailable(LONGLONG* earliest, LONGLONG* latest) {
  CAutoLock lock(m_pLock);
  if (earliest) *earliest = 0;
  if (latest) *latest = m_rtDuration;
  return S_OK;
}

// Zero and negative rates are refused before the stored rate changes. The inner scope ends the
// lock before ChangeRate, for the same reason as in SetPositions.
HRESULT CSourceSeeking::SetRate(double rate) {
  if (rate <= 0) return E_INVALIDARG;
  {
    CAutoLock lock(m_pLock);
    m_dRateSeeking = rate;
  }
  return ChangeRate();
}

HRESULT CSourceSeeking::GetRate(double* rate) {
  if (!rate) return E_POINTER;
  CAutoLock lock(m_pLock);
  *rate = m_dRateSeeking;
  return S_OK;
}

HRESULT CSourceSeeking::GetPreroll(LONGLONG* preroll) {
  if (!preroll) return E_POINTER;
  *preroll = 0;
  return S_OK;
}

// The pin is kept as a plain pointer without a reference, so it must outlive this object. A null
// pin is reported through `result`, if there is one, and makes later lookups return E_NOTIMPL.
CPosPassThru::CPosPassThru(const char* name, IUnknown* outer, HRESULT* result, IPin* pin)
    : CUnknown(name, outer, result), m_pPin(pin) {
  if (!pin && result) *result = E_POINTER;
}

HRESULT CPosPassThru::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (riid == IID_IMediaSeeking) return GetInterface(static_cast<IMediaSeeking*>(this), object);
  if (riid == IID_IMediaPosition) return GetInterface(static_cast<IMediaPosition*>(this), object);
  return CUnknown::NonDelegatingQueryInterface(riid, object);
}

// Looks up the peer on every call rather than caching it, so a reconnected pin is followed. The
// peer pin's own reference ends with this function; the caller owns just the one on `*seeking`.
// Whatever error QueryInterface gives becomes E_NOTIMPL.
HRESULT CPosPassThru::GetPeerSeeking(IMediaSeeking** seeking) {
  *seeking = nullptr;
  if (!m_pPin) return E_NOTIMPL;
  ComPtr<IPin> peer;
  if (FAILED(m_pPin->ConnectedTo(peer.ReleaseAndGetAddressOf()))) return VFW_E_NOT_CONNECTED;
  const HRESULT hr = peer->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(seeking));
  return FAILED(hr) ? E_NOTIMPL : S_OK;
}

// With no position of its own, the base class lets the queries below fall through to upstream.
HRESULT CPosPassThru::GetMediaTime(LONGLONG*, LONGLONG*) { return S_FALSE; }

// Expands to declarations and a return, so it has to be the last statement of a function that has
// no other `peer` or `hr`. The smart pointer holds the upstream interface until the forwarded call
// has returned.
#define VS_PASS_SEEKING(call)                     \
  ComPtr<IMediaSeeking> peer;                     \
  HRESULT hr = GetPeerSeeking(peer.ReleaseAndGetAddressOf()); \
  if (FAILED(hr)) return hr;                      \
  return peer->call

HRESULT CPosPassThru::GetCapabilities(DWORD* capabilities) { VS_PASS_SEEKING(GetCapabilities(capabilities)); }
HRESULT CPosPassThru::CheckCapabilities(DWORD* capabilities) { VS_PASS_SEEKING(CheckCapabilities(capabilities)); }
HRESULT CPosPassThru::IsFormatSupported(const GUID* format) { VS_PASS_SEEKING(IsFormatSupported(format)); }
HRESULT CPosPassThru::QueryPreferredFormat(GUID* format) { VS_PASS_SEEKING(QueryPreferredFormat(format)); }
HRESULT CPosPassThru::GetTimeFormat(GUID* format) { VS_PASS_SEEKING(GetTimeFormat(format)); }
HRESULT CPosPassThru::IsUsingTimeFormat(const GUID* format) { VS_PASS_SEEKING(IsUsingTimeFormat(format)); }
HRESULT CPosPassThru::SetTimeFormat(const GUID* format) { VS_PASS_SEEKING(SetTimeFormat(format)); }
HRESULT CPosPassThru::GetDuration(LONGLONG* duration) { VS_PASS_SEEKING(GetDuration(duration)); }
HRESULT CPosPassThru::GetStopPosition(LONGLONG* stop) { VS_PASS_SEEKING(GetStopPosition(stop)); }
HRESULT CPosPassThru::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source, const GUID* sourceFormat) {
  VS_PASS_SEEKING(ConvertTimeFormat(target, targetFormat, source, sourceFormat));
}
HRESULT CPosPassThru::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop, DWORD stopFlags) {
  VS_PASS_SEEKING(SetPositions(current, currentFlags, stop, stopFlags));
}
HRESULT CPosPassThru::GetAvailable(LONGLONG* earliest, LONGLONG* latest) { VS_PASS_SEEKING(GetAvailable(earliest, latest)); }
HRESULT CPosPassThru::SetRate(double rate) { VS_PASS_SEEKING(SetRate(rate)); }
HRESULT CPosPassThru::GetRate(double* rate) { VS_PASS_SEEKING(GetRate(rate)); }
HRESULT CPosPassThru::GetPreroll(LONGLONG* preroll) { VS_PASS_SEEKING(GetPreroll(preroll)); }

// A known media time is answered without looking upstream, so this works even on an unconnected
// pin.
HRESULT CPosPassThru::GetCurrentPosition(LONGLONG* current) {
  if (!current) return E_POINTER;
  LONGLONG start = 0, end = 0;
  // S_FALSE also counts as success, so the test has to be for S_OK; otherwise the zeros above
  // would be reported as a position.
  if (GetMediaTime(&start, &end) == S_OK) {
    *current = start;
    return S_OK;
  }
  VS_PASS_SEEKING(GetCurrentPosition(current));
}

// Unlike GetCurrentPosition, this needs the upstream peer, since the stop position comes from
// there. Only the current position is then replaced by the local media time.
HRESULT CPosPassThru::GetPositions(LONGLONG* current, LONGLONG* stop) {
  ComPtr<IMediaSeeking> peer;
  HRESULT hr = GetPeerSeeking(peer.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  hr = peer->GetPositions(current, stop);
  LONGLONG start = 0, end = 0;
  if (SUCCEEDED(hr) && current && GetMediaTime(&start, &end) == S_OK) *current = start;
  return hr;
}

HRESULT CPosPassThru::get_Duration(REFTIME* length) {
  return vs::dshow::PositionInSeconds(*this, &IMediaSeeking::GetDuration, length);
}

HRESULT CPosPassThru::put_CurrentPosition(REFTIME time) { return vs::dshow::SeekToSeconds(*this, time, false); }

// Passing this object, not the peer, means the virtual call reaches GetCurrentPosition above and
// so prefers the local media time.
HRESULT CPosPassThru::get_CurrentPosition(REFTIME* time) {
  return vs::dshow::PositionInSeconds(*this, &IMediaSeeking::GetCurrentPosition, time);
}

HRESULT CPosPassThru::get_StopTime(REFTIME* time) {
  return vs::dshow::PositionInSeconds(*this, &IMediaSeeking::GetStopPosition, time);
}

HRESULT CPosPassThru::put_StopTime(REFTIME time) { return vs::dshow::SeekToSeconds(*this, time, true); }

// When the upstream call fails without writing, `t` stays 0 and the caller gets 0.0 with the
// error. A preroll of 5,000,000 becomes 0.5 s.
HRESULT CPosPassThru::get_PrerollTime(REFTIME* time) {
  if (!time) return E_POINTER;
  LONGLONG t = 0;
  const HRESULT hr = GetPreroll(&t);
  *time = static_cast<double>(t) / UNITS;
  return hr;
}

HRESULT CPosPassThru::put_PrerollTime(REFTIME) { return E_NOTIMPL; }
HRESULT CPosPassThru::put_Rate(double rate) { return SetRate(rate); }
HRESULT CPosPassThru::get_Rate(double* rate) { return GetRate(rate); }

// The answer is an Automation boolean, -1 for true. A failed query, for instance on an unconnected
// pin, reads as "cannot seek" and the method itself still returns S_OK.
HRESULT CPosPassThru::CanSeekForward(LONG* canSeek) {
  if (!canSeek) return E_POINTER;
  DWORD caps = AM_SEEKING_CanSeekForwards;
  *canSeek = CheckCapabilities(&caps) == S_OK ? -1 : 0;
  return S_OK;
}

HRESULT CPosPassThru::CanSeekBackward(LONG* canSeek) {
  if (!canSeek) return E_POINTER;
  DWORD caps = AM_SEEKING_CanSeekBackwards;
  *canSeek = CheckCapabilities(&caps) == S_OK ? -1 : 0;
  return S_OK;
}

CRendererPosPassThru::CRendererPosPassThru(const char* name, IUnknown* outer, HRESULT* result, IPin* pin)
    : CPosPassThru(name, outer, result, pin) {}

// A sample without a time leaves the last registered position in place and gives S_FALSE. No lock
// is taken here because the overload takes it.
HRESULT CRendererPosPassThru::RegisterMediaTime(IMediaSample* sample) {
  if (!sample) return E_POINTER;
  REFERENCE_TIME start = 0, end = 0;
  if (FAILED(sample->GetTime(&start, &end))) return S_FALSE;
  return RegisterMediaTime(start, end);
}

// Start, end and flag change under one lock, so a query from another thread never pairs one
// sample's start with another's end.
HRESULT CRendererPosPassThru::RegisterMediaTime(LONGLONG start, LONGLONG end) {
  CAutoLock lock(&m_PositionLock);
  m_StartMedia = start;
  m_EndMedia = end;
  m_bReset = FALSE;
  return S_OK;
}

// The flag, not the zeros, marks the position as unknown, because 0 is also a valid media time.
HRESULT CRendererPosPassThru::ResetMediaTime() {
  CAutoLock lock(&m_PositionLock);
  m_StartMedia = m_EndMedia = 0;
  m_bReset = TRUE;
  return S_OK;
}

// After a last sample from 9,000,000 to 10,000,000 the reported position moves to 10,000,000. With
// no sample since the reset there is nothing to move.
HRESULT CRendererPosPassThru::EOS() {
  CAutoLock lock(&m_PositionLock);
  if (m_bReset) return S_FALSE;
  // At the end the position is the end of the last sample.
  m_StartMedia = m_EndMedia;
  return S_OK;
}

// When the position is unknown the outputs are left untouched, so callers have to check for S_OK
// before using them.
HRESULT CRendererPosPassThru::GetMediaTime(LONGLONG* start, LONGLONG* end) {
  CAutoLock lock(&m_PositionLock);
  if (m_bReset) return S_FALSE;
  *start = m_StartMedia;
  *end = m_EndMedia;
  return S_OK;
}
