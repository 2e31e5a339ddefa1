// The recording mixer of an ALSA card, over its simple mixer: every element with a capture volume is
// a source with a level, and the recording-source choices are the items of the card's enumerated
// capture element or, without one, the elements with a capture switch.
#include <alsa/asoundlib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "audio/alsa_pcm.h"
#include "audio/mixer.h"
#include "audio/mixer_card.h"

namespace vs::audio {
namespace {

// Closing the mixer frees its elements, so the element pointers AlsaMixer keeps are good only
// while its MixerHandle lives.
struct MixerCloser {
  void operator()(snd_mixer_t* mixer) const { snd_mixer_close(mixer); }
};
using MixerHandle = std::unique_ptr<snd_mixer_t, MixerCloser>;

// The card numbers of the machine, in order; a mixer's number is its place here.
std::vector<int> CardNumbers() {
  RouteAlsaErrors();
  std::vector<int> cards;
  // -1 asks for the first card, and snd_card_next puts -1 back after the last. The numbers may
  // have gaps: cards 0 and 2 give {0, 2}, so mixer 1 is card 2.
  int card = -1;
  while (snd_card_next(&card) == 0 && card >= 0) cards.push_back(card);
  return cards;
}

// Elements can share a name and differ by index, so an index above 0 is added to it: Capture, then
// Capture 1.
std::string ElementName(snd_mixer_elem_t* element) {
  std::string name = snd_mixer_selem_get_name(element);
  if (unsigned index = snd_mixer_selem_get_index(element); index > 0) name += " " + std::to_string(index);
  return name;
}

// The first word found wins, in any letter case and anywhere in the name, so the order of the
// tests matters: Mic/Line counts as a microphone.
DWORD ComponentOf(const std::string& name) {
  auto has = [&name](const char* word) { return strcasestr(name.c_str(), word) != nullptr; };
  if (has("mic")) return MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE;
  if (has("line")) return MIXERLINE_COMPONENTTYPE_SRC_LINE;
  if (has("cd")) return MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC;
  if (has("aux")) return MIXERLINE_COMPONENTTYPE_SRC_AUXILIARY;
  if (has("iec958") || has("digital") || has("spdif")) return MIXERLINE_COMPONENTTYPE_SRC_DIGITAL;
  return MIXERLINE_COMPONENTTYPE_SRC_ANALOG;
}

// The order of this list is the order of the levels in GetLevels and SetLevels, and it is not
// empty even when no channel is reported.
std::vector<snd_mixer_selem_channel_id_t> CaptureChannels(snd_mixer_elem_t* element) {
  std::vector<snd_mixer_selem_channel_id_t> channels;
  if (snd_mixer_selem_is_capture_mono(element)) return {SND_MIXER_SCHN_MONO};
  for (int c = 0; c <= SND_MIXER_SCHN_LAST; ++c) {
    const auto channel = static_cast<snd_mixer_selem_channel_id_t>(c);
    if (snd_mixer_selem_has_capture_channel(element, channel)) channels.push_back(channel);
  }
  if (channels.empty()) channels.push_back(SND_MIXER_SCHN_MONO);
  return channels;
}

class AlsaMixer : public MixerCard {
 public:
  // Expects a mixer already attached, registered and loaded, since it walks the elements once and
  // builds its lists from what it finds. One element can land in several lists, say with both a
  // volume and a capture switch.
  AlsaMixer(std::string name, MixerHandle mixer) : name_(std::move(name)), mixer_(std::move(mixer)) {
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(mixer_.get()); e; e = snd_mixer_elem_next(e)) {
      if (!snd_mixer_selem_is_active(e)) continue;
      if (snd_mixer_selem_has_capture_volume(e)) {
        const std::string elementName = ElementName(e);
        volumes_.push_back({e, CaptureChannels(e)});
        // Pushed together with volumes_, so a source's number indexes both lists; GetLevels and
        // SetLevels rely on it.
        sources_.push_back({elementName, ComponentOf(elementName), static_cast<DWORD>(volumes_.back().channels.size()), true});
      }
      if (!enumElement_ && snd_mixer_selem_is_enumerated(e) && snd_mixer_selem_is_enum_capture(e)) enumElement_ = e;
      if (snd_mixer_selem_has_capture_switch(e)) switches_.push_back(e);
    }
    if (enumElement_) {
      const int items = snd_mixer_selem_get_enum_items(enumElement_);
      for (int i = 0; i < items; ++i) {
        char text[MIXER_LONG_NAME_CHARS] = {};
        // An item whose name cannot be read becomes an empty choice instead of being skipped,
        // because a choice's place in the list is its item number on the card.
        if (snd_mixer_selem_get_enum_item_name(enumElement_, static_cast<unsigned>(i), sizeof(text) - 1, text) < 0) text[0] = 0;
        choices_.emplace_back(text);
      }
    } else {
      // Choice i belongs to switches_[i], which GetChosen and SetChosen count on.
      for (snd_mixer_elem_t* e : switches_) choices_.push_back(ElementName(e));
    }
  }

