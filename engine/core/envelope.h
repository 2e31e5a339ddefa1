// CEnvelope: a track's piece-wise linear curve of one mix value, with its point enumerator and
// crossing finder. Edits publish a whole new state (see EnvelopeStateCell), so values are read
// without a lock while the editor writes automation.
#pragma once

#include <memory>

#include "engine/core/envelope_interfaces.h"
#include "engine/core/envelope_state.h"
#include "engine/core/unknown_base.h"

class CEnvelope final : public CUnknownBase, public IEnvelope {
 public:
  // A new envelope without points, owned by `owner` (held without a reference).
  static HRESULT Create(ITrack* owner, IEnvelope** out);

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

  STDMETHODIMP Clear() override;
  STDMETHODIMP CopyFrom(IEnvelope* source) override;
  STDMETHODIMP Clone(IEnvelope** out) override;
  STDMETHODIMP InsertPoint(int64_t position, float value) override;
  STDMETHODIMP DeletePoint(int64_t position) override;
  STDMETHODIMP ShiftPoints(int64_t position, int64_t delta) override;
  STDMETHODIMP DeleteRange(int64_t position, int64_t length) override;
  STDMETHODIMP CreatePointEnum(IEnvelopePointEnum** out) override;
  STDMETHODIMP CreateCrossingFinder(IEnvelopeCrossingFinder** out) override;
  STDMETHODIMP GetPointCount(DWORD* count) override;
  STDMETHODIMP GetValueAt(int64_t position, float* value) override;
  STDMETHODIMP AddPoint(int64_t position, float value) override;
  STDMETHODIMP GetDefaultValue(float* value) override;
  STDMETHODIMP SetDefaultValue(float value) override;
  STDMETHODIMP ChangeRate(DWORD oldRate, DWORD newRate) override;
  STDMETHODIMP GetNeighbourPoints(int64_t position, int64_t* before, int64_t* after) override;

  ITrack* Owner() const { return owner_; }
  // GetValueAt of `count` consecutive positions from `first`, read from one state.
  void ValuesAt(int64_t first, size_t count, float* out) const;

 private:
  CEnvelope(ITrack* owner, std::shared_ptr<const EnvelopeState> state);

  EnvelopeStateCell cell_;
  ITrack* owner_;
};

// Hands out the points of the state it last took, as distances; Reset takes the envelope's current
// state. The envelope must outlive it.
class CEnvelopePointEnum final : public CUnknownBase, public IEnvelopePointEnum {
 public:
  explicit CEnvelopePointEnum(const EnvelopeStateCell* cell) : cell_(cell), state_(cell->Share()) {}

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

  STDMETHODIMP Next(EnvelopePointRecord* record) override;
  STDMETHODIMP Reset() override;

 private:
  const EnvelopeStateCell* cell_;
  std::shared_ptr<const EnvelopeState> state_;
  size_t cursor_ = 0;
};

// Finds where the curve last reaches a target value beyond a start position. Start takes the
// envelope's current state. The envelope must outlive it.
class CEnvelopeCrossingFinder final : public CUnknownBase, public IEnvelopeCrossingFinder {
 public:
  explicit CEnvelopeCrossingFinder(const EnvelopeStateCell* cell) : cell_(cell), state_(cell->Share()) {}

  DECLARE_IUNKNOWN
  STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** object) override;

  STDMETHODIMP FindCrossing(int64_t* position) override;
  STDMETHODIMP Start(int64_t position, float target) override;

 private:
  const EnvelopeStateCell* cell_;
  std::shared_ptr<const EnvelopeState> state_;
  size_t cursor_ = 0;
  int64_t lastFound_ = 0;
  float target_ = 0.0f;
};
