// How the writing filters fit a writer's stored settings to the material they write: per settings
// class, the values that must follow the material's rate, depth and channels.
#pragma once

#include "common/stream/stream_attributes.h"
#include "common/wave/wave_format.h"

namespace writer_settings {

inline constexpr StreamId kWaveSettings("VNMAVWS ");
inline constexpr StreamId kMp3Settings("VNMP3WS ");
inline constexpr StreamId kAuSettings("VNAUWS  ");
inline constexpr StreamId kAiffSettings("VNAIFWS ");
inline constexpr StreamId kRawSettings("VNRAWWS ");
inline constexpr StreamId kOggSettings("VNOGGWS ");
inline constexpr StreamId kDssSettings("VNDSSWS ");
inline constexpr StreamId kRpxSettings("VNRPXWS ");
inline constexpr StreamId kAc3Settings("VNAC3WS ");

// What the WAV writer's stored format makes of the material: false when nothing is to be written
// as "Wave_FormatCreate" (a compressed stored format and at most two channels).
bool WaveCreateFormat(const WaveFormat& stored, const WaveFormat& material, WaveFormat* create);

// The divide-file filter's adjustment after loading the settings from its profile.
HRESULT FitLoaded(const StreamId& settingsClass, IStreamAttributes* attributes, const WaveFormat& material);
// The wrapper render filter's adjustment before a connection.
HRESULT FitConnection(const StreamId& settingsClass, IStreamAttributes* attributes, const WaveFormat& material);

}  // namespace writer_settings
