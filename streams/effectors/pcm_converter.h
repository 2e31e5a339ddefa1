// The PCM converter "VNPCMC  ": converts the packets of its upstream stream into the target format
// that a writer sets through "SetDstFormat": channels down (2 to 1), rate, bits, channels up (1 to
// 2), in that order. It does nothing until a target is set. Other channel changes are refused with
// VLS_E_NOT_SUPPORTED when the stream starts.
//
// The incoming packet is never changed: every step works in the converter's own packet. The rate
// converter's held frames go out with the end packet of the stream.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "common/dsp/rate_converter.h"
#include "common/stream/stream_attributes.h"
#include "common/wave/channel_converter.h"
#include "common/wave/sample_converter.h"
#include "common/wave/stream_format_block.h"
#include "common/wave/wave_format.h"
#include "streams/effectors/channel_engine.h"
#include "streams/effectors/effector_base.h"
#include "streams/effectors/effector_controls.h"

class PcmConverter final : public EffectorBase, public IStreamAttributes {
 public:
  static HRESULT Create(DWORD idLo, DWORD idHi, void** out);

  PcmConverter();
  HRESULT Init();

  VS_EFFECTOR_OBJECT_OPERATIONS

  const StreamFormat* GetOutputFormat(IStreamPin* pin) override;
  HRESULT GetDuration(IStreamPin* pin, StreamPosition* duration) override;
  HRESULT GetPosition(IStreamPin* pin, StreamPosition* position) override;
  HRESULT SetPosition(IStreamPin* pin, StreamPosition* position) override;
  HRESULT SetState(IStreamPin* pin, LONG state) override;
  HRESULT Deliver(IStreamPin* pin, IAudioPacket* packet) override;

  HRESULT SetAttribute(const char* key, DWORD type, const void* value, LONG size) override;
  HRESULT GetAttribute(const char* key, DWORD type, void* value, LONG* size) override;

  // For tests: the steps made at the last start.
  bool Converting() const { return converting_; }
  bool MixesDown() const { return mixDown_ != nullptr; }
  bool ConvertsRate() const { return rate_ != nullptr; }
  bool ConvertsBits() const { return bits_.has_value(); }
  bool Spreads() const { return spread_ != nullptr || spreadWide_.has_value(); }
  bool SpreadsWide() const { return spreadWide_.has_value(); }
  const RateConverter* Rate() const { return rate_.get(); }
  LONG TapSize() const { return tapSize_; }

 protected:
  ~PcmConverter() override;
  IStreamObject* Secondary() override { return static_cast<IStreamAttributes*>(this); }

 private:
  enum class Route { kBase, kFramesToBytes, kThroughTime };
  Route PositionRoute(DWORD unit) const;
  HRESULT AskBase(bool duration, IStreamPin* pin, StreamPosition* position);
  HRESULT Configure(IStreamPin* pin);
  void FreeSteps();
  LONG ProfileTapSize() const;
  DWORD OutputBytesFor(DWORD inputCapacity) const;
  bool HasTarget() const { return target_.FormatTag() != 0; }

  std::recursive_mutex lock_;
  StreamFormatBlock output_;  // {1, 1, 1, flags, 40} holding the target
  IAudioPacket* packet_ = nullptr;
  DWORD packetCapacity_ = 0;
  WaveFormat source_;
  WaveFormat target_;
  WaveFormat afterMix_;
  WaveFormat afterRate_;
  WaveFormat afterBits_;
  WaveFormat afterSpread_;
  std::unique_ptr<ChannelEngine> mixDown_;
  std::unique_ptr<ChannelEngine> spread_;
  std::optional<ChannelConverter> spreadWide_;
  std::unique_ptr<RateConverter> rate_;
  std::optional<SampleConverter> bits_;
  std::vector<BYTE> mixed_;
  LONG tapSize_ = 0;
  bool converting_ = false;
};
