// The flat mixer calls over the back end's mixer cards. Every mixer shows one destination, the
// wave-input line ("Rec"), whose sources are the card's capture sources. Line ids: the destination
// is kDestinationLine, source i is i. Control ids: the destination's multiplexer is kMuxControl,
// the volume of source i is kVolumeControl + i.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>

#include "audio/mixer.h"
#include "audio/mixer_card.h"
#include "audio/null_devices.h"
#include "audio/pcm_stream.h"
#include "audio/wave_callback.h"
#include "audio/wave_in_device.h"
#include "kernel/handles.h"

namespace vs::audio {
namespace {

// Far above any realistic source index, so that line ids of sources and of the destination stay
// apart. Volume ids likewise start above the multiplexer's: source 3 has control 0x103.
constexpr DWORD kDestinationLine = 0xFFFF0000;
constexpr DWORD kMuxControl = 1;
constexpr DWORD kVolumeControl = 0x100;

// A mixer as the handle table holds it. It owns its card, so opening the same mixer twice gives
// two card objects; the id is what ties them together when a change is announced.
class MixerObject : public kernel::KernelObject {
 public:
  MixerObject(UINT id, std::unique_ptr<MixerCard> card, const WaveCallback& callback)
      : id_(id), card_(std::move(card)), callback_(callback) {}
  kernel::ObjectKind Kind() const override { return kernel::ObjectKind::Other; }
  bool ClosedByCloseHandle() const override { return false; }
  UINT Id() const { return id_; }
  MixerCard& Card() { return *card_; }
  void Notify(HANDLE self, UINT message, DWORD id) const { callback_.Notify(self, message, id); }

