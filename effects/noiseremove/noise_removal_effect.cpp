/*
 * Runs a stream through the spectral subtraction engine with a noise profile read from disk.
 * StartProcessing builds the engine and LoadProfile fills it; Process then takes over the current
 * parameters and passes frames through; StopProcessing drops the engine, after which Process fails
 * until the next start. The counters framesIn_ and framesOut_ tell how many frames the engine
 * still owes, and Drain delivers those by feeding it silence. The two parameters stay integers up
 * to the point where Process turns them into factors for the engine.
 */
#include "effects/noiseremove/noise_removal_effect.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/framework/effect_setup.h"
#include "effects/spectral/noise_notice.h"
#include "kernel/debug.h"
#include "kernel/profile.h"

namespace {

constexpr NoiseRemovalParams::Preset kPresets[] = {{4, {0, 600}}, {5, {100, 600}}, {6, {200, 450}}, {7, {300, 300}}};

constexpr AMOVIESETUP_FILTER kSetup = EffectSetup(&CLSID_NoiseRemovalFilter, kNoiseRemovalTemplateName);

const EffectInfo kInfo = {"noise removal", &CLSID_NoiseRemovalFilter, &CLSID_NoiseRemovalPage, 1, &kSetup, false};

// Silence is fed to the engine in pieces of this many frames while draining.
constexpr uint32_t kSilenceFrames = 4096;
// The engine delivers its held frames within a few removal frames of silence; past this many
// pieces without output the rest is written as silence rather than looping for ever.
constexpr int kMaxIdlePieces = 8;

}  // namespace

const EffectInfo& NoiseRemovalParams::Info() { return kInfo; }

NoiseRemovalParams::NoiseRemovalParams() : NoiseProfileParams(kPresets, kNoiseRemovalBlockBytes) {}

NoiseRemovalParams::~NoiseRemovalParams() = default;

// Values out of range are pulled to the nearest end instead of being refused, so 700 becomes 600
// and the result is S_OK in every case.
HRESULT NoiseRemovalParams::Limit(NoiseRemovalParamBlock& block) const {
  block.attenuation = LimitLevel(block.attenuation);
  block.activationThreshold = LimitLevel(block.activationThreshold);
  return S_OK;
}

// The two fields make up the 8 bytes of kNoiseRemovalBlockBytes, and Decode must read them in the
// same order.
void NoiseRemovalParams::Encode(const NoiseRemovalParamBlock& block, effect_record::FieldWriter& out) const {
  out.I32(block.attenuation);
  out.I32(block.activationThreshold);
}

void NoiseRemovalParams::Decode(effect_record::FieldReader& in, NoiseRemovalParamBlock* block) const {
  block->attenuation = in.I32();
  block->activationThreshold = in.I32();
}

// The interface and the base class take the two arguments in opposite order, so this only swaps
// them.
HRESULT NoiseRemovalParams::GetMediaFormat(WAVEFORMATEX* format, int which) {
  return EffectParamsBase::GetMediaFormat(which, format);
}

HRESULT NoiseRemovalParams::GetAttenuation(int* value) {
  if (!value) return E_POINTER;
  int32_t v = 0;
  ReadField(&NoiseRemovalParamBlock::attenuation, &v);
  *value = v;
  return S_OK;
}

HRESULT NoiseRemovalParams::SetAttenuation(int value) {
  return StoreField(&NoiseRemovalParamBlock::attenuation, LimitLevel(value));
}

HRESULT NoiseRemovalParams::GetActivationThreshold(int* value) {
  if (!value) return E_POINTER;
  int32_t v = 0;
  ReadField(&NoiseRemovalParamBlock::activationThreshold, &v);
  *value = v;
  return S_OK;
}

HRESULT NoiseRemovalParams::SetActivationThreshold(int value) {
  return StoreField(&NoiseRemovalParamBlock::activationThreshold, LimitLevel(value));
}

