// The effect launcher's buttons: two groups of {command, tool-tip text id, picture name}, each
// ending with a row of command -1, and each group's tab picture.
#pragma once

#include "editor/document/effect_commands.h"
#include "kernel/types.h"

// The picture is a file name without folder or extension; EffectLauncherView::OnCreate adds the
// images folder and looks for a .png. A row with an empty picture gets no button.
struct LauncherRow {
  int command;
  UINT tip;
  const char* picture;
};

// The view keeps its buttons in an array of two groups, so raising this number means enlarging
// that array as well as the two tables at the end.
inline constexpr int kLauncherGroups = 2;

// Row order is screen order, four to a row: these 31 buttons fill seven rows and put three in an
// eighth, while five rows show at once. The -1 row must stay last, as the loop that reads the
// table has no other limit.
inline constexpr LauncherRow kLauncherGroup0[] = {
    {kCommandGain, 30001, "el_d_level"},
    {kCommandDcOffset, 30002, "el_d_dcoffset"},
    {kCommandNormalize, 30003, "el_d_normalize"},
    {kCommandReverse, 30004, "el_d_reverse"},
    {kCommandSmoothing, 30005, "el_d_smoothing"},
    {kCommandFmTone, 30006, "el_d_fmsound"},
    {kCommandSimpleTone, 30007, "el_d_tone"},
    {kCommandSilence, 30008, "el_d_silence"},
    {kCommandNoise, 30009, "el_d_noise"},
    {kCommandMute, 30010, "el_d_mute"},
    {kCommandFadeHandles, 30011, "el_d_fade"},
    {kCommandEnvelopeHandles, 30012, "el_d_envelope"},
    {kCommandGraphicEq10, 30013, "el_d_geq10"},
    {kCommandGraphicEq20, 30014, "el_d_geq20"},
    {kCommandParametricEq, 30015, "el_d_peq"},
    {kCommandFftEq, 30016, "el_d_ffteq"},
    {kCommandFilter, 30017, "el_d_filter"},
    {kCommandCompressor, 30018, "el_d_compressor"},
    {kCommandNoiseGate, 30019, "el_d_noisegate"},
    {kCommandHissNoise, 30020, "el_d_hissnoise"},
    {kCommandHumNoise, 30021, "el_d_humnoise"},
    {kCommandCrackleNoise, 30022, "el_d_cracklenoise"},
    {kCommandNoiseProfile, 30023, "el_d_learnnoise"},
    {kCommandRemoveNoise, 30024, "el_d_removenoise"},
    {kCommandDelay, 30025, "el_d_delay"},
    {kCommandReverb, 30026, "el_d_reverb"},
    {kCommandPitchShift, 30027, "el_d_pitchshift"},
    {kCommandTimeStretch, 30028, "el_d_timestretch"},
    {kCommandModulator, 30029, "el_d_modulator"},
    {kCommandLoFi, 30030, "el_d_lofi"},
    {kCommandSampleType, 30031, "el_d_attributes"},
    {-1, 0, ""},
};

// Five buttons take two rows, so this group never scrolls.
inline constexpr LauncherRow kLauncherGroup1[] = {
    {kCommandMonoToStereo, 30032, "el_c_monostereo"},
    {kCommandStereoToMono, 30033, "el_c_stereomono"},
    {kCommandRemoveVocals, 30034, "el_c_vocalcancel"},
    {kCommandReversePhase, 30035, "el_c_invert"},
    {kCommandChannelNormalize, 30036, "el_c_normalize"},
    {-1, 0, ""},
};

// Both arrays are indexed by group number and must keep the same order.
inline constexpr const LauncherRow* kLauncherTable[kLauncherGroups] = {kLauncherGroup0, kLauncherGroup1};
inline constexpr const char* kLauncherTabs[kLauncherGroups] = {"el_vn5tab", "el_vn5tab02"};