 private:
  const UINT id_;
  std::unique_ptr<MixerCard> card_;
  const WaveCallback callback_;
};

// The open mixers, so that a change made through one reaches the windows of all on that card.
struct OpenMixers {
  std::mutex mutex;
  // Weak references, so that the list does not keep a closed mixer and its card alive. Read and
  // changed only under the mutex.
  std::vector<std::pair<HANDLE, std::weak_ptr<MixerObject>>> list;
};

// Built on first use, which C++ makes safe against several threads arriving at once.
OpenMixers& Open() {
  static OpenMixers open;
  return open;
}

// Collects the matching mixers under the lock and notifies them after releasing it, so that a slow
// or re-entrant receiver does not hold up opening and closing. The strong references keep the
// objects alive until their notification is sent, even if mixerClose runs in between.
void NotifyAll(UINT mixerId, UINT message, DWORD id) {
  std::vector<std::pair<HANDLE, std::shared_ptr<MixerObject>>> targets;
  {
    std::lock_guard lock(Open().mutex);
    for (auto& [handle, weak] : Open().list)
      if (auto object = weak.lock(); object && object->Id() == mixerId) targets.emplace_back(handle, object);
  }
  for (auto& [handle, object] : targets) object->Notify(handle, message, id);
}

// Cuts the name to size - 1 bytes and leaves zeros behind it, so the result is terminated: a
// 20-byte name in a 16-byte field keeps its first 15. The size must be at least 1, or the
// subtraction would wrap.
void CopyName(CHAR* out, size_t size, const std::string& name) {
  std::memset(out, 0, size);
  std::memcpy(out, name.c_str(), std::min(name.size(), size - 1));
}

// The wave-input device number behind `handle`, by the name its device was opened with.
bool MixerOfWaveInHandle(HANDLE handle, UINT* mixerId) {
  auto device = kernel::HandleTable::Instance().Get<WaveInDevice>(handle);
  // The result is a mixer number. It is false both for a handle that is not an open wave input and
  // for a device that has no mixer.
  return device && MixerOfWaveIn(device->deviceName, mixerId);
}

// The mixer that an object argument names: an open mixer handle, a mixer number or a wave-input
// handle. `temporary` holds a card opened for this one call.
MMRESULT Resolve(HMIXEROBJ object, DWORD flags, std::shared_ptr<MixerObject>* out) {
  // The flags alone decide how the object argument is read; the same bits could be a handle or a
  // number.
  const DWORD kind = flags & MIXER_OBJECTF_TYPEMASK;
  if (kind == MIXER_OBJECTF_HMIXER) {
    *out = kernel::HandleTable::Instance().Get<MixerObject>(object);
    return *out ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
  }
  UINT id = 0;
  if (kind == MIXER_OBJECTF_MIXER) {
    // Here the argument is a small number carried in a handle-typed parameter, not a pointer to
    // follow.
    id = static_cast<UINT>(reinterpret_cast<UINT_PTR>(object));
  } else if (kind == MIXER_OBJECTF_HWAVEIN) {
    if (!MixerOfWaveInHandle(object, &id)) return MMSYSERR_INVALHANDLE;
  } else {
    return MMSYSERR_INVALFLAG;
  }
  // An object made for one call has no handle and is not in the open list, so it gets no
  // notifications itself. Its card is released when the caller's shared pointer goes. Changes made
  // through it still reach the open mixers, which are matched by id.
  std::unique_ptr<MixerCard> card;
  if (MMRESULT error = OpenMixerCard(id, &card)) return error;
  *out = std::make_shared<MixerObject>(id, std::move(card), WaveCallback{});
  return MMSYSERR_NOERROR;
}

// The widest source decides: a mono and a stereo source give 2. Starting from 1 keeps a card
// without sources at one channel.
DWORD DestinationChannels(const MixerCard& card) {
  DWORD channels = 1;
  for (const MixerSource& source : card.Sources()) channels = std::max(channels, source.channels);
  return channels;
}

// Writes the line fields but neither cbStruct nor Target; mixerGetLineInfoA adds the target
// through FillTarget afterwards.
void FillDestination(MixerObject& mixer, MIXERLINEA* line) {
  MixerCard& card = mixer.Card();
  line->dwDestination = 0;
  line->dwSource = 0;
  line->dwLineID = kDestinationLine;
  line->fdwLine = MIXERLINE_LINEF_ACTIVE;
  line->dwUser = 0;
  line->dwComponentType = MIXERLINE_COMPONENTTYPE_DST_WAVEIN;
  line->cChannels = DestinationChannels(card);
  line->cConnections = static_cast<DWORD>(card.Sources().size());
  // Has to agree with what Controls lists for this line, because a caller passes this count back
  // to mixerGetLineControlsA, which demands an exact match.
  line->cControls = card.Choices().empty() ? 0 : 1;
  CopyName(line->szShortName, sizeof(line->szShortName), "Rec");
  CopyName(line->szName, sizeof(line->szName), "Recording");
}

// The index must be below the number of sources; the callers check it. It is taken by value, so it
// may come from the very structure that is overwritten here.
void FillSource(MixerObject& mixer, DWORD index, MIXERLINEA* line) {
  const MixerSource& source = mixer.Card().Sources()[index];
  line->dwDestination = 0;
  line->dwSource = index;
  line->dwLineID = index;
  line->fdwLine = MIXERLINE_LINEF_SOURCE | MIXERLINE_LINEF_ACTIVE;
  line->dwUser = 0;
  line->dwComponentType = source.componentType;
  line->cChannels = source.channels;
  line->cConnections = 0;
  line->cControls = source.hasVolume ? 1 : 0;
  CopyName(line->szShortName, sizeof(line->szShortName), source.name);
  CopyName(line->szName, sizeof(line->szName), source.name);
}

void FillTarget(MixerObject& mixer, MIXERLINEA* line) {
  line->Target.dwType = MIXERLINE_TARGETTYPE_WAVEIN;
  line->Target.dwDeviceID = mixer.Id();
  line->Target.wMid = 0;
  line->Target.wPid = 0;
  line->Target.vDriverVersion = 0x0100;
  CopyName(line->Target.szPname, sizeof(line->Target.szPname), mixer.Card().Name());
}

// Pairs a control with its line id, since MIXERCONTROLA itself has no field for the line.
struct ControlInfo {
  DWORD line = 0;
  MIXERCONTROLA control{};
};

// Builds the control list anew from the card's current choices and sources: first the multiplexer,
// if there is anything to choose, then the volumes in source order. The queries for line controls
// search this list instead of keeping tables of their own.
std::vector<ControlInfo> Controls(MixerCard& card) {
  std::vector<ControlInfo> controls;
  if (!card.Choices().empty()) {
    ControlInfo mux;
    mux.line = kDestinationLine;
    mux.control.cbStruct = sizeof(MIXERCONTROLA);
    mux.control.dwControlID = kMuxControl;
    mux.control.dwControlType = MIXERCONTROL_CONTROLTYPE_MUX;
    // Uniform and multiple together mean one channel with one value per choice, which is why the
    // detail calls insist on cChannels 1 and cMultipleItems equal to the number of choices.
    mux.control.fdwControl = MIXERCONTROL_CONTROLF_UNIFORM | MIXERCONTROL_CONTROLF_MULTIPLE;
    mux.control.cMultipleItems = static_cast<DWORD>(card.Choices().size());
    CopyName(mux.control.szShortName, sizeof(mux.control.szShortName), "Source");
    CopyName(mux.control.szName, sizeof(mux.control.szName), "Capture Source");
    mux.control.Bounds.dwMinimum = 0;
    // Three choices give bounds 0 to 2 and 3 steps. The check for empty choices above keeps this
    // subtraction from wrapping.
    mux.control.Bounds.dwMaximum = mux.control.cMultipleItems - 1;
    mux.control.Metrics.cSteps = mux.control.cMultipleItems;
    controls.push_back(mux);
  }
  for (DWORD i = 0; i < card.Sources().size(); ++i) {
    if (!card.Sources()[i].hasVolume) continue;
    ControlInfo volume;
    volume.line = i;
    volume.control.cbStruct = sizeof(MIXERCONTROLA);
    // The id follows the source index, not the position in the list. If source 0 has no volume,
    // source 1 still has control 0x101, and the detail calls can get the index back by
    // subtraction.
    volume.control.dwControlID = kVolumeControl + i;
    volume.control.dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
    volume.control.fdwControl = card.Sources()[i].channels == 1 ? MIXERCONTROL_CONTROLF_UNIFORM : 0;
    CopyName(volume.control.szShortName, sizeof(volume.control.szShortName), "Volume");
    CopyName(volume.control.szName, sizeof(volume.control.szName), card.Sources()[i].name + " Volume");
    volume.control.Bounds.dwMinimum = 0;
    // The same limit that mixerSetControlDetails enforces on incoming levels.
    volume.control.Bounds.dwMaximum = 0xFFFF;
    volume.control.Metrics.cSteps = 0xFFFF;
    controls.push_back(volume);
  }
  return controls;
}

// The pointer refers into the given vector, so it is good only while that vector lives unchanged;
// null means no control has the id.
const ControlInfo* FindControl(const std::vector<ControlInfo>& controls, DWORD id) {
  for (const ControlInfo& info : controls)
    if (info.control.dwControlID == id) return &info;
  return nullptr;
}

bool ValidLine(MixerCard& card, DWORD line) { return line == kDestinationLine || line < card.Sources().size(); }

// The checks shared by reading and writing details. Item size, channel count and item count depend
// on the control and are checked once it is known.
MMRESULT CheckDetails(const MIXERCONTROLDETAILS* details) {
  if (!details || details->cbStruct < sizeof(MIXERCONTROLDETAILS) || !details->paDetails) return MMSYSERR_INVALPARAM;
  return MMSYSERR_NOERROR;
}

}  // namespace

// The position in this list is the mixer number used throughout the calls below. Without ALSA
// there is a single mixer, or none when the null wave input is hidden.
std::vector<std::string> ListMixers() {
  if (CurrentBackend() != AudioBackend::Alsa) {
    if (NullHidden(VS_NULL_WAVE_IN)) return {};
    return {"Null"};
  }
  return AlsaMixers();
}

MMRESULT OpenMixerCard(UINT mixerId, std::unique_ptr<MixerCard>* card) {
  if (CurrentBackend() != AudioBackend::Alsa) {
    // Going through ListMixers makes a hidden null mixer unavailable by number as well, not just
    // missing from the list.
    if (mixerId >= ListMixers().size()) return MMSYSERR_BADDEVICEID;
    *card = OpenNullMixer();
    return MMSYSERR_NOERROR;
  }
  return OpenAlsaMixer(mixerId, card);
}

bool MixerOfWaveIn(const std::string& waveInName, UINT* mixerId) {
  if (CurrentBackend() != AudioBackend::Alsa) {
    // Only the device named "Null" belongs to the null mixer, and only while that mixer is listed.
    // On failure the output is left as it was.
    if (ListMixers().empty() || waveInName != "Null") return false;
    *mixerId = 0;
    return true;
  }
  return AlsaMixerOfDevice(waveInName, mixerId);
}

}  // namespace vs::audio

