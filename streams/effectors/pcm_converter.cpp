/*
 * Converts packets through a chain of optional steps built by Configure when the stream starts and
 * freed when it stops. Deliver runs each packet through the steps that exist and passes on the
 * converter's own packet; with no steps it forwards the incoming one. Positions and durations are
 * translated between source and target format on their way to and from the upstream stream. One
 * recursive lock guards formats, steps and packet, but is released before state changes, position
 * requests and seeks go upstream.
 */
#include "streams/effectors/pcm_converter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/stream/stream_profile.h"
#include "streams/streams_library.h"

namespace {

constexpr char kKeyDstFormat[] = "SetDstFormat";
// Serves both as the attribute key and as the entry name in the profile section.
constexpr char kKeyTapSize[] = "TapSize";
constexpr char kSection[] = "PCMConverter";

// The ratio or its reciprocal, whichever is not below 1, so 2 and 0.5 both give 2. Zero and
// negative ratios give 1, which also avoids a division by zero.
double AtLeastOne(double ratio) { return ratio >= 1 || ratio <= 0 ? std::max(ratio, 1.0) : 1 / ratio; }

// Bytes per sample for the size estimate: 8 bits give 1, 12 give 1.5, and everything above 16 bits
// counts as 4.
double ContainerBytes(WORD bits) { return bits <= 16 ? bits / 8.0 : 4.0; }

}  // namespace

HRESULT PcmConverter::Create(DWORD idLo, DWORD idHi, void** out) {
  return CreateEffector<PcmConverter>(kClassPcmConverter, idLo, idHi, out);
}

PcmConverter::PcmConverter() : EffectorBase(kClassPcmConverter, kInterfaceAttributes) {}

HRESULT PcmConverter::Init() {
  const HRESULT made = output_.AssignWave(WaveFormat());
  return FAILED(made) ? made : Construct();
}

PcmConverter::~PcmConverter() {
  if (packet_) packet_->Release();
}

// ---- Attributes ----

HRESULT PcmConverter::SetAttribute(const char* key, DWORD type, const void* value, LONG size) {
  if (!key) return E_FAIL;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // GetOutputFormat can report a new target at once, but the steps change only at the next start,
  // when Configure runs.
  if (std::strcmp(key, kKeyDstFormat) == 0 && type == kAttributeBytes) {
    // 16 bytes is the shortest wave format, without the extension size field; longer input is cut
    // to what WaveFormat holds.
    if (!value || size < 16) return E_FAIL;
    const WaveFormat given = WaveFormat::FromBytes(value, static_cast<size_t>(std::min<LONG>(size, WaveFormat::kSize)));
    // Emptied first so that nothing of an earlier target remains when the new format is shorter.
    target_ = WaveFormat();
    target_.Assign(given);
    // The stream flags do not come from the writer, so they are carried over into the new block.
    const DWORD flags = output_.Get() ? output_.Get()->flags : 0;
    return output_.AssignWave(target_, flags);
  }
  if (std::strcmp(key, kKeyTapSize) == 0 && type == kAttributeInt) {
    if (!value) return E_FAIL;
    tapSize_ = *static_cast<const LONG*>(value);
    return S_OK;
  }
  return E_FAIL;
}

HRESULT PcmConverter::GetAttribute(const char* key, DWORD type, void* value, LONG* size) {
  if (!key) return E_FAIL;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  if (std::strcmp(key, kKeyDstFormat) == 0) {
    if (type == kAttributeInt) {
      // Asked for as an integer, the format yields only a size, and the value pointer is not used.
      if (!size) return E_POINTER;
      *size = 18;
      return S_OK;
    }
    if (type == kAttributeBytes) {
      if (!size) return E_POINTER;
      // A size of 0 asks how much room is needed; the caller then comes back with a buffer of at
      // least 20 bytes.
      if (*size == 0) {
        *size = 20;
        return S_OK;
      }
      if (*size < 20 || !value) return E_FAIL;
      std::memcpy(value, target_.Bytes(), 20);
      *size = 20;
      return S_OK;
    }
    return E_FAIL;
  }
  if (std::strcmp(key, kKeyTapSize) == 0 && type == kAttributeInt) {
    if (!value) return E_POINTER;
    *static_cast<LONG*>(value) = tapSize_;
    return S_OK;
  }
  return E_FAIL;
}

// ---- Format and positions ----

