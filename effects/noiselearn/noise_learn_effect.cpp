/*
 * Learns a noise profile from a stream that it copies through. StartProcessing builds the engine
 * and the recorder, which exist only during a run, and Process hands both the same frames until
 * its drain call leads to Commit. Commit removes the old settings, closes the recordings, has the
 * tables made from them and puts the new settings in place last. Stopping, restarting or
 * destroying the object before that goes through Discard instead. The parameter methods work on a
 * block kept by the base class, with the same limits in LimitBlock and in the single setters.
 */
#include "effects/noiselearn/noise_learn_effect.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>

#include "effects/framework/effect_setup.h"
#include "effects/spectral/noise_notice.h"
#include "kernel/debug.h"
#include "kernel/files.h"
#include "kernel/profile.h"

namespace {

// The inner values are training sets, resolution, iterations and noise type. All lie within
// LimitBlock's ranges, the first entry at the lower limit of each, so clamping alters no preset.
constexpr NoiseLearnParams::Preset kPresets[] = {
    {4, {5, 12, 1, 1}}, {5, {80, 12, 5, 1}}, {6, {160, 13, 10, 1}}, {7, {160, 14, 10, 1}}};

constexpr AMOVIESETUP_FILTER kSetup = EffectSetup(&CLSID_NoiseLearnFilter, kNoiseLearnTemplateName);

const EffectInfo kInfo = {"noise learning", &CLSID_NoiseLearnFilter, &CLSID_NoiseLearnPage, 1, &kSetup, false};

// Recordings and tables of channels at or above the run's count are removed up to this many.
constexpr int kMaxStaleChannels = 64;


}  // namespace

const EffectInfo& NoiseLearnParams::Info() { return kInfo; }

NoiseLearnParams::NoiseLearnParams() : NoiseProfileParams(kPresets, kNoiseLearnBlockBytes) {}

// Nothing is touched on the way out: a filter that never streamed leaves the folder alone.
NoiseLearnParams::~NoiseLearnParams() { Discard(); }

// Values out of range are moved to the nearest limit and not refused, a resolution of 20 to 14 for
// instance, so the result is S_OK for any block.
HRESULT NoiseLearnParams::LimitBlock(NoiseLearnParamBlock& block) {
  block.trainingSets = std::clamp(block.trainingSets, 5, 300);
  block.noiseResolution = std::clamp(block.noiseResolution, 12, 14);
  block.trainingIterations = std::clamp(block.trainingIterations, 1, 20);
  block.noiseType = std::clamp(block.noiseType, 1, 4);
  return S_OK;
}

// Four 32-bit fields make up the 16 bytes of kNoiseLearnBlockBytes. Decode has to read them in
// this order, and a change to either makes records saved earlier read wrongly.
void NoiseLearnParams::Encode(const NoiseLearnParamBlock& block, effect_record::FieldWriter& out) const {
  out.I32(block.trainingSets);
  out.I32(block.noiseResolution);
  out.I32(block.trainingIterations);
  out.I32(block.noiseType);
}

void NoiseLearnParams::Decode(effect_record::FieldReader& in, NoiseLearnParamBlock* block) const {
  block->trainingSets = in.I32();
  block->noiseResolution = in.I32();
  block->trainingIterations = in.I32();
  block->noiseType = in.I32();
}

// The interface takes the format first and the base class the pin selector first; only the order
// is swapped.
HRESULT NoiseLearnParams::GetMediaFormat(WAVEFORMATEX* format, int which) {
  return EffectParamsBase::GetMediaFormat(which, format);
}

// Each use defines one getter and one setter. The setter clamps before it stores, so
// SetNoiseResolution(9) stores 12.
#define VS_NOISE_LEARN_FIELD(Name, field, low, high)                                      \
  HRESULT NoiseLearnParams::Get##Name(int* value) {                                     \
    if (!value) return E_POINTER;                                                       \
    int32_t v = 0;                                                                      \
    ReadField(&NoiseLearnParamBlock::field, &v);                                        \
    *value = v;                                                                         \
    return S_OK;                                                                        \
  }                                                                                     \
  HRESULT NoiseLearnParams::Set##Name(int value) {                                      \
    return StoreField(&NoiseLearnParamBlock::field, std::clamp(value, low, high));           \
  }
// These limits repeat those of LimitBlock. Both have to change together, or a single setter and a
// whole block would accept different values.
VS_NOISE_LEARN_FIELD(TrainingSets, trainingSets, 5, 300)
VS_NOISE_LEARN_FIELD(NoiseResolution, noiseResolution, 12, 14)
VS_NOISE_LEARN_FIELD(TrainingIterations, trainingIterations, 1, 20)
VS_NOISE_LEARN_FIELD(NoiseType, noiseType, 1, 4)
#undef VS_NOISE_LEARN_FIELD

