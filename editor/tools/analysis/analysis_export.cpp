/*
 * Builds the text of a spectrum export and puts it on disk so that the target changes in one step.
 * WriteAnalysisExport formats the points, then drives a writer through Begin, Write and Commit, or
 * Abandon after a failed write. The file writer keeps its descriptor, temporary name and target
 * between those calls, so Begin has to come first. The header and name helpers are plain string
 * functions without shared state.
 */
#include "editor/tools/analysis/analysis_export.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "editor/kit/resource_text.h"
#include "editor/tools/analysis/analysis_ids.h"
#include "kernel/errors.h"

namespace {

// Indexed by windowType, so the order has to match the list offered in the FFT parameter dialog.
constexpr const char* kWindowNames[6] = {"Hanning", "Hamming", "Blackman", "Bartlett", "Rectangular", "Blackman-Harris"};

std::string Text(UINT id) {
  ResourceText text;
  return text.Load(id);
}

void Line(std::string& out, const std::string& label, const std::string& value) {
  out += label;
  out += ',';
  out += value;
  out += '\n';
}

// Holds at most one unfinished file. An open fd_ means that bytes can be written, and a non-empty
// temp_ names a file that still has to be renamed or removed; the destructor removes whatever is
// left.
class FileSystemWriter final : public ExportFileWriter {
 public:
  ~FileSystemWriter() override { Abandon(); }

  DWORD Begin(const std::string& target) override {
    Abandon();
    target_ = target;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;
      // A read-only file stays read-only: the rename would replace it regardless.
      if (::access(target.c_str(), W_OK) != 0) return vs::kernel::ErrorFromErrno(errno);
      // The replacement is a new file, so the old permission bits are remembered here and set
      // again in Commit.
      mode_ = st.st_mode & 07777;
    } else {
      // A new target gets the usual creation mode: with a umask of 022 this is 0644.
      mode_ = 0666 & ~CurrentUmask();
    }
    const size_t slash = target.find_last_of('/');
    // The temporary file must share the target's folder, since rename cannot cross file systems.
    // "out/a.csv" gives "out", "/a.csv" gives "/" and "a.csv" gives ".".
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash == 0 ? 1 : slash);
    std::string pattern = folder + "/.vsexport.XXXXXX";
    fd_ = ::mkstemp(pattern.data());
    if (fd_ < 0) return vs::kernel::ErrorFromErrno(errno);
    // Stored only after mkstemp has succeeded, so Abandon does not try to remove a file that was
    // not created.
    temp_ = pattern;
    return 0;
  }

  DWORD Write(const char* data, size_t size) override {
    if (fd_ < 0) return ERROR_INVALID_HANDLE;
    while (size > 0) {
      // write may take fewer bytes than asked or be interrupted by a signal, so the loop advances
      // by what was taken and repeats on EINTR.
      const ssize_t n = ::write(fd_, data, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        return vs::kernel::ErrorFromErrno(errno);
      }
      data += n;
      size -= static_cast<size_t>(n);
    }
    return 0;
  }

  DWORD Commit() override {
    if (fd_ < 0) return ERROR_INVALID_HANDLE;
    DWORD error = 0;
    // mkstemp creates the file readable by its owner alone, hence the fchmod. Syncing before the
    // rename keeps the target's name from pointing at contents that have not reached the disk.
    if (::fchmod(fd_, mode_) != 0 || ::fsync(fd_) != 0) error = vs::kernel::ErrorFromErrno(errno);
    // The descriptor is closed even after an error, and the first error is the one reported.
    if (::close(fd_) != 0 && !error) error = vs::kernel::ErrorFromErrno(errno);
    fd_ = -1;
    if (!error && ::rename(temp_.c_str(), target_.c_str()) != 0) error = vs::kernel::ErrorFromErrno(errno);
    if (error) {
      ::unlink(temp_.c_str());
    }
    // Clearing the name stops a later Abandon from unlinking a path this writer no longer owns.
    temp_.clear();
    return error;
  }

  void Abandon() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
  }

 private:
  static mode_t CurrentUmask() {
    // umask can only be read by setting it, so the old value is put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
  }

  std::string target_;
  std::string temp_;
  int fd_ = -1;
  mode_t mode_ = 0644;
};