using vs::audio::MixerObject;

VS_API UINT mixerGetNumDevs() { return static_cast<UINT>(vs::audio::ListMixers().size()); }

VS_API MMRESULT mixerGetDevCapsA(UINT_PTR mixerId, LPMIXERCAPSA caps, UINT size) {
  if (!caps || size < sizeof(MIXERCAPSA)) return MMSYSERR_INVALPARAM;
  const std::vector<std::string> mixers = vs::audio::ListMixers();
  if (mixerId >= mixers.size()) return MMSYSERR_BADDEVICEID;
  // Filled in a local copy, so the caller's structure is written only once and only on success.
  MIXERCAPSA result{};
  result.vDriverVersion = 0x0100;
  vs::audio::CopyName(result.szPname, sizeof(result.szPname), mixers[mixerId]);
  result.cDestinations = 1;
  *caps = result;
  return MMSYSERR_NOERROR;
}

VS_API MMRESULT mixerOpen(LPHMIXER mixer, UINT mixerId, DWORD_PTR callback, DWORD_PTR instance, DWORD flags) {
  if (!mixer) return MMSYSERR_INVALPARAM;
  *mixer = nullptr;
  const DWORD kind = flags & MIXER_OBJECTF_TYPEMASK;
  UINT id = mixerId;
  if (kind == MIXER_OBJECTF_HWAVEIN) {
    // With this flag the number parameter carries a wave-input handle, and id becomes the number
    // of the mixer that belongs to it.
    if (!vs::audio::MixerOfWaveInHandle(reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(mixerId)), &id))
      return MMSYSERR_INVALHANDLE;
  } else if (kind != MIXER_OBJECTF_MIXER) {
    return MMSYSERR_INVALFLAG;
  }
  const DWORD callbackKind = flags & CALLBACK_TYPEMASK;
  // Mixers report through a window or not at all; function, thread and event callbacks are turned
  // down before a card is opened.
  if (callbackKind != CALLBACK_NULL && callbackKind != CALLBACK_WINDOW) return MMSYSERR_INVALFLAG;
  vs::audio::WaveCallback notify;
  if (MMRESULT error = vs::audio::WaveCallback::Make(callbackKind, callback, instance, &notify)) return error;
  std::unique_ptr<vs::audio::MixerCard> card;
  if (MMRESULT error = vs::audio::OpenMixerCard(id, &card)) return error;
  std::shared_ptr<MixerObject> object;
  try {
    object = std::make_shared<MixerObject>(id, std::move(card), notify);
  } catch (const std::bad_alloc&) {
    return MMSYSERR_NOMEM;
  }
  HANDLE handle = vs::kernel::HandleTable::Instance().Insert(object);
  if (!handle) return MMSYSERR_NOMEM;
  {
    // Entered only once a handle exists, since notifications pass that handle to the window. From
    // here on NotifyAll can reach this mixer.
    std::lock_guard lock(vs::audio::Open().mutex);
    vs::audio::Open().list.emplace_back(handle, object);
  }
  *mixer = static_cast<HMIXER>(handle);
  return MMSYSERR_NOERROR;
}