const StreamFormat* PcmConverter::GetOutputFormat(IStreamPin* pin) {
  const StreamFormat* upstream = EffectorBase::GetOutputFormat(pin);
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Without a target, or when it equals the source format, packets pass unchanged, so the upstream
  // format describes them.
  if (!HasTarget() || target_.Compare(source_) == 0) return upstream;
  // The converted stream keeps what the source's flags say of it, the protected flag above all.
  output_.Get()->flags = upstream ? upstream->flags : 0;
  return output_.Get();
}

// Chooses how a position in this unit crosses the converter. Time is the same on both sides, and
// so are frame counts when the rates match; bytes then only need the other frame size. With
// different rates, frames and bytes both have to go through time: frame 44100 at 44100 Hz is frame
// 48000 at 48000 Hz.
PcmConverter::Route PcmConverter::PositionRoute(DWORD unit) const {
  if (!HasTarget() || source_.IsEquivalent(target_) || unit == kUnitMilliseconds || unit == kUnitHundredNanoseconds) {
    return Route::kBase;
  }
  if (source_.SamplesPerSec() == target_.SamplesPerSec()) {
    return unit == kUnitBytes ? Route::kFramesToBytes : Route::kBase;
  }
  return Route::kThroughTime;
}

// Shared by GetDuration and GetPosition. It picks the route under the lock, asks upstream in a
// unit that means the same on both sides, then expresses the answer in the caller's unit and the
// target format.
HRESULT PcmConverter::AskBase(bool duration, IStreamPin* pin, StreamPosition* position) {
  if (!position) return E_POINTER;
  // Requests go upstream without the lock: the stream there may wait for its delivering thread,
  // which may be waiting for the lock.
  Route route;
  WORD targetAlign = 0;
  StreamFormatBlock output;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    route = PositionRoute(position->unit);
    targetAlign = target_.BlockAlign();
    // A private copy of the output format, because output_ may be replaced by SetAttribute once
    // the lock is released.
    if (route == Route::kThroughTime && FAILED(output.Assign(output_.Get()))) return E_OUTOFMEMORY;
  }
  switch (route) {
    case Route::kBase:
      return duration ? EffectorBase::GetDuration(pin, position) : EffectorBase::GetPosition(pin, position);
    case Route::kFramesToBytes: {
      StreamPosition frames{kUnitFrames, 0};
      const HRESULT result = duration ? EffectorBase::GetDuration(pin, &frames) : EffectorBase::GetPosition(pin, &frames);
      if (FAILED(result)) return result;
      // The unit stays kUnitBytes: 1000 frames of 16-bit stereo become 4000 bytes.
      position->value = frames.value * targetAlign;
      return result;
    }
    case Route::kThroughTime: {
      StreamPosition time{kUnitHundredNanoseconds, 0};
      const HRESULT result = duration ? EffectorBase::GetDuration(pin, &time) : EffectorBase::GetPosition(pin, &time);
      if (FAILED(result)) return result;
      const HRESULT converted = ConvertStreamPosition(position, &time, output.Get());
      return FAILED(converted) ? converted : result;
    }
  }
  return E_FAIL;
}

HRESULT PcmConverter::GetDuration(IStreamPin* pin, StreamPosition* duration) { return AskBase(true, pin, duration); }

HRESULT PcmConverter::GetPosition(IStreamPin* pin, StreamPosition* position) { return AskBase(false, pin, position); }

HRESULT PcmConverter::SetPosition(IStreamPin* pin, StreamPosition* position) {
  if (!position) return E_POINTER;
  // The request is translated in a copy, so the caller's position stays as it was.
  StreamPosition request = *position;
  Route route;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Held frames and a refused output belong to the old position.
    DropPending();
    if (rate_) rate_->Restart();
    route = PositionRoute(position->unit);
    if (route == Route::kFramesToBytes) {
      const WORD targetAlign = target_.BlockAlign();
      if (targetAlign == 0) return E_FAIL;
      // The integer division comes first so that upstream gets a whole frame: with 2-byte target
      // and 4-byte source frames, byte 1001 is frame 500 and becomes source byte 2000.
      request = StreamPosition{kUnitBytes, position->value / targetAlign * source_.BlockAlign()};
    } else if (route == Route::kThroughTime) {
      request = StreamPosition{kUnitHundredNanoseconds, 0};
      const HRESULT converted = ConvertStreamPosition(&request, position, output_.Get());
      if (FAILED(converted)) return converted;
    }
  }
  if (route == Route::kBase) return EffectorBase::SetPosition(pin, position);
  return EffectorBase::SetPosition(pin, &request);
}