// The exponent falls by one for every 100 steps: 0 gives 1.0, 100 gives 0.1 and 300 gives 0.001.
// The top value 600 would give 0.000001 by the formula and is made exactly 0 instead.
double NoiseRemovalParams::FloorGain(int attenuation) {
  return attenuation >= kNoiseRemovalMax ? 0.0 : std::pow(10.0, -attenuation / 100.0);
}

// A lower threshold gives a larger factor: 600 gives 1, 200 gives 10 and 0 gives about 31.6.
double NoiseRemovalParams::ActivationFactor(int threshold) { return std::pow(10.0, (600 - threshold) / 400.0); }

HRESULT NoiseRemovalParams::SetOutputAllocator(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) {
  if (!allocator || !properties) return E_POINTER;
  // For 16-bit stereo at 44100 Hz this is 352800 bytes. Without an input format the size the
  // caller asked for stands.
  if (const WaveFormat* input = InputFormat()) properties->cbBuffer = static_cast<LONG>(2 * input->AvgBytesPerSec());
  return GrantOutputBuffers(allocator, properties);
}

HRESULT NoiseRemovalParams::LoadProfile(const std::string& profileFolder, const WaveFormat& input) {
  const std::string settings = profileFolder + NoiseProfileFolder::kSettingsName;
  // This comes before any setting is read because the profile functions return their fallbacks for
  // a missing file, which would hide that there is no profile.
  if (!NoiseProfileFolder::IsPrivateFolder(profileFolder) || !NoiseProfileFolder::IsRegularFile(settings)) {
    noise_notice::Show(kStringNoProfile, kStringNoticeCaption, MB_OK | MB_ICONWARNING);
    return E_FAIL;
  }
  const auto read = [&settings](const char* section, const char* key, INT fallback) {
    return static_cast<int>(GetPrivateProfileIntA(section, key, fallback, settings.c_str()));
  };
  const int channels = read("StreamProperty", "Ch", 1);
  const int rate = read("StreamProperty", "Fs", 44100);
  const int frameSize = read("TableProperty", "FrameSize", 4096);
  const int overlap = read("TableProperty", "Overlap", 2048);
  const int avgNum = read("TableProperty", "AvgNum", 10);
  const int maxSize = read("TableProperty", "MaxSize", 100);
  const int windowType = read("TableProperty", "WindowType", 100);
  const auto damaged = [] {
    noise_notice::Show(kStringDamagedProfile, kStringNoticeCaption, MB_OK | MB_ICONWARNING);
    return E_FAIL;
  };
  // A rate below 1 has to be caught here, as the cast to DWORD in the next comparison would turn a
  // negative one into a huge positive number.
  if (channels < 1 || channels > 6 || rate < 1 || !IsValidProfileFrame(frameSize) || !IsValidProfileWindow(windowType)) {
    return damaged();
  }
  if (static_cast<DWORD>(rate) != input.SamplesPerSec()) {
    noise_notice::Show(kStringRateDiffers, kStringNoticeCaption, MB_OK);
    return E_FAIL;
  }
  // Unlike a different rate, which ends the start, a different channel count is put to the user,
  // and any answer but OK fails the start.
  if (channels != input.Channels()) {
    if (noise_notice::Show(kStringChannelsDiffer, kStringNoticeCaption, MB_OKCANCEL) != IDOK) return E_FAIL;
    // The rebuilt tables serve this run only: storing them would put the average in place of the
    // first channel's tables while the settings still name the old channel count.
    return FAILED(engine_->LoadRawProfile(profileFolder, frameSize, overlap, avgNum, maxSize, windowType)) ? damaged()
                                                                                                          : S_OK;
  }
  return FAILED(engine_->LoadTables(profileFolder, frameSize, windowType)) ? damaged() : S_OK;
}