VS_API MMRESULT mixerClose(HMIXER mixer) {
  if (!vs::kernel::HandleTable::Instance().Get<MixerObject>(mixer)) return MMSYSERR_INVALHANDLE;
  {
    // The entry goes before the handle is removed. The other way round, a mixer opened in between
    // could receive the same handle value and lose its own entry here. A notification that
    // NotifyAll has already collected may still be sent after this.
    std::lock_guard lock(vs::audio::Open().mutex);
    auto& list = vs::audio::Open().list;
    list.erase(std::remove_if(list.begin(), list.end(), [mixer](const auto& entry) { return entry.first == mixer; }),
               list.end());
  }
  vs::kernel::HandleTable::Instance().Remove(mixer);
  return MMSYSERR_NOERROR;
}

VS_API MMRESULT mixerGetID(HMIXEROBJ object, UINT* mixerId, DWORD flags) {
  if (!mixerId) return MMSYSERR_INVALPARAM;
  const DWORD kind = flags & MIXER_OBJECTF_TYPEMASK;
  if (kind == MIXER_OBJECTF_HWAVEIN) {
    return vs::audio::MixerOfWaveInHandle(object, mixerId) ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
  }
  if (kind == MIXER_OBJECTF_HMIXER) {
    auto mixer = vs::kernel::HandleTable::Instance().Get<MixerObject>(object);
    if (!mixer) return MMSYSERR_INVALHANDLE;
    *mixerId = mixer->Id();
    return MMSYSERR_NOERROR;
  }
  if (kind != MIXER_OBJECTF_MIXER) return MMSYSERR_INVALFLAG;
  const UINT id = static_cast<UINT>(reinterpret_cast<UINT_PTR>(object));
  // A plain number is only checked against the list; no card is opened for it.
  if (id >= vs::audio::ListMixers().size()) return MMSYSERR_BADDEVICEID;
  *mixerId = id;
  return MMSYSERR_NOERROR;
}

