/*
 * Builds and edits the rows of a track list that the caller holds in a plain vector; nothing is
 * remembered between calls. Window rows start as cue points, are turned into 44100 Hz samples and
 * cut on CD frames by TracksFromCues. The edits take row indexes and leave the numbers running
 * from 1 with the rows in that order. File rows get their positions from RefreshFileTimes alone,
 * so it has to run again after an edit that changes order, length or pre-gap.
 */
#include "editor/tools/cd/cd_burn_track_list.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>

#include "common/format/audio_format.h"
#include "common/records/marker_record.h"
#include "editor/document/edit_host.h"

namespace cd_burn_list {

// The conversion goes through time: 48000 samples at 48000 Hz are 1 s and become 44100. A rate of
// 0 counts as unknown and leaves the value as it is.
int64_t ToCdSamples(int64_t samples, DWORD rate) {
  if (rate == kCdRate || rate == 0) return samples;
  const AudioFormat document(rate, 16, 2), cd(kCdRate, 16, 2);
  return cd.TimeToSamples(document.SamplesToTime(samples));
}

int64_t FromCdSamples(int64_t cdSamples, DWORD rate) {
  if (rate == kCdRate || rate == 0) return cdSamples;
  const AudioFormat document(rate, 16, 2), cd(kCdRate, 16, 2);
  return document.TimeToSamples(cd.SamplesToTime(cdSamples));
}

namespace {

// Start and end are CD samples while length is in 100 ns, rounded down: one frame of 588 samples
// gives 133333.
CdBurnTrack MakeTrack(int number, int64_t start, int64_t end) {
  CdBurnTrack track;
  track.number = number;
  track.start = start;
  track.end = end;
  track.length = CdSamplesToTime(end - start);
  track.preGap = number == 1 ? kFirstPreGap : 0;
  return track;
}

}  // namespace

std::vector<CdBurnTrack> TracksFromCues(std::vector<int64_t> cues, int64_t total) {
  // The set both sorts the cues and drops repeats; the loop needs ascending positions.
  const std::set<int64_t> positions(cues.begin(), cues.end());
  std::vector<CdBurnTrack> tracks;
  int64_t start = 0;
  for (int64_t p : positions) {
    int64_t delta = p - start;
    // The remainder decides the direction: 293 or less goes down, 294 or more goes up. From start
    // 0, a cue at 700 leaves 112 and cuts at 588, while one at 1000 leaves 412 and cuts at 1176.
    const int64_t r = delta % kFrameSamples;
    delta = r > kFrameSamples / 2 - 1 ? delta - r + kFrameSamples : delta - r;
    const int64_t boundary = start + delta;
    // Later cues can only land at or after this boundary, so the loop may stop. With a total of
    // 1000, a cue at 900 rounds to 1176 and is dropped.
    if (boundary >= total) break;
    tracks.push_back(MakeTrack(static_cast<int>(tracks.size()) + 1, start, boundary));
    start = boundary;
  }
  // The end of the last track is the exact total, which need not fall on a frame boundary.
  tracks.push_back(MakeTrack(static_cast<int>(tracks.size()) + 1, start, total));
  return tracks;
}

int DocumentChannels(EditDocument* document) {
  const LONG count = document->GetTrackCount();
  // One track that is not mono settles the answer; a document without tracks counts as mono.
  for (LONG t = 0; t < count; ++t) {
    if (document->GetTrackChannels(t) != 1) return 2;
  }
  return 1;
}

std::vector<CdBurnTrack> TracksFromDocument(EditDocument* document) {
  std::vector<MarkerRecord> markers;
  if (EditMarkers* collection = document->GetMarkers()) {
    // The document's own markers, then each track's; every search empties its list first.
    for (LONG t = -1, n = document->GetTrackCount(); t < n; ++t) {
      std::vector<MarkerRecord> found;
      collection->FindOverlapping(t, &found, 0, -1, -1);
      markers.insert(markers.end(), found.begin(), found.end());
    }
  }
  const DWORD rate = document->GetSampleRate();
  std::vector<int64_t> cues;
  for (const MarkerRecord& m : markers) {
    // Only markers with bit 0 of the type set cut the disc; the others are passed over.
    if (m.type & 1) cues.push_back(ToCdSamples(m.start, rate));
  }
  return TracksFromCues(std::move(cues), ToCdSamples(document->GetTotalLength(), rate));
}

void Renumber(std::vector<CdBurnTrack>& tracks) {
  for (size_t i = 0; i < tracks.size(); ++i) tracks[i].number = static_cast<int32_t>(i) + 1;
}

bool Combine(std::vector<CdBurnTrack>& tracks, int row) {
  if (row < 0 || row + 1 >= static_cast<int>(tracks.size())) return false;
  CdBurnTrack& joined = tracks[static_cast<size_t>(row)];
  // The joined row keeps its own start and pre-gap, and the pre-gap of the row it takes in is
  // lost.
  joined.end = tracks[static_cast<size_t>(row) + 1].end;
  joined.length = CdSamplesToTime(joined.end - joined.start);
  tracks.erase(tracks.begin() + row + 1);
  Renumber(tracks);
  return true;
}

void Remove(std::vector<CdBurnTrack>& tracks, std::vector<int> rows) {
  // Rows are erased from the highest down so the remaining indexes stay right, and repeats go
  // first because a second erase at one index would take the next track. Rows 1, 3, 1 erase 3,
  // then 1.
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    if (*it >= 0 && *it < static_cast<int>(tracks.size())) tracks.erase(tracks.begin() + *it);
  }
  Renumber(tracks);
  if (!tracks.empty()) tracks.front().preGap = kFirstPreGap;
}

