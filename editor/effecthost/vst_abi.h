// The VST 2 effect plug-in interface as its published description gives it, for 64-bit Linux:
// the effect record a plug-in's entry point returns, the function types it carries, the host
// callback, and the opcodes the editor sends and the host requests it answers.
#pragma once

#include <cstdint>

struct VstEffectRecord;

// (effect, opcode, index, value, pointer, float)
using VstDispatcherProc = intptr_t (*)(VstEffectRecord* effect, int32_t opcode, int32_t index, intptr_t value,
                                       void* ptr, float opt);
using VstProcessProc = void (*)(VstEffectRecord* effect, float** inputs, float** outputs, int32_t frames);
using VstProcessDoubleProc = void (*)(VstEffectRecord* effect, double** inputs, double** outputs, int32_t frames);
using VstSetParameterProc = void (*)(VstEffectRecord* effect, int32_t index, float value);
using VstGetParameterProc = float (*)(VstEffectRecord* effect, int32_t index);
using VstHostCallbackProc = intptr_t (*)(VstEffectRecord* effect, int32_t opcode, int32_t index, intptr_t value,
                                         void* ptr, float opt);
using VstEntryProc = VstEffectRecord* (*)(VstHostCallbackProc host);

inline constexpr int32_t kVstMagic = ('V' << 24) | ('s' << 16) | ('t' << 8) | 'P';

// Field order and widths as the interface lays them out.
struct VstEffectRecord {
  int32_t magic;
  VstDispatcherProc dispatcher;
  VstProcessProc process;  // accumulating; outputs are added to
  VstSetParameterProc setParameter;
  VstGetParameterProc getParameter;
  int32_t numPrograms;
  int32_t numParams;
  int32_t numInputs;
  int32_t numOutputs;
  int32_t flags;
  intptr_t reserved1;
  intptr_t reserved2;
  int32_t initialDelay;
  int32_t realQualities;
  int32_t offQualities;
  float ioRatio;
  void* object;
  void* user;
  int32_t uniqueId;
  int32_t version;
  VstProcessProc processReplacing;
  VstProcessDoubleProc processDoubleReplacing;
  char future[56];
};
static_assert(sizeof(void*) == 8, "the record's layout is the 64-bit one");
static_assert(sizeof(VstEffectRecord) == 192);

// Flags.
inline constexpr int32_t kVstFlagHasEditor = 0x01;
inline constexpr int32_t kVstFlagCanReplacing = 0x10;

// Plug-in opcodes (dispatcher).
enum VstOpcode : int32_t {
  kVstOpen = 0,
  kVstClose = 1,
  kVstSetProgram = 2,
  kVstGetProgramName = 5,
  kVstGetParamLabel = 6,
  kVstGetParamDisplay = 7,
  kVstGetParamName = 8,
  kVstSetSampleRate = 10,
  kVstSetBlockSize = 11,
  kVstMainsChanged = 12,
  kVstEditGetRect = 13,
  kVstEditOpen = 14,
  kVstEditClose = 15,
  kVstEditIdle = 19,
};

// Host requests (the callback).
enum VstHostOpcode : int32_t {
  kVstHostVersion = 1,
  kVstHostGetTime = 7,
  kVstHostGetSampleRate = 16,
  kVstHostGetBlockSize = 17,
};
inline constexpr intptr_t kVstHostVersionAnswer = 2400;
