// Test VST 2 plug-ins, one source built as variants: a stereo gain with parameters and programs
// (the default), a mono one, one input to two outputs, one without processReplacing, one with
// three inputs, and a misbehaving one whose fault VS_TEST_VST_FAULT names ("magic",
// "dispatcher", "nan", "names"). Output = input × 2·p0 + (2·p1 − 1).
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "editor/effecthost/vst_abi.h"

namespace {

#if defined(VS_TEST_VST_MONO)
constexpr int kInputs = 1, kOutputs = 1;
#elif defined(VS_TEST_VST_SPLIT)
constexpr int kInputs = 1, kOutputs = 2;
#elif defined(VS_TEST_VST_THREE)
constexpr int kInputs = 3, kOutputs = 2;
#else
constexpr int kInputs = 2, kOutputs = 2;
#endif
#if defined(VS_TEST_VST_PLAIN)
constexpr bool kReplacing = false;
#else
constexpr bool kReplacing = true;
#endif

VstEffectRecord gEffect{};
float gParams[2] = {0.5f, 0.5f};
int gProgram = 0;
int gOpens = 0, gCloses = 0, gMaxFrames = 0, gBlockSize = -1, gMainsOn = 0, gProcessCalls = 0;
float gSampleRate = 0;
intptr_t gHostVersion = -1;
intptr_t gHostTime = -1;
const char* kProgramNames[] = {"Unity", "Silent"};

std::string Fault() {
  const char* fault = std::getenv("VS_TEST_VST_FAULT");
  return fault ? fault : "";
}

void Copy(void* ptr, const char* text) {
#if defined(VS_TEST_VST_BAD)
  if (Fault() == "names") {
    // 256 bytes and no terminator: the host must cut it.
    std::memset(ptr, 'x', 256);
    return;
  }
#endif
  std::strcpy(static_cast<char*>(ptr), text);
}

intptr_t Dispatch(VstEffectRecord*, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  switch (opcode) {
    case kVstOpen:
      ++gOpens;
      return 0;
    case kVstClose:
      ++gCloses;
      return 0;
    case kVstSetProgram:
      gProgram = static_cast<int>(value);
      if (gProgram == 1) gParams[0] = 0.0f;
      if (gProgram == 0) gParams[0] = 0.5f;
      return 0;
    case kVstGetProgramName:
      Copy(ptr, kProgramNames[gProgram & 1]);
      return 0;
    case kVstGetParamLabel:
      Copy(ptr, index == 0 ? "x" : "");
      return 0;
    case kVstGetParamDisplay:
      Copy(ptr, std::to_string(gParams[index & 1]).c_str());
      return 0;
    case kVstGetParamName:
      Copy(ptr, index == 0 ? "Gain" : "Offset");
      return 0;
    case kVstSetSampleRate:
      gSampleRate = opt;
      return 0;
    case kVstSetBlockSize:
      gBlockSize = static_cast<int>(value);
      return 0;
    case kVstMainsChanged:
      if (value) ++gMainsOn;
      return 0;
    default:
      return 0;
  }
}

void SetParameter(VstEffectRecord*, int32_t index, float value) { gParams[index & 1] = value; }
float GetParameter(VstEffectRecord*, int32_t index) {
#if defined(VS_TEST_VST_BAD)
  if (Fault() == "nan") return std::nanf("");
#endif
  return gParams[index & 1];
}

float Sample(float** inputs, int c, int32_t i) { return inputs[c < kInputs ? c : 0][i]; }

void Replacing(VstEffectRecord*, float** inputs, float** outputs, int32_t frames) {
  if (frames > gMaxFrames) gMaxFrames = frames;
  ++gProcessCalls;
  const float gain = 2 * gParams[0], offset = 2 * gParams[1] - 1;
  for (int c = 0; c < kOutputs; ++c) {
    for (int32_t i = 0; i < frames; ++i) outputs[c][i] = Sample(inputs, c, i) * gain + offset;
  }
#if defined(VS_TEST_VST_BAD)
  if (Fault() == "nan") {
    for (int c = 0; c < kOutputs; ++c) outputs[c][0] = std::nanf("");
  }
#endif
}

void Accumulating(VstEffectRecord*, float** inputs, float** outputs, int32_t frames) {
  if (frames > gMaxFrames) gMaxFrames = frames;
  ++gProcessCalls;
  const float gain = 2 * gParams[0], offset = 2 * gParams[1] - 1;
  for (int c = 0; c < kOutputs; ++c) {
    for (int32_t i = 0; i < frames; ++i) outputs[c][i] += Sample(inputs, c, i) * gain + offset;
  }
}

}  // namespace

extern "C" {

VstEffectRecord* VSTPluginMain(VstHostCallbackProc host) {
  gHostVersion = host(nullptr, kVstHostVersion, 0, 0, nullptr, 0);
  gHostTime = host(nullptr, kVstHostGetTime, 0, 0, nullptr, 0);
  gEffect = VstEffectRecord{};
  gEffect.magic = kVstMagic;
  gEffect.dispatcher = &Dispatch;
  gEffect.process = &Accumulating;
  gEffect.processReplacing = kReplacing ? &Replacing : nullptr;
  gEffect.setParameter = &SetParameter;
  gEffect.getParameter = &GetParameter;
  gEffect.numPrograms = 2;
  gEffect.numParams = 2;
  gEffect.numInputs = kInputs;
  gEffect.numOutputs = kOutputs;
  gEffect.flags = kReplacing ? kVstFlagCanReplacing : 0;
#if defined(VS_TEST_VST_BAD)
  if (Fault() == "magic") gEffect.magic = 0x12345678;
  if (Fault() == "dispatcher") gEffect.dispatcher = nullptr;
#endif
  return &gEffect;
}

// What the tests read back.
int VsTestVstOpens() { return gOpens; }
int VsTestVstCloses() { return gCloses; }
int VsTestVstMaxFrames() { return gMaxFrames; }
int VsTestVstProcessCalls() { return gProcessCalls; }
int VsTestVstBlockSize() { return gBlockSize; }
int VsTestVstMainsOn() { return gMainsOn; }
float VsTestVstSampleRate() { return gSampleRate; }
intptr_t VsTestVstHostVersion() { return gHostVersion; }
intptr_t VsTestVstHostTime() { return gHostTime; }
void VsTestVstSetParams(float p0, float p1) {
  gParams[0] = p0;
  gParams[1] = p1;
}
}