HRESULT FromError(DWORD error) { return HRESULT_FROM_WIN32(error); }

}  // namespace

std::string TitleWithoutExtension(const std::string& title) {
  const size_t dot = title.find_last_of('.');
  return dot == std::string::npos ? title : title.substr(0, dot);
}

std::string WithoutBlanks(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c != ' ') out += c;
  }
  return out;
}

std::string SuggestedExportName(const std::string& title, const std::string& entry, int viewType,
                                const std::string& extension) {
  if (title.empty()) return {};
  // "Song.wav" with entry "Track 1", view 2 and extension "csv" gives "Song_Track1_11.csv". The
  // extension is passed without its dot.
  std::string name = TitleWithoutExtension(title) + "_" + WithoutBlanks(entry);
  switch (viewType) {
    case 1: name += "_narrow."; break;
    case 2: name += "_11."; break;
    case 3: name += "_13."; break;
    default: name += "."; break;
  }
  return name + extension;
}

std::string FormatExportHeader(const AnalysisExportInfo& info) {
  std::string out;
  Line(out, Text(IDS_EXPORT_FILENAME), TitleWithoutExtension(info.title));
  // The extra comma adds an empty third field to this line.
  Line(out, Text(IDS_EXPORT_TRACK_NUMBER), WithoutBlanks(info.entry) + ",");
  Line(out, Text(IDS_EXPORT_TRACK_LABEL), info.trackLabel);
  Line(out, Text(IDS_EXPORT_FFT_SIZE), std::to_string(info.fftSize));
  Line(out, Text(IDS_EXPORT_OVERLAP), std::to_string(info.overlap));
  // An index outside the table leaves the field empty instead of reading past the names.
  Line(out, Text(IDS_EXPORT_WINDOW), info.windowType >= 0 && info.windowType < 6 ? kWindowNames[info.windowType] : "");
  std::string graph;
  switch (info.viewType) {
    case 1: graph = Text(IDS_EXPORT_NARROW); break;
    case 2: graph = Text(IDS_EXPORT_OCTAVE); break;
    case 3: graph = Text(IDS_EXPORT_THIRD_OCTAVE); break;
    default: break;
  }
  Line(out, Text(IDS_EXPORT_GRAPH_TYPE), graph);
  Line(out, "", "");
  Line(out, Text(IDS_EXPORT_FREQUENCY), Text(IDS_EXPORT_AMPLITUDE));
  return out;
}

bool FormatExportPoints(const std::vector<double>& points, std::string* out) {
  // Checked before anything is appended, so a refusal leaves the output unchanged.
  if (points.size() % 2 != 0) return false;
  char line[96];
  for (size_t i = 0; i < points.size(); i += 2) {
    const int n = std::snprintf(line, sizeof(line), "%5.2f,%7.2lf\n", points[i], points[i + 1]);
    // snprintf returns the length it needed, not the length it stored, so the count is limited to
    // the buffer. The pair 1000 and -12.5 gives "1000.00, -12.50".
    if (n > 0) out->append(line, static_cast<size_t>(n) < sizeof(line) ? static_cast<size_t>(n) : sizeof(line) - 1);
  }
  return true;
}

std::unique_ptr<ExportFileWriter> MakeExportFileWriter() { return std::make_unique<FileSystemWriter>(); }

HRESULT WriteAnalysisExport(ExportFileWriter& writer, const std::string& path, const std::string& header,
                            const std::vector<double>& points) {
  std::string body;
  // Formatting comes before Begin, so an odd number of values fails without touching the file
  // system.
  if (!FormatExportPoints(points, &body)) return E_FAIL;
  if (DWORD error = writer.Begin(path)) return FromError(error);
  DWORD error = writer.Write(header.data(), header.size());
  if (!error) error = writer.Write(body.data(), body.size());
  if (error) {
    writer.Abandon();
    return FromError(error);
  }
  // Commit removes its temporary file itself on failure, so no Abandon is needed here.
  if (DWORD e = writer.Commit()) return FromError(e);
  return S_OK;
}
