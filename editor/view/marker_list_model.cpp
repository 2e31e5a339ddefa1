/*
 * Holds the marker list's logic apart from any window: it gathers records, sorts them, turns them
 * into cell texts and writes those out as CSV. Collection runs by track, and the sorts are stable,
 * so markers that compare equal stay in track order. MarkerRows keeps a vector of ids and a map
 * from id to row, which have to change together.
 */
#include "editor/view/marker_list_model.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "editor/kit/time_text.h"

namespace {

constexpr int kDefaultWidth = 50;

int64_t SortKey(const MarkerRecord& marker, int column, EditMarkers& collection) {
  switch (column) {
    // Markers of all tracks get -1 and so sort ahead of the track with index 0. Tracks sort by
    // position, not by id.
    case kColumnTrack: return marker.track == -1 ? -1 : collection.TrackIdToIndex(marker.track);
    case kColumnStart: return marker.start;
    // Markers without a range show an empty End cell and share the key 0, so they group together.
    case kColumnEnd: return HasRange(marker) ? marker.end : 0;
    case kColumnLength: return marker.end - marker.start;
    default: return 0;
  }
}

}  // namespace

ColumnWidths ParseColumnWidths(const std::string& text) {
  ColumnWidths widths;
  // Every column starts at the default, so a bad or missing field simply leaves its value alone.
  widths.fill(kDefaultWidth);
  size_t at = 0;
  for (int column = 0; column < kMarkerListColumns && at <= text.size(); ++column) {
    const size_t colon = text.find(':', at);
    const std::string field = text.substr(at, colon == std::string::npos ? std::string::npos : colon - at);
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(field.c_str(), &end, 10);
    // The whole field has to be a number from 1 to 99999. "150::abc:0:70" gives 150, 50, 50, 50,
    // 70: the empty, non-numeric and zero fields keep the default without shifting the later ones.
    if (!field.empty() && end && *end == '\0' && errno == 0 && value > 0 && value < 100000) widths[column] = static_cast<int>(value);
    if (colon == std::string::npos) break;
    at = colon + 1;
  }
  return widths;
}

std::string FormatColumnWidths(const ColumnWidths& widths) {
  std::string text;
  for (int column = 0; column < kMarkerListColumns; ++column) {
    if (column) text += ':';
    text += std::to_string(widths[column]);
  }
  return text;
}

std::vector<MarkerRecord> CollectMarkers(EditMarkers& markers, LONG trackCount) {
  std::vector<MarkerRecord> all, group;
  // Starts at -1 for the markers of all tracks; with two tracks the passes are -1, 0 and 1.
  for (LONG track = -1; track < trackCount; ++track) {
    group.clear();
    markers.FindOverlapping(track, &group, 0, -1, -1);
    all.insert(all.end(), group.begin(), group.end());
  }
  return all;
}

void SortState::Click(int column) {
  // Worked out before the fill below clears the old state; otherwise a second click could never
  // give descending order.
  const int next = columns[column] == 1 ? 2 : 1;
  columns.fill(0);
  columns[column] = next;
}

int SortState::Column() const {
  for (int column = 0; column < kMarkerListColumns; ++column) {
    if (columns[column]) return column;
  }
  // If no column is marked, Name is used, and its value 0 then reads as ascending.
  return kColumnName;
}

bool SortState::Descending() const { return columns[Column()] == 2; }

void SortMarkers(std::vector<MarkerRecord>& markers, const SortState& state, EditMarkers& collection) {
  const int column = state.Column();
  const bool descending = state.Descending();
  if (column == kColumnName) {
    std::stable_sort(markers.begin(), markers.end(), [&](const MarkerRecord& a, const MarkerRecord& b) {
      // Compares bytes, so "Zoo" comes before "alpha", and stops at the array's end for a name
      // without a terminator. Descending order turns the test round instead of reversing the
      // result, so equal names keep their order both ways.
      const int order = std::strncmp(a.name, b.name, sizeof(a.name));
      return descending ? order > 0 : order < 0;
    });
    return;
  }
  // Keys once per marker: a sort of thousands of rows stays cheap.
  std::vector<std::pair<int64_t, size_t>> keys(markers.size());
  // Each key is paired with the marker's old position, which leads back to the record after
  // sorting: keys 30, 10, 20 produce the positions 1, 2, 0.
  for (size_t i = 0; i < markers.size(); ++i) keys[i] = {SortKey(markers[i], column, collection), i};
  std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) { return descending ? a.first > b.first : a.first < b.first; });
  std::vector<MarkerRecord> sorted;
  sorted.reserve(markers.size());
  for (const auto& key : keys) sorted.push_back(markers[key.second]);
  markers.swap(sorted);
}

bool HasRange(const MarkerRecord& marker) {
  // Only the low byte tells the kind; higher bits of the type are ignored, so 0x102 counts as 2.
  const LONG kind = marker.type & 0xFF;
  return kind == 2 || kind == 4;
}

