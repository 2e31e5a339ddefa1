// The mixdown decisions of the save road: whether writing the tracks as they are gives the sound of
// the mix, how many channels a mixdown takes, the range and channel count of the tracks, and the
// sample type of the document's file.
#include <algorithm>

#include "common/fileio/file_helper_interface.h"
#include "editor/document/qn_multitrack_doc.h"

namespace {

constexpr float kUnityVolume = 1.0f;
constexpr float kCentrePan = 0.0f;

// The result starts at the neutral value and the getter's return code is not checked, so a getter
// that fails without writing its argument leaves the track counting as neutral. An index other
// than kParamVolume is read as pan.
float ParameterOf(ITrack* track, LONG index) {
  float value = index == kParamVolume ? kUnityVolume : kCentrePan;
  if (index == kParamVolume) track->GetVolume(&value);
  else track->GetPan(&value);
  return value;
}

// An envelope with points matches when every point is exactly `value`; one without points falls
// back to the track's parameter.
bool EnvelopeIs(ITrack* track, LONG index, float value) {
  vs::com::ComPtr<ITrackMixSource> mix;
  vs::com::ComPtr<IEnvelope> envelope;
  DWORD points = 0;
  // Any broken link in this chain (no mix source, no envelope, a failed count, zero points) falls
  // through to the static parameter at the end.
  if (track->QueryInterface(IID_ITrackMixSource, mix.ReleaseAndGetVoidAddressOf()) >= 0 &&
      mix->GetEnvelope(index, envelope.ReleaseAndGetAddressOf()) >= 0 && envelope &&
      envelope->GetPointCount(&points) >= 0 && points > 0) {
    vs::com::ComPtr<IEnvelopePointEnum> list;
    // Points exist but cannot be listed, so the answer is "no match", which makes NeedsMixdown
    // choose a mixdown rather than trust an envelope it could not read.
    if (envelope->CreatePointEnum(list.ReleaseAndGetAddressOf()) < 0 || !list) return false;
    EnvelopePointRecord point{};
    while (list->Next(&point) == S_OK) {
      if (point.value != value) return false;
    }
    return true;
  }
  return ParameterOf(track, index) == value;
}

}  // namespace

BOOL CQnMultiTrackDoc::AreEnvelopesNeutral(LONG index) {
  // Volume is neutral at unity and pan at the centre: a silenced track is not neutral.
  const float neutral = index == kParamVolume ? kUnityVolume : kCentrePan;
  const LONG count = GetTrackCount();
  for (LONG t = 0; t < count; ++t) {
    vs::com::ComPtr<ITrack> track = Track(t);
    if (track && !EnvelopeIs(track.Get(), index, neutral)) return FALSE;
  }
  return TRUE;
}

// Looks at the static pan only and ignores envelopes, so it gives the right answer only while
// automation is not being read. ArePansNeutral makes that choice.
BOOL CQnMultiTrackDoc::AreAllPansNeutral() {
  const LONG count = GetTrackCount();
  for (LONG t = 0; t < count; ++t) {
    vs::com::ComPtr<ITrack> track = Track(t);
    if (track && ParameterOf(track.Get(), kParamPan) != kCentrePan) return FALSE;
  }
  return TRUE;
}

BOOL CQnMultiTrackDoc::ArePansNeutral(LONG readAutomation) {
  return readAutomation ? AreEnvelopesNeutral(kParamPan) : AreAllPansNeutral();
}