bool Move(std::vector<CdBurnTrack>& tracks, int row, int direction) {
  const int other = row + direction;
  const int n = static_cast<int>(tracks.size());
  if (row < 0 || row >= n || other < 0 || other >= n) return false;
  // Only the numbers are swapped here and the sort below moves the rows, so the numbers must
  // already run 1 to n in row order.
  std::swap(tracks[static_cast<size_t>(row)].number, tracks[static_cast<size_t>(other)].number);
  for (CdBurnTrack& t : tracks) {
    if (t.number == 1) t.preGap = kFirstPreGap;
  }
  std::stable_sort(tracks.begin(), tracks.end(),
                   [](const CdBurnTrack& a, const CdBurnTrack& b) { return a.number < b.number; });
  return true;
}

void SetPreGap(std::vector<CdBurnTrack>& tracks, const std::vector<int>& rows, int seconds) {
  for (int row : rows) {
    if (row > 0 && row < static_cast<int>(tracks.size())) tracks[static_cast<size_t>(row)].preGap = seconds;
  }
}

int64_t RefreshFileTimes(std::vector<CdBurnTrack>& tracks) {
  int64_t running = 0;
  for (CdBurnTrack& t : tracks) {
    t.start = running;
    // The pre-gap lies inside the start to end span: two 10 s files with pre-gaps of 2 and 0 run 0
    // to 12 s and 12 to 22 s.
    t.end = running + int64_t{t.preGap} * kHundredNsPerSecond + t.length;
    running = t.end;
  }
  return running;
}

int64_t WindowTotal(const std::vector<CdBurnTrack>& tracks) {
  int64_t running = 0;
  // Window rows hold document positions without pre-gaps, so the gaps are added here.
  for (const CdBurnTrack& t : tracks) running += int64_t{t.preGap} * kCdRate + (t.end - t.start);
  return running;
}

int WindowSeconds(int64_t cdSamples) {
  // Half a second is added before the division: 66150 samples, 1.5 s, give 2.
  return static_cast<int>((cdSamples + static_cast<int64_t>(kCdRate) / 2) / static_cast<int64_t>(kCdRate));
}

int FileSeconds(int64_t time) { return static_cast<int>((time + kHundredNsPerSecond / 2) / kHundredNsPerSecond); }

std::string FormatDuration(int64_t time) {
  // A value of 36615000000 is 3661.5 s and reads "01 : 01 : 01.500".
  const int64_t s = time / kHundredNsPerSecond;
  char text[64];
  std::snprintf(text, sizeof text, "%02d : %02d : %06.3f", static_cast<int>(s / 3600), static_cast<int>(s % 3600 / 60),
                static_cast<double>(s % 60) + static_cast<double>(time % kHundredNsPerSecond) * 1e-7);
  return text;
}

namespace {

std::string Lower(std::string text) {
  // The cast keeps characters above 127 from reaching tolower as negative values, which it does
  // not accept.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

bool IsRefusedExtension(const std::string& path) {
  // The folder is cut off first, so a dot in a folder name is not taken for the extension.
  const size_t slash = path.find_last_of("/\\");
  const std::string name = Lower(slash == std::string::npos ? path : path.substr(slash + 1));
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string extension = name.substr(dot);
  return extension == ".kvr" || extension == ".kvs";
}

bool IsOfferedFileType(const std::string& extensions) {
  const std::string lower = Lower(extensions);
  for (const char* refused : {"raw", "mp2", "avi", "mov", "mpg", "kvr", "kvs"}) {
    // A match anywhere in the text refuses the type, so one such extension in a longer list is
    // enough.
    if (lower.find(refused) != std::string::npos) return false;
  }
  return true;
}

}  // namespace cd_burn_list
