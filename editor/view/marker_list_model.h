// The headless half of the Marker List: collecting a document's markers in list order, sorting by a
// column, the rows kept in step with the document by marker id, the cell texts, the button rules,
// the stored column widths and the comma-separated export.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "editor/document/edit_host.h"

inline constexpr int kMarkerListColumns = 5;
enum MarkerListColumn { kColumnName = 0, kColumnTrack, kColumnStart, kColumnEnd, kColumnLength };

// "LabelWndHeaderWidth": five widths in pixels; each missing, unreadable or non-positive one is 50.
using ColumnWidths = std::array<int, kMarkerListColumns>;
inline constexpr char kDefaultColumnWidths[] = "150:60:50:50:50";
ColumnWidths ParseColumnWidths(const std::string& text);
std::string FormatColumnWidths(const ColumnWidths& widths);

// The all-tracks markers first, then each track's in track order, each group in collection order.
// Labels are collected too; deleted and excluded records never are.
std::vector<MarkerRecord> CollectMarkers(EditMarkers& markers, LONG trackCount);

// One value per column: 0 unsorted, 1 ascending, 2 descending. Name ascending at first.
struct SortState {
  std::array<int, kMarkerListColumns> columns{1, 0, 0, 0, 0};
  // A click on a column: the others go to 0, this one 0 → 1, 1 → 2, 2 → 1.
  void Click(int column);
  int Column() const;
  bool Descending() const;
};
// Stable: equal keys keep their collected order; the collection maps track ids to indices.
void SortMarkers(std::vector<MarkerRecord>& markers, const SortState& state, EditMarkers& collection);

bool HasRange(const MarkerRecord& marker);
// The five cell texts; End and Length stay empty for a cue point.
std::array<std::string, kMarkerListColumns> MarkerCells(const MarkerRecord& marker, LONG trackIndex, DWORD rate, UINT unit,
                                                        double frameRate, const std::string& allText);

// The list's rows by marker id, so that a refresh looks each row up at once.
class MarkerRows {
 public:
  size_t Count() const { return ids_.size(); }
  LONG IdAt(size_t row) const { return ids_[row]; }
  // -1 when the id has no row.
  long RowOf(LONG id) const;
  // Rows whose id is not in `kept`, from the last to the first (the order to delete them in).
  std::vector<size_t> Stale(const std::vector<MarkerRecord>& kept) const;
  void Erase(size_t row);
  // Appends a row for the id; its index.
  size_t Append(LONG id);
  void Clear();

 private:
  void Reindex(size_t from);
  std::vector<LONG> ids_;
  std::unordered_map<LONG, size_t> rows_;
};

struct MarkerListButtonInputs {
  bool document = false;
  bool hasTracks = false;
  bool busy = false;
  bool rowSelected = false;
  bool anyRow = false;
  // At least one selected row holds a marker of one track (not all tracks, not a label).
  bool trackMarkerSelected = false;
};
struct MarkerListButtonStates {
  bool add = false, edit = false, remove = false, toAllTracks = false, exportList = false, unit = false, help = false;
};
MarkerListButtonStates MarkerListButtons(const MarkerListButtonInputs& in);

// A CSV cell: quoted, with its quotes doubled, when it holds a comma, a quote, CR or LF.
std::string CsvCell(const std::string& text);
// The whole file: the title and unit line, the column titles, then the rows; lines end in CR LF.
std::string MarkerCsv(const std::string& title, const std::string& unitText, const std::array<std::string, kMarkerListColumns>& titles,
                      const std::vector<std::array<std::string, kMarkerListColumns>>& rows);
// Writes `text` to `path`, creating or truncating it; 0 or the system's error number.
int WriteTextFile(const std::string& path, const std::string& text);
// The title cut at its last "." (unless that is its first character) with ".csv"; empty for none.
std::string ProposedCsvName(const std::string& title);
