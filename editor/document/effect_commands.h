// The commands of the Effects, Tools and Generate menus: the effect table's commands 2000 to 2032
// and the channel effects 1122 to 1126. The document, the effect host's dialogs and the effect
// launcher all name them so.
#pragma once

#include "kernel/types.h"

inline constexpr UINT kCommandGain = 2000;
inline constexpr UINT kCommandDcOffset = 2001;
inline constexpr UINT kCommandNormalize = 2002;
inline constexpr UINT kCommandReverse = 2003;
inline constexpr UINT kCommandSmoothing = 2004;
inline constexpr UINT kCommandMute = 2005;
inline constexpr UINT kCommandFilter = 2006;
inline constexpr UINT kCommandCompressor = 2007;
inline constexpr UINT kCommandDelay = 2008;
inline constexpr UINT kCommandReverb = 2009;
inline constexpr UINT kCommandPitchShift = 2010;
inline constexpr UINT kCommandTimeStretch = 2011;
// The fade handle and envelope handle edit modes.
inline constexpr UINT kCommandFadeHandles = 2012;
inline constexpr UINT kCommandEnvelopeHandles = 2013;
inline constexpr UINT kCommandMixToNewTrack = 2014;
inline constexpr UINT kCommandModulator = 2015;
// The numbering steps from 2015 to 2017: 2016 lies inside the effect range below but has no
// constant here, so a range test alone does not prove that a command is a named one.
inline constexpr UINT kCommandLoFi = 2017;
inline constexpr UINT kCommandSampleType = 2018;
// The four generators must keep consecutive numbers, 2019 to 2022, because the generator range
// below is given only by its first and last command.
inline constexpr UINT kCommandFmTone = 2019;
inline constexpr UINT kCommandSimpleTone = 2020;
inline constexpr UINT kCommandSilence = 2021;
inline constexpr UINT kCommandNoise = 2022;
inline constexpr UINT kCommandGraphicEq10 = 2023;
inline constexpr UINT kCommandGraphicEq20 = 2024;
inline constexpr UINT kCommandParametricEq = 2025;
inline constexpr UINT kCommandFftEq = 2026;
inline constexpr UINT kCommandNoiseGate = 2027;
inline constexpr UINT kCommandHissNoise = 2028;
inline constexpr UINT kCommandHumNoise = 2029;
inline constexpr UINT kCommandCrackleNoise = 2030;
inline constexpr UINT kCommandNoiseProfile = 2031;
inline constexpr UINT kCommandRemoveNoise = 2032;
// These lie outside the 2000 to 2032 range, so a test for effects does not catch them; they need
// the channel range.
inline constexpr UINT kCommandMonoToStereo = 1122;
inline constexpr UINT kCommandStereoToMono = 1123;
inline constexpr UINT kCommandRemoveVocals = 1124;
inline constexpr UINT kCommandReversePhase = 1125;
inline constexpr UINT kCommandChannelNormalize = 1126;

// Each last constant is itself a command, so range tests must include both ends.
inline constexpr UINT kCommandFirstEffect = kCommandGain;
inline constexpr UINT kCommandLastEffect = kCommandRemoveNoise;
// This range sits inside the effect range: 2020 passes both tests, so code that treats generators
// differently must test for them first.
inline constexpr UINT kCommandFirstGenerator = kCommandFmTone;
inline constexpr UINT kCommandLastGenerator = kCommandNoise;
inline constexpr UINT kCommandFirstChannelEffect = kCommandMonoToStereo;
inline constexpr UINT kCommandLastChannelEffect = kCommandChannelNormalize;