// ---- Running ----

LONG PcmConverter::ProfileTapSize() const {
  // The default stands unless the manager, its profile and the section are all available.
  LONG taps = RateConverter::kDefaultTaps;
  IStreamManager* manager = streams::Services().Manager();
  IStreamProfile* profile = nullptr;
  if (manager && SUCCEEDED(manager->GetProfile(&profile)) && profile) {
    if (SUCCEEDED(profile->OpenSection(kSection, 0))) {
      taps = profile->GetInt(kKeyTapSize, RateConverter::kDefaultTaps);
      profile->CloseSection();
    }
    profile->Release();
  }
  return taps;
}

// Returns the converter to passing packets through. Configure calls it before building new steps
// and after a failed one, SetState after a stop; the lock must be held.
void PcmConverter::FreeSteps() {
  mixDown_.reset();
  spread_.reset();
  spreadWide_.reset();
  rate_.reset();
  bits_.reset();
  // The swap gives the memory back, which clear() would not do.
  std::vector<BYTE>().swap(mixed_);
  if (packet_) {
    packet_->Release();
    packet_ = nullptr;
  }
  packetCapacity_ = 0;
  DropPending();
  converting_ = false;
}

// Builds the chain for one run, with the lock held. `current` follows the format from step to
// step, and a step is made only where `current` still differs from the target. For 48000 Hz 16-bit
// stereo to 44100 Hz 24-bit mono it makes a mix-down, a rate and a bits step, and no spread.
// Mixing down first and spreading last leaves the rate converter a single channel whenever the
// channel count changes.
HRESULT PcmConverter::Configure(IStreamPin*) {
  // 0 means that no tap size was set, so the profile decides.
  const LONG taps = tapSize_ != 0 ? tapSize_ : ProfileTapSize();
  IStreamPin* input = Base()->GetInputPin(0);
  const StreamFormat* upstream = input ? input->GetOutputFormat(static_cast<IStreamEffector*>(this)) : nullptr;
  if (input) input->Release();
  source_ = upstream && upstream->format && upstream->kind == kStreamFormatWave
                ? WaveFormat::FromBytes(upstream->format, upstream->size)
                : WaveFormat();
  FreeSteps();
  // Equal formats need no steps, whatever their kind, so this comes before the PCM or float check.
  // An empty source format does not count as equal.
  if (source_.FormatTag() != 0 && source_.Compare(target_) == 0) return S_OK;
  const WORD from = source_.Channels();
  const WORD to = target_.Channels();
  // Only the two shapes the converter knows; PCM or float samples only.
  if (!source_.IsPcmOrFloat() || !target_.IsPcmOrFloat() || from == 0 || to == 0 ||
      (from != to && !(from == 2 && to == 1) && !(from == 1 && to == 2))) {
    return VLS_E_NOT_SUPPORTED;
  }
  WaveFormat current = source_;
  if (to < from) {
    afterMix_ = current;
    afterMix_.Change(0, 0, 1);
    mixDown_ = std::make_unique<ChannelEngine>(ChannelEngine::Shape::kMixDown);
    mixDown_->SetInputFormat(&source_);
    mixDown_->SetOutputFormat(&afterMix_);
    current = afterMix_;
  }
  if (current.SamplesPerSec() != target_.SamplesPerSec()) {
    // Set again even when there was a mix-down: without one, afterMix_ must still hold the format
    // entering the rate step, here the source's.
    afterMix_ = current;
    afterRate_ = current;
    afterRate_.Change(target_.SamplesPerSec(), 0, 0);
    rate_ = std::make_unique<RateConverter>(RateConverter::PreferredPrecision());
    rate_->SetInputFormat(&afterMix_);
    rate_->SetOutputFormat(&afterRate_);
    rate_->SetTapSize(taps);
    const HRESULT ready = rate_->Init();
    if (FAILED(ready)) {
      // Removes the mix-down already made too, so a failed start leaves no half-built chain.
      FreeSteps();
      return ready;
    }
    current = afterRate_;
  }
  if (current.BitsPerSample() != target_.BitsPerSample()) {
    // As above, afterRate_ must describe the input of the bits step even when the rate stays the
    // same.
    afterRate_ = current;
    afterBits_ = current;
    afterBits_.ChangeWithKind(0, target_.BitsPerSample(), 0);
    bits_.emplace();
    bits_->SetSource(&afterRate_);
    bits_->SetTarget(&afterBits_);
    current = afterBits_;
  }
  if (from < to) {
    afterBits_ = current;
    afterSpread_ = current;
    afterSpread_.Change(0, 0, 2);
    const WORD bits = target_.BitsPerSample();
    // 20 and 24-bit samples are spread by ChannelConverter, the other sizes by ChannelEngine.
    if (bits == 24 || bits == 20) {
      spreadWide_.emplace();
      spreadWide_->SetSource(&source_);
      spreadWide_->SetTarget(&afterSpread_);
    } else {
      spread_ = std::make_unique<ChannelEngine>(ChannelEngine::Shape::kSpread);
      spread_->SetInputFormat(&afterBits_);
      spread_->SetOutputFormat(&afterSpread_);
    }
  }
  converting_ = mixDown_ || rate_ || bits_ || spread_ || spreadWide_;
  return S_OK;
}