HRESULT NoiseRemovalParams::StartProcessing(const WaveFormat* input, const WaveFormat*) {
  NoiseRemovalParamBlock block;
  GetParamsIfChanged(&block);
  ApplyToCore(block);
  // The old engine goes before the first check, so that every early return leaves none behind and
  // Process answers E_UNEXPECTED.
  engine_.reset();
  if (!input) return E_POINTER;
  std::string profileFolder;
  if (!folder_.ProfileFolder(profileFolder)) return E_UNEXPECTED;
  engineFormat_ = EngineFormat(*input);
  align_ = input->BlockAlign();
  engine_ = std::make_unique<SpectralSubtractionEngine>();
  engine_->SetFormat(&engineFormat_);
  const HRESULT loaded = LoadProfile(profileFolder, *input);
  if (FAILED(loaded)) {
    // A partly loaded engine must not stay, because Process takes its presence as the sign of a
    // successful start.
    engine_.reset();
    return loaded;
  }
  // Starting values only: Process sets both from the current parameters before the engine gets its
  // first frames.
  engine_->SetParamA(64.0);
  engine_->SetParamB(0.0);
  framesIn_ = framesOut_ = 0;
  // The size is in bytes: 4096 frames of 16-bit stereo, with an align_ of 4, take 16384.
  silence_.assign(static_cast<size_t>(kSilenceFrames) * align_, 0);
  return S_OK;
}

HRESULT NoiseRemovalParams::StopProcessing() {
  // Frames that have not been drained by now are lost with the engine.
  engine_.reset();
  return S_OK;
}

HRESULT NoiseRemovalParams::Process(int flag, const BYTE* in, int* inFrames, BYTE* out, int* outFrames) {
  if (!outFrames) return E_POINTER;
  if (!engine_) return E_UNEXPECTED;
  // The parameters are taken on every call, the drain included, so a moved slider acts from the
  // next call on.
  TakeParams();
  engine_->SetParamB(FloorGain(CoreParams().attenuation));
  engine_->SetParamA(ActivationFactor(CoreParams().activationThreshold));
  // The drain needs no input, so it branches off before the input pointers are checked.
  if (flag == kProcessDrain) return Drain(out, outFrames);
  if (!inFrames || (*inFrames > 0 && !in)) return E_POINTER;
  uint32_t consumed = 0;
  // The engine may take fewer frames than offered; the caller learns from inFrames how many were
  // used and has to offer the rest again. Negative counts are treated as 0.
  const uint32_t written = engine_->Process(in, static_cast<uint32_t>(std::max(*inFrames, 0)), out,
                                            static_cast<uint32_t>(std::max(*outFrames, 0)), &consumed);
  framesIn_ += consumed;
  framesOut_ += written;
  *inFrames = static_cast<int>(consumed);
  *outFrames = static_cast<int>(written);
  return S_OK;
}

// Pays out the frames owed, as far as the buffer allows. With 10000 frames in, 8500 out and room
// for 1000, the first call delivers 1000 and returns S_OK, and the second delivers the last 500
// and returns S_FALSE.
HRESULT NoiseRemovalParams::Drain(BYTE* out, int* outFrames) {
  const uint64_t pending = framesIn_ - framesOut_;
  const uint32_t wanted = static_cast<uint32_t>(std::min<uint64_t>(pending, static_cast<uint64_t>(std::max(*outFrames, 0))));
  uint32_t done = 0;
  for (int idle = 0; done < wanted && idle < kMaxIdlePieces;) {
    // The silence taken is not added to framesIn_, otherwise the drain would owe more with each
    // piece it feeds.
    uint32_t consumed = 0;
    const uint32_t written = engine_->Process(silence_.data(), kSilenceFrames, out + static_cast<size_t>(done) * align_,
                                              wanted - done, &consumed);
    done += written;
    // Only pieces without output in a row count towards the limit; any output starts the count
    // again.
    idle = written ? 0 : idle + 1;
  }
  // Never deliver memory that was not written.
  if (done < wanted) {
    OutputDebugStringA("noise removal: the drain ran short, the rest is silence\n");
    std::memset(out + static_cast<size_t>(done) * align_, 0, static_cast<size_t>(wanted - done) * align_);
  }
  // Frames filled in as silence count as delivered too, so a drain that ran short still comes to
  // its end.
  framesOut_ += wanted;
  *outFrames = static_cast<int>(wanted);
  return framesOut_ >= framesIn_ ? S_FALSE : S_OK;
}