// The same structure carries the question in and the answer out. Every query checks its input
// fields before a Fill function overwrites them, and errors return with the line untouched.
VS_API MMRESULT mixerGetLineInfoA(HMIXEROBJ object, LPMIXERLINEA line, DWORD flags) {
  if (!line || line->cbStruct < sizeof(MIXERLINEA)) return MMSYSERR_INVALPARAM;
  std::shared_ptr<MixerObject> mixer;
  if (MMRESULT error = vs::audio::Resolve(object, flags, &mixer)) return error;
  vs::audio::MixerCard& card = mixer->Card();
  const DWORD sources = static_cast<DWORD>(card.Sources().size());
  switch (flags & MIXER_GETLINEINFOF_QUERYMASK) {
    case MIXER_GETLINEINFOF_DESTINATION:
      // There is one destination, so 0 is the only valid index.
      if (line->dwDestination != 0) return MMSYSERR_INVALPARAM;
      vs::audio::FillDestination(*mixer, line);
      break;
    case MIXER_GETLINEINFOF_SOURCE:
      if (line->dwDestination != 0 || line->dwSource >= sources) return MMSYSERR_INVALPARAM;
      vs::audio::FillSource(*mixer, line->dwSource, line);
      break;
    case MIXER_GETLINEINFOF_LINEID:
      if (line->dwLineID == vs::audio::kDestinationLine) {
        vs::audio::FillDestination(*mixer, line);
      } else if (line->dwLineID < sources) {
        vs::audio::FillSource(*mixer, line->dwLineID, line);
      } else {
        return MIXERR_INVALLINE;
      }
      break;
    case MIXER_GETLINEINFOF_COMPONENTTYPE: {
      if (line->dwComponentType == MIXERLINE_COMPONENTTYPE_DST_WAVEIN) {
        vs::audio::FillDestination(*mixer, line);
        break;
      }
      // The first source of the wanted type wins: with two microphones, the one with the lower
      // index is returned.
      DWORD i = 0;
      while (i < sources && card.Sources()[i].componentType != line->dwComponentType) ++i;
      if (i == sources) return MIXERR_INVALLINE;
      vs::audio::FillSource(*mixer, i, line);
      break;
    }
    default:
      return MMSYSERR_INVALFLAG;
  }
  vs::audio::FillTarget(*mixer, line);
  return MMSYSERR_NOERROR;
}

