// One loaded VST 2 plug-in: the library, its effect record and the host callback it was given.
// A plug-in is not trusted blindly: the record is checked before anything more of it is called,
// the texts it writes land in zero-filled buffers cut at their end, and the values it reports are
// clamped. Held by the dialog or chain entry that loaded it and by the host filters that wrap it.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "editor/effecthost/vst_abi.h"
#include "kernel/types.h"

// Bounds the developer sets on what a plug-in may declare.
inline constexpr int32_t kVstMaxParams = 4096;
inline constexpr int32_t kVstMaxPrograms = 4096;
// The most frames one process call is given (the block size the plug-in is told).
inline constexpr int32_t kVstBlockFrames = 4096;
inline constexpr size_t kVstTextSize = 256;

inline constexpr UINT kStringPluginLoadFailed = 20263;  // "Failed to load the plugin(s)."
inline constexpr UINT kStringVstNotSupported = 20436;   // "This VST plugin is not supported."

class VstPlugin {
 public:
  ~VstPlugin();
  VstPlugin(const VstPlugin&) = delete;
  VstPlugin& operator=(const VstPlugin&) = delete;

  // Loads the plug-in at the absolute `path`, which must lie (after resolving links) inside
  // `folder`; nothing is searched for. On failure E_FAIL and, in `message`, the text id the
  // dialogs show: 20263 when the file is not in the folder or can't be loaded or gives no record,
  // 20436 without an entry point or for a record that fails the checks.
  static HRESULT Load(const char* path, const char* folder, std::shared_ptr<VstPlugin>* out, UINT* message);

  VstEffectRecord* Record() const { return effect_; }
  const std::string& Path() const { return path_; }

  // Opens the plug-in (opcode 0, then the block size) the first time; later calls do nothing.
  void Open();
  bool IsOpen() const { return opened_; }
  intptr_t Dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr, float opt = 0.0f);
  // A text the plug-in writes for opcode 5, 6, 7 or 8, cut at the buffer's end.
  std::string GetText(int32_t opcode, int32_t index = 0);
  // Clamped to 0..1, NaN read as 0.
  float GetParameter(int32_t index);
  void SetParameter(int32_t index, float value);
  int32_t Inputs() const { return effect_->numInputs; }
  int32_t Outputs() const { return effect_->numOutputs; }
  int32_t Parameters() const { return effect_->numParams; }
  int32_t Programs() const { return effect_->numPrograms; }
  bool HasEditor() const { return (effect_->flags & kVstFlagHasEditor) != 0; }
  // One process call of at most kVstBlockFrames frames; the outputs are zeroed before it and
  // values that are not finite become 0 after it; the floating-point mask is restored.
  void Process(float** inputs, float** outputs, int32_t frames);

  // What the host callback answers for this plug-in.
  void SetSampleRate(float rate) { sampleRate_.store(rate); }
  float SampleRate() const { return sampleRate_.load(); }

  // The callback handed to the entry point.
  static intptr_t HostCallback(VstEffectRecord* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                               float opt);

 private:
  VstPlugin() = default;
  static bool RecordIsSound(const VstEffectRecord* effect);

  HMODULE module_ = nullptr;
  VstEffectRecord* effect_ = nullptr;
  std::string path_;
  bool opened_ = false;
  std::atomic<float> sampleRate_{44100.0f};
};
