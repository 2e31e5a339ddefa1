// Small effects over the framework for its own tests: a copy-variant core whose consumption,
// output and drain the test steers, and an in-place core that adds its parameter to each sample.
#pragma once

#include <climits>
#include <cstring>
#include <vector>

#include "effects/framework/effect_filter.h"
#include "effects/framework/effect_setup.h"

namespace effect_tests {

inline constexpr CLSID CLSID_TestCopyEffect = {0x7E5F0101, 0x31A1, 0x4C1E, {0x9A, 0x10, 0x22, 0x31, 0x00, 0x00, 0x01, 0x01}};
inline constexpr CLSID CLSID_TestInPlaceEffect = {0x7E5F0102, 0x31A1, 0x4C1E, {0x9A, 0x10, 0x22, 0x31, 0x00, 0x00, 0x01, 0x02}};
inline constexpr CLSID CLSID_TestPage = {0x7E5F0103, 0x31A1, 0x4C1E, {0x9A, 0x10, 0x22, 0x31, 0x00, 0x00, 0x01, 0x03}};
inline constexpr IID IID_ITestParams = {0x7E5F0104, 0x31A1, 0x4C1E, {0x9A, 0x10, 0x22, 0x31, 0x00, 0x00, 0x01, 0x04}};

// Stored as 8 bytes: int32 value, int32 other.
struct TestBlock {
  int32_t value;
  int32_t other;
};

struct ITestParams : IUnknown {
  STDMETHOD(GetParams)(TestBlock* block) = 0;
  STDMETHOD(SetParams)(const TestBlock* block) = 0;
  STDMETHOD(GetMediaFormat)(int which, WAVEFORMATEX* format) = 0;
  STDMETHOD(RegisterNotify)(HWND window, int id) = 0;
};

}  // namespace effect_tests

VS_INTERFACE_IID(effect_tests::ITestParams, effect_tests::IID_ITestParams);

namespace effect_tests {

class TestCore : public SampleEngine {};

// The common part: a record with value limited to 0..1000, two presets.
template <typename Derived>
class TestParamsBase : public EffectParams<ITestParams, TestBlock, TestCore> {
 public:
  using Interface = ITestParams;
  static constexpr Preset kPresets[] = {{3, {10, 0}}, {4, {500, 1}}};

  TestParamsBase() : EffectParams(kPresets, 8) {}

  STDMETHODIMP GetMediaFormat(int which, WAVEFORMATEX* format) override { return EffectParamsBase::GetMediaFormat(which, format); }

 protected:
  HRESULT Limit(TestBlock& block) const override {
    if (block.other < 0) return E_INVALIDARG;
    block.value = block.value < 0 ? 0 : block.value > 1000 ? 1000 : block.value;
    return S_OK;
  }
  void Encode(const TestBlock& block, effect_record::FieldWriter& out) const override {
    out.I32(block.value);
    out.I32(block.other);
  }
  void Decode(effect_record::FieldReader& in, TestBlock* block) const override {
    block->value = in.I32();
    block->other = in.I32();
  }
};

struct CopyCall {
  int flag;
  int offered;
  int capacity;
};

// Copies input frames to the output. Steered by the test before the graph runs.
class CopyParams final : public TestParamsBase<CopyParams> {
 public:
  static const EffectInfo& Info() {
    static const AMOVIESETUP_FILTER setup = EffectSetup(&CLSID_TestCopyEffect, u"test copy");
    static const EffectInfo info = {"test copy", &CLSID_TestCopyEffect, &CLSID_TestPage, 1, &setup, false};
    return info;
  }

  int maxConsume = INT_MAX;   // frames taken per pass at most
  int produceOnlyPasses = 0;  // passes that consume nothing and give 3 frames of 0x7777
  bool stall = false;         // passes that neither consume nor produce
  int tailFrames = 0;         // frames of 0x5555 the drain gives
  bool stallDrain = false;    // the drain answers 0 without output
  bool failDrain = false;
  LONG outputBytes = 0;       // another output buffer size; 0 keeps 4 x the input's
  std::vector<CopyCall> calls;

  HRESULT SetOutputAllocator(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override {
    if (!outputBytes) return EffectParamsBase::SetOutputAllocator(allocator, properties);
    properties->cbBuffer = outputBytes;
    ALLOCATOR_PROPERTIES granted{};
    const HRESULT hr = allocator->SetProperties(properties, &granted);
    if (FAILED(hr)) return hr;
    *properties = granted;
    return granted.cbBuffer < 512 ? E_FAIL : hr;
  }

  HRESULT Process(int flag, const BYTE* in, int* inFrames, BYTE* out, int* outFrames) override {
    TakeParams();
    const WORD align = core()->InputFormat()->BlockAlign();
    calls.push_back({flag, inFrames ? *inFrames : -1, *outFrames});
    if (flag == kProcessDrain) {
      if (failDrain) return E_FAIL;
      if (stallDrain) {
        *outFrames = 0;
        return S_OK;
      }
      const int n = std::min(tailFrames, *outFrames);
      std::memset(out, 0x55, static_cast<size_t>(n) * align);
      tailFrames -= n;
      *outFrames = n;
      return n == 0 ? S_FALSE : S_OK;
    }
    if (stall) {
      *inFrames = 0;
      *outFrames = 0;
      return S_OK;
    }
    if (produceOnlyPasses > 0) {
      --produceOnlyPasses;
      const int n = std::min(3, *outFrames);
      std::memset(out, 0x77, static_cast<size_t>(n) * align);
      *inFrames = 0;
      *outFrames = n;
      return S_OK;
    }
    const int n = std::min({*inFrames, *outFrames, maxConsume});
    std::memcpy(out, in, static_cast<size_t>(n) * align);
    *inFrames = n;
    *outFrames = n;
    return S_OK;
  }
};

// Adds the parameter's value to every 16-bit sample; with dropEvery > 0 every dropEvery-th sample
// is answered S_FALSE.
class InPlaceParams final : public TestParamsBase<InPlaceParams> {
 public:
  static const EffectInfo& Info() {
    static const AMOVIESETUP_FILTER setup = EffectSetup(&CLSID_TestInPlaceEffect, u"test in place");
    static const EffectInfo info = {"test in place", &CLSID_TestInPlaceEffect, &CLSID_TestPage, 1, &setup, true};
    return info;
  }

  int dropEvery = 0;
  std::vector<int> frames;

  HRESULT Process(int flag, BYTE* buffer, int* count) override {
    TakeParams();
    frames.push_back(*count);
    if (dropEvery > 0 && frames.size() % static_cast<size_t>(dropEvery) == 0) return S_FALSE;
    const WaveFormat* f = core()->InputFormat();
    if (CoreParams().other != 0 && CoreParams().other != 2 * CoreParams().value) return E_UNEXPECTED;
    const size_t n = static_cast<size_t>(*count) * f->Channels();
    if (f->IsFloat()) {
      auto* s = reinterpret_cast<float*>(buffer);
      for (size_t i = 0; i < n; ++i) s[i] += static_cast<float>(CoreParams().value);
    } else {
      auto* s = reinterpret_cast<int16_t*>(buffer);
      for (size_t i = 0; i < n; ++i) s[i] = static_cast<int16_t>(s[i] + CoreParams().value);
    }
    return S_OK;
  }
};

using CopyEffect = EffectCopyFilter<CopyParams>;
using InPlaceEffect = EffectInPlaceFilter<InPlaceParams>;

}  // namespace effect_tests