HRESULT PcmConverter::SetState(IStreamPin* pin, LONG state) {
  // A repeated run request must not reach Configure, which would throw away the steps and held
  // frames of the running stream.
  if (Base()->GetState(pin) == state) return S_OK;
  bool hasTarget;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    hasTarget = HasTarget();
    if (hasTarget && state == kStreamRun) {
      // Before the state goes upstream, so that the steps exist when the first packet arrives and
      // an unsupported format stops the start here.
      const HRESULT configured = Configure(pin);
      if (FAILED(configured)) return configured;
    }
  }
  // The state goes upstream without the lock: stopping a reader waits for its delivering thread,
  // which may be waiting for the lock.
  const HRESULT result = EffectorBase::SetState(pin, state);
  if (!hasTarget) return result;
  if (FAILED(result)) return result;
  if (state == kStreamStop) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Only after upstream has accepted the stop, since a delivery may still use the steps until
    // then.
    FreeSteps();
  }
  return S_OK;
}

// Bytes to allocate for the output packet: the larger of a ratio estimate and a count of what the
// steps hold. For 4000 bytes of 16-bit mono at 22050 Hz going to 16-bit stereo at 44100 Hz the
// estimate is 2 * 4000 * 2 * 1 * 2 = 32000.
DWORD PcmConverter::OutputBytesFor(DWORD inputCapacity) const {
  // The spec'd estimate: the capacity grown by every ratio that enlarges the data.
  const double rateRatio = AtLeastOne(static_cast<double>(target_.SamplesPerSec()) / std::max<DWORD>(source_.SamplesPerSec(), 1));
  const double bytesRatio = AtLeastOne(ContainerBytes(target_.BitsPerSample()) / std::max(ContainerBytes(source_.BitsPerSample()), 0.125));
  const double channelRatio = AtLeastOne(static_cast<double>(target_.Channels()) / std::max<WORD>(source_.Channels(), 1));
  const double estimate = 2.0 * inputCapacity * rateRatio * bytesRatio * channelRatio;
  // What the steps can really need: the most frames out of one packet (with the end of the stream's
  // tail) at the widest frame any step holds.
  const DWORD sourceAlign = std::max<WORD>(source_.BlockAlign(), 1);
  const DWORD inputFrames = inputCapacity / sourceAlign;
  uint64_t frames = inputFrames;
  if (rate_) frames = static_cast<uint64_t>(rate_->MaxOutputFrames(inputFrames)) + rate_->MaxFlushFrames();
  const WaveFormat* stages[] = {&source_, &afterMix_, &afterRate_, &afterBits_, &afterSpread_, &target_};
  uint64_t widest = 1;
  for (const WaveFormat* stage : stages) {
    const uint64_t align = static_cast<uint64_t>(stage->Channels()) * ((stage->BitsPerSample() + 7) / 8);
    widest = std::max(widest, align);
  }
  // The steps after the rate converter work in place, so the buffer must fit every frame at the
  // widest layout and not just at the final one.
  const uint64_t needed = (frames + std::max(inputFrames, 1u)) * widest + target_.BlockAlign();
  // Limited before the cast, so the result stays within a positive 32-bit integer.
  return static_cast<DWORD>(std::min<double>(std::max<double>(estimate, static_cast<double>(needed)), 0x7FFFFFFF));
}