VS_API MMRESULT mixerGetLineControlsA(HMIXEROBJ object, LPMIXERLINECONTROLSA controls, DWORD flags) {
  if (!controls || controls->cbStruct < sizeof(MIXERLINECONTROLSA) || controls->cbmxctrl < sizeof(MIXERCONTROLA) ||
      !controls->pamxctrl)
    return MMSYSERR_INVALPARAM;
  std::shared_ptr<MixerObject> mixer;
  if (MMRESULT error = vs::audio::Resolve(object, flags, &mixer)) return error;
  const std::vector<vs::audio::ControlInfo> all = vs::audio::Controls(mixer->Card());
  auto put = [&](size_t slot, const MIXERCONTROLA& control) {
    // Steps by the caller's cbmxctrl, which may exceed the size of the structure: slot 2 starts 2
    // * cbmxctrl bytes in.
    auto* out = reinterpret_cast<MIXERCONTROLA*>(reinterpret_cast<BYTE*>(controls->pamxctrl) + slot * controls->cbmxctrl);
    *out = control;
  };
  switch (flags & MIXER_GETLINECONTROLSF_QUERYMASK) {
    case MIXER_GETLINECONTROLSF_ALL: {
      if (!vs::audio::ValidLine(mixer->Card(), controls->dwLineID)) return MIXERR_INVALLINE;
      std::vector<const MIXERCONTROLA*> found;
      for (const auto& info : all)
        if (info.line == controls->dwLineID) found.push_back(&info.control);
      // The count has to match exactly, as it is what says how many entries the caller's array
      // holds. A valid line without controls, such as a source with no volume, ends here too.
      if (controls->cControls != found.size() || found.empty()) return MMSYSERR_INVALPARAM;
      for (size_t i = 0; i < found.size(); ++i) put(i, *found[i]);
      return MMSYSERR_NOERROR;
    }
    case MIXER_GETLINECONTROLSF_ONEBYID: {
      const vs::audio::ControlInfo* info = vs::audio::FindControl(all, controls->dwControlID);
      if (!info) return MIXERR_INVALCONTROL;
      // This query looks up by control id alone and ignores the incoming line id, then tells the
      // caller which line the control is on.
      controls->dwLineID = info->line;
      put(0, info->control);
      return MMSYSERR_NOERROR;
    }
    case MIXER_GETLINECONTROLSF_ONEBYTYPE: {
      if (!vs::audio::ValidLine(mixer->Card(), controls->dwLineID)) return MIXERR_INVALLINE;
      // A line has at most one control of a given type here, so the first match is the complete
      // answer.
      for (const auto& info : all) {
        if (info.line == controls->dwLineID && info.control.dwControlType == controls->dwControlType) {
          put(0, info.control);
          return MMSYSERR_NOERROR;
        }
      }
      return MIXERR_INVALCONTROL;
    }
    default:
      return MMSYSERR_INVALFLAG;
  }
}

