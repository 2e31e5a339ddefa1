/*
 * Turns a library file into a checked plug-in object and wraps the calls made into it. Load
 * confines the path to the folder, runs the entry point, checks the record and registers it,
 * because HostCallback receives only the record and must find the object from it. After the entry
 * point and after each call through the record, the floating-point control word is set again, as
 * plug-in code may have changed it. Open must precede processing and takes effect once; the
 * destructor closes an opened plug-in before its library is unloaded.
 */
#include "editor/effecthost/vst_plugin.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <system_error>

#include "editor/document/worker_support.h"
#include "kernel/float_control.h"
#include "kernel/modules.h"

namespace {

// The plug-ins the callback answers for, by record.
std::mutex gLock;
// Built on first use, so it doesn't depend on the order of static initialisation. Callers hold
// gLock; the pointers are not owning, and ~VstPlugin removes its own.
std::map<const VstEffectRecord*, VstPlugin*>& Registry() {
  static std::map<const VstEffectRecord*, VstPlugin*> registry;
  return registry;
}

// Purely textual, so both paths must already be canonical. It compares whole components:
// /a/vst2/x.so relative to /a/vst is ../vst2/x.so, which is outside although the strings share a
// prefix.
bool Inside(const std::filesystem::path& file, const std::filesystem::path& folder) {
  const std::filesystem::path relative = file.lexically_relative(folder);
  if (relative.empty() || relative.is_absolute()) return false;
  return *relative.begin() != "..";
}

}  // namespace

intptr_t VstPlugin::HostCallback(VstEffectRecord* effect, int32_t opcode, int32_t, intptr_t, void*, float) {
  switch (opcode) {
    case kVstHostVersion:
      return kVstHostVersionAnswer;
    case kVstHostGetSampleRate: {
      std::lock_guard guard(gLock);
      const auto found = Registry().find(effect);
      // A plug-in may ask from inside its entry point, before Load has registered the record; it
      // then gets 44100.
      return static_cast<intptr_t>(found == Registry().end() ? 44100.0f : found->second->SampleRate());
    }
    case kVstHostGetBlockSize:
      return kVstBlockFrames;
    default:
      // The time info and everything else: not given.
      return 0;
  }
}

bool VstPlugin::RecordIsSound(const VstEffectRecord* effect) {
  if (!effect || effect->magic != kVstMagic || !effect->dispatcher || !effect->setParameter || !effect->getParameter)
    return false;
  // One or two channels each way, which is what the host filter has channel pointers for.
  if (effect->numInputs < 1 || effect->numInputs > 2 || effect->numOutputs < 1 || effect->numOutputs > 2) return false;
  if (effect->numParams < 0 || effect->numParams > kVstMaxParams) return false;
  if (effect->numPrograms < 0 || effect->numPrograms > kVstMaxPrograms) return false;
  // Only the function that Process will pick for this flag has to be present.
  return (effect->flags & kVstFlagCanReplacing) ? effect->processReplacing != nullptr : effect->process != nullptr;
}

