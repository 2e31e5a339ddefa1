// The values the engine reads from the "Settings" section at the moment of use, never cached, with
// the default and the range each reading place applies. The current user's value wins; the
// machine's is the fallback; any failure gives the default.
#pragma once

#include <cstdint>

#include "kernel/types.h"

inline constexpr char kEngineSettingsSection[] = "Settings";

struct EngineIntSetting {
  const char* name;
  LONG defaultValue;
  LONG minimum = INT32_MIN;
  LONG maximum = INT32_MAX;
};

struct EngineTextSetting {
  const char* name;
  DWORD size;  // bytes of the buffer the reader uses
};

namespace engine_settings {

inline constexpr EngineIntSetting kAsioUse{"AsioUse", 0};
inline constexpr EngineIntSetting kDirectSoundUse{"DirectSoundUse", 0};
inline constexpr EngineIntSetting kAsioOutputPort{"AsioOutputPort", 0};
// The port settings default differently where the output ports load and where the driver loads.
inline constexpr EngineIntSetting kAsioOutputPortCLfeAtPortLoad{"AsioOutputPortCLfe", 2};
inline constexpr EngineIntSetting kAsioOutputPortCLfeAtDriverLoad{"AsioOutputPortCLfe", -1};
inline constexpr EngineIntSetting kAsioOutputPortLsRsAtPortLoad{"AsioOutputPortLsRs", 4};
inline constexpr EngineIntSetting kAsioOutputPortLsRsAtDriverLoad{"AsioOutputPortLsRs", -1};
inline constexpr EngineIntSetting kPreBufferLength{"PreBufferLength", 0x20000};
inline constexpr EngineIntSetting kWaveInOffset{"WaveInOffset", 0, 0, 1000};
inline constexpr EngineIntSetting kRecTimerOn{"RecTimerOn", 0};
inline constexpr EngineIntSetting kRecTimerValue{"RecTimerValue", 0};
inline constexpr EngineIntSetting kDownMixOn{"DownMixOn", 0};
inline constexpr EngineIntSetting kWaveOutBufferLength{"WaveOutBufferLength", 200, 100, 500};
inline constexpr EngineIntSetting kWaveOutBufferCount{"WaveOutBufferCount", 5, 3, 20};
inline constexpr EngineIntSetting kWaveOutBitDepthPriority{"WaveOutBitDepthPriority", 16};
inline constexpr EngineIntSetting kWaveOutEnableExtensible{"WaveOutEnableExTensible", 1};
inline constexpr EngineIntSetting kWaveInBufferLength{"WaveInBufferLength", 100, 100, 500};
inline constexpr EngineIntSetting kWaveInBufferCount{"WaveInBufferCount", 20, 5, 50};
inline constexpr EngineIntSetting kWaveInBitDepthPriority{"WaveInBitDepthPriority", 16};
inline constexpr EngineIntSetting kWaveInUseExtensible{"WaveInUseExTensible", 1};
inline constexpr EngineIntSetting kDirectSoundBufferLength{"DirectSoundBufferLength", 500};
inline constexpr EngineIntSetting kDirectSoundBitDepthPriority{"DirectSoundBitDepthPriority", 16};
inline constexpr EngineIntSetting kDirectSoundEnableExtensible{"DirectSoundEnableExTensible", 1};

inline constexpr EngineTextSetting kAsioDevice{"AsioDevice", 80};
inline constexpr EngineTextSetting kAsioClockSource{"AsioClockSource", 80};
inline constexpr EngineTextSetting kWaveOutDevice{"WaveOutDevice", 1024};
inline constexpr EngineTextSetting kWaveInDevice{"WaveInDevice", 1024};
inline constexpr EngineTextSetting kDirectSoundDevice{"DirectSoundDevice", 1024};

inline constexpr char kDownMixTable[] = "DownMixTable";
inline constexpr DWORD kDownMixTableSize = 18;

}  // namespace engine_settings

// The stored value, or the default, clamped to the setting's range (a stored 0 outside the range
// is clamped like any other value, not replaced by the default).
LONG ReadEngineInt(const EngineIntSetting& setting);
// The stored text, or an empty one, into a buffer of at least setting.size bytes; its length.
LONG ReadEngineText(const EngineTextSetting& setting, char* buffer);
// The stored 18 bytes, or `defaultTable`; the count copied.
LONG ReadDownMixTable(const BYTE* defaultTable, BYTE* table);
// Stored as REG_DWORD in the user's section; 1 on success, 0 on failure.
BOOL WriteEngineInt(const EngineIntSetting& setting, LONG value);