std::array<std::string, kMarkerListColumns> MarkerCells(const MarkerRecord& marker, LONG trackIndex, DWORD rate, UINT unit,
                                                        double frameRate, const std::string& allText) {
  std::array<std::string, kMarkerListColumns> cells;
  std::string name(marker.name, strnlen(marker.name, sizeof(marker.name)));
  // Cuts trailing spaces. For a name of spaces only, the search returns npos, and adding 1 wraps
  // to 0, so the whole name is erased.
  name.erase(name.find_last_not_of(' ') + 1);
  cells[kColumnName] = name;
  // Track indices count from 0 but are shown from 1.
  cells[kColumnTrack] = marker.track == -1 ? allText : std::to_string(trackIndex + 1);
  FormatTimeValue(cells[kColumnStart], rate, unit, frameRate, marker.start);
  if (HasRange(marker)) {
    FormatTimeValue(cells[kColumnEnd], rate, unit, frameRate, marker.end);
    FormatTimeValue(cells[kColumnLength], rate, unit, frameRate, marker.end - marker.start);
  }
  return cells;
}

// ---- rows ----

long MarkerRows::RowOf(LONG id) const {
  const auto it = rows_.find(id);
  return it == rows_.end() ? -1 : static_cast<long>(it->second);
}

// A set of the kept ids makes this one pass over each list. With rows 5, 7, 9 and only 7 kept, the
// result is 2, 0: deleting from the end leaves the remaining row numbers valid.
std::vector<size_t> MarkerRows::Stale(const std::vector<MarkerRecord>& kept) const {
  std::unordered_set<LONG> ids;
  ids.reserve(kept.size());
  for (const MarkerRecord& marker : kept) ids.insert(marker.id);
  std::vector<size_t> stale;
  for (size_t row = ids_.size(); row-- > 0;) {
    if (!ids.count(ids_[row])) stale.push_back(row);
  }
  return stale;
}

// The row must exist. The map entry goes first, while the id can still be read from the vector;
// the rows behind it then move up by one and are numbered again.
void MarkerRows::Erase(size_t row) {
  rows_.erase(ids_[row]);
  ids_.erase(ids_.begin() + static_cast<long>(row));
  Reindex(row);
}

// The id must not have a row yet: a repeated one would stand in the vector twice, while the map
// knew only the later row.
size_t MarkerRows::Append(LONG id) {
  ids_.push_back(id);
  rows_[id] = ids_.size() - 1;
  return ids_.size() - 1;
}

void MarkerRows::Clear() {
  ids_.clear();
  rows_.clear();
}

void MarkerRows::Reindex(size_t from) {
  for (size_t row = from; row < ids_.size(); ++row) rows_[ids_[row]] = row;
}

// ---- buttons ----

MarkerListButtonStates MarkerListButtons(const MarkerListButtonInputs& in) {
  // Everything starts disabled and the branches only enable. Busy holds back add, edit and remove
  // only when the document has tracks; the other two branches go by the row selection.
  MarkerListButtonStates s;
  if (in.document && in.hasTracks) {
    s.add = !in.busy;
    s.edit = s.remove = !in.busy && in.rowSelected;
  } else if (in.document) {
    s.remove = in.rowSelected;
  } else {
    s.edit = s.remove = in.rowSelected;
  }
  s.exportList = !in.busy && in.anyRow;
  s.toAllTracks = !in.busy && in.trackMarkerSelected;
  s.unit = s.help = !in.busy;
  return s;
}

// ---- export ----

std::string CsvCell(const std::string& text) {
  // Plain text passes unchanged. A cell holding say "hi" with its quotes becomes say ""hi"" inside
  // an outer pair of quotes.
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

std::string MarkerCsv(const std::string& title, const std::string& unitText, const std::array<std::string, kMarkerListColumns>& titles,
                      const std::vector<std::array<std::string, kMarkerListColumns>>& rows) {
  std::string text = CsvCell(title) + "," + CsvCell(unitText) + "\r\n";
  // Titles and rows go through the same writer, so their columns line up; the first line above has
  // just two cells.
  auto line = [&](const std::array<std::string, kMarkerListColumns>& cells) {
    for (int column = 0; column < kMarkerListColumns; ++column) {
      if (column) text += ',';
      text += CsvCell(cells[column]);
    }
    text += "\r\n";
  };
  line(titles);
  for (const auto& row : rows) line(row);
  return text;
}

int WriteTextFile(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  size_t done = 0;
  int error = 0;
  while (done < text.size()) {
    // A write may take only part of the text, so the loop goes on from the bytes already accepted.
    // A signal before any byte was written is no error and is tried again.
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // Closing can report a write error that came late, so its result counts too, but it does not
  // replace an earlier one. Since opening truncates the file, a failure may leave it incomplete.
  if (::close(fd) != 0 && error == 0) error = errno;
  return error;
}

std::string ProposedCsvName(const std::string& title) {
  if (title.empty()) return {};
  const size_t dot = title.rfind('.');
  // "mix.v2.wav" becomes "mix.v2.csv", while ".wav" becomes ".wav.csv" because a leading dot is
  // not taken as the start of an extension.
  return (dot == std::string::npos || dot == 0 ? title : title.substr(0, dot)) + ".csv";
}
