// The null mixer: a microphone and a line input, each with a volume, and the choice between them,
// kept in memory for the process so that what one open sets the next one reads.
#include <mutex>

#include "audio/mixer.h"
#include "audio/mixer_card.h"
#include "audio/null_devices.h"

namespace vs::audio {
namespace {

// Shared by all open null mixers. levels runs parallel to sources, and chosen to choices, so each
// pair must keep the same length. Methods here take no lock: callers hold mutex, except for the
// first fill in State().
struct NullMixerState {
  std::mutex mutex;
  std::vector<MixerSource> sources;
  std::vector<std::string> choices;
  std::vector<bool> chosen;
  std::vector<std::vector<DWORD>> levels;

  void Reset(DWORD channels) {
    sources = {{"Microphone", MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE, channels, true},
               {"Line In", MIXERLINE_COMPONENTTYPE_SRC_LINE, channels, true}};
    choices = {"Microphone", "Line In"};
    chosen = {true, false};
    // One inner vector per source, with one level per channel; SetLevels later checks against
    // these sizes.
    levels.assign(2, std::vector<DWORD>(channels, 32768));
  }
};

// The first call fills the state with two channels. call_once makes other threads wait until that
// is done, so nobody sees empty lists.
NullMixerState& State() {
  static NullMixerState state;
  static std::once_flag started;
  std::call_once(started, [] { state.Reset(2); });
  return state;
}

class NullMixer : public MixerCard {
 public:
  // Sources and choices are copied so that the references handed out below stay valid, and
  // unchanged by a later reset, without a lock. The choice and the levels are read from the shared
  // state at each call instead.
  NullMixer() {
    std::lock_guard lock(State().mutex);
    sources_ = State().sources;
    choices_ = State().choices;
  }
  std::string Name() const override { return "Null"; }
  const std::vector<MixerSource>& Sources() const override { return sources_; }
  const std::vector<std::string>& Choices() const override { return choices_; }
  MMRESULT GetChosen(std::vector<bool>* chosen) override {
    std::lock_guard lock(State().mutex);
    *chosen = State().chosen;
    return MMSYSERR_NOERROR;
  }
  MMRESULT SetChosen(const std::vector<bool>& chosen) override {
    std::lock_guard lock(State().mutex);
    // Only the length is checked: a choice with both sources set, or none, is stored as given.
    if (chosen.size() != State().chosen.size()) return MMSYSERR_INVALPARAM;
    State().chosen = chosen;
    return MMSYSERR_NOERROR;
  }
  MMRESULT GetLevels(size_t source, std::vector<DWORD>* levels) override {
    std::lock_guard lock(State().mutex);
    if (source >= State().levels.size()) return MIXERR_INVALLINE;
    *levels = State().levels[source];
    return MMSYSERR_NOERROR;
  }
  MMRESULT SetLevels(size_t source, const std::vector<DWORD>& levels) override {
    std::lock_guard lock(State().mutex);
    if (source >= State().levels.size()) return MIXERR_INVALLINE;
    if (levels.size() != State().levels[source].size()) return MMSYSERR_INVALPARAM;
    // Every level is checked before the store, so one bad value leaves the old levels in place.
    for (DWORD level : levels)
      if (level > 0xFFFF) return MIXERR_INVALVALUE;
    State().levels[source] = levels;
    return MMSYSERR_NOERROR;
  }

 private:
  std::vector<MixerSource> sources_;
  std::vector<std::string> choices_;
};

}  // namespace

std::unique_ptr<MixerCard> OpenNullMixer() { return std::make_unique<NullMixer>(); }

}  // namespace vs::audio

VS_API void VsNullMixerReset(DWORD channels) {
  std::lock_guard lock(vs::audio::State().mutex);
  // Anything but 1, zero included, gives two channels.
  vs::audio::State().Reset(channels == 1 ? 1 : 2);
}