HRESULT PcmConverter::Deliver(IStreamPin* pin, IAudioPacket* packet) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  HRESULT result = S_OK;
  // After a refusal the sender offers the same packet again; the finished output is offered then,
  // because converting again would feed the same samples to the rate converter twice.
  if (OfferAgain(pin, &result)) return result;
  if (!converting_ || !packet) return EffectorBase::Deliver(pin, packet);

  const DWORD capacity = CapacityBytes(packet);
  // Sized by the incoming packet's capacity and not its length, so packets of varying length share
  // one output packet and only a larger capacity replaces it.
  if (!packet_ || capacity > packetCapacity_) {
    packetCapacity_ = capacity;
    if (packet_) {
      packet_->Release();
      packet_ = nullptr;
    }
    result = CreatePacket(&packet_);
    if (FAILED(result)) return result;
    const StreamPosition size{kUnitBytes, OutputBytesFor(capacity)};
    result = packet_->SetFormat(output_.Get(), &size);
    if (FAILED(result)) {
      packet_->Release();
      packet_ = nullptr;
      return result;
    }
  }
  const DWORD outCapacityBytes = CapacityBytes(packet_);
  BYTE* out = static_cast<BYTE*>(packet_->GetData());
  const DWORD frames = Frames(packet);
  const BYTE* in = static_cast<const BYTE*>(packet->GetData());
  const bool end = packet->IsEndOfStream() != 0;
  DWORD count = 0;
  bool converted = false;
  // An end packet without frames still has to run when there is a rate step, to bring out the held
  // frames.
  if ((frames > 0 && in) || (end && rate_)) {
    if (!rate_ && !mixDown_ && bits_ && bits_->HasRoutine()) {
      // Converted on the way out of the packet: the samples of a copy converted in place.
      bits_->Convert(in, frames, out);
      converted = true;
      count = frames;
    } else if (!rate_) {
      // Without a rate step the samples are copied first and the remaining steps work on the copy.
      std::memcpy(out, in, static_cast<size_t>(frames) * source_.BlockAlign());
      if (mixDown_) mixDown_->MixDown(out, frames, out);
      count = frames;
    } else {
      const BYTE* from = in;
      if (mixDown_ && frames > 0) {
        // The mix-down needs a buffer of its own here: the incoming packet must stay unchanged,
        // and `out` is where the rate converter writes.
        mixed_.resize(static_cast<size_t>(frames) * afterMix_.BlockAlign());
        mixDown_->MixDown(in, frames, mixed_.data());
        from = mixed_.data();
      }
      const DWORD rateAlign = std::max<WORD>(afterRate_.BlockAlign(), 1);
      // Room is counted in frames as the rate step writes them, before the bits and spread steps
      // widen them.
      const DWORD room = outCapacityBytes / rateAlign;
      if (frames > 0) {
        result = rate_->Process(from, frames, out, room, &count);
        if (FAILED(result)) return result;
      }
      if (end) {
        DWORD tail = 0;
        // The tail goes right behind the frames just written: with a count of 900 and room for
        // 2000, it starts at frame 900 and may take 1100.
        result = rate_->Flush(out + static_cast<size_t>(count) * rateAlign, room - count, &tail);
        if (FAILED(result)) return result;
        count += tail;
      }
    }
    // `converted` keeps samples already converted on the way out from going through the bits step
    // twice. Spreading comes last because its input is the mono format the bits step leaves.
    if (bits_ && !converted) bits_->ConvertInPlace(out, count);
    if (spread_) spread_->Spread(out, count);
    if (spreadWide_) spreadWide_->ConvertInPlace(out, count);
  }
  // The count can be 0 while the rate converter is still holding frames; the empty packet is
  // passed on all the same.
  const StreamPosition length{kUnitFrames, count};
  result = packet_->SetLength(&length);
  if (FAILED(result)) return result;
  StreamPosition start{kUnitFrames, 0};
  if (SUCCEEDED(packet->GetStartPosition(&start))) {
    if (rate_ && source_.SamplesPerSec() != 0) {
      // Start positions scale with the rate: frame 22050 at 44100 Hz becomes 24000 at 48000 Hz.
      // The product is taken in 128 bits because a large position times the rate can exceed 64.
      start.value = static_cast<int64_t>(static_cast<__int128>(start.value) * target_.SamplesPerSec() / source_.SamplesPerSec());
    }
    packet_->SetStartPosition(&start);
  }
  packet_->SetEndOfStream(packet->IsEndOfStream());
  return Pass(pin, packet_);
}
