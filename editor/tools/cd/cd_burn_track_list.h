// The edits and texts of the Burn CD dialog's track list: the tracks built from a document's cue
// points (window mode) or from added files (file mode), and the changes the dialog makes to them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "editor/tools/cd/cd_burn_track.h"
#include "kernel/types.h"

class EditDocument;

namespace cd_burn_list {

inline constexpr int64_t kFrameSamples = 588;  // one CD frame, 1/75 s
inline constexpr int kFirstPreGap = 2;
inline constexpr int kMaxTracks = 99;
inline constexpr int kBarSeconds = 4800;  // the length bar's 80 minutes

// A position of the document's rate as 44100 Hz samples, and back.
int64_t ToCdSamples(int64_t samples, DWORD rate);
int64_t FromCdSamples(int64_t cdSamples, DWORD rate);
// 44100 Hz samples as 100 ns.
inline int64_t CdSamplesToTime(int64_t samples) { return samples * kHundredNsPerSecond / kCdRate; }

// The tracks of a document of `total` CD samples cut at the cue positions (CD samples, any order,
// repeats allowed): each cut is moved to the nearest CD frame boundary from the track's start,
// cuts at or past the end are dropped, and the last track runs to the end.
std::vector<CdBurnTrack> TracksFromCues(std::vector<int64_t> cues, int64_t total);
// The same from the document's cue points (its own and its tracks'), at its rate.
std::vector<CdBurnTrack> TracksFromDocument(EditDocument* document);
// 1 when every track of the document is mono, else 2.
int DocumentChannels(EditDocument* document);

// Renumbers 1..n.
void Renumber(std::vector<CdBurnTrack>& tracks);
// Joins track `row` and the next one; false when `row` is the last or out of range.
bool Combine(std::vector<CdBurnTrack>& tracks, int row);
// Removes the rows (any order); the new first track's pre-gap becomes 2.
void Remove(std::vector<CdBurnTrack>& tracks, std::vector<int> rows);
// Moves track `row` one place up (-1) or down (+1); false when it cannot move. The track that then
// comes first gets the 2 s pre-gap.
bool Move(std::vector<CdBurnTrack>& tracks, int row, int direction);
// Gives `seconds` to every listed row but row 0.
void SetPreGap(std::vector<CdBurnTrack>& tracks, const std::vector<int>& rows, int seconds);

// The running positions of the file list: start, end (= start + pre-gap + length) per track, in
// 100 ns; answers the total.
int64_t RefreshFileTimes(std::vector<CdBurnTrack>& tracks);
// The window list's total in CD samples: every track's pre-gap and length.
int64_t WindowTotal(const std::vector<CdBurnTrack>& tracks);
// Seconds for the length bar and the total text, rounded to nearest.
int WindowSeconds(int64_t cdSamples);
int FileSeconds(int64_t time);

// "%02d : %02d : %06.3f" of hours, minutes and seconds of a 100 ns value.
std::string FormatDuration(int64_t time);
// Whether a chosen file is refused by its kind before it is examined (".kvr", ".kvs").
bool IsRefusedExtension(const std::string& path);
// Whether a file type of the helper is offered by the dialog's file chooser: none of its extensions
// is one the burn list cannot take.
bool IsOfferedFileType(const std::string& extensions);

}  // namespace cd_burn_list