int NoiseLearnParams::FrameLength(int resolution, DWORD rate) {
  // For resolution 12, 44100 Hz gives k = 0 and 4096 samples; 48000 Hz is 0.12 octaves up, so k =
  // 1 and 8192; 32000 Hz is 0.46 down, so k = -1 and 2048.
  const double x = std::log(static_cast<double>(rate) / 44100.0) / std::log(2.0);
  const int k = static_cast<int>(x >= 0 ? std::ceil(x) : std::floor(x));
  const int exponent = resolution + k;
  // Resolution 14 at 192000 Hz gives 14 + 3 = 17 and is held at 65536. This bound and the one
  // below also keep the shift count within what an int allows.
  if (exponent >= 16) return kMaxLearnFrame;
  return exponent <= 0 ? 1 : 1 << exponent;
}

HRESULT NoiseLearnParams::SetOutputAllocator(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* properties) {
  if (!allocator || !properties) return E_POINTER;
  if (const WaveFormat* input = InputFormat()) properties->cbBuffer = static_cast<LONG>(input->AvgBytesPerSec());
  return GrantOutputBuffers(allocator, properties);
}

HRESULT NoiseLearnParams::FolderFailed() const {
  noise_notice::Show(kStringFolderFailed, kStringFolderCaption, MB_OK | MB_ICONWARNING);
  return E_FAIL;
}

// May be called at any time, as empty pointers are skipped. After a finished Commit both are
// empty, so the StopProcessing that follows leaves the new profile alone.
void NoiseLearnParams::Discard() {
  if (recorder_) recorder_->CloseFiles(false);
  recorder_.reset();
  engine_.reset();
}

HRESULT NoiseLearnParams::StartProcessing(const WaveFormat* input, const WaveFormat*) {
  NoiseLearnParamBlock block;
  GetParamsIfChanged(&block);
  ApplyToCore(block);
  Discard();
  if (!input) return E_POINTER;
  if (!folder_.ProfileFolder(profileFolder_)) return E_UNEXPECTED;
  if (!NoiseProfileFolder::EnsureProfileFolder(profileFolder_)) return FolderFailed();
  // The format is kept in a member because Commit and DraftSettings need its channels and rate
  // once the stream is over.
  engineFormat_ = EngineFormat(*input);
  const int frame = FrameLength(block.noiseResolution, input->SamplesPerSec());
  engine_ = std::make_unique<SpectralSubtractionEngine>();
  engine_->SetFormat(&engineFormat_);
  // The fourth part of the frame, 1024 for 4096, is also what Commit passes on and DraftSettings
  // writes as "Overlap"; the three have to agree.
  engine_->ConfigureLearning(frame, frame / 4, block.trainingIterations, block.trainingSets, block.noiseType);
  recorder_ = std::make_unique<NoiseRecorder>();
  recorder_->SetFormat(&engineFormat_);
  // Without its recordings a run could not be committed, so the engine goes too and Process then
  // answers E_UNEXPECTED.
  if (!recorder_->OpenFiles(profileFolder_)) {
    Discard();
    return FolderFailed();
  }
  return S_OK;
}

HRESULT NoiseLearnParams::StopProcessing() {
  Discard();
  return S_OK;
}

HRESULT NoiseLearnParams::Process(int flag, const BYTE* in, int* inFrames, BYTE* out, int* outFrames) {
  if (!outFrames) return E_POINTER;
  if (!engine_ || !recorder_) return E_UNEXPECTED;
  TakeParams();
  // The audio is copied at once and no frames are held back, so the drain has none to give.
  // S_FALSE reports the end, and a failed commit takes its place.
  if (flag == kProcessDrain) {
    *outFrames = 0;
    const HRESULT committed = Commit();
    return FAILED(committed) ? committed : S_FALSE;
  }
  if (!inFrames || (*inFrames > 0 && !in)) return E_POINTER;
  // With 1000 frames offered and room for 600, 600 are used, and both counts report what was
  // copied. Negative counts become 0.
  const uint32_t frames = static_cast<uint32_t>(std::max(0, std::min(*inFrames, *outFrames)));
  engine_->LearnBlock(in, frames);
  const uint32_t copied = recorder_->Process(in, frames, out, frames);
  *inFrames = static_cast<int>(copied);
  *outFrames = static_cast<int>(copied);
  return S_OK;
}

