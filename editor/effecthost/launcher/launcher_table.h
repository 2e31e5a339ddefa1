// The effect launcher's buttons: two groups of {command, tool-tip text id, picture name}, each
// ending with a row of command -1, and each group's tab picture.
#pragma once

#include "kernel/types.h"

struct LauncherRow {
  int command;
  UINT tip;
  const char* picture;
};

inline constexpr int kLauncherGroups = 2;

inline constexpr LauncherRow kLauncherGroup0[] = {
    {2000, 30001, "el_d_level"},       {2001, 30002, "el_d_dcoffset"},     {2002, 30003, "el_d_normalize"},
    {2003, 30004, "el_d_reverse"},     {2004, 30005, "el_d_smoothing"},    {2019, 30006, "el_d_fmsound"},
    {2020, 30007, "el_d_tone"},        {2021, 30008, "el_d_silence"},      {2022, 30009, "el_d_noise"},
    {2005, 30010, "el_d_mute"},        {2012, 30011, "el_d_fade"},         {2013, 30012, "el_d_envelope"},
    {2023, 30013, "el_d_geq10"},       {2024, 30014, "el_d_geq20"},        {2025, 30015, "el_d_peq"},
    {2026, 30016, "el_d_ffteq"},       {2006, 30017, "el_d_filter"},       {2007, 30018, "el_d_compressor"},
    {2027, 30019, "el_d_noisegate"},   {2028, 30020, "el_d_hissnoise"},    {2029, 30021, "el_d_humnoise"},
    {2030, 30022, "el_d_cracklenoise"}, {2031, 30023, "el_d_learnnoise"},  {2032, 30024, "el_d_removenoise"},
    {2008, 30025, "el_d_delay"},       {2009, 30026, "el_d_reverb"},       {2010, 30027, "el_d_pitchshift"},
    {2011, 30028, "el_d_timestretch"}, {2015, 30029, "el_d_modulator"},    {2017, 30030, "el_d_lofi"},
    {2018, 30031, "el_d_attributes"},  {-1, 0, ""},
};

inline constexpr LauncherRow kLauncherGroup1[] = {
    {1122, 30032, "el_c_monostereo"}, {1123, 30033, "el_c_stereomono"}, {1124, 30034, "el_c_vocalcancel"},
    {1125, 30035, "el_c_invert"},     {1126, 30036, "el_c_normalize"},  {-1, 0, ""},
};

inline constexpr const LauncherRow* kLauncherTable[kLauncherGroups] = {kLauncherGroup0, kLauncherGroup1};
inline constexpr const char* kLauncherTabs[kLauncherGroups] = {"el_vn5tab", "el_vn5tab02"};
