// One sound card's recording mixer, as the mixer calls see it: the capture sources, the choice of
// recording source and each source's level. The ALSA back end reads a card's simple mixer; the null
// back end keeps a microphone and a line input in memory.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "audio/wave_types.h"

namespace vs::audio {

struct MixerSource {
  std::string name;
  DWORD componentType = 0;  // MIXERLINE_COMPONENTTYPE_SRC_*
  DWORD channels = 1;
  bool hasVolume = false;
};

class MixerCard {
 public:
  virtual ~MixerCard() = default;
  virtual std::string Name() const = 0;
  virtual const std::vector<MixerSource>& Sources() const = 0;
  // The recording-source choices, in order; empty when the card offers none.
  virtual const std::vector<std::string>& Choices() const = 0;
  virtual MMRESULT GetChosen(std::vector<bool>* chosen) = 0;
  virtual MMRESULT SetChosen(const std::vector<bool>& chosen) = 0;
  // One level per channel, 0 to 65535.
  virtual MMRESULT GetLevels(size_t source, std::vector<DWORD>* levels) = 0;
  virtual MMRESULT SetLevels(size_t source, const std::vector<DWORD>& levels) = 0;
};

// The mixers of the current back end, by number, and the mixer behind a wave-input device name.
std::vector<std::string> ListMixers();
MMRESULT OpenMixerCard(UINT mixerId, std::unique_ptr<MixerCard>* card);
bool MixerOfWaveIn(const std::string& waveInName, UINT* mixerId);

// The back ends.
std::vector<std::string> AlsaMixers();
MMRESULT OpenAlsaMixer(UINT card, std::unique_ptr<MixerCard>* out);
bool AlsaMixerOfDevice(const std::string& pcmName, UINT* mixerId);
std::unique_ptr<MixerCard> OpenNullMixer();

}  // namespace vs::audio
