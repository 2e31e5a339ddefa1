// Disc images: a description file of "name = value" lines beside one part file per track (named by
// the part-file rule from the description's own path), written by PzDI from any input and read back
// as an input and as disc facts; and the input of a disc in a drive, for copies and images.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "cd/pz_internal.h"
#include "cd/small_file.h"

namespace vs::cd::kit {

namespace {

// Caps both the session and the track count that ReadDescription accepts, so its loops stay
// bounded.
constexpr int kMaxTracks = 99;
constexpr size_t kMaxDescription = 1 << 20;
// Two digits make a byte, so a full line carries 100 bytes. Keep this even: Unhex refuses an odd
// line, and a byte must not be split between two lines.
constexpr size_t kHexPerLine = 200;

// Sessions and tracks are kept in disc order. The description numbers both from 1, so "track 1" is
// tracks[0], while a session's firstTrack counts from 0.
struct Image {
  int32_t medium = PZ_MEDIUM_CDROM;
  std::vector<Session> sessions;
  std::vector<Track> tracks;
  std::string cdText;
};

// Returns an empty string when no name can be made. Numbers start at 1, and writer and reader both
// come through here, so a track's file is found again by its position alone.
std::string PartPath(const std::string& path, int number) {
  char name[kPzMaxText];
  return PzPartFileName(name, path.c_str(), number, 1) == PZ_OK ? std::string(name) : std::string();
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: a byte of 0x80 or more held in a signed char would shift to a
  // negative index.
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// Accepts only the upper-case digits that Hex writes, so "1E" gives 1 * 16 + 14 = 30. Bytes are
// appended to out without clearing it, which lets ReadDescription join the lines of one text;
// after a false return out may hold part of a line.
bool Unhex(const std::string& text, std::string& out) {
  if (text.size() % 2) return false;
  auto value = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1; };
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = value(text[i]), lo = value(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out += static_cast<char>(hi * 16 + lo);
  }
  return true;
}

// CD-TEXT strings hold RS and NUL bytes: they are written as hexadecimal lines.
int32_t WriteCdText(FILE* file, const std::string& name, const std::string& text) {
  const std::string hex = Hex(text);
  // The count is rounded up and goes out first, since the reader needs it to know which numbered
  // lines to look for. 250 digits give (250 + 199) / 200 = 2 lines; an empty text gives a count of
  // 0 and no lines.
  int32_t result = PzDescrWriteDecimal(file, (name + " lines").c_str(), static_cast<int32_t>((hex.size() + kHexPerLine - 1) / kHexPerLine));
  for (size_t at = 0, line = 1; result == PZ_OK && at < hex.size(); at += kHexPerLine, ++line) {
    result = PzDescrWriteText(file, (name + " " + std::to_string(line)).c_str(), hex.substr(at, kHexPerLine).c_str());
  }
  return result;
}

int32_t WriteDescription(const std::string& path, const Image& image) {
  Fd out(::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  // O_NOFOLLOW makes open fail with ELOOP when the path itself is a symbolic link. ImageSink::Done
  // relies on this separate code to leave such a path in place.
  if (out.fd < 0) return errno == EEXIST || errno == ELOOP ? PZ_PATH_EXISTS : PZ_PARAMETER_ERROR;
  FILE* file = ::fdopen(out.fd, "w+b");
  if (!file) return PZ_INTERNAL_ERROR;
  // The stream owns the descriptor from here on; without this, fclose and the Fd destructor would
  // both close it.
  out.fd = -1;
  int32_t r = PzDescrWriteHeader(file);
  // Once r holds an error, later calls write nothing, so the first error is the one returned and
  // the calls below need no checks of their own.
  auto put = [&r, file](const std::string& name, int32_t value, bool hex = false) {
    if (r == PZ_OK) r = hex ? PzDescrWriteHex(file, name.c_str(), static_cast<uint32_t>(value)) : PzDescrWriteDecimal(file, name.c_str(), value);
  };
  put("medium", image.medium, true);
  put("sessions", static_cast<int32_t>(image.sessions.size()));
  put("tracks", static_cast<int32_t>(image.tracks.size()));
  if (r == PZ_OK) r = WriteCdText(file, "cdtext", image.cdText);
  for (size_t i = 0; i < image.sessions.size(); ++i) {
    const std::string s = "session " + std::to_string(i + 1);
    put(s + " first", image.sessions[i].firstTrack);
    put(s + " count", image.sessions[i].count);
    put(s + " flags", image.sessions[i].flags, true);
  }
  for (size_t i = 0; i < image.tracks.size(); ++i) {
    const Track& t = image.tracks[i];
    const std::string n = "track " + std::to_string(i + 1);
    put(n + " start", t.start);
    put(n + " length", t.length);
    put(n + " pregap", t.pregap);
    put(n + " stored", t.stored);
    put(n + " flags", t.flags, true);
    put(n + " block", t.block);
    if (r == PZ_OK) r = WriteCdText(file, n + " cdtext", t.cdText);
  }
  // Buffered lines may reach the disk only now, so a full disk can first show here. The stream is
  // closed after an earlier error too, and that error is kept.
  if (std::fclose(file) != 0 && r == PZ_OK) r = PZ_INTERNAL_ERROR;
  return r;
}

// Reads a description: 202 when it is not there, 22 when it is not one of the kit's (with a debug
// line), bounded in what it reads whatever the file holds.
int32_t ReadDescription(const std::string& path, Image& image) {
  std::string bytes, why;
  const SmallFile read = ReadSmallFile(path, kMaxDescription, bytes, why);
  if (read == SmallFile::kMissing) return PZ_FILE_NOT_FOUND;
  auto refuse = [&path](const std::string& why) {
    Debug("disc kit: image description " + path + ": " + why);
    return PZ_PARAMETER_ERROR;
  };
  if (read != SmallFile::kRead) return refuse(why);
  std::map<std::string, std::string> values;
  // An empty file leaves the map empty and is refused at the format line below, without asking
  // fmemopen for a buffer of no bytes.
  if (!bytes.empty()) {
    FILE* file = ::fmemopen(bytes.data(), bytes.size(), "rb");
    if (!file) return refuse("cannot be read");
    DescriptionValues(file, values, 20000);
    std::fclose(file);
  }
  // Finds a required number: a missing or empty value, trailing characters or a value out of range
  // gives false and leaves out unchanged. "0x1F" is read in base 16 from its third character,
  // "010" is decimal ten, and a bare "0x" fails because decimal parsing stops at the x.
  auto number = [&values](const std::string& name, int32_t& out, int64_t low, int64_t high) {
    auto it = values.find(name);
    if (it == values.end() || it->second.empty()) return false;
    const std::string& v = it->second;
    const bool hex = v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X');
    char* end = nullptr;
    errno = 0;
    const long long n = std::strtoll(v.c_str() + (hex ? 2 : 0), &end, hex ? 16 : 10);
    // The range is checked on the wide value, before the narrowing below could change it.
    if (errno || *end || n < low || n > high) return false;
    out = static_cast<int32_t>(n);
    return true;
  };
  // Joins the numbered hexadecimal lines of a CD-TEXT string and checks that the result parses.
  // Unlike number, a missing count is no error: the text is simply empty.
  auto text = [&values](const std::string& name, std::string& out) {
    int32_t lines = 0;
    out.clear();
    auto it = values.find(name + " lines");
    if (it == values.end()) return true;
    char* end = nullptr;
    lines = static_cast<int32_t>(std::strtol(it->second.c_str(), &end, 10));
    // Two digits stand for each byte, so the limit is twice the byte limit. It counts whole lines
    // and is tested before any line is looked up.
    if (*end || lines < 0 || lines * kHexPerLine > 2 * size_t(kPzCdTextBytes)) return false;
    for (int32_t line = 1; line <= lines; ++line) {
      auto part = values.find(name + " " + std::to_string(line));
      if (part == values.end() || !Unhex(part->second, out)) return false;
    }
    std::vector<CdTextBlock> blocks;
    return ParseCdText(out.data(), out.size(), blocks);
  };
  int32_t format = 0, sessions = 0, tracks = 0;
  if (!number("format", format, 1, 1)) return refuse("no format line of this kit");
  if (!number("medium", image.medium, 1, 0x3FFF)) return refuse("bad medium");
  // The track count has to be known before the sessions are read, because it bounds their first
  // track and count.
  if (!number("sessions", sessions, 1, kMaxTracks) || !number("tracks", tracks, 1, kMaxTracks)) {
    return refuse("bad session or track count");
  }
  if (!text("cdtext", image.cdText)) return refuse("bad CD-TEXT");
  for (int32_t i = 1; i <= sessions; ++i) {
    Session s;
    const std::string n = "session " + std::to_string(i);
    // The tests run left to right, so firstTrack is already read when it limits the count: with 5
    // tracks and a first track of 3, the count can be 2 at most.
    if (!number(n + " first", s.firstTrack, 0, tracks - 1) || !number(n + " count", s.count, 0, tracks - s.firstTrack) ||
        !number(n + " flags", s.flags, 0, 0x7FFFFFFF)) {
      return refuse("bad session");
    }
    image.sessions.push_back(s);
  }
  for (int32_t i = 1; i <= tracks; ++i) {
    Track t;
    const std::string n = "track " + std::to_string(i);
    // The pre-gap must be read before the stored part, which cannot exceed it. Its own limit is 75
    // * 60 * 10 = 45000 sectors, ten minutes at 75 sectors a second. The block size passes a range
    // test first and must then be exactly 2048 or 2352.
    if (!number(n + " start", t.start, 0, 1 << 24) || !number(n + " length", t.length, 1, 1 << 24) ||
        !number(n + " pregap", t.pregap, 0, 75 * 60 * 10) || !number(n + " stored", t.stored, 0, t.pregap) ||
        !number(n + " flags", t.flags, 0, 0x7FFFFFFF) || !number(n + " block", t.block, 2048, 2352) ||
        (t.block != 2048 && t.block != 2352) || !text(n + " cdtext", t.cdText)) {
      return refuse("bad track");
    }
    // The file name is derived from the description's path and never taken from its lines, so a
    // description cannot point reading or deletion at a file of its choosing.
    t.file = PartPath(path, i);
    image.tracks.push_back(t);
  }
  return PZ_OK;
}

// A track of a disc the kit did not record, read through the drive.
class DriveSource : public TrackSource {
 public:
  DriveSource(std::shared_ptr<Recorder> r, const Track& t) : r_(std::move(r)), track_(t) {}
  int32_t Open(Failure&) override {
    // Reading begins at INDEX 01; the pre-gap is not read from the disc but carried as a length by
    // InputOf.
    next_ = track_.start;
    return PZ_OK;
  }
  int32_t Read(uint8_t* out, int32_t sectors, Failure& failure) override {
    // At most 27 blocks a command.
    for (int32_t done = 0; done < sectors;) {
      // 27 blocks of 2352 bytes are 63504 bytes, just under 64 KiB. A request for 60 sectors goes
      // out as 27, 27 and 6.
      const int32_t n = std::min(27, sectors - done);
      if (!ReadBlocks(*r_, next_ + done, n, track_.block == 2352, out + size_t(done) * track_.block, failure)) {
        return PZ_INTERNAL_ERROR;
      }
      done += n;
    }
    // The position moves only after every command of the request has succeeded.
    next_ += sectors;
    return PZ_OK;
  }

 private:
  std::shared_ptr<Recorder> r_;
  Track track_;
  int32_t next_ = 0;
};

// The input of an image's or a disc's tracks, as one session.
std::shared_ptr<Input> InputOf(const std::vector<Track>& tracks, const std::string& cdText, int32_t medium,
                               const std::function<std::shared_ptr<TrackSource>(const Track&, size_t)>& source) {
  auto in = std::make_shared<Input>();
  // The track set is complete, so the input must not take more tracks as a list would.
  in->list = false;
  in->type = 0x1202;
  in->cdText = cdText;
  in->medium = medium;
  for (size_t i = 0; i < tracks.size(); ++i) {
    const Track& t = tracks[i];
    InputTrack track;
    track.source = source(t, i);
    track.sectors = t.length;
    // A later session's first track keeps its pre-gap as silence: the copy is one session.
    track.pregap = t.pregap;
    track.flags = t.flags;
    track.block = t.block;
    track.cdText = t.cdText;
    in->tracks.push_back(track);
    // The total counts pre-gaps as well as data, as the job's length does: a pre-gap of 150 and
    // 1000 sectors add 1150.
    in->total += track.pregap + track.sectors;
  }
  return in;
}

// An image job's output: a part file per track and, in mode 0, the description.
class ImageSink : public TrackSink {
 public:
  ImageSink(std::string path, int32_t mode, const Input& input) : path_(std::move(path)), mode_(mode), input_(input) {}
  // Opens the part file of a zero-based track index, hence the + 1 to match the reader's
  // numbering. The name is noted only after the open succeeds, so a later clean-up does not remove
  // a file this job could not open. The caller gets the bare descriptor while parts_ keeps
  // ownership.
  bool Out(const InputTrack&, const Track&, size_t index, int& fd) override {
    const std::string part = PartPath(path_, static_cast<int>(index + 1));
    auto out = std::make_unique<Fd>(::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (out->fd < 0) {
      Debug("disc kit: cannot write the image part " + part);
      return false;
    }
    fd = out->fd;
    parts_.push_back(std::move(out));
    names_.push_back(part);
    return true;
  }
  // Removes the part files and keeps the failure, which the work function in PzDI copies to the
  // job's recorder.
  int32_t Failed(const Failure& failure, int32_t code, bool) override {
    Unlink();
    failure_ = failure;
    return code;
  }
  int32_t Done(const std::vector<Track>& tracks) override {
    // Closes the part files before the description is written, so the description comes into being
    // only after its parts.
    parts_.clear();
    // A plain image is the part file alone, without a description.
    if (mode_ == 32) return PZ_OK;
    Image image;
    bool audio = false;
    for (const auto& t : tracks) audio = audio || (t.flags & PZ_TRACK_AUDIO);
    // The medium the tracks came from wins. Without one, a single audio track is enough to choose
    // CD-R; data tracks alone give CD-ROM.
    image.medium = input_.medium ? input_.medium : audio ? PZ_MEDIUM_CDR : PZ_MEDIUM_CDROM;
    image.tracks = tracks;
    image.cdText = input_.cdText;
    // One closed session from track 0 covers all tracks, whatever sessions the source disc had.
    image.sessions.push_back(Session{0, static_cast<int32_t>(tracks.size()), PZ_SESSION_CLOSED | PZ_SESSION_DISC_CLOSED});
    const int32_t result = WriteDescription(path_, image);
    if (result != PZ_OK) {
      Unlink();
      if (result != PZ_PATH_EXISTS) ::unlink(path_.c_str());  // a description cut short, not a link
    }
    return result;
  }
  Failure failure_;

 private:
  // The part files this job wrote; a description of an earlier image at the path stays until the job
  // writes its own.
  void Unlink() {
    parts_.clear();
    for (const auto& name : names_) ::unlink(name.c_str());
  }
  std::string path_;
  int32_t mode_;
  // Held by reference, so the input must outlive the sink.
  const Input& input_;
  std::vector<std::unique_ptr<Fd>> parts_;
  std::vector<std::string> names_;
};

// Gives the byte offset of a track's INDEX 01 in a file that several tracks may share. It adds the
// track's own stored pre-gap to the stored pre-gaps and lengths of earlier tracks in that file.
// With 2352-byte blocks, a first track of 1000 sectors and a second with 150 stored, the second
// starts at 1150 * 2352 = 2704800. Tracks sharing a file must share a block size, since only the
// indexed track's is used.
int64_t FileOffset(const std::vector<Track>& tracks, size_t index) {
  int64_t sectors = tracks[index].stored;
  for (size_t k = 0; k < index; ++k) {
    if (tracks[k].file == tracks[index].file) sectors += tracks[k].stored + tracks[k].length;
  }
  return sectors * tracks[index].block;
}

}  // namespace

// A track's blocks from a file at an offset: an image part file, a recorder's own file, or a plain
// file of a list, whose last block is padded with zeros.
class FileSource : public TrackSource {
 public:
  FileSource(std::string path, int64_t offset, int32_t block, int64_t size)
      : path_(std::move(path)), offset_(offset), block_(block), size_(size) {}
  // Opens afresh and rewinds, so a source can be run again after Close. Read needs an open
  // descriptor and must stay between the two.
  int32_t Open(Failure&) override {
    fd_ = std::make_unique<Fd>(::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    at_ = 0;
    return fd_->fd < 0 ? PZ_FILE_NOT_FOUND : PZ_OK;
  }
  int32_t Read(uint8_t* out, int32_t sectors, Failure& failure) override {
    const int64_t bytes = int64_t(sectors) * block_;
    // A negative size means whole blocks only, so a short file is a read error. Otherwise the data
    // is cut at size_: 3 blocks of 2048 are 6144 bytes, and with a size of 5000 only 5000 are read
    // and the last 1144 stay zero. The lower bound of 0 covers reads that start past the end.
    const int64_t want = size_ < 0 ? bytes : std::max<int64_t>(0, std::min(bytes, size_ - at_));
    std::memset(out, 0, static_cast<size_t>(bytes));
    if (want > 0 && ::pread(fd_->fd, out, static_cast<size_t>(want), offset_ + at_) != want) {
      failure = Failure{3, 0x11, 0, 0x28};  // an unrecovered read error
      return PZ_INTERNAL_ERROR;
    }
    // Advances by the full blocks delivered, padding included, to keep the position on a block
    // boundary.
    at_ += bytes;
    return PZ_OK;
  }
  void Close() override { fd_.reset(); }

 private:
  std::string path_;
  int64_t offset_;
  int32_t block_;
  int64_t size_;
  int64_t at_ = 0;
  std::unique_ptr<Fd> fd_;
};

std::shared_ptr<TrackSource> MakeFileSource(const std::string& path, int64_t offset, int32_t block, int64_t size) {
  return std::make_shared<FileSource>(path, offset, block, size);
}

}  // namespace vs::cd::kit

using namespace vs::cd::kit;

VS_API int32_t PzInputDriveOpen(uint32_t* input, void*, int32_t* total, uint32_t drive, uint32_t, int32_t) {
  auto r = DriveOf(drive);
  if (!input || !r) return PZ_PARAMETER_ERROR;
  Disc d;
  {
    // KnowDisc needs the recorder's lock. The disc is copied under it, and the rest works on the
    // copy without holding the drive up.
    std::lock_guard guard(r->lock);
    KnowDisc(*r);
    d = r->disc;
    if (!d.medium) return Fail(*r, Failure{2, 0x3A, 0, 0xBE});
  }
  // DVD media hold no data in this kit; a blank or spoiled disc has nothing to read.
  if (d.Dvd() || d.tracks.empty() || d.spoiled) return PZ_PARAMETER_ERROR;
  auto in = InputOf(d.tracks, d.cdText, d.medium, [&r](const Track& t, size_t i) -> std::shared_ptr<TrackSource> {
    (void)i;
    // Only a track without a file is read through the drive. One kept in a file returns null here
    // and gets its source in the loop below, where FileOffset has the whole track list.
    if (t.file.empty()) return std::make_shared<DriveSource>(r, t);
    return nullptr;
  });
  for (size_t i = 0; i < d.tracks.size(); ++i) {
    if (!in->tracks[i].source) {
      in->tracks[i].source = MakeFileSource(r->folder + "/" + d.tracks[i].file, FileOffset(d.tracks, i),
                                            d.tracks[i].block, -1);
    }
  }
  // The total must be read before the input is moved into the handle table.
  if (total) *total = in->total;
  *input = Inputs().Add(std::move(in));
  return PZ_OK;
}

VS_API int32_t PzInputDIOpen(uint32_t* input, void*, int32_t* total, const char* path, int32_t) {
  if (!input || !path) return PZ_PARAMETER_ERROR;
  Image image;
  if (int32_t result = ReadDescription(path, image); result != PZ_OK) return result;
  for (const auto& t : image.tracks) {
    struct stat st {};
    // lstat does not follow a symbolic link, so a linked part fails the regular-file test below,
    // in line with FileSource, which refuses to open one.
    if (::lstat(t.file.c_str(), &st) != 0) return PZ_FILE_NOT_FOUND;
    // The file must hold at least the stored pre-gap and the data: 150 + 1000 sectors of 2048
    // bytes need 2355200 bytes. A longer file is accepted here, while PzDICheck wants the exact
    // size.
    if (!S_ISREG(st.st_mode) || st.st_size < int64_t(t.stored + t.length) * t.block) return PZ_PARAMETER_ERROR;
  }
  auto in = InputOf(image.tracks, image.cdText, image.medium, [](const Track& t, size_t) -> std::shared_ptr<TrackSource> {
    // Each track has its own part file, so only its own stored pre-gap is skipped and no earlier
    // tracks are summed.
    return MakeFileSource(t.file, int64_t(t.stored) * t.block, t.block, -1);
  });
  if (total) *total = in->total;
  *input = Inputs().Add(std::move(in));
  return PZ_OK;
}

// Prepares an image job without running it: the work is stored in the input and the stage moves
// on, so a second call on the same input is a sequence error. Mode 0 writes parts and a
// description, mode 32 one bare data file. Asking for the name of part 99 up front refuses an
// unusable path before a job exists.
VS_API int32_t PzDI(const char* path, uint32_t* image, uint32_t input, int32_t mode) {
  auto in = Inputs().Find(input);
  if (!path || !*path || !image || !in || (mode != 0 && mode != 32) || PartPath(path, 99).empty()) {
    return PZ_PARAMETER_ERROR;
  }
  std::lock_guard guard(in->lock);
  if (in->stage != Input::kOpen) return PZ_SEQUENCE_ERROR;
  if (in->tracks.empty()) return PZ_PARAMETER_ERROR;
  if (mode == 32 && (in->tracks.size() != 1 || in->tracks[0].block != 2048)) {
    Debug("disc kit: a plain image holds one data track");
    return PZ_PARAMETER_ERROR;
  }
  // The job belongs to no drive: it runs as fast as the disk allows.
  auto owner = std::make_shared<Recorder>();
  owner->rate = 0;
  in->recorder = owner;
  in->job = std::make_shared<Job>(owner, in->total);
  const std::string target = path;
  // The work is stored in the input itself, so capturing a shared pointer to it would form a cycle
  // and keep it alive forever. With a plain pointer, the input has to outlive the running job.
  Input* raw = in.get();
  in->work = [target, mode, raw, owner](Job& job) {
    ImageSink sink(target, mode, *raw);
    const int32_t code = WriteTracks(job, *raw, 0, 0, sink);
    // The sink lives only as long as this call, so its failure is copied to the recorder under
    // that recorder's lock before returning.
    std::lock_guard g(owner->lock);
    owner->failure = sink.failure_;
    return code;
  };
  in->stage = Input::kRecorded;
  in->image = Images().Add(in->job);
  *image = in->image;
  return PZ_OK;
}

// Answers from the description alone, without looking at the part files. The number outputs may be
// null and are then skipped.
VS_API int32_t PzDIInfo(const char* path, int32_t* medium, int32_t* sessions, int32_t* tracks, char* cdText,
                        int32_t cdTextBytes, void*) {
  if (!path) return PZ_PARAMETER_ERROR;
  Image image;
  if (int32_t result = ReadDescription(path, image); result != PZ_OK) return result;
  if (medium) *medium = image.medium;
  if (sessions) *sessions = static_cast<int32_t>(image.sessions.size());
  if (tracks) *tracks = static_cast<int32_t>(image.tracks.size());
  CopyCdText(cdText, cdTextBytes, image.cdText);
  return PZ_OK;
}

// The index counts from 0, and so does the first track handed back. The description is read again
// on each call, so nothing is remembered between calls.
VS_API int32_t PzGetDISessionInfo(const char* path, int32_t index, int32_t* firstTrack, int32_t* count,
                                  int32_t* flags) {
  if (!path) return PZ_PARAMETER_ERROR;
  Image image;
  if (int32_t result = ReadDescription(path, image); result != PZ_OK) return result;
  if (index < 0 || index >= static_cast<int32_t>(image.sessions.size())) return PZ_PARAMETER_ERROR;
  if (firstTrack) *firstTrack = image.sessions[index].firstTrack;
  if (count) *count = image.sessions[index].count;
  if (flags) *flags = image.sessions[index].flags;
  return PZ_OK;
}

// Takes a zero-based index and reads the description anew. The start is that of INDEX 01, with the
// pre-gap lying before it.
VS_API int32_t PzGetDITrackInfo(const char* path, int32_t index, int32_t* start, int32_t* length, int32_t* pregap,
                                char* cdText, int32_t* flags, int32_t cdTextBytes, int32_t* blockSize) {
  if (!path) return PZ_PARAMETER_ERROR;
  Image image;
  if (int32_t result = ReadDescription(path, image); result != PZ_OK) return result;
  if (index < 0 || index >= static_cast<int32_t>(image.tracks.size())) return PZ_PARAMETER_ERROR;
  const Track& t = image.tracks[index];
  if (start) *start = t.start;
  if (length) *length = t.length;
  if (pregap) *pregap = t.pregap;
  if (flags) *flags = t.flags;
  if (blockSize) *blockSize = t.block;
  CopyCdText(cdText, cdTextBytes, t.cdText);
  return PZ_OK;
}

VS_API int32_t PzDICheck(const char* path, int32_t* medium, int32_t* sectors, void*) {
  if (!path) return PZ_PARAMETER_ERROR;
  Image image;
  if (int32_t result = ReadDescription(path, image); result != PZ_OK) return result;
  for (const auto& t : image.tracks) {
    struct stat st {};
    if (::lstat(t.file.c_str(), &st) != 0) return PZ_FILE_NOT_FOUND;
    // An exact match is required, so a part that is cut short or has extra bytes fails the check.
    if (!S_ISREG(st.st_mode) || st.st_size != int64_t(t.stored + t.length) * t.block) return PZ_PARAMETER_ERROR;
  }
  if (medium) *medium = image.medium;
  // The end of the last track is the image's size in sectors. There is always a last track, since
  // ReadDescription refuses a count below 1.
  if (sectors) *sectors = image.tracks.back().start + image.tracks.back().length;
  return PZ_OK;
}

VS_API int32_t PzDIDelete(const char* path) {
  if (!path) return PZ_PARAMETER_ERROR;
  Image image;
  const int32_t result = ReadDescription(path, image);
  if (result == PZ_FILE_NOT_FOUND) return result;
  // A description that is not the kit's is left alone, and so are files it does not name by the rule.
  if (result != PZ_OK) return result;
  // Parts go first and the description last, because the part list comes from it. A part that is
  // already gone does not stop the deletion; the result depends on removing the description.
  for (const auto& t : image.tracks) ::unlink(t.file.c_str());
  return ::unlink(path) == 0 ? PZ_OK : PZ_INTERNAL_ERROR;
}