HRESULT VstPlugin::Load(const char* path, const char* folder, std::shared_ptr<VstPlugin>* out, UINT* message) {
  // The general failure text is preset, so the early returns need not set it; the unsupported
  // cases replace it and success clears it to 0.
  if (message) *message = kStringPluginLoadFailed;
  if (!out) return E_POINTER;
  out->reset();
  if (!path || !folder || !folder[0]) return E_FAIL;
  std::error_code error;
  const std::filesystem::path given(path);
  if (!given.is_absolute()) return E_FAIL;
  // Links are resolved before the folder test, so a link inside the folder that leads elsewhere
  // fails it.
  const std::filesystem::path file = std::filesystem::canonical(given, error);
  if (error || !std::filesystem::is_regular_file(file, error)) return E_FAIL;
  const std::filesystem::path base = std::filesystem::canonical(folder, error);
  if (error || !Inside(file, base)) return E_FAIL;

  HMODULE module = LoadLibraryA(file.c_str());
  if (!module) return E_FAIL;
  auto entry = reinterpret_cast<VstEntryProc>(GetProcAddress(module, "VSTPluginMain"));
  if (!entry) entry = reinterpret_cast<VstEntryProc>(GetProcAddress(module, "main"));
  if (!entry) {
    FreeLibrary(module);
    if (message) *message = kStringVstNotSupported;
    return E_FAIL;
  }
  VstEffectRecord* effect = entry(&VstPlugin::HostCallback);
  _control87(0x8001F, 0x8001F);
  if (!effect) {
    FreeLibrary(module);
    return E_FAIL;
  }
  if (!RecordIsSound(effect)) {
    FreeLibrary(module);
    if (message) *message = kStringVstNotSupported;
    return E_FAIL;
  }
  std::shared_ptr<VstPlugin> plugin(new VstPlugin);
  plugin->module_ = module;
  plugin->effect_ = effect;
  plugin->path_ = file.string();
  {
    // Registered only after the checks, so a rejected record leaves nothing behind in the map.
    std::lock_guard guard(gLock);
    Registry()[effect] = plugin.get();
  }
  *out = std::move(plugin);
  if (message) *message = 0;
  return S_OK;
}

VstPlugin::~VstPlugin() {
  // Sent while the library is still loaded and before gLock is taken: the plug-in may call back
  // for the sample rate while closing, and that takes the same lock.
  if (effect_ && opened_) Dispatch(kVstClose);
  {
    std::lock_guard guard(gLock);
    Registry().erase(effect_);
  }
  if (module_) FreeLibrary(module_);
}

void VstPlugin::Open() {
  if (opened_) return;
  // Set before the calls, so a nested Open returns at once.
  opened_ = true;
  Dispatch(kVstOpen);
  Dispatch(kVstSetBlockSize, 0, kVstBlockFrames);
}

intptr_t VstPlugin::Dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  const intptr_t answer = effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
  _control87(0x8001F, 0x8001F);
  return answer;
}

std::string VstPlugin::GetText(int32_t opcode, int32_t index) {
  // Some plug-ins write past the interface's own limits: give them room and cut at the end.
  char buffer[kVstTextSize] = {};
  Dispatch(opcode, index, 0, buffer);
  buffer[kVstTextSize - 1] = 0;
  return buffer;
}

float VstPlugin::GetParameter(int32_t index) {
  // An index outside the record's count never reaches the plug-in, so callers may ask for
  // parameter 0 of a plug-in that has none.
  if (index < 0 || index >= effect_->numParams) return 0.0f;
  const float value = effect_->getParameter(effect_, index);
  _control87(0x8001F, 0x8001F);
  if (std::isnan(value) || value < 0.0f) return 0.0f;
  return value > 1.0f ? 1.0f : value;
}

void VstPlugin::SetParameter(int32_t index, float value) {
  if (index < 0 || index >= effect_->numParams) return;
  effect_->setParameter(effect_, index, value);
  _control87(0x8001F, 0x8001F);
}

void VstPlugin::Process(float** inputs, float** outputs, int32_t frames) {
  // The older process function adds to its outputs instead of replacing them, so leftovers of the
  // previous block would be mixed in.
  for (int32_t c = 0; c < effect_->numOutputs; ++c) std::memset(outputs[c], 0, sizeof(float) * frames);
  if (effect_->flags & kVstFlagCanReplacing) {
    effect_->processReplacing(effect_, inputs, outputs, frames);
  } else {
    effect_->process(effect_, inputs, outputs, frames);
  }
  _control87(0x8001F, 0x8001F);
  for (int32_t c = 0; c < effect_->numOutputs; ++c) {
    for (int32_t i = 0; i < frames; ++i) {
      if (!std::isfinite(outputs[c][i])) outputs[c][i] = 0.0f;
    }
  }
}
