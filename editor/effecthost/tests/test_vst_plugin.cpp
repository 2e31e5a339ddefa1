// Test VST 2 plug-ins, one source built as variants: a stereo gain with parameters and programs
// (the default), a mono one, one input to two outputs, one without processReplacing, one with
// three inputs, and a misbehaving one whose fault VS_TEST_VST_FAULT names ("magic",
// "dispatcher", "nan", "names"); for the dialog, one with four parameters and no programs, one with
// three parameters, and one with its own editor. Output = input × 2·p0 + (2·p1 − 1).
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "editor/effecthost/vst_abi.h"

#if defined(VS_TEST_VST_EDITOR)
#include <xcb/xcb.h>
#endif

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
#if defined(VS_TEST_VST_FOUR)
constexpr int kParams = 4, kPrograms = 0;
#elif defined(VS_TEST_VST_TRIO)
constexpr int kParams = 3, kPrograms = 2;
#else
constexpr int kParams = 2, kPrograms = 2;
#endif
#if defined(VS_TEST_VST_EDITOR)
constexpr bool kEditor = true;
#else
constexpr bool kEditor = false;
#endif
#if defined(VS_TEST_VST_PLAIN)
constexpr bool kReplacing = false;
#else
constexpr bool kReplacing = true;
#endif

// One record serves the whole library. A second VSTPluginMain call refills it and returns the same
// address, so plug-ins made from one loaded library share parameters, program and counters.
VstEffectRecord gEffect{};
// Four values exist whatever kParams says, so an index masked with 3 stays inside the array. The
// first two at 0.5 give gain 1 and offset 0, which passes the input through unchanged.
float gParams[4] = {0.5f, 0.5f, 0.25f, 0.75f};
int gProgram = 0;
int gEditOpens = 0, gEditCloses = 0, gIdles = 0;
uintptr_t gEditorParent = 0;
#if defined(VS_TEST_VST_EDITOR)
// The editor: a window of its own inside the one the host gives, as Linux editors do.
xcb_connection_t* gConnection = nullptr;
xcb_window_t gEditorWindow = 0;

// The window is made on a connection of the plug-in's own; X window ids are server-wide, so the
// host's window can still be its parent. After a failed connect gConnection is not null and
// gEditorWindow stays 0, and CloseEditor still has to disconnect it.
void OpenEditor(uintptr_t parent) {
  gConnection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(gConnection)) return;
  gEditorWindow = xcb_generate_id(gConnection);
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(gConnection)).data;
  xcb_create_window(gConnection, XCB_COPY_FROM_PARENT, gEditorWindow, static_cast<xcb_window_t>(parent), 2, 2, 240,
                    120, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
  xcb_map_window(gConnection, gEditorWindow);
  // xcb only queues requests; without the flush the create and map could stay in the client's
  // buffer and no window would appear.
  xcb_flush(gConnection);
}

void CloseEditor() {
  if (!gConnection) return;
  if (gEditorWindow) xcb_destroy_window(gConnection, gEditorWindow);
  xcb_disconnect(gConnection);
  gConnection = nullptr;
  gEditorWindow = 0;
}
#endif
std::string gEvents;
// Field order matters, since the host reads the record through a raw pointer. kVstEditGetRect
// hands out the address of this global, so it stays valid after the call. Its 240 by 120 matches
// the window OpenEditor creates.
struct EditorRect {
  int16_t top, left, bottom, right;
} gEditorRect{0, 0, 120, 240};
int gOpens = 0, gCloses = 0, gMaxFrames = 0, gBlockSize = -1, gMainsOn = 0, gProcessCalls = 0;
float gSampleRate = 0;
// Starts at -1, as gHostTime does, so that a host answer of 0 can be told from no answer stored.
intptr_t gHostVersion = -1;
intptr_t gHostTime = -1;
const char* kProgramNames[] = {"Unity", "Silent"};

// Read from the environment at each use, so a test can switch the fault while the plug-in stays
// loaded.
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

// Opcodes without a case answer 0. Which of value, ptr and opt carries the argument depends on the
// opcode: the sample rate comes in opt, the block size in value.
intptr_t Dispatch(VstEffectRecord*, int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
  switch (opcode) {
    case kVstOpen:
      ++gOpens;
      return 0;
    case kVstClose:
      ++gCloses;
      gEvents += "close;";
      return 0;
    case kVstEditGetRect:
      if (!kEditor) return 0;
      *static_cast<EditorRect**>(ptr) = &gEditorRect;
      return 1;
    case kVstEditOpen:
      ++gEditOpens;
      gEvents += "edit-open;";
      // The pointer argument is the parent window's handle itself, not the address of one.
      gEditorParent = reinterpret_cast<uintptr_t>(ptr);
#if defined(VS_TEST_VST_EDITOR)
      OpenEditor(gEditorParent);
#endif
      return 1;
    case kVstEditClose:
      ++gEditCloses;
      gEvents += "edit-close;";
#if defined(VS_TEST_VST_EDITOR)
      CloseEditor();
#endif
      return 0;
    case kVstEditIdle:
      ++gIdles;
      return 0;
    case kVstSetProgram:
      gProgram = static_cast<int>(value);
      // A program sets only the first parameter: 1 gives gain 0, and 0 goes back to 0.5, which is
      // gain 1. The offset parameter keeps its value, so "Silent" gives zeros only while that one
      // is 0.5.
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
      // The text has a space at both ends and six decimals: 0.5 reads " 0.500000 ".
      Copy(ptr, (" " + std::to_string(gParams[index & 3]) + " ").c_str());
      return 0;
    case kVstGetParamName:
      Copy(ptr, index == 0 ? "Gain" : index == 1 ? "Offset" : index == 2 ? "Width" : "Depth");
      return 0;
    case kVstSetSampleRate:
      gSampleRate = opt;
      return 0;
    case kVstSetBlockSize:
      gBlockSize = static_cast<int>(value);
      return 0;
    case kVstMainsChanged:
      // Counts only switching on; a call with value 0 leaves no trace.
      if (value) ++gMainsOn;
      return 0;
    default:
      return 0;
  }
}