bool NoiseLearnParams::DraftSettings(int frameLength) const {
  const NoiseLearnParamBlock& block = CoreParams();
  const std::string temporary = profileFolder_ + NoiseProfileFolder::kSettingsName + ".new";
  // The private-profile functions change keys inside an existing file, so a leftover draft would
  // keep its other entries.
  DeleteFileA(temporary.c_str());
  const std::pair<const char*, int> stream[] = {{"Ch", engineFormat_.nChannels},
                                                {"Fs", static_cast<int>(engineFormat_.nSamplesPerSec)}};
  const std::pair<const char*, int> table[] = {{"FrameSize", frameLength},
                                               {"Overlap", frameLength / 4},
                                               {"AvgNum", block.trainingIterations},
                                               {"MaxSize", block.trainingSets},
                                               {"WindowType", block.noiseType}};
  bool ok = true;
  for (const auto& [key, value] : stream) {
    ok = ok && WritePrivateProfileStringA("StreamProperty", key, std::to_string(value).c_str(), temporary.c_str());
  }
  for (const auto& [key, value] : table) {
    ok = ok && WritePrivateProfileStringA("TableProperty", key, std::to_string(value).c_str(), temporary.c_str());
  }
  return ok;
}

HRESULT NoiseLearnParams::PlaceSettings(bool drafted) const {
  const std::string settings = profileFolder_ + NoiseProfileFolder::kSettingsName;
  const std::string temporary = settings + ".new";
  // The private-profile writer does not flush: the finished file goes to the disk once, then the
  // whole file appears at once.
  bool ok = drafted && ProfileFile::OpenForWriting(temporary).Flush();
  // Both names are in the same folder, so the move is a rename and no reader finds half a file.
  // MOVEFILE_WRITE_THROUGH makes the call wait until the move is on the disk.
  ok = ok && MoveFileExA(temporary.c_str(), settings.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!ok) DeleteFileA(temporary.c_str());
  return ok ? S_OK : E_FAIL;
}

HRESULT NoiseLearnParams::Commit() {
  // This comes before the first deletion, so a refusal here leaves the previous profile standing.
  if (!NoiseProfileFolder::IsPrivateFolder(profileFolder_)) {
    Discard();
    return FolderFailed();
  }
  // A profile caught half-written reads as none.
  const std::string settings = profileFolder_ + NoiseProfileFolder::kSettingsName;
  // A first run has no settings file to delete, so its absence is no failure; any other error ends
  // the commit with the old tables untouched.
  if (!DeleteFileA(settings.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) {
    Discard();
    return FolderFailed();
  }
  // The recordings have to be complete and closed before LoadRawProfile is given their folder
  // below.
  const bool recorded = recorder_->CloseFiles(true);
  recorder_.reset();
  if (!recorded) {
    engine_.reset();
    return FolderFailed();
  }
  // Recordings of channels this run did not have would be averaged into every channel.
  for (int channel = engineFormat_.nChannels; channel < kMaxStaleChannels; ++channel) {
    // A mono run after a stereo one removes channels 1 to 63. Most of these files do not exist, so
    // the result is not looked at.
    DeleteFileA(RecordingPath(profileFolder_, channel).c_str());
  }
  const NoiseLearnParamBlock& block = CoreParams();
  const int frame = FrameLength(block.noiseResolution, engineFormat_.nSamplesPerSec);
  // Neither the stale channels' tables nor the draft of "setting.ini" depend on the learning: they
  // are done meanwhile. "setting.ini" is put in place only once every table is.
  bool drafted = false;
  // The thread writes drafted and reads frame by reference, and nothing here may read drafted
  // before the join.
  std::jthread draft([&] {
    for (int channel = engineFormat_.nChannels; channel < kMaxStaleChannels; ++channel) {
      DeleteFileA((KeyTableName(profileFolder_, channel) + kTableSuffix).c_str());
      DeleteFileA((SpectrumTableName(profileFolder_, channel) + kTableSuffix).c_str());
    }
    drafted = DraftSettings(frame);
  });
  HRESULT result = engine_->LoadRawProfile(profileFolder_, frame, frame / 4, block.trainingIterations,
                                           block.trainingSets, block.noiseType);
  if (SUCCEEDED(result)) result = engine_->SaveTables(profileFolder_);
  // The join has to be explicit: drafted is read in the next block, long before the thread
  // object's destructor would wait.
  draft.join();
  {
    // The learnt tables are freed while the settings' flush waits for the disk.
    std::jthread release([engine = std::move(engine_)]() mutable { engine.reset(); });
    // A failed learning leaves no draft behind.
    const HRESULT placed = PlaceSettings(drafted && SUCCEEDED(result));
    // After a failed learning PlaceSettings is called with false just to delete the draft, and the
    // earlier error stays. The release thread is joined at the end of this block, so Commit
    // returns with the tables freed.
    if (SUCCEEDED(result)) result = placed;
  }
  // Whichever step failed, the caller gets E_FAIL after the notice. The old "setting.ini" is gone
  // by then and no new one is in place.
  return FAILED(result) ? FolderFailed() : S_OK;
}