  std::string Name() const override { return name_; }
  const std::vector<MixerSource>& Sources() const override { return sources_; }
  const std::vector<std::string>& Choices() const override { return choices_; }

  MMRESULT GetChosen(std::vector<bool>* chosen) override {
    // Takes in changes made by other programs, as alsa-lib answers from values it holds in memory.
    snd_mixer_handle_events(mixer_.get());
    chosen->assign(choices_.size(), false);
    if (enumElement_) {
      unsigned item = 0;
      if (snd_mixer_selem_get_enum_item(enumElement_, SND_MIXER_SCHN_FRONT_LEFT, &item) < 0) return MMSYSERR_ERROR;
      if (item < chosen->size()) (*chosen)[item] = true;
      return MMSYSERR_NOERROR;
    }
    for (size_t i = 0; i < switches_.size(); ++i) {
      int on = 0;
      if (snd_mixer_selem_get_capture_switch(switches_[i], SND_MIXER_SCHN_FRONT_LEFT, &on) < 0) return MMSYSERR_ERROR;
      (*chosen)[i] = on != 0;
    }
    return MMSYSERR_NOERROR;
  }

  // Needs one flag per choice. An enumeration holds a single item, so the first true flag decides:
  // {false, true, true} selects item 1. With switches, several or none may be on.
  MMRESULT SetChosen(const std::vector<bool>& chosen) override {
    if (chosen.size() != choices_.size()) return MMSYSERR_INVALPARAM;
    if (enumElement_) {
      const auto item = std::find(chosen.begin(), chosen.end(), true);
      if (item == chosen.end()) return MIXERR_INVALVALUE;  // an enumeration always names one
      const auto index = static_cast<unsigned>(item - chosen.begin());
      return snd_mixer_selem_set_enum_item(enumElement_, SND_MIXER_SCHN_FRONT_LEFT, index) < 0 ? MMSYSERR_ERROR
                                                                                                : MMSYSERR_NOERROR;
    }
    for (size_t i = 0; i < switches_.size(); ++i)
      if (snd_mixer_selem_set_capture_switch_all(switches_[i], chosen[i] ? 1 : 0) < 0) return MMSYSERR_ERROR;
    return MMSYSERR_NOERROR;
  }

  // Scales the element's own range to 0..65535, rounding down: on a range of 0 to 31, a value of
  // 16 gives 16 * 65535 / 31 = 33824.
  MMRESULT GetLevels(size_t source, std::vector<DWORD>* levels) override {
    if (source >= volumes_.size()) return MIXERR_INVALLINE;
    snd_mixer_handle_events(mixer_.get());
    const Volume& volume = volumes_[source];
    long low = 0, high = 0;
    if (snd_mixer_selem_get_capture_volume_range(volume.element, &low, &high) < 0) return MMSYSERR_ERROR;
    levels->clear();
    for (snd_mixer_selem_channel_id_t channel : volume.channels) {
      long value = 0;
      if (snd_mixer_selem_get_capture_volume(volume.element, channel, &value) < 0) return MMSYSERR_ERROR;
      // A range with low equal to high would divide by zero; a span of 1 makes its level 0.
      const long span = std::max(1L, high - low);
      levels->push_back(static_cast<DWORD>((std::clamp(value, low, high) - low) * 65535 / span));
    }
    return MMSYSERR_NOERROR;
  }

