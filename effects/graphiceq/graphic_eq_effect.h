// The graphic equalizer's parameter object and copy filter: 20 band gains, a master gain and the
// IIR/FIR switch, 12 presets, a 108-byte record, 4 notified windows and the pages' sample rate.
#pragma once

#include "effects/framework/effect_filter.h"
#include "effects/graphiceq/graphic_eq_processor.h"
#include "effects/interfaces/graphic_eq_params.h"

// Twenty-two 32-bit values: 20 band gains, the master gain and the mode, so 22 * 4 = 88. A saved
// record puts 20 bytes ahead of them, the last 16 being the interface id, which makes 108.
inline constexpr size_t kGraphicEqBlockBytes = 88;

// "20 band グラフィックEQ" in Shift-JIS bytes, each widened to a character of its own, as hosts
// look it up.
inline constexpr char16_t kGraphicEqTemplateName[] = {0x32, 0x30, 0x20, 0x62, 0x61, 0x6E, 0x64, 0x20, 0x83, 0x4F, 0x83, 0x89,
                                                      0x83, 0x74, 0x83, 0x42, 0x83, 0x62, 0x83, 0x4E, 0x45, 0x51, 0};

// Holds the settings in tenths of a dB and hands them to the processor in dB through Configure.
// The numbered accessors only fix a band index; the shared helpers below do the reading and
// storing. Values are limited on the way in, so a reader never has to expect a gain outside the
// range.
class GraphicEqParams final : public EffectParams<IGraphicEqParams, GraphicEqSettings, GraphicEqProcessor> {
 public:
  using Interface = IGraphicEqParams;
  static const EffectInfo& Info();

  GraphicEqParams();

  STDMETHODIMP GetBandGain0(int* v) override { return GetBand(0, v); }
  STDMETHODIMP GetBandGain1(int* v) override { return GetBand(1, v); }
  STDMETHODIMP GetBandGain2(int* v) override { return GetBand(2, v); }
  STDMETHODIMP GetBandGain3(int* v) override { return GetBand(3, v); }
  STDMETHODIMP GetBandGain4(int* v) override { return GetBand(4, v); }
  STDMETHODIMP GetBandGain5(int* v) override { return GetBand(5, v); }
  STDMETHODIMP GetBandGain6(int* v) override { return GetBand(6, v); }
  STDMETHODIMP GetBandGain7(int* v) override { return GetBand(7, v); }
  STDMETHODIMP GetBandGain8(int* v) override { return GetBand(8, v); }
  STDMETHODIMP GetBandGain9(int* v) override { return GetBand(9, v); }
  STDMETHODIMP GetBandGain10(int* v) override { return GetBand(10, v); }
  STDMETHODIMP GetBandGain11(int* v) override { return GetBand(11, v); }
  STDMETHODIMP GetBandGain12(int* v) override { return GetBand(12, v); }
  STDMETHODIMP GetBandGain13(int* v) override { return GetBand(13, v); }
  STDMETHODIMP GetBandGain14(int* v) override { return GetBand(14, v); }
  STDMETHODIMP GetBandGain15(int* v) override { return GetBand(15, v); }
  STDMETHODIMP GetBandGain16(int* v) override { return GetBand(16, v); }
  STDMETHODIMP GetBandGain17(int* v) override { return GetBand(17, v); }
  STDMETHODIMP GetBandGain18(int* v) override { return GetBand(18, v); }
  STDMETHODIMP GetBandGain19(int* v) override { return GetBand(19, v); }
  // Out-of-range gains are limited rather than refused: 250 is stored as 200 and the call still
  // returns S_OK.
  STDMETHODIMP SetBandGain0(int v) override { return SetBand(0, v); }
  STDMETHODIMP SetBandGain1(int v) override { return SetBand(1, v); }
  STDMETHODIMP SetBandGain2(int v) override { return SetBand(2, v); }
  STDMETHODIMP SetBandGain3(int v) override { return SetBand(3, v); }
  STDMETHODIMP SetBandGain4(int v) override { return SetBand(4, v); }
  STDMETHODIMP SetBandGain5(int v) override { return SetBand(5, v); }
  STDMETHODIMP SetBandGain6(int v) override { return SetBand(6, v); }
  STDMETHODIMP SetBandGain7(int v) override { return SetBand(7, v); }
  STDMETHODIMP SetBandGain8(int v) override { return SetBand(8, v); }
  STDMETHODIMP SetBandGain9(int v) override { return SetBand(9, v); }
  STDMETHODIMP SetBandGain10(int v) override { return SetBand(10, v); }
  STDMETHODIMP SetBandGain11(int v) override { return SetBand(11, v); }
  STDMETHODIMP SetBandGain12(int v) override { return SetBand(12, v); }
  STDMETHODIMP SetBandGain13(int v) override { return SetBand(13, v); }
  STDMETHODIMP SetBandGain14(int v) override { return SetBand(14, v); }
  STDMETHODIMP SetBandGain15(int v) override { return SetBand(15, v); }
  STDMETHODIMP SetBandGain16(int v) override { return SetBand(16, v); }
  STDMETHODIMP SetBandGain17(int v) override { return SetBand(17, v); }
  STDMETHODIMP SetBandGain18(int v) override { return SetBand(18, v); }
  STDMETHODIMP SetBandGain19(int v) override { return SetBand(19, v); }
  STDMETHODIMP GetMasterGain(int* v) override { return Get(&GraphicEqSettings::masterGain, v); }
  STDMETHODIMP GetFirMode(int* v) override { return Get(&GraphicEqSettings::firMode, v); }
  // The result is the rate itself as well as what goes through the pointer, so compare it with
  // SUCCEEDED and not with S_OK: 44100 is a success code but isn't zero.
  STDMETHODIMP GetSampleRate(int* rate) override;
  // The limit comes before the store, so a request that limits to the value already held counts as
  // no change and leaves the dirty flag alone.
  STDMETHODIMP SetMasterGain(int v) override { return StoreField(&GraphicEqSettings::masterGain, LimitGain(v)); }
  STDMETHODIMP SetFirMode(int v) override { return StoreField(&GraphicEqSettings::firMode, LimitMode(v)); }
  STDMETHODIMP SetSampleRate(int rate) override;
  // Puts the mode back to IIR along with the gains. A caller that wants to stay in FIR mode has to
  // read the mode first and set it again afterwards.
  STDMETHODIMP ResetParams() override;
  // The call names the base class because an unqualified one would enter this override again. An
  // unconnected filter gives VFW_E_NOT_CONNECTED.
  STDMETHODIMP GetMediaFormat(int which, WAVEFORMATEX* format) override {
    return EffectParamsBase::GetMediaFormat(which, format);
  }

