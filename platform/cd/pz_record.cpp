// The kit's jobs: input lists of audio tracks, their recording onto a simulated recorder's disc,
// erasing, and the progress, stop and error calls that follow every job.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "cd/cd_simulation.h"
#include "cd/pz_internal.h"
#include "cd/pz_wav.h"

namespace vs::cd::kit {

// Replaced and dropped jobs have ended, as a running one is never replaced; an owner that drops a
// running job stops it first.
Job::~Job() {
  // The thread works on this object, so it has to end before the members go. Stop comes first, or
  // Join would wait for the whole job.
  if (State() == PZ_RUNNING) Stop();
  Join();
}

// The state and the start time are set before the thread exists: a caller asking right after Start
// sees a running job, and Pace reads begun_ from the thread. The work's return value becomes the
// final state.
void Job::Start(Work work) {
  state_.store(PZ_RUNNING);
  begun_ = std::chrono::steady_clock::now();
  thread_ = std::thread([this, work = std::move(work)] { state_.store(work(*this)); });
}

// Setting the flag under the recorder's lock keeps it from falling between a waiting Pace's test
// and its sleep, where the wake-up would be lost. The caller must therefore not hold that lock.
void Job::Stop() {
  std::lock_guard guard(recorder_->lock);
  stop_.store(true);
  recorder_->holdChanged.notify_all();
}

// The lock lets several callers wait for one job: the first joins, and the others then find
// nothing joinable. A call from the job's own thread returns at once, as a thread cannot join
// itself.
void Job::Join() {
  std::lock_guard guard(lock_);
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

// Publishes the position, sleeps until the recorder's speed would have reached it, and then
// honours a hold. False means that the job was stopped. It takes the recorder's lock itself, so it
// must be called without it.
bool Job::Pace(int32_t position, int sectorsPerSecond) {
  SetPosition(position);
  Recorder& r = *recorder_;
  std::unique_lock guard(r.lock);
  if (sectorsPerSecond > 0) {
    // The due time is counted from the job's start, so delays do not add up: position 750 at 75
    // sectors a second is due 10 seconds after begun_. The 64-bit product is needed, as position
    // 2148 times a million already exceeds 32 bits.
    const auto due = begun_ + std::chrono::microseconds(int64_t{position} * 1000000 / sectorsPerSecond);
    r.holdChanged.wait_until(guard, due, [this] { return stop_.load(); });
  }
  if (r.holdAt >= 0 && position >= r.holdAt) {
    // The flag is set and announced before the wait, so another thread can tell that the job has
    // reached the hold. The wait ends on a stop, a cleared hold or one moved past this position.
    r.held = true;
    r.holdChanged.notify_all();
    r.holdChanged.wait(guard, [this, &r, position] { return stop_.load() || r.holdAt < 0 || position < r.holdAt; });
    r.held = false;
    r.holdAt = -1;  // a hold is for one job
  }
  return !stop_.load();
}

PzHandles<Input>& Inputs() {
  static PzHandles<Input> inputs;
  return inputs;
}

PzHandles<Job>& Images() {
  static PzHandles<Job> images;
  return images;
}

// Takes the kit's lock and then each recorder's in turn. A caller must hold none of them, and code
// that needs both has to keep this order.
bool AnyJobRuns() {
  std::lock_guard guard(TheKit().lock);
  for (auto& r : TheKit().recorders) {
    std::lock_guard rg(r->lock);
    if (r->job && r->job->State() == PZ_RUNNING) return true;
  }
  return false;
}

namespace {

constexpr int32_t kSector = 2352;
// At 75 sectors a second, 300 sectors are the 4 seconds an audio track needs at least.
constexpr int32_t kMinTrack = 300;
constexpr int kMaxTracks = 99;
constexpr int32_t kChunk = 27;

// A CD-TEXT string of the caller, with its terminators, or "" for none; false when it has none within
// the bound or is not of the kit's form.
bool TakeCdText(const char* text, std::string& out) {
  // The string is parsed and built anew instead of copied, so what is stored comes from the parsed
  // blocks and not from the caller's bytes.
  out.clear();
  if (!text || !*text) return true;
  std::vector<CdTextBlock> blocks;
  if (!ParseCdText(text, kPzCdTextBytes, blocks)) return false;
  out = BuildCdText(blocks);
  return true;
}

}  // namespace

Fd::~Fd() {
  // A negative descriptor is a failed open, which owns nothing.
  if (fd >= 0) ::close(fd);
}

// A write may take only part of the data, so the loop goes on from where it stopped. An
// interrupted call is repeated, and a write of 0 bytes counts as a failure because it would
// otherwise loop forever.
bool WriteAll(int fd, const uint8_t* data, size_t count) {
  while (count > 0) {
    const ssize_t n = ::write(fd, data, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    count -= static_cast<size_t>(n);
  }
  return true;
}

namespace {

// Appends the whole file at the output's current offset. With O_NOFOLLOW, a symbolic link in the
// file's place makes the open fail.
bool CopyFile(const std::string& from, int to) {
  Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (in.fd < 0) return false;
  std::vector<uint8_t> buffer(1 << 20);
  for (;;) {
    const ssize_t n = ::read(in.fd, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    if (!WriteAll(to, buffer.data(), static_cast<size_t>(n))) return false;
  }
}

std::string Msf(int32_t frames) {
  char text[16];
  // There are 75 frames in a second and 4500 in a minute: 10000 frames give 02:13:25.
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", frames / 4500, (frames / 75) % 60, frames % 75);
  return text;
}

// The first block's texts other than a Japanese one go into the cue sheet.
void CueTexts(std::string& cue, const std::string& cdText, const char* indent) {
  std::vector<CdTextBlock> blocks;
  if (!ParseCdText(cdText.data(), cdText.size(), blocks)) return;
  static const char* kNames[] = {"TITLE", "PERFORMER", "SONGWRITER", "COMPOSER"};
  for (const auto& b : blocks) {
    if (b.language == 0x69) continue;
    for (int i = 0; i < 4; ++i) {
      std::string text = b.texts[i];
      if (text.empty() || text == " ") continue;
      // A double quote inside the text would end the quoted cue string early, so it becomes a
      // single one.
      std::replace(text.begin(), text.end(), '"', '\'');
      cue += std::string(indent) + kNames[i] + " \"" + text + "\"\r\n";
    }
    // The first block that is not Japanese ends the search, even if all its texts were empty.
    return;
  }
}

// Walks the tracks in disc order with two counters. One is the offset inside the current file,
// which the INDEX lines use; the other is the disc address, which shows where a gap has no sectors
// in any file.
std::string CueOf(const Disc& d) {
  std::string cue = "REM disc-writing kit\r\n";
  if (!d.catalog.empty()) cue += "CATALOG " + d.catalog + "\r\n";
  CueTexts(cue, d.cdText, "");
  std::string file;
  int32_t inFile = 0;   // sectors of the current file so far
  int32_t address = 0;  // the disc address the files have reached
  for (size_t i = 0; i < d.tracks.size(); ++i) {
    const Track& t = d.tracks[i];
    if (t.file != file) {
      file = t.file;
      cue += "FILE \"" + file + "\" BINARY\r\n";
      // A data track's file starts with it; the audio BIN continues where its last track ended.
      inFile = 0;
      if (t.block == 2352) {
        // When audio resumes after a data track, the offset is the sum of all earlier tracks in
        // the same BIN, each with its stored pre-gap.
        for (size_t k = 0; k < i; ++k) {
          if (d.tracks[k].file == file) inFile += d.tracks[k].stored + d.tracks[k].length;
        }
      }
    }
    char line[64];
    // The audio flag is tested before the block size, so MODE1/2352 is left for tracks of other
    // sizes without that flag.
    std::snprintf(line, sizeof line, "  TRACK %02zu %s\r\n", i + 1,
                  (t.flags & PZ_TRACK_AUDIO) ? "AUDIO" : t.block == 2048 ? "MODE1/2048" : t.block == 2336 ? "MODE2/2336" : "MODE1/2352");
    cue += line;
    CueTexts(cue, t.cdText, "    ");
    // The gap is the part of the disc before this track that no file holds. A data track with 150
    // pre-gap sectors stores none of them and gets PREGAP 00:02:00; for a stored audio pre-gap the
    // difference is 0. Distance between two sessions shows up here as well.
    const int32_t gap = (t.start - t.stored) - address;
    if (i > 0 && gap > 0) cue += "    PREGAP " + Msf(gap) + "\r\n";
    // A stored pre-gap lies in the file just before the track. With 1000 sectors in the file and
    // 150 stored, INDEX 00 is 00:13:25 and INDEX 01 is 00:15:25.
    if (t.stored > 0) cue += "    INDEX 00 " + Msf(inFile) + "\r\n";
    cue += "    INDEX 01 " + Msf(inFile + t.stored) + "\r\n";
    inFile += t.stored + t.length;
    address = t.start + t.length;
  }
  return cue;
}

// The text goes into a part file that is then renamed over the target, so a reader of the path
// finds either the old file or the complete new one. The descriptor, and the lock with it, lasts
// until after the rename.
bool WriteText(const std::string& path, const std::string& text) {
  const std::string part = path + ".part";
  Fd out(::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
  // Held while it is written: a kit that sets the folder up meanwhile leaves it alone.
  if (out.fd >= 0) flock(out.fd, LOCK_EX);
  if (out.fd < 0 || !WriteAll(out.fd, reinterpret_cast<const uint8_t*>(text.data()), text.size())) return false;
  return ::rename(part.c_str(), path.c_str()) == 0;
}

// One file the job writes into the drive's folder: "<name>.part" until the disc is complete.
struct PartFile {
  std::string name;
  // The pointer keeps the descriptor's owner in one place, so moving the entry when the vector
  // grows does not close the file.
  std::unique_ptr<Fd> fd;
};

// The recorded disc into the drive's folder and into the simulated drive.
bool Publish(Recorder& r, const Disc& d, std::vector<PartFile>& parts) {
  // Each part file is closed, which also gives up its lock, and then takes its final name. This
  // comes before the cue sheet is written, so the sheet names files that are already in place.
  for (auto& part : parts) {
    part.fd.reset();
    const std::string path = r.folder + "/" + part.name;
    if (::rename((path + ".part").c_str(), path.c_str()) != 0) return false;
  }
  if (d.Dvd()) return true;  // nothing reads a DVD through the drive
  const std::string cue = r.folder + "/disc.cue", packs = r.folder + "/cdtext.bin";
  std::vector<std::string> texts;
  // Tracks without CD-TEXT add an empty entry, so an entry's place in the list still tells its
  // track.
  for (const auto& t : d.tracks) texts.push_back(t.cdText);
  std::vector<uint8_t> packBytes;
  MakePacks(d.cdText, texts, packBytes);
  if (!WriteText(cue, CueOf(d))) return false;
  if (packBytes.empty()) {
    ::unlink(packs.c_str());
  } else if (!WriteText(packs, std::string(packBytes.begin(), packBytes.end()))) {
    return false;
  }
  for (const auto& t : d.tracks) {
    if (t.block == 2336) {
      // The simulated drive serves no Mode 2 tracks of 2336-byte blocks: the disc stays in the folder.
      Debug("disc kit: the simulated drive does not serve the Video CD tracks; its disc is taken out");
      EjectFromDrive(r);
      return true;
    }
  }
  return HandOver(r, cue, packBytes.empty() ? std::string() : packs);
}

}  // namespace

// Turns an input track into its place on the disc. The address comes in as the end of what lies
// before and goes out as this track's end, so calls must follow the track order.
Track LayOut(const InputTrack& t, bool first, int32_t& address) {
  Track track;
  // The first track's standard 150 sectors of pre-gap lie before its session's start.
  track.pregap = first ? std::max(t.pregap, 150) : t.pregap;
  // Only audio pre-gaps are kept as sectors in a file. For the first track just the part above 150
  // is: a pre-gap of 200 stores 50, and one of 100 stores none.
  track.stored = t.block != kSector ? 0 : first ? std::max(t.pregap - 150, 0) : t.pregap;
  track.flags = t.flags;
  track.block = t.block;
  track.cdText = t.cdText;
  // A later track's pre-gap takes up disc addresses whether it is stored or not. From address 1000
  // a pre-gap of 150 puts the start at 1150 for audio and data alike.
  address += first ? track.stored : track.pregap;
  track.start = address;
  track.length = t.sectors;
  address += t.sectors;
  return track;
}

// Sends every track's pre-gap and data to the sink in runs and finishes with exactly one call to
// the sink's Failed or Done, whose result becomes the job's. The caller must not hold the
// recorder's lock, since Pace takes it.
int32_t WriteTracks(Job& job, const Input& input, int32_t address, int sectorsPerSecond, TrackSink& sink) {
  int32_t position = 0;
  bool wrote = false;
  std::vector<Track> tracks;
  // Paced jobs move a drive's 27 blocks at a time; unpaced ones larger runs, bound by the disk.
  const int32_t run = sectorsPerSecond > 0 ? kChunk : 16 * kChunk;
  std::vector<uint8_t> buffer(size_t(run) * kSector);
  for (size_t i = 0; i < input.tracks.size(); ++i) {
    const InputTrack& t = input.tracks[i];
    const Track track = LayOut(t, i == 0, address);
    Failure failure;
    int fd = -1;
    // The output is settled before the source is opened. A descriptor of -1 with a result of true
    // means that the sectors are read and paced but not kept.
    if (!sink.Out(t, track, i, fd)) return sink.Failed(Failure{3, 0x0C, 0, 0x2A}, PZ_INTERNAL_ERROR, wrote);
    if (int32_t code = t.source->Open(failure)) return sink.Failed(failure, code, wrote);
    const int32_t unstored = t.pregap - track.stored;  // passes as time only
    // The position covers the whole pre-gap, stored or not, as the input's total does, so a
    // finished job ends at its total.
    const int32_t all = t.pregap + t.sectors;
    int32_t code = PZ_OK;
    for (int32_t done = 0; done < all && code == PZ_OK;) {
      const int32_t n = std::min(run, all - done);
      // The sink is asked about the run's last sector before anything is moved, so a failure set
      // anywhere inside the run stops it as a whole.
      if ((code = sink.Check(position + n - 1, failure)) != PZ_OK) break;
      // A run splits into sectors that pass as time only, stored silence, and data, in that order.
      // Take a first audio track with a pre-gap of 200, of which 50 are stored, in runs of 27: at
      // 135 the run is 15 skipped and 12 silent; at 189 it is 11 silent and 16 data.
      const int32_t skip = std::max(0, std::min(n, unstored - done));
      const int32_t silent = std::max(0, std::min(n, t.pregap - done)) - skip;
      const int32_t data = n - skip - silent;
      std::fill(buffer.begin(), buffer.begin() + size_t(silent) * t.block, 0);
      // The direct copy serves only runs without silence, which would have to go out first. A
      // result of 0 leaves the run to Read; a negative one ends the job, because the output may
      // already have moved.
      const int copy = fd >= 0 && silent == 0 && data > 0 ? t.source->CopyTo(fd, data) : 0;
      if (copy < 0) {
        failure = Failure{3, 0x0C, 0, 0x2A};
        code = PZ_INTERNAL_ERROR;
        break;
      }
      const bool copied = copy > 0;
      // The source is read even when nothing is kept, so a test write still finds input that
      // cannot be read. The data goes behind the silence in the buffer.
      if (!copied && data > 0 && (code = t.source->Read(buffer.data() + size_t(silent) * t.block, data, failure)) != PZ_OK) {
        break;
      }
      const size_t bytes = copied ? 0 : size_t(silent + data) * t.block;
      if (fd >= 0 && bytes && !WriteAll(fd, buffer.data(), bytes)) {
        failure = Failure{3, 0x0C, 0, 0x2A};
        code = PZ_INTERNAL_ERROR;
        break;
      }
      done += n;
      position += n;
      // Set once a run has passed, even one that was only pre-gap. The sink uses it to decide
      // whether the disc is spoiled.
      wrote = true;
      if (!job.Pace(position, sectorsPerSecond)) {
        // A stop is no drive error, so the recorder's last failure is cleared with an empty one.
        failure = Failure{};
        code = PZ_ABORTED;
      }
    }
    // A source that was opened is closed here on success and failure alike, before the sink
    // finishes.
    t.source->Close();
    if (code != PZ_OK) return sink.Failed(failure, code, wrote);
    tracks.push_back(track);
  }
  return sink.Done(tracks);
}

namespace {

// A recording: the input's tracks as the disc's next session, audio tracks onto the BIN of 2352-byte
// sectors, each data track into a file of its own 2048-byte blocks.
class DiscSink : public TrackSink {
 public:
  // The sink works on a copy of the disc taken at the start, so the real one stays as it was until
  // Done replaces it or Failed marks it spoiled.
  DiscSink(Recorder& r, const Input& input, const Disc& disc) : r_(r), input_(input), disc_(disc) {}

  bool Out(const InputTrack& t, const Track&, size_t index, int& fd) override {
    fd = -1;
    if (input_.mode & 4) return true;  // a test write keeps nothing
    const std::string name = t.block == kSector ? std::string("disc.bin") : DataFile(index);
    // Audio tracks share one BIN: the second one finds the file already open and goes on at its
    // end.
    for (auto& part : parts_) {
      if (part.name == name) {
        fd = part.fd->fd;
        return true;
      }
    }
    const std::string path = r_.folder + "/" + name + ".part";
    auto out = std::make_unique<Fd>(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out->fd < 0) {
      Debug("disc kit: cannot write into " + r_.folder);
      return false;
    }
    // Held while it is written: a kit that sets the folder up meanwhile leaves it alone.
    flock(out->fd, LOCK_EX);
    fd = out->fd;
    // The part is listed before the earlier BIN is copied into it, so that Unlink also removes it
    // when that copy fails.
    parts_.push_back(PartFile{name, std::move(out)});
    if (t.block == kSector) {
      bool hasBin = false;
      for (const auto& k : disc_.tracks) hasBin = hasBin || k.file == "disc.bin";
      // An appended session's audio goes behind that of the earlier sessions. Writing to a copy
      // leaves the finished disc.bin untouched until Publish renames the new one over it.
      if (hasBin && !CopyFile(r_.folder + "/disc.bin", fd)) return false;
    }
    return true;
  }

  int32_t Check(int32_t at, Failure& failure) override {
    std::lock_guard guard(r_.lock);
    if (!r_.disc.medium) {
      failure = Failure{2, 0x3A, 0, 0x2A};  // ejected
      return PZ_INTERNAL_ERROR;
    }
    for (auto it = r_.injections.begin(); it != r_.injections.end(); ++it) {
      // An injected failure strikes once: it is removed as it is reported. One set for sector 30
      // is hit by the run that ends at 53.
      if (it->sector >= 0 && it->sector <= at) {
        failure = Failure{it->key, it->asc, it->ascq, 0x2A};
        r_.injections.erase(it);
        return PZ_INTERNAL_ERROR;
      }
    }
    return PZ_OK;
  }

  // A recording that wrote anything leaves a spoiled disc; one that did not leaves it as it was.
  int32_t Failed(const Failure& failure, int32_t code, bool wrote) override {
    Unlink();
    std::lock_guard guard(r_.lock);
    r_.failure = failure;
    // A test write and an ejected disc are left alone. Otherwise a session without tracks is added
    // to mark the spoiled place.
    if (wrote && !(input_.mode & 4) && r_.disc.medium) {
      r_.disc.spoiled = true;
      r_.disc.sessions.push_back(Session{static_cast<int32_t>(r_.disc.tracks.size()), 0, PZ_SESSION_SPOILED});
      EjectFromDrive(r_);
    }
    return code;
  }

  int32_t Done(const std::vector<Track>& tracks) override {
    if (input_.mode & 4) return PZ_OK;
    Disc result = disc_;
    const int32_t first = static_cast<int32_t>(result.tracks.size());
    for (size_t i = 0; i < tracks.size(); ++i) {
      Track t = tracks[i];
      // The names must come out as in Out, which is why both use the same index and the same copy
      // of the disc.
      t.file = t.block == kSector ? "disc.bin" : DataFile(i);
      result.tracks.push_back(t);
    }
    // Mode 1 or 2 closes the disc, and 0 leaves it open for another session. PzRecord refuses both
    // bits together.
    const bool close = (input_.mode & 3) != 0;
    result.sessions.push_back(Session{first, static_cast<int32_t>(tracks.size()),
                                      close ? PZ_SESSION_CLOSED | PZ_SESSION_DISC_CLOSED : PZ_SESSION_CLOSED});
    result.appendable = !close;
    result.discAtOnce = (input_.type & 0x0F) == 2 || (input_.type & 0xF0) == 0x20;
    // An appended session replaces the disc's CD-TEXT only if it brings its own. The first session
    // sets it in any case, even to none.
    if (!input_.cdText.empty() || first == 0) result.cdText = input_.cdText;
    std::lock_guard guard(r_.lock);
    // The disc may have been ejected after the last Check. The part files are then dropped, and
    // the disc's record stays as it is.
    if (!r_.disc.medium) {
      Unlink();
      r_.failure = Failure{2, 0x3A, 0, 0x2A};
      return PZ_INTERNAL_ERROR;
    }
    r_.disc = result;
    if (!Publish(r_, result, parts_)) {
      r_.failure = Failure{3, 0x0C, 0, 0x35};
      return PZ_INTERNAL_ERROR;
    }
    return PZ_OK;
  }

 private:
  std::string DataFile(size_t index) const {
    const bool vcd = input_.tracks[index].block == 2336;
    // Numbers go on from the tracks already on the disc, so sessions do not overwrite each other's
    // files: with 3 tracks there, index 1 becomes track5.iso.
    return "track" + std::to_string(disc_.tracks.size() + index + 1) + (vcd ? ".vcd" : ".iso");
  }
  // Removes only part files, so the finished files of earlier sessions stay. Each is closed before
  // its name goes.
  void Unlink() {
    for (auto& part : parts_) {
      part.fd.reset();
      ::unlink((r_.folder + "/" + part.name + ".part").c_str());
    }
  }

  Recorder& r_;
  const Input& input_;
  const Disc disc_;
  std::vector<PartFile> parts_;
};

// Copies the disc and the speed under the lock and lets it go before writing, because Check and
// Pace take it for each run. The input comes as a shared pointer, which keeps it alive for the
// sink's reference.
int32_t RecordTracks(Job& job, std::shared_ptr<Input> input) {
  Recorder& r = job.Drive();
  Disc disc;
  int sps = 0;
  {
    std::lock_guard guard(r.lock);
    disc = r.disc;
    sps = SectorsPerSecond(r, input->speed);
  }
  DiscSink sink(r, *input, disc);
  return WriteTracks(job, *input, disc.Blank() ? 0 : disc.NextStart(), sps, sink);
}

// The samples of a WAV file, padded with silence to whole sectors.
class WavSource : public TrackSource {
 public:
  WavSource(std::string path, int64_t offset, int64_t size) : path_(std::move(path)), offset_(offset), size_(size) {}
  int32_t Open(Failure&) override {
    fd_ = std::make_unique<Fd>(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    // Each opening starts again at the first sample, which lets the same input be recorded a
    // second time.
    read_ = 0;
    if (fd_->fd < 0) return PZ_FILE_NOT_FOUND;
    // The samples are read once from start to end: a wider readahead keeps the disk busy.
    ::posix_fadvise(fd_->fd, offset_, size_, POSIX_FADV_SEQUENTIAL);
    return PZ_OK;
  }
  int32_t Read(uint8_t* out, int32_t sectors, Failure&) override {
    const size_t bytes = size_t(sectors) * kSector;
    // Counts the bytes that are left, at most the run. With 5000 bytes left, a run of 3 sectors
    // (7056 bytes) reads 5000 and clears the last 2056.
    const int64_t want = std::max<int64_t>(0, std::min<int64_t>(static_cast<int64_t>(bytes), size_ - read_));
    // Only the last sector's tail is silence.
    std::memset(out + want, 0, bytes - static_cast<size_t>(want));
    if (want == 0) return PZ_OK;
    const ssize_t got = ::pread(fd_->fd, out, static_cast<size_t>(want), offset_ + read_);
    if (got != want) return PZ_FILE_NOT_FOUND;  // the file changed under the job
    read_ += want;
    return PZ_OK;
  }
  // Moves whole sectors inside the kernel, without the job's buffer. Returns 1 when the run is
  // written, 0 when nothing was moved, and -1 when it failed after a part had been.
  int CopyTo(int out, int32_t sectors) override {
    const int64_t bytes = int64_t(sectors) * kSector;
    if (read_ + bytes > size_) return 0;  // the last sector is padded through Read
    loff_t from = offset_ + read_;
    int64_t left = bytes;
    while (left > 0) {
      // The call advances the input offset in from, and the output's own file offset because none
      // is given. What follows can therefore go on from both without seeking.
      const ssize_t n = ::copy_file_range(fd_->fd, &from, out, nullptr, static_cast<size_t>(left), 0);
      if (n <= 0) break;
      left -= n;
    }
    // A file system that copies nothing this way leaves the run to Read; one that stopped part way
    // has moved the output, so the rest goes through a plain copy.
    if (left == bytes) return 0;
    std::vector<uint8_t> rest(static_cast<size_t>(left));
    if (left > 0 && (::pread(fd_->fd, rest.data(), rest.size(), from) != left || !WriteAll(out, rest.data(), rest.size()))) {
      return -1;
    }
    // Counted only after the whole run is out. When 0 is returned, Read still starts at the old
    // place.
    read_ += bytes;
    return 1;
  }
  void Close() override { fd_.reset(); }

 private:
  std::string path_;
  int64_t offset_, size_;
  int64_t read_ = 0;
  std::unique_ptr<Fd> fd_;
};

}  // namespace

}  // namespace vs::cd::kit

using namespace vs::cd::kit;

// Of the unnamed parameters nothing is used. The type is kept for Done, which derives disc-at-once
// from it.
VS_API int32_t PzInputListOpen(uint32_t* input, int32_t, int32_t type, void*, const char* cdText) {
  if (!input) return PZ_PARAMETER_ERROR;
  auto in = std::make_shared<Input>();
  in->type = type;
  if (!TakeCdText(cdText, in->cdText)) {
    Debug("disc kit: the disc's CD-TEXT string is not of the kit's form");
    return PZ_PARAMETER_ERROR;
  }
  *input = Inputs().Add(std::move(in));
  return PZ_OK;
}

namespace {

// The sectors of a caller's function: operation 1 opens, 2 gives the next sector, 3 closes.
class CallbackSource : public TrackSource {
 public:
  // Context and function are kept as given, so the caller must keep them valid until the job has
  // ended. A simulated recording calls the function on the job's thread.
  CallbackSource(void* context, PzSectorSource source, int32_t block) : context_(context), source_(source), block_(block) {}
  int32_t Open(Failure&) override {
    int32_t length = 0;
    return source_(context_, 1, nullptr, 0, &length) == PZ_OK ? PZ_OK : PZ_INTERNAL_ERROR;
  }
  int32_t Read(uint8_t* out, int32_t sectors, Failure& failure) override {
    for (int32_t i = 0; i < sectors; ++i) {
      int32_t length = 0;
      const int32_t code = source_(context_, 2, out + size_t(i) * block_, block_, &length);
      // Each call must deliver exactly one full block; a shorter one is a failure even with PZ_OK.
      // A code of the caller's own is passed on and becomes the job's result.
      if (code != PZ_OK || length != block_) {
        failure = Failure{};
        Debug("disc kit: a track's sector source failed");
        return code != PZ_OK ? code : PZ_INTERNAL_ERROR;
      }
    }
    return PZ_OK;
  }
  void Close() override {
    int32_t length = 0;
    source_(context_, 3, nullptr, 0, &length);
  }

 private:
  void* context_;
  PzSectorSource source_;
  int32_t block_;
};

// The track flags and block sizes this kit writes: audio in 2352-byte and Mode 1 data in 2048-byte
// blocks (Mode 2 and XA tracks are not written).
bool TrackKindFits(int32_t kind, int32_t block) {
  // Video CD tracks do not come through here: AddVideoCdTrack sets their Mode 2 flags and
  // 2336-byte blocks itself.
  if (kind & (PZ_TRACK_MODE2 | PZ_TRACK_XA)) return false;
  if (kind & PZ_TRACK_AUDIO) return block == kSector;
  return (kind & PZ_TRACK_MODE1) && block == 2048;
}

// The checks every added track passes: its input, its length, the 99 tracks and the CD-TEXT packs.
int32_t AddTrack(Input& in, InputTrack track, const char* cdText, int32_t* total) {
  if (in.stage != Input::kOpen) return PZ_SEQUENCE_ERROR;
  if (!in.list && !in.videoCd) return PZ_PARAMETER_ERROR;
  if (in.tracks.size() >= kMaxTracks) {
    Debug("disc kit: a CD holds 99 tracks");
    return PZ_PARAMETER_ERROR;
  }
  if ((track.flags & PZ_TRACK_AUDIO) && track.sectors < kMinTrack) {
    Debug("disc kit: an audio track is 4 seconds at least");
    return PZ_PARAMETER_ERROR;
  }
  if (!TakeCdText(cdText, track.cdText)) {
    Debug("disc kit: a track's CD-TEXT string is not of the kit's form");
    return PZ_PARAMETER_ERROR;
  }
  std::vector<std::string> texts;
  for (const auto& t : in.tracks) texts.push_back(t.cdText);
  texts.push_back(track.cdText);
  std::vector<uint8_t> packs;
  // The packs are built for the whole list with the new track, since a text that fits alone may be
  // too much together with the others. The result is dropped; Publish builds the packs again.
  if (!MakePacks(in.cdText, texts, packs)) {
    Debug("disc kit: the CD-TEXT does not fit its packs");
    return PZ_PARAMETER_ERROR;
  }
  in.total += track.pregap + track.sectors;
  in.tracks.push_back(std::move(track));
  if (total) *total = in.total;
  return PZ_OK;
}

}  // namespace

VS_API int32_t PzInputListAdd(uint32_t input, void*, int32_t* total, const char* path, int32_t sourceKind,
                              int32_t blockSize, int32_t pregap, int32_t kind, void*, const char* cdText) {
  auto in = Inputs().Find(input);
  // The longest pre-gap is 45000 sectors, which is 10 minutes.
  if (!in || !path || !*path || pregap < 0 || pregap > 75 * 60 * 10 || in->videoCd) return PZ_PARAMETER_ERROR;
  if ((sourceKind != 1 && sourceKind != 2) || !TrackKindFits(kind, blockSize)) return PZ_PARAMETER_ERROR;
  InputTrack track;
  track.pregap = pregap;
  track.flags = kind & (PZ_TRACK_AUDIO | PZ_TRACK_MODE1);
  track.block = blockSize;
  // Kind 2 is a WAV file, whose header gives the place and size of the samples. Kind 1 is a plain
  // file, taken from its first byte.
  if (sourceKind == 2) {
    if (!(kind & PZ_TRACK_AUDIO)) return PZ_PARAMETER_ERROR;
    vs::cd::PzWavFormat format;
    if (int32_t result = vs::cd::ReadPzWavFormat(path, format); result != PZ_OK) return result;
    if (!format.IsCdAudio()) {
      Debug(std::string("disc kit: ") + path + ": not 44.1 kHz 16-bit stereo PCM");
      return PZ_PARAMETER_ERROR;
    }
    track.source = std::make_shared<WavSource>(path, format.dataOffset, format.dataSize);
    // A partly filled last sector counts as a whole one, to match the silence that WavSource adds.
    track.sectors = static_cast<int32_t>((format.dataSize + kSector - 1) / kSector);
  } else {
    struct stat st {};
    if (::stat(path, &st) != 0) return PZ_FILE_NOT_FOUND;
    if (!S_ISREG(st.st_mode) || ::access(path, R_OK) != 0) return PZ_PARAMETER_ERROR;
    track.source = MakeFileSource(path, 0, blockSize, st.st_size);
    // Rounds up to whole blocks: 5000 bytes in 2048-byte blocks are 3. The size is bounded before
    // it is narrowed to 32 bits.
    track.sectors = static_cast<int32_t>(std::min<int64_t>((st.st_size + blockSize - 1) / blockSize, 1 << 24));
  }
  // The lock is taken only now, so that looking at the file does not hold up other calls on this
  // input.
  std::lock_guard guard(in->lock);
  return AddTrack(*in, std::move(track), cdText, total);
}

VS_API int32_t PzInputListAddCallBack(uint32_t input, void*, int32_t* total, void* context, PzSectorSource source,
                                      int32_t sectors, int32_t blockSize, int32_t pregap, int32_t kind, void*,
                                      const char* cdText, int32_t) {
  auto in = Inputs().Find(input);
  // The bounds keep the running total inside 32 bits: 99 tracks of 1 << 24 sectors with 45000 of
  // pre-gap each come to about 1.67 billion.
  if (!in || in->videoCd || !source || sectors <= 0 || sectors > (1 << 24) || pregap < 0 || pregap > 75 * 60 * 10 ||
      !TrackKindFits(kind, blockSize)) {
    return PZ_PARAMETER_ERROR;
  }
  InputTrack track;
  track.source = std::make_shared<CallbackSource>(context, source, blockSize);
  track.sectors = sectors;
  track.pregap = pregap;
  track.flags = kind & (PZ_TRACK_AUDIO | PZ_TRACK_MODE1);
  track.block = blockSize;
  std::lock_guard guard(in->lock);
  return AddTrack(*in, std::move(track), cdText, total);
}

VS_API int32_t PzInputVCDOpen(uint32_t* input) {
  if (!input) return PZ_PARAMETER_ERROR;
  auto in = std::make_shared<Input>();
  // The low four bits are 2, which Done takes as disc-at-once.
  in->type = 0x2002;
  in->videoCd = true;
  *input = Inputs().Add(std::move(in));
  return PZ_OK;
}

namespace {

int32_t AddVideoCdTrack(uint32_t input, InputTrack track, int32_t* sectors) {
  auto in = Inputs().Find(input);
  if (!in) return PZ_PARAMETER_ERROR;
  std::lock_guard guard(in->lock);
  if (!in->videoCd) return PZ_PARAMETER_ERROR;
  // Pre-gap, flags and block size are fixed for a Video CD, whatever the passed track holds.
  track.pregap = 150;
  track.flags = PZ_TRACK_MODE2 | PZ_TRACK_XA;
  track.block = 2336;
  // Read before the track is moved away. The caller gets this track's length, not the list's
  // running total as in the other Add calls.
  const int32_t added = track.sectors;
  const int32_t result = AddTrack(*in, std::move(track), nullptr, nullptr);
  if (result == PZ_OK && sectors) *sectors = added;
  return result;
}

}  // namespace

VS_API int32_t PzInputVCDAdd(uint32_t input, void*, int32_t* sectors, const char* path) {
  if (!path) return PZ_PARAMETER_ERROR;
  struct stat st {};
  if (::stat(path, &st) != 0) return PZ_FILE_NOT_FOUND;
  // Only whole blocks of 2336 bytes are accepted, so no padding is needed: 4672 bytes are 2
  // sectors, and 5000 are refused.
  if (!S_ISREG(st.st_mode) || st.st_size == 0 || st.st_size % 2336) return PZ_PARAMETER_ERROR;
  InputTrack track;
  track.source = MakeFileSource(path, 0, 2336, st.st_size);
  track.sectors = static_cast<int32_t>(std::min<int64_t>(st.st_size / 2336, 1 << 24));
  return AddVideoCdTrack(input, std::move(track), sectors);
}

VS_API int32_t PzInputVCDAddCallBack(uint32_t input, void*, int32_t* sectors, void* context, PzSectorSource source,
                                     int32_t count) {
  if (!source || count <= 0 || count > (1 << 24)) return PZ_PARAMETER_ERROR;
  InputTrack track;
  track.source = std::make_shared<CallbackSource>(context, source, 2336);
  track.sectors = count;
  return AddVideoCdTrack(input, std::move(track), sectors);
}

// Checks the input against the disc and prepares the job, but runs nothing; PzInputStart does
// that. Injected failures and the medium are looked at before the checks that compare tracks and
// disc.
VS_API int32_t PzRecord(uint32_t drive, uint32_t input, int32_t speed, int32_t mode) {
  auto r = DriveOf(drive);
  // The low two bits choose how the disc is closed and cannot both be set; bit 2 asks for a test
  // write.
  if (!r || speed < 0 || (mode & ~7) || (mode & 3) == 3) return PZ_PARAMETER_ERROR;
  if (input == 0) return PZ_SEQUENCE_ERROR;
  auto in = Inputs().Find(input);
  if (!in) return PZ_PARAMETER_ERROR;
  std::lock_guard ig(in->lock);
  // The input of a finished recording may be recorded again (a test write, then the real one).
  if (in->stage == Input::kStarted && !in->image && in->job && in->job->State() != PZ_RUNNING) {
    in->job->Join();
    in->stage = Input::kOpen;
  }
  if (in->stage != Input::kOpen) return PZ_SEQUENCE_ERROR;
  if (in->tracks.empty()) return PZ_PARAMETER_ERROR;
  // The input's lock is already held at this point. Other code that needs both must take them in
  // the same order, or two calls could block each other.
  std::lock_guard guard(r->lock);
  if (r->job && r->job->State() == PZ_RUNNING) return PZ_SEQUENCE_ERROR;
  Failure failure;
  if (Injected(*r, "record", failure)) return Fail(*r, failure);
  KnowDisc(*r);
  const Disc& d = r->disc;
  if (!d.medium) return Fail(*r, Failure{2, 0x3A, 0, 0x5D});
  bool audio = false;
  for (const auto& t : in->tracks) audio = audio || (t.flags & PZ_TRACK_AUDIO);
  if (in->videoCd && (r->burn || d.Dvd())) {
    Debug("disc kit: Video CD tracks are written only onto simulated CD recorders");
    return Fail(*r, Failure{5, 0x30, 0x05, 0x5D}, PZ_PARAMETER_ERROR);
  }
  // The medium is a bit that the recorder's capabilities must include.
  if (!(r->capabilities & d.medium) || !d.Writable() || (audio && d.Dvd())) {
    Debug("disc kit: the disc cannot take the session");
    return Fail(*r, Failure{5, 0x30, 0x05, 0x5D}, PZ_PARAMETER_ERROR);
  }
  for (const auto& t : d.tracks) {
    if (t.file.empty()) {
      Debug("disc kit: a session is appended only to a disc the kit recorded");
      return Fail(*r, Failure{5, 0x30, 0x05, 0x5D}, PZ_PARAMETER_ERROR);
    }
  }
  // A file system holds absolute disc addresses, so one computed for sector 0 cannot be used
  // behind an earlier session.
  if (in->fileSystemStart >= 0 && in->fileSystemStart != (d.Blank() ? 0 : d.NextStart())) {
    Debug("disc kit: the file system was computed for another place on the disc");
    return Fail(*r, Failure{5, 0x21, 0, 0x5D}, PZ_PARAMETER_ERROR);
  }
  const int32_t room = d.Blank() ? static_cast<int32_t>(d.capacity) : d.FreeSectors();
  // The total includes the pre-gaps, so they need room as well.
  if (in->total > room) {
    Debug("disc kit: the tracks do not fit the disc");
    return Fail(*r, Failure{5, 0x21, 0, 0x5D}, PZ_PARAMETER_ERROR);
  }
  // Kept so that PzDescribeError can find the recorder's failure through the input's handle.
  in->recorder = r;
  in->speed = speed;
  in->mode = mode;
  in->stage = Input::kRecorded;
  in->job = std::make_shared<Job>(r, in->total);
  // The work holds a shared pointer to the input, so the input lasts while the job runs even if
  // its handle is closed.
  in->work = r->burn ? Job::Work([in](Job& job) { return BurnRecord(job, in); })
                     : Job::Work([in](Job& job) { return RecordTracks(job, in); });
  r->job = in->job;
  r->failure = Failure{};
  return PZ_OK;
}

namespace {

std::shared_ptr<Job> JobOf(Input& in) {
  // The pointer is copied under the lock and used after it is released, so a caller can wait for
  // the job without blocking the input.
  std::lock_guard guard(in.lock);
  return in.job;
}

// The job of a drive, an input or an image handle; false for a handle of none of them.
bool JobOfHandle(uint32_t handle, std::shared_ptr<Job>& job) {
  if (auto r = DriveOf(handle)) {
    std::lock_guard guard(r->lock);
    job = r->job;
  } else if (auto in = Inputs().Find(handle)) {
    job = JobOf(*in);
  } else if (!(job = Images().Find(handle))) {
    return false;
  }
  return true;
}

}  // namespace

VS_API int32_t PzInputStart(uint32_t input, int32_t buffers) {
  auto in = Inputs().Find(input);
  if (!in || buffers < 0) return PZ_PARAMETER_ERROR;
  std::lock_guard guard(in->lock);
  // Each PzRecord allows one start, because the work is moved out of the input below.
  if (in->stage != Input::kRecorded) return PZ_SEQUENCE_ERROR;
  in->stage = Input::kStarted;
  in->job->Start(std::move(in->work));
  return PZ_OK;
}

VS_API int32_t PzInputEnd(uint32_t input) {
  auto in = Inputs().Find(input);
  if (!in) return PZ_PARAMETER_ERROR;
  // Waits without the input's lock, so progress can still be asked for meanwhile. An input without
  // a job returns at once.
  if (auto job = JobOf(*in)) job->Join();
  return PZ_OK;
}

VS_API int32_t PzInputClose(uint32_t input) {
  // The handle goes first, so later calls no longer find the input. The lock is released before
  // Stop and Join, which may have to wait for the running job.
  auto in = Inputs().Remove(input);
  if (!in) return PZ_PARAMETER_ERROR;
  std::shared_ptr<Job> job;
  {
    std::lock_guard guard(in->lock);
    job = in->job;
    if (in->image) Images().Remove(in->image);
  }
  if (job && job->State() == PZ_RUNNING) job->Stop();
  if (job) job->Join();
  return PZ_OK;
}

VS_API int32_t PzInputComoVa(uint32_t input, int32_t* position, int32_t* total, void*) {
  auto in = Inputs().Find(input);
  if (!in) return PZ_PARAMETER_ERROR;
  std::lock_guard guard(in->lock);
  // Until the input is started the answer is PZ_RUNNING; after that it is the job's state, which
  // ends as its result code.
  const int32_t state = in->stage == Input::kStarted ? in->job->State() : PZ_RUNNING;
  if (position) *position = in->job ? in->job->Position() : 0;
  if (total) *total = in->total;
  return state;
}

VS_API int32_t PzEraseDisc(uint32_t drive, int32_t speed, int32_t type) {
  auto r = DriveOf(drive);
  if (!r || speed < 0 || (type != 1 && type != 2)) return PZ_PARAMETER_ERROR;
  std::lock_guard guard(r->lock);
  if (r->job && r->job->State() == PZ_RUNNING) return PZ_SEQUENCE_ERROR;
  Failure failure;
  if (Injected(*r, "erase", failure)) return Fail(*r, failure);
  KnowDisc(*r);
  const Disc d = r->disc;
  if (!d.medium) return Fail(*r, Failure{2, 0x3A, 0, 0xA1});
  if (!(d.medium & kPzRewritableMedia) || !(r->capabilities & d.medium)) {
    Debug("disc kit: the medium is not rewritable");
    return Fail(*r, Failure{5, 0x30, 0x05, 0xA1}, PZ_PARAMETER_ERROR);
  }
  // Type 1 passes over the whole capacity, and type 2 over 2250 sectors, which are 30 seconds at
  // 75 a second.
  const int32_t total = type == 1 ? static_cast<int32_t>(d.capacity) : 2250;
  auto job = std::make_shared<Job>(r, total);
  r->job = job;
  r->failure = Failure{};
  const int sps = SectorsPerSecond(*r, speed ? speed : 40);
  if (r->burn) {
    job->Start([type](Job& job) { return BurnErase(job, type == 2); });
    return PZ_OK;
  }
  // The recorder's lock is still held here, so the new thread waits at its first check until this
  // call returns.
  job->Start([sps, total](Job& job) -> int32_t {
    Recorder& rec = job.Drive();
    for (int32_t at = 0; at < total;) {
      // A short erase of 2250 sectors goes in steps to 1000, 2000 and 2250.
      at = std::min(total, at + 1000);
      {
        // This lock ends with its block, before Pace takes the same one; holding it there would
        // block the job on itself.
        std::lock_guard g(rec.lock);
        if (!rec.disc.medium) {
          rec.failure = Failure{2, 0x3A, 0, 0xA1};
          return PZ_INTERNAL_ERROR;
        }
      }
      if (!job.Pace(at, sps)) {
        // An erase stopped part way leaves a disc that only a new erase makes usable.
        std::lock_guard g(rec.lock);
        rec.disc.spoiled = true;
        EjectFromDrive(rec);
        return PZ_ABORTED;
      }
    }
    std::lock_guard g(rec.lock);
    // Only the medium and its capacity are carried over. Tracks, sessions, texts and the spoiled
    // mark return to the values of a new disc.
    Disc blank;
    blank.medium = rec.disc.medium;
    blank.capacity = rec.disc.capacity;
    rec.disc = blank;
    for (const char* name : {"/disc.bin", "/disc.cue", "/cdtext.bin"}) ::unlink((rec.folder + name).c_str());
    if (!blank.Dvd()) {
      // The blank disc goes back into the simulated drive; its medium change is the kit's own.
      if (!HandOverBlank(rec, blank.capacity)) {
        rec.failure = Failure{3, 0x0C, 0, 0xA1};
        return PZ_INTERNAL_ERROR;
      }
    }
    return PZ_OK;
  });
  return PZ_OK;
}

VS_API int32_t PzComoVa(uint32_t handle, int32_t*, int32_t* position, int32_t* total, void*, void*) {
  std::shared_ptr<Job> job;
  if (!JobOfHandle(handle, job)) return PZ_PARAMETER_ERROR;
  if (position) *position = job ? job->Position() : 0;
  if (total) *total = job ? job->Total() : 0;
  // Once the job has ended, its state is its result code. A drive that has had no job reports
  // PZ_OK with zeros.
  return job ? job->State() : PZ_OK;
}

VS_API int32_t PzStop(uint32_t handle) {
  std::shared_ptr<Job> job;
  if (!JobOfHandle(handle, job)) return PZ_PARAMETER_ERROR;
  // Only asks the job to stop and returns without waiting; PzInputEnd or PzInputClose waits for
  // its end.
  if (job && job->State() == PZ_RUNNING) job->Stop();
  return PZ_OK;
}

// The text buffer must hold kPzTextBytes. The recorder's stored failure is preferred to the code,
// which is printed only when no failure is known.
VS_API int32_t PzDescribeError(uint32_t handle, int32_t code, int32_t, char* text) {
  if (!text) return PZ_PARAMETER_ERROR;
  std::shared_ptr<Recorder> r = DriveOf(handle);
  if (!r) {
    if (auto in = Inputs().Find(handle)) {
      // The input's lock is released before the recorder's is taken below, so the two are not held
      // together here.
      std::lock_guard guard(in->lock);
      r = in->recorder;
    } else if (auto image = Images().Find(handle)) {
      r = image->Owner();
    }
  }
  Failure failure;
  if (r) {
    std::lock_guard guard(r->lock);
    failure = r->failure;
  }
  if (failure.Known()) {
    // An ejected disc during a write, stored as 2, 3A, 0, 2A, reads "Err:02-3A-00 Cmd:2A".
    std::snprintf(text, kPzTextBytes, "Err:%02X-%02X-%02X Cmd:%02X", failure.key, failure.asc, failure.ascq,
                  std::max(failure.command, 0));
  } else {
    std::snprintf(text, kPzTextBytes, "Err:%d", code);
  }
  // Handle 0 stands for no drive and is accepted. For other unknown handles the text is filled in
  // too, but the call reports a parameter error.
  return r || handle == 0 ? PZ_OK : PZ_PARAMETER_ERROR;
}