VS_API MMRESULT mixerGetControlDetailsA(HMIXEROBJ object, LPMIXERCONTROLDETAILS details, DWORD flags) {
  if (MMRESULT error = vs::audio::CheckDetails(details)) return error;
  std::shared_ptr<MixerObject> mixer;
  if (MMRESULT error = vs::audio::Resolve(object, flags, &mixer)) return error;
  vs::audio::MixerCard& card = mixer->Card();
  const DWORD query = flags & MIXER_GETCONTROLDETAILSF_QUERYMASK;
  // A card without choices has no multiplexer. Id 1 then falls through to the volume check, which
  // rejects it as an invalid control.
  if (details->dwControlID == vs::audio::kMuxControl && !card.Choices().empty()) {
    const DWORD items = static_cast<DWORD>(card.Choices().size());
    if (details->cChannels != 1 || details->cMultipleItems != items) return MMSYSERR_INVALPARAM;
    if (query == MIXER_GETCONTROLDETAILSF_LISTTEXT) {
      if (details->cbDetails < sizeof(MIXERCONTROLDETAILS_LISTTEXTA)) return MMSYSERR_INVALPARAM;
      for (DWORD i = 0; i < items; ++i) {
        auto* text = reinterpret_cast<MIXERCONTROLDETAILS_LISTTEXTA*>(static_cast<BYTE*>(details->paDetails) +
                                                                      i * details->cbDetails);
        const std::string& name = card.Choices()[i];
        text->dwParam1 = 0;
        text->dwParam2 = MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED;
        // Choices and sources are linked by name only. A choice without a source of that name
        // keeps index 0 and the undefined type, so the type is what tells it apart from a real
        // source 0.
        for (DWORD s = 0; s < card.Sources().size(); ++s) {
          if (card.Sources()[s].name == name) {
            text->dwParam1 = s;
            text->dwParam2 = card.Sources()[s].componentType;
          }
        }
        vs::audio::CopyName(text->szName, sizeof(text->szName), name);
      }
      return MMSYSERR_NOERROR;
    }
    if (query != MIXER_GETCONTROLDETAILSF_VALUE) return MMSYSERR_INVALFLAG;
    if (details->cbDetails < sizeof(MIXERCONTROLDETAILS_BOOLEAN)) return MMSYSERR_INVALPARAM;
    std::vector<bool> chosen;
    if (MMRESULT error = card.GetChosen(&chosen)) return error;
    for (DWORD i = 0; i < items; ++i) {
      auto* value = reinterpret_cast<MIXERCONTROLDETAILS_BOOLEAN*>(static_cast<BYTE*>(details->paDetails) + i * details->cbDetails);
      // The card may report fewer entries than there are choices; those beyond its answer read as
      // not chosen.
      value->fValue = i < chosen.size() && chosen[i] ? 1 : 0;
    }
    return MMSYSERR_NOERROR;
  }
  // Control 0x103 gives source 3. An id below the base wraps, 1 to 0xFFFFFF01, hence the separate
  // comparison with kVolumeControl next.
  const DWORD source = details->dwControlID - vs::audio::kVolumeControl;
  if (details->dwControlID < vs::audio::kVolumeControl || source >= card.Sources().size() || !card.Sources()[source].hasVolume)
    return MIXERR_INVALCONTROL;
  if (query != MIXER_GETCONTROLDETAILSF_VALUE) return MMSYSERR_INVALFLAG;
  const DWORD channels = card.Sources()[source].channels;
  // A caller asks either for one value or for one per channel, nothing between. Items must be 0
  // because a volume is not a multiple-item control.
  if ((details->cChannels != 1 && details->cChannels != channels) || details->cMultipleItems != 0 ||
      details->cbDetails < sizeof(MIXERCONTROLDETAILS_UNSIGNED))
    return MMSYSERR_INVALPARAM;
  std::vector<DWORD> levels;
  if (MMRESULT error = card.GetLevels(source, &levels)) return error;
  // With stored levels 0x4000 and 0xC000, two channels get both values in order and a single one
  // gets 0xC000.
  for (DWORD i = 0; i < details->cChannels; ++i) {
    auto* value = reinterpret_cast<MIXERCONTROLDETAILS_UNSIGNED*>(static_cast<BYTE*>(details->paDetails) + i * details->cbDetails);
    // One channel asked of several: the loudest, as a uniform view of the control.
    value->dwValue = details->cChannels == 1 ? *std::max_element(levels.begin(), levels.end()) : levels[i];
  }
  return MMSYSERR_NOERROR;
}