  // Takes one level per channel and undoes the scaling of GetLevels: on a range of 0 to 31, 33824
  // becomes (33824 * 31 + 32767) / 65535 = 16, and 65535 becomes 31.
  MMRESULT SetLevels(size_t source, const std::vector<DWORD>& levels) override {
    if (source >= volumes_.size()) return MIXERR_INVALLINE;
    const Volume& volume = volumes_[source];
    if (levels.size() != volume.channels.size()) return MMSYSERR_INVALPARAM;
    long low = 0, high = 0;
    if (snd_mixer_selem_get_capture_volume_range(volume.element, &low, &high) < 0) return MMSYSERR_ERROR;
    for (size_t i = 0; i < levels.size(); ++i) {
      // Rounded to the nearest step, so that a level read back and set again stays where it is.
      const long value = low + static_cast<long>((static_cast<long long>(levels[i]) * (high - low) + 32767) / 65535);
      if (snd_mixer_selem_set_capture_volume(volume.element, volume.channels[i], value) < 0) return MMSYSERR_ERROR;
    }
    return MMSYSERR_NOERROR;
  }

 private:
  struct Volume {
    snd_mixer_elem_t* element;
    std::vector<snd_mixer_selem_channel_id_t> channels;
  };
  std::string name_;
  MixerHandle mixer_;
  std::vector<MixerSource> sources_;
  std::vector<Volume> volumes_;
  snd_mixer_elem_t* enumElement_ = nullptr;
  std::vector<snd_mixer_elem_t*> switches_;
  std::vector<std::string> choices_;
};

}  // namespace

std::vector<std::string> AlsaMixers() {
  std::vector<std::string> names;
  for (int card : CardNumbers()) {
    char* name = nullptr;
    names.emplace_back(snd_card_get_name(card, &name) == 0 && name ? name : "Card " + std::to_string(card));
    // snd_card_get_name allocates the string for the caller to free.
    std::free(name);
  }
  return names;
}

MMRESULT OpenAlsaMixer(UINT mixerId, std::unique_ptr<MixerCard>* out) {
  const std::vector<int> cards = CardNumbers();
  if (mixerId >= cards.size()) return MMSYSERR_BADDEVICEID;
  snd_mixer_t* raw = nullptr;
  if (snd_mixer_open(&raw, 0) < 0) return MMSYSERR_NOMEM;
  // Owned from here on, so the error returns below close the mixer.
  MixerHandle mixer(raw);
  const std::string device = "hw:" + std::to_string(cards[mixerId]);
  // The order is fixed: the card is attached, the simple element class registered, and then
  // loading creates the elements that the AlsaMixer constructor walks.
  if (snd_mixer_attach(mixer.get(), device.c_str()) < 0 || snd_mixer_selem_register(mixer.get(), nullptr, nullptr) < 0 ||
      snd_mixer_load(mixer.get()) < 0)
    return MMSYSERR_NODRIVER;
  *out = std::make_unique<AlsaMixer>(AlsaMixers()[mixerId], std::move(mixer));
  return MMSYSERR_NOERROR;
}

// Finds the card a PCM name refers to and turns it into a mixer number, leaving *mixerId alone
// when there is none.
bool AlsaMixerOfDevice(const std::string& pcmName, UINT* mixerId) {
  const std::vector<int> cards = CardNumbers();
  if (cards.empty()) return false;
  int card = cards.front();  // "default" and the like: the first card
  if (size_t at = pcmName.find("CARD="); at != std::string::npos) {
    // sysdefault:CARD=PCH,DEV=0 gives the card id PCH, which ALSA turns into a number.
    std::string id = pcmName.substr(at + 5);
    id = id.substr(0, id.find_first_of(",:"));
    card = snd_card_get_index(id.c_str());
  } else if (size_t colon = pcmName.find(':'); colon != std::string::npos) {
    // After the colon stands a number or an id: hw:1,0 is card 1, as atoi stops at the comma, and
    // plughw:PCH,0 looks up PCH.
    const std::string rest = pcmName.substr(colon + 1);
    card = rest.empty() || !std::isdigit(static_cast<unsigned char>(rest[0])) ? snd_card_get_index(rest.substr(0, rest.find(',')).c_str())
                                                                               : std::atoi(rest.c_str());
  }
  // A failed id lookup gives a negative card, which is not in the list and so ends in false.
  const auto at = std::find(cards.begin(), cards.end(), card);
  if (at == cards.end()) return false;
  *mixerId = static_cast<UINT>(at - cards.begin());
  return true;
}

}  // namespace vs::audio