  HRESULT Process(int flag, const BYTE* in, int* inFrames, BYTE* out, int* outFrames) override;
  HRESULT SetOutputAllocator(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) override;

  // In tenths of a dB: 999 becomes 200 (+20 dB) and -601 becomes -600 (-60 dB).
  static int32_t LimitGain(int v) { return v < kGraphicEqMinGain ? kGraphicEqMinGain : v > kGraphicEqMaxGain ? kGraphicEqMaxGain : v; }
  // Any positive number means FIR, so 7 gives 1 and -5 gives 0. GraphicEqProcessor::SetMode takes
  // only exactly 1 as FIR, so a raw value has to pass through here first.
  static int32_t LimitMode(int v) { return v > 0 ? 1 : 0; }
  // The processor's settings from a block, in dB.
  static void Configure(GraphicEqProcessor& processor, const GraphicEqSettings& block);

 protected:
  HRESULT OnStartProcessing() override;
  HRESULT Limit(GraphicEqSettings& block) const override;
  // The order of the fields is the saved format: band 5 lies at byte 20 + 5 * 4 = 40 and the mode,
  // the last field, at byte 104. Moving a field would make existing records load into the wrong
  // settings.
  void Encode(const GraphicEqSettings& block, effect_record::FieldWriter& out) const override;
  // Has to read the fields in the order Encode writes them.
  void Decode(effect_record::FieldReader& in, GraphicEqSettings* block) const override;

 private:
  HRESULT Get(int32_t GraphicEqSettings::*field, int* out) const;
  HRESULT GetBand(int band, int* out) const;
  HRESULT SetBand(int band, int value);

  // Kept outside the settings block, so it is neither saved nor changed by loading a record. The
  // page uses it to choose which bands to enable.
  int32_t pageRate_ = 44100;
};

using GraphicEqFilter = EffectCopyFilter<GraphicEqParams>;