void SetParameter(VstEffectRecord*, int32_t index, float value) { gParams[index & 3] = value; }
float GetParameter(VstEffectRecord*, int32_t index) {
#if defined(VS_TEST_VST_BAD)
  if (Fault() == "nan") return std::nanf("");
#endif
  return gParams[index & 3];
}

// An output with no input of its own repeats input 0, so the split variant sends its one input to
// both sides. With three inputs and two outputs the third is never read.
float Sample(float** inputs, int c, int32_t i) { return inputs[c < kInputs ? c : 0][i]; }

void Replacing(VstEffectRecord*, float** inputs, float** outputs, int32_t frames) {
  if (frames > gMaxFrames) gMaxFrames = frames;
  ++gProcessCalls;
  // Read once per call, so a parameter changed meanwhile takes effect from the next block. With p0
  // 0.25 and p1 0.5 the gain is 0.5 and the offset 0.
  const float gain = 2 * gParams[0], offset = 2 * gParams[1] - 1;
  for (int c = 0; c < kOutputs; ++c) {
    for (int32_t i = 0; i < frames; ++i) outputs[c][i] = Sample(inputs, c, i) * gain + offset;
  }
#if defined(VS_TEST_VST_BAD)
  // Only the first frame of each output is spoiled; the others keep their computed values, so a
  // test can see that they come through.
  if (Fault() == "nan") {
    for (int c = 0; c < kOutputs; ++c) outputs[c][0] = std::nanf("");
  }
#endif
}

// Adds to what the outputs already hold, so the caller must clear them first to get the plug-in's
// signal alone. The variant without processReplacing offers only this one.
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
  // The host is called before the record is filled in, with a null effect, so its callback must
  // answer these opcodes without one.
  gHostVersion = host(nullptr, kVstHostVersion, 0, 0, nullptr, 0);
  gHostTime = host(nullptr, kVstHostGetTime, 0, 0, nullptr, 0);
  // Only the record is reset. Parameters and counters survive a repeated call while the library
  // stays loaded, which is why tests compare counts with ones taken earlier.
  gEffect = VstEffectRecord{};
  gEffect.magic = kVstMagic;
  gEffect.dispatcher = &Dispatch;
  gEffect.process = &Accumulating;
  gEffect.processReplacing = kReplacing ? &Replacing : nullptr;
  gEffect.setParameter = &SetParameter;
  gEffect.getParameter = &GetParameter;
  gEffect.numPrograms = kPrograms;
  gEffect.numParams = kParams;
  gEffect.numInputs = kInputs;
  gEffect.numOutputs = kOutputs;
  gEffect.flags = (kReplacing ? kVstFlagCanReplacing : 0) | (kEditor ? kVstFlagHasEditor : 0);
#if defined(VS_TEST_VST_BAD)
  // Spoiled last, with the rest of the record valid, so that a refusal can come only from the one
  // wrong field.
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
int VsTestVstEditOpens() { return gEditOpens; }
int VsTestVstIdles() { return gIdles; }
uintptr_t VsTestVstEditorParent() { return gEditorParent; }
// 1 when the editor's window is mapped inside the window it was given.
int VsTestVstEditorMapped() {
#if defined(VS_TEST_VST_EDITOR)
  if (!gConnection || !gEditorWindow) return 0;
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(gConnection, xcb_query_tree(gConnection, gEditorWindow), nullptr);
  xcb_get_window_attributes_reply_t* attributes =
      xcb_get_window_attributes_reply(gConnection, xcb_get_window_attributes(gConnection, gEditorWindow), nullptr);
  // A window that is mapped inside a hidden parent counts too, as only the unmapped state is ruled
  // out. A failed query leaves a null reply, which gives 0 and is harmless to free.
  const int mapped = tree && attributes && tree->parent == gEditorParent && attributes->map_state != XCB_MAP_STATE_UNMAPPED;
  free(tree);
  free(attributes);
  return mapped;
#else
  return 0;
#endif
}
// The pointer goes into gEvents, so it must be read or copied before the next event is appended.
const char* VsTestVstEvents() { return gEvents.c_str(); }
float VsTestVstParam(int index) { return gParams[index & 3]; }
void VsTestVstSetParams(float p0, float p1) {
  gParams[0] = p0;
  gParams[1] = p1;
}
}
