/*
 * Holds a curve as points in ascending position plus a default value, and changes it by publishing
 * a whole replacement state through cell_. The enumerator and the crossing finder keep a shared
 * state, so an edit does not disturb a walk under way; they take a newer one in Reset or Start.
 * Edits look points up by position and so have to leave them in order. Arithmetic on positions
 * saturates, because a wrapped value would jump to the other end of the time line.
 */
#include "engine/core/envelope.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "com/com_ptr.h"
#include "common/format/audio_format.h"

namespace {

// A sum overflows only when both operands have the same sign, so the sign of b alone tells which
// limit was passed.
int64_t SaturatingAdd(int64_t a, int64_t b) {
  int64_t sum;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return b > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

// A difference overflows only when the signs differ, so a negative b means the result was too
// large: 5 minus the lowest value gives the highest.
int64_t SaturatingSub(int64_t a, int64_t b) {
  int64_t difference;
  if (!__builtin_sub_overflow(a, b, &difference)) return difference;
  return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

// Through time in 100 ns units, as clips convert; far positions, whose time would overflow, scale directly.
int64_t RescalePosition(int64_t position, DWORD oldRate, DWORD newRate) {
  // One second is 10,000,000 units, so a position inside this limit can be multiplied by that
  // within 64 bits. Position 48000 at 48000 Hz is 10,000,000 units, which is 44100 at 44100 Hz.
  constexpr int64_t kExactLimit = std::numeric_limits<int64_t>::max() / 10000000LL;
  if (position > -kExactLimit && position < kExactLimit) {
    return AudioFormat(newRate, 16, 1).TimeToSamples(AudioFormat(oldRate, 16, 1).SamplesToTime(position));
  }
  const long double scaled = static_cast<long double>(position) * newRate / oldRate;
  // Casting a floating value outside the integer's range is undefined, so both ends are tested
  // first.
  if (scaled >= static_cast<long double>(std::numeric_limits<int64_t>::max())) return std::numeric_limits<int64_t>::max();
  if (scaled <= static_cast<long double>(std::numeric_limits<int64_t>::min())) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(scaled);
}

template <typename Object, typename Interface>
HRESULT ReturnNew(Object* object, Interface** out) {
  if (!object) return E_OUTOFMEMORY;
  return ReturnInterface(static_cast<Interface*>(object), reinterpret_cast<void**>(out));
}

}  // namespace

HRESULT CEnvelope::Create(ITrack* owner, IEnvelope** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  std::shared_ptr<const EnvelopeState> state;
  try {
    state = std::make_shared<const EnvelopeState>();
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  return ReturnNew(new (std::nothrow) CEnvelope(owner, std::move(state)), out);
}

CEnvelope::CEnvelope(ITrack* owner, std::shared_ptr<const EnvelopeState> state) : cell_(std::move(state)), owner_(owner) {}

STDMETHODIMP CEnvelope::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IEnvelope) return ReturnInterface(static_cast<IEnvelope*>(this), object);
  return CUnknownBase::NonDelegatingQueryInterface(riid, object);
}

STDMETHODIMP CEnvelope::Clear() {
  // Only the points go; the default value stays.
  return cell_.Edit([](EnvelopeState& state) { state.points.clear(); });
}

STDMETHODIMP CEnvelope::CopyFrom(IEnvelope* source) {
  if (!source) return E_POINTER;
  vs::com::ComPtr<IEnvelopePointEnum> points;
  HRESULT result = source->CreatePointEnum(points.ReleaseAndGetAddressOf());
  if (result < 0) return result;
  std::shared_ptr<EnvelopeState> next;
  try {
    next = std::make_shared<EnvelopeState>();
    EnvelopePointRecord record{};
    int64_t position = 0;
    // Each record carries a distance, so the running sum restores positions: distances 100 and 50
    // give points at 100 and 150.
    while ((result = points->Next(&record)) == S_OK) {
      position = SaturatingAdd(position, record.distance);
      next->points.push_back({position, record.value});
    }
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  // The loop normally ends with S_FALSE, which is not negative, so only a failure of the source
  // returns here.
  if (result < 0) return result;
  result = source->GetDefaultValue(&next->defaultValue);
  if (result < 0) return result;
  // Whole or nothing: a failing source leaves this envelope as it was.
  return cell_.Publish(std::move(next));
}

STDMETHODIMP CEnvelope::Clone(IEnvelope** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  auto state = cell_.Share();
  if (!state) return E_OUTOFMEMORY;
  // States never change, so the clone starts from the same one.
  return ReturnNew(new (std::nothrow) CEnvelope(owner_, std::move(state)), out);
}

// A point already at this position gets the new value instead of a second entry beside it.
STDMETHODIMP CEnvelope::InsertPoint(int64_t position, float value) {
  return cell_.Edit([&](EnvelopeState& state) {
    const size_t at = state.FirstAtOrAfter(position);
    if (at < state.points.size() && state.points[at].position == position) {
      state.points[at].value = value;
    } else {
      state.points.insert(state.points.begin() + static_cast<ptrdiff_t>(at), {position, value});
    }
  });
}

STDMETHODIMP CEnvelope::DeletePoint(int64_t position) {
  return cell_.Edit([&](EnvelopeState& state) {
    const size_t at = state.FirstAtOrAfter(position);
    if (at < state.points.size() && state.points[at].position == position) {
      state.points.erase(state.points.begin() + static_cast<ptrdiff_t>(at));
    }
  });
}

// Moves every point from the position on by one common delta. With points at 100, 200 and 300, a
// shift of -150 from 200 is cut to -100 and gives 100, 100 and 200, so two points may share a
// position. When the first point is among those moved, nothing limits the way back.
STDMETHODIMP CEnvelope::ShiftPoints(int64_t position, int64_t delta) {
  return cell_.Edit([&](EnvelopeState& state) {
    const size_t from = state.FirstAtOrAfter(position);
    if (from == state.points.size()) return;
    // Moving back stops at the previous point, so the points stay in order.
    if (from > 0) delta = std::max(delta, SaturatingSub(state.points[from - 1].position, state.points[from].position));
    for (size_t i = from; i < state.points.size(); ++i) {
      state.points[i].position = SaturatingAdd(state.points[i].position, delta);
    }
  });
}

// Cuts the stretch out of the time line: points inside go, later ones move back by its length.
// With points at 100, 200, 300 and 400, deleting 200 from position 150 removes 200 and 300 and
// brings 400 to 200. A point exactly at the end, 350, is kept and lands on 150.
STDMETHODIMP CEnvelope::DeleteRange(int64_t position, int64_t length) {
  return cell_.Edit([&](EnvelopeState& state) {
    const size_t first = state.FirstAtOrAfter(position);
    if (first == state.points.size()) return;
    // A negative length puts the end before the start; the max then makes the erased range empty
    // instead of reversed.
    const size_t last = std::max(first, state.FirstAtOrAfter(SaturatingAdd(position, length)));
    auto& points = state.points;
    points.erase(points.begin() + static_cast<ptrdiff_t>(first), points.begin() + static_cast<ptrdiff_t>(last));
    for (size_t i = first; i < points.size(); ++i) points[i].position = SaturatingSub(points[i].position, length);
  });
}

STDMETHODIMP CEnvelope::CreatePointEnum(IEnvelopePointEnum** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The nothrow form covers only the object's own memory; the catch handles a bad_alloc thrown
  // while its constructor runs.
  try {
    return ReturnNew(new (std::nothrow) CEnvelopePointEnum(&cell_), out);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

STDMETHODIMP CEnvelope::CreateCrossingFinder(IEnvelopeCrossingFinder** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  try {
    return ReturnNew(new (std::nothrow) CEnvelopeCrossingFinder(&cell_), out);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

STDMETHODIMP CEnvelope::GetPointCount(DWORD* count) {
  if (!count) return E_POINTER;
  *count = cell_.Read([](const EnvelopeState& state) { return static_cast<DWORD>(state.points.size()); });
  return S_OK;
}

STDMETHODIMP CEnvelope::GetValueAt(int64_t position, float* value) {
  if (!value) return E_POINTER;
  *value = cell_.Read([position](const EnvelopeState& state) { return state.ValueAt(position); });
  return S_OK;
}

void CEnvelope::ValuesAt(int64_t first, size_t count, float* out) const {
  cell_.Read([&](const EnvelopeState& state) { state.ValuesAt(first, count, out); });
}

STDMETHODIMP CEnvelope::AddPoint(int64_t position, float value) {
  return static_cast<IEnvelope*>(this)->InsertPoint(position, value);
}

STDMETHODIMP CEnvelope::GetDefaultValue(float* value) {
  if (!value) return E_POINTER;
  *value = cell_.Read([](const EnvelopeState& state) { return state.defaultValue; });
  return S_OK;
}

STDMETHODIMP CEnvelope::SetDefaultValue(float value) {
  return cell_.Edit([value](EnvelopeState& state) { state.defaultValue = value; });
}

STDMETHODIMP CEnvelope::ChangeRate(DWORD oldRate, DWORD newRate) {
  if (oldRate == 0 || newRate == 0) return E_INVALIDARG;
  return cell_.Edit([&](EnvelopeState& state) {
    // A lower rate can bring close points onto one position.
    for (EnvelopePoint& point : state.points) point.position = RescalePosition(point.position, oldRate, newRate);
  });
}

// With points at 100, 200 and 300, position 150 gives 100 and 200, while position 200 gives 100
// and 300. A missing earlier point is reported as 0, as for position 50 or for 100 itself.
STDMETHODIMP CEnvelope::GetNeighbourPoints(int64_t position, int64_t* before, int64_t* after) {
  if (!before || !after) return E_POINTER;
  cell_.Read([&](const EnvelopeState& state) {
    const auto& points = state.points;
    *after = -1;
    *before = 0;
    for (size_t i = 0; i < points.size(); ++i) {
      const int64_t previous = i ? points[i - 1].position : 0;
      *before = previous;
      if (position < points[i].position) {
        *after = points[i].position;
        // On a point: the one before it.
        if (i > 0 && position == previous) *before = i > 1 ? points[i - 2].position : 0;
        return 0;
      }
    }
    return 0;
  });
  return S_OK;
}

STDMETHODIMP CEnvelopePointEnum::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IEnvelopePointEnum) return ReturnInterface(static_cast<IEnvelopePointEnum*>(this), object);
  return CUnknownBase::NonDelegatingQueryInterface(riid, object);
}

STDMETHODIMP CEnvelopePointEnum::Next(EnvelopePointRecord* record) {
  if (!record) return E_POINTER;
  if (!state_ || cursor_ >= state_->points.size()) return S_FALSE;
  *record = {state_->DistanceOf(cursor_), state_->points[cursor_].value, 0};
  ++cursor_;
  return S_OK;
}

STDMETHODIMP CEnvelopePointEnum::Reset() {
  // The new state is taken before the old one is given up, so a failure leaves the walk where it
  // was.
  auto state = cell_->Share();
  if (!state) return E_OUTOFMEMORY;
  state_ = std::move(state);
  cursor_ = 0;
  return S_OK;
}

STDMETHODIMP CEnvelopeCrossingFinder::NonDelegatingQueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  if (riid == IID_IEnvelopeCrossingFinder) return ReturnInterface(static_cast<IEnvelopeCrossingFinder*>(this), object);
  return CUnknownBase::NonDelegatingQueryInterface(riid, object);
}

STDMETHODIMP CEnvelopeCrossingFinder::Start(int64_t position, float target) {
  auto state = cell_->Share();
  if (!state) return E_OUTOFMEMORY;
  state_ = std::move(state);
  // The line that holds the start position is not examined.
  cursor_ = state_->FirstAfter(position);
  lastFound_ = position;
  target_ = target;
  return S_OK;
}

// Runs through all remaining lines without stopping at a hit, so the position left in the output
// is the last crossing. The cursor is then used up, and another call returns S_FALSE until Start.
STDMETHODIMP CEnvelopeCrossingFinder::FindCrossing(int64_t* position) {
  if (!position) return E_POINTER;
  HRESULT result = S_FALSE;
  if (!state_) return result;
  const auto& points = state_->points;
  // Adding 1 on the left keeps the test right for an empty curve, where size() - 1 would wrap
  // around.
  for (; cursor_ + 1 < points.size(); ++cursor_) {
    const EnvelopePoint& a = points[cursor_];
    const EnvelopePoint& b = points[cursor_ + 1];
    if (target_ < std::min(a.value, b.value) || target_ > std::max(a.value, b.value)) continue;
    // A flat line at the target, or two points on one position, cross at the first point.
    long double crossing = static_cast<long double>(a.position);
    // Between 0.0 at 100 and 1.0 at 200, a target of 0.25 is met at 125. Equal values are kept out
    // because their difference is the divisor.
    if (a.value != b.value && a.position != b.position) {
      crossing += (static_cast<long double>(target_) - a.value) *
                  (static_cast<long double>(b.position) - static_cast<long double>(a.position)) /
                  (static_cast<long double>(b.value) - a.value);
    }
    const auto found = static_cast<int64_t>(std::trunc(crossing));
    // A target equal to a point's value matches both lines that meet there; the strict comparison
    // counts it once and also drops a crossing at the start position.
    if (found > lastFound_) {
      *position = found;
      lastFound_ = found;
      result = S_OK;
    }
  }
  return result;
}