// Checks the whole request before the card is touched, and notifies only after the card has
// accepted the change. Windows of other open handles on the same mixer hear of it, as does that of
// the handle used for the call.
VS_API MMRESULT mixerSetControlDetails(HMIXEROBJ object, LPMIXERCONTROLDETAILS details, DWORD flags) {
  if (MMRESULT error = vs::audio::CheckDetails(details)) return error;
  if ((flags & MIXER_SETCONTROLDETAILSF_QUERYMASK) != MIXER_SETCONTROLDETAILSF_VALUE) return MMSYSERR_INVALFLAG;
  std::shared_ptr<MixerObject> mixer;
  if (MMRESULT error = vs::audio::Resolve(object, flags, &mixer)) return error;
  vs::audio::MixerCard& card = mixer->Card();
  if (details->dwControlID == vs::audio::kMuxControl && !card.Choices().empty()) {
    const DWORD items = static_cast<DWORD>(card.Choices().size());
    if (details->cChannels != 1 || details->cMultipleItems != items ||
        details->cbDetails < sizeof(MIXERCONTROLDETAILS_BOOLEAN))
      return MMSYSERR_INVALPARAM;
    // Holds an entry for every choice, so the card gets the full selection rather than a
    // difference. Which combinations it accepts is up to SetChosen.
    std::vector<bool> chosen(items);
    for (DWORD i = 0; i < items; ++i)
      chosen[i] =
          reinterpret_cast<MIXERCONTROLDETAILS_BOOLEAN*>(static_cast<BYTE*>(details->paDetails) + i * details->cbDetails)->fValue != 0;
    if (MMRESULT error = card.SetChosen(chosen)) return error;
    vs::audio::NotifyAll(mixer->Id(), MM_MIXM_CONTROL_CHANGE, vs::audio::kMuxControl);
    // A new selection is announced twice: as a change of the multiplexer's value and as a change
    // of the recording line it belongs to.
    vs::audio::NotifyAll(mixer->Id(), MM_MIXM_LINE_CHANGE, vs::audio::kDestinationLine);
    return MMSYSERR_NOERROR;
  }
  const DWORD source = details->dwControlID - vs::audio::kVolumeControl;
  if (details->dwControlID < vs::audio::kVolumeControl || source >= card.Sources().size() || !card.Sources()[source].hasVolume)
    return MIXERR_INVALCONTROL;
  const DWORD channels = card.Sources()[source].channels;
  if ((details->cChannels != 1 && details->cChannels != channels) || details->cMultipleItems != 0 ||
      details->cbDetails < sizeof(MIXERCONTROLDETAILS_UNSIGNED))
    return MMSYSERR_INVALPARAM;
  std::vector<DWORD> levels(channels);
  for (DWORD i = 0; i < channels; ++i) {
    // A single value goes to all channels: 0x8000 sent with cChannels 1 to a stereo source sets
    // both to 0x8000.
    const DWORD slot = details->cChannels == 1 ? 0 : i;
    levels[i] =
        reinterpret_cast<MIXERCONTROLDETAILS_UNSIGNED*>(static_cast<BYTE*>(details->paDetails) + slot * details->cbDetails)->dwValue;
    // Returning from inside the loop leaves the card unchanged, as levels are handed over only
    // when all of them are in range.
    if (levels[i] > 0xFFFF) return MIXERR_INVALVALUE;
  }
  if (MMRESULT error = card.SetLevels(source, levels)) return error;
  vs::audio::NotifyAll(mixer->Id(), MM_MIXM_CONTROL_CHANGE, details->dwControlID);
  return MMSYSERR_NOERROR;
}
