// Envelopes: piece-wise linear curves over a track's time line, their point enumerators and their
// crossing finders.
#pragma once

#include <cstdint>

#include "com/unknown.h"
#include "kernel/types.h"

inline constexpr IID IID_IEnvelope = {0x190D3F46, 0x6456, 0x4F4A, {0x88, 0x9F, 0xFE, 0x89, 0xE5, 0xD8, 0x5A, 0x3B}};
inline constexpr IID IID_IEnvelopePointEnum = {0xC5A20775, 0xBC58, 0x4CB3, {0x8B, 0xBE, 0x30, 0xFD, 0xEB, 0xA2, 0xE3, 0xF8}};
inline constexpr IID IID_IEnvelopeCrossingFinder = {0xDCDC3139, 0xB90C, 0x4C7B, {0x80, 0xDF, 0x49, 0x38, 0xCD, 0xAD, 0xA6, 0x99}};

struct ITrack;

// One point as an enumerator hands it out: its distance from the previous point (the first point's
// from 0) and its value.
struct EnvelopePointRecord {
  int64_t distance;
  float value;
  DWORD reserved;
};
static_assert(sizeof(EnvelopePointRecord) == 16);

struct IEnvelopePointEnum : IUnknown {
  // S_FALSE at the end.
  STDMETHOD(Next)(EnvelopePointRecord* record) PURE;
  STDMETHOD(Reset)() PURE;
};

struct IEnvelopeCrossingFinder : IUnknown {
  // S_OK when a crossing beyond the start position was found, S_FALSE when none.
  STDMETHOD(FindCrossing)(int64_t* position) PURE;
  STDMETHOD(Start)(int64_t position, float target) PURE;
};

struct IEnvelope : IUnknown {
  STDMETHOD(Clear)() PURE;
  STDMETHOD(CopyFrom)(IEnvelope* source) PURE;
  STDMETHOD(Clone)(IEnvelope** out) PURE;
  STDMETHOD(InsertPoint)(int64_t position, float value) PURE;
  STDMETHOD(DeletePoint)(int64_t position) PURE;
  STDMETHOD(ShiftPoints)(int64_t position, int64_t delta) PURE;
  STDMETHOD(DeleteRange)(int64_t position, int64_t length) PURE;
  STDMETHOD(CreatePointEnum)(IEnvelopePointEnum** out) PURE;
  STDMETHOD(CreateCrossingFinder)(IEnvelopeCrossingFinder** out) PURE;
  STDMETHOD(GetPointCount)(DWORD* count) PURE;
  STDMETHOD(GetValueAt)(int64_t position, float* value) PURE;
  STDMETHOD(AddPoint)(int64_t position, float value) PURE;
  STDMETHOD(GetDefaultValue)(float* value) PURE;
  STDMETHOD(SetDefaultValue)(float value) PURE;
  // E_INVALIDARG for a zero rate.
  STDMETHOD(ChangeRate)(DWORD oldRate, DWORD newRate) PURE;
  // `after` is -1 when no point lies beyond the position.
  STDMETHOD(GetNeighbourPoints)(int64_t position, int64_t* before, int64_t* after) PURE;
};

VS_INTERFACE_IID(IEnvelope, IID_IEnvelope);
VS_INTERFACE_IID(IEnvelopePointEnum, IID_IEnvelopePointEnum);
VS_INTERFACE_IID(IEnvelopeCrossingFinder, IID_IEnvelopeCrossingFinder);
