// The analysis window's text export: the file's header and point lines, the suggested file name,
// and the writing of the whole file under a temporary name that replaces the target only when
// every byte is written.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "kernel/types.h"

// What the header names.
struct AnalysisExportInfo {
  std::string title;       // the document's title (the part after the last '.' is dropped)
  std::string entry;       // the selected track-list entry
  std::string trackLabel;  // the analysed track's label
  int fftSize = 0;
  int overlap = 0;
  int windowType = 0;
  int viewType = 1;
};

// The title without its extension: cut at the last '.'.
std::string TitleWithoutExtension(const std::string& title);
// The text without its blanks.
std::string WithoutBlanks(const std::string& text);
// "<title>_<entry>_narrow.csv" and the like; empty for an empty title.
std::string SuggestedExportName(const std::string& title, const std::string& entry, int viewType,
                                const std::string& extension);
// The nine header lines.
std::string FormatExportHeader(const AnalysisExportInfo& info);
// One "%5.2f,%7.2lf\n" line per (frequency, level) pair; false for an odd number of values.
bool FormatExportPoints(const std::vector<double>& points, std::string* out);

// Where the export's bytes go.
class ExportFileWriter {
 public:
  virtual ~ExportFileWriter() = default;
  // Each answers 0 or the system error.
  virtual DWORD Begin(const std::string& target) = 0;
  virtual DWORD Write(const char* data, size_t size) = 0;
  // Makes the written file the target.
  virtual DWORD Commit() = 0;
  // Drops what was written; the target stays as it was.
  virtual void Abandon() = 0;
};

// The file system's writer: a temporary file in the target's folder, synced and renamed over the
// target. A target that exists but may not be written is refused.
std::unique_ptr<ExportFileWriter> MakeExportFileWriter();

// Writes header and points to `path`: 0, 0x80070000 | error for a file error, 0x80004005 for an
// odd number of values.
HRESULT WriteAnalysisExport(ExportFileWriter& writer, const std::string& path, const std::string& header,
                            const std::vector<double>& points);