// Returns 1 when the tracks written as they are would not sound like the mix, and 0 when they
// would or when there is no engine. The tests that apply to the whole document come first, and
// pans are judged last because their neutral value depends on the track layout.
LONG CQnMultiTrackDoc::NeedsMixdown(LONG kind) {
  if (!multiTrack_) return 0;
  if (GetMasterVolume() != 10000) return 1;
  LONG automation = 0;
  // If the automation state cannot be read it counts as off, and the static parameters decide.
  if (multiTrack_->GetReadAutomation(&automation) < 0) automation = 0;
  const LONG count = GetTrackCount();
  bool volumes = true;
  for (LONG t = 0; t < count && volumes; ++t) {
    vs::com::ComPtr<ITrack> track = Track(t);
    if (!track) continue;
    volumes = automation ? EnvelopeIs(track.Get(), kParamVolume, kUnityVolume)
                         : ParameterOf(track.Get(), kParamVolume) == kUnityVolume;
  }
  // Channel mode 1 is rendered to six channels by MixdownToStreams, so it asks for a mixdown
  // whatever the pans are.
  if (!volumes || GetChannelMode() == 1) return 1;
  auto panIs = [&](LONG t, float value) {
    vs::com::ComPtr<ITrack> track = Track(t);
    if (!track) return true;
    return automation ? EnvelopeIs(track.Get(), kParamPan, value) : ParameterOf(track.Get(), kParamPan) == value;
  };
  const LONG channels = GetTotalChannelCount();
  // Two channels spread over several tracks, such as two mono tracks, match a stereo file only
  // when the first is hard left and the second hard right. Two centred mono tracks therefore
  // return 1.
  if (channels == 2 && count > 1) return panIs(0, -1.0f) && panIs(1, 1.0f) ? 0 : 1;
  // What is left here is a mono or stereo track, or an AIFF of any channel count, where centred
  // pans are enough. Other kinds with more than two channels fall through to 1.
  if (channels <= 2 || kind == kFileKindAiff) return ArePansNeutral(automation) ? 0 : 1;
  return 1;
}

// One channel is chosen only when nothing would be lost by it. With flag 1, three mono tracks all
// centred give 1, and panning one of them gives 2. A single stereo track gives 2 because its total
// of 2 differs from the track count of 1.
LONG CQnMultiTrackDoc::ChooseMixdownChannels(LONG flag) {
  const LONG total = GetTotalChannelCount();
  if (total == 1) {
    if (flag == 0) return 1;
  } else if (flag != 1 || total != GetTrackCount()) {
    return 2;
  }
  LONG automation = 0;
  if (!multiTrack_ || multiTrack_->GetReadAutomation(&automation) < 0) automation = 0;
  return ArePansNeutral(automation) ? 1 : 2;
}

// Returns the length of the union of the track spans. Spans of 100 to 500 and 300 to 900 give
// start 100, end 900 and the result 800. Tracks without length are skipped, and if none remain all
// three values are 0.
int64_t CQnMultiTrackDoc::GetMixRange(int64_t* start, int64_t* end, BOOL selectedOnly) {
  bool any = false;
  int64_t first = 0, last = 0;
  const LONG count = GetTrackCount();
  for (LONG t = 0; t < count; ++t) {
    if (selectedOnly && !tool_->IsTrackSelected(t)) continue;
    int64_t trackStart = 0, trackEnd = 0;
    if (GetTrackSpan(t, &trackStart, &trackEnd) <= 0) continue;
    // The first track found sets both ends. Taking the minimum against the initial 0 would pin the
    // start at 0 even when all tracks begin later.
    first = any ? std::min(first, trackStart) : trackStart;
    last = any ? std::max(last, trackEnd) : trackEnd;
    any = true;
  }
  if (start) *start = first;
  if (end) *end = last;
  return last - first;
}

LONG CQnMultiTrackDoc::GetTotalChannelCount() {
  LONG total = 0;
  const LONG count = GetTrackCount();
  for (LONG t = 0; t < count; ++t) total += GetTrackChannels(t);
  return total;
}

HRESULT CQnMultiTrackDoc::SetFileSampleType(WORD bits, DWORD rate) {
  FileInfoRecord info = FileInfoRecord::Read(fileInfo_);
  info.readRate = rate;
  info.readBits = bits;
  info.Write(fileInfo_);
  IFileHelper* helper = Helper();
  return helper ? helper->GetFileFormat(nullptr, nullptr, info.kind, 0, fileInfo_) : S_OK;
}

// Labels are left alone, and the other markers are moved to the same time at the new rate. From
// 44100 to 48000, position 88200 becomes 96000. An old rate of 0 returns early, which also keeps
// the divisions below valid.
void CQnMultiTrackDoc::RescaleMarkers(DWORD oldRate, DWORD newRate) {
  if (oldRate == 0 || oldRate == newRate) return;
  MarkerRecord record;
  for (LONG i = 0; markers_.GetAt(i, &record); ++i) {
    if ((record.type & 0xFF) == kMarkerLabel) continue;
    // Multiplying before dividing matters: 48000 / 44100 alone is 1 in integers. The remainder is
    // cut off, so position 100 becomes 108.
    record.start = record.start * static_cast<int64_t>(newRate) / static_cast<int64_t>(oldRate);
    record.end = record.end * static_cast<int64_t>(newRate) / static_cast<int64_t>(oldRate);
    markers_.Replace(&record);
  }
}
