/*
 * Models a CD as a list of tracks in disc addresses and answers sector reads and table-of-contents
 * queries from it. FromCue fills the list in steps that build on each other: it parses the sheet,
 * lays the tracks out, finds their ends and opens their files. ReadRaw then maps an address
 * through TrackAt to a file offset, while Toc, FullToc and SessionInfo describe the same tracks.
 * CD-TEXT packs come from the sheet's texts or from a pack file. An empty answer means that the
 * disc has nothing of the kind.
 */
#include "cd/sim_disc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libburn/libburn.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

#include "cd/small_file.h"
#include "kernel/byte_reader.h"

namespace vs::cd::sim {

namespace {

constexpr int kMaxTracks = 99;
constexpr int32_t kFramesPerSecond = 75;
constexpr size_t kMaxDescription = 1 << 20;
// What a READ TOC answer of CD-TEXT can carry: its header and the packs.
constexpr size_t kMaxPackFile = 0x7F00;

// Two decimal digits in one byte, 59 as 0x59; only 0 to 99 fit.
uint8_t Bcd(int value) { return static_cast<uint8_t>(((value / 10) << 4) | (value % 10)); }

// A READ TOC answer: its first word counts the bytes after it.
std::vector<uint8_t> WithLength(std::vector<uint8_t> answer) {
  // The length word does not count its own two bytes: a 36-byte answer says 34.
  kernel::ByteWriter(answer).U16BeAt(0, static_cast<uint16_t>(answer.size() - 2));
  return answer;
}

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  // A slash at the very front is kept, so "/disc.cue" lies in "/"; a bare name lies in ".".
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

// Splits a cue line into words; a double-quoted word may hold blanks.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
    if (i >= line.size()) break;
    std::string word;
    if (line[i] == '"') {
      // A quote that is never closed takes the rest of the line.
      size_t close = line.find('"', i + 1);
      if (close == std::string::npos) close = line.size();
      word = line.substr(i + 1, close - i - 1);
      i = close + 1;
    } else {
      while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) word += line[i++];
    }
    words.push_back(word);
  }
  return words;
}

// "mm:ss:ff" as frames; -1 when malformed.
int32_t ParseMsf(const std::string& text) {
  int m = 0, s = 0, f = 0;
  char tail = 0;
  // The fourth conversion catches trailing text: "00:02:00" converts three and passes, "00:02:00x"
  // converts four and is refused.
  if (std::sscanf(text.c_str(), "%d:%d:%d%c", &m, &s, &f, &tail) != 3) return -1;
  if (m < 0 || m > 99 || s < 0 || s > 59 || f < 0 || f > 74) return -1;
  // "00:02:00" gives (0 * 60 + 2) * 75 + 0 = 150.
  return (m * 60 + s) * kFramesPerSecond + f;
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A file named in the sheet. Tracks refer to it by its place in the list, so the order of the list
// must not change.
struct CueFile {
  std::string path;
  uint64_t size = 0;
  uint32_t block = 0;  // 0 until a track names its mode
};

// A track as the sheet gives it, with times in frames from the start of its file. An index of -1
// was not given. Mode 1 is audio, 2 is MODE1 and 3 is MODE2; control collects the flag bits of the
// table of contents.
struct CueTrack {
  int number = 0;
  int mode = 1;
  uint32_t block = 2352;
  int file = -1;
  int32_t index0 = -1;
  int32_t index1 = -1;
  int32_t pregap = 0;
  uint8_t control = 0;
  std::string isrc;
  std::string texts[5];
};

// The slot numbers index the texts arrays and follow the same order as the pack names handed to
// libburn, so the two lists must change together.
int TextSlot(const std::string& command) {
  static const char* kNames[] = {"TITLE", "PERFORMER", "SONGWRITER", "COMPOSER", "ARRANGER"};
  for (int i = 0; i < 5; ++i) {
    if (command == kNames[i]) return i;
  }
  return -1;
}

// libburn builds the packs (its own initialisation, once per process).
std::vector<uint8_t> PacksFromTexts(const std::string discTexts[5], const std::vector<CueTrack>& tracks) {
  using namespace burn;
  bool any = false;
  for (int i = 0; i < 5; ++i) any |= !discTexts[i].empty();
  for (const auto& track : tracks) {
    for (int i = 0; i < 5; ++i) any |= !track.texts[i].empty();
  }
  // Without a single text libburn is not even initialised.
  if (!any) return {};
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = burn_initialize() == 1; });
  if (!ready) return {};
  static std::mutex burnLock;
  // One caller at a time works with libburn from here on.
  std::lock_guard guard(burnLock);
  static const char* kPackNames[] = {"TITLE", "PERFORMER", "SONGWRITER", "COMPOSER", "ARRANGER"};
  burn_session* session = burn_session_create();
  if (!session) return {};
  int charCodes[8] = {0}, copyrights[8] = {0}, languages[8] = {0x09};
  burn_session_set_cdtext_par(session, charCodes, copyrights, languages, 0);
  for (int i = 0; i < 5; ++i) {
    // A copy, because libburn wants a writable pointer; the length passed counts the terminating
    // zero, so an empty text goes in as one byte.
    std::string text = discTexts[i];
    burn_session_set_cdtext(session, 0, 0, const_cast<char*>(kPackNames[i]),
                            reinterpret_cast<unsigned char*>(text.data()), static_cast<int>(text.size() + 1), 0);
  }
  std::vector<burn_track*> made;
  for (const auto& cue : tracks) {
    burn_track* track = burn_track_create();
    if (!track) break;
    made.push_back(track);
    burn_session_add_track(session, track, BURN_POS_END);
    for (int i = 0; i < 5; ++i) {
      std::string text = cue.texts[i];
      burn_track_set_cdtext(track, 0, 0, const_cast<char*>(kPackNames[i]),
                            reinterpret_cast<unsigned char*>(text.data()), static_cast<int>(text.size() + 1), 0);
    }
  }
  unsigned char* packs = nullptr;
  int count = 0;
  std::vector<uint8_t> result;
  if (burn_cdtext_from_session(session, &packs, &count, 0) > 0 && packs && count > 0) {
    // Each pack is 18 bytes, and count is in packs.
    result.assign(packs, packs + static_cast<size_t>(count) * 18);
  }
  // libburn allocates the packs and leaves them to its caller to free.
  free(packs);
  // The session holds its own reference to each added track; this drops the one from
  // burn_track_create.
  for (burn_track* track : made) burn_track_free(track);
  burn_session_free(session);
  return result;
}

}  // namespace

SimDisc::File::~File() { close(fd); }

// Disc time runs 150 frames, two seconds, ahead of the address: 0 gives 00:02:00 and 16 gives
// 00:02:16. Addresses below -150 are held at 00:00:00. The three bytes are binary; callers that
// need BCD convert them.
void LbaToMsf(int32_t lba, uint8_t* msf) {
  int32_t a = lba + 150;
  if (a < 0) a = 0;
  msf[0] = static_cast<uint8_t>(a / (60 * kFramesPerSecond));
  msf[1] = static_cast<uint8_t>((a / kFramesPerSecond) % 60);
  msf[2] = static_cast<uint8_t>(a % kFramesPerSecond);
}

// Returns null with the reason in error when any step fails. A disc is handed out only when each
// file named in the sheet exists and opens.
std::unique_ptr<SimDisc> SimDisc::FromCue(const std::string& cuePath, std::string& error) {
  std::string bytes, why;
  if (ReadSmallFile(cuePath, kMaxDescription, bytes, why) != SmallFile::kRead) {
    error = "the cue sheet " + cuePath + " " + why;
    return nullptr;
  }
  std::istringstream in(bytes);
  auto disc = std::unique_ptr<SimDisc>(new SimDisc);
  std::vector<CueFile> files;
  std::vector<CueTrack> tracks;
  std::string discTexts[5];
  std::string line;
  int lineNumber = 0;
  auto fail = [&](const std::string& why) {
    // Once the sheet is read through, the number stays at its last line, so a layout failure names
    // the track or file in its text instead.
    error = cuePath + ":" + std::to_string(lineNumber) + ": " + why;
    return nullptr;
  };
  while (std::getline(in, line)) {
    ++lineNumber;
    // Sheets with CR LF line ends; a quoted word that is never closed would otherwise take in the
    // CR.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto words = Words(line);
    if (words.empty()) continue;
    const std::string command = Upper(words[0]);
    if (command == "REM") continue;
    if (command == "FILE") {
      if (words.size() < 2) return fail("FILE without a name");
      CueFile file;
      // A relative name counts from the sheet's folder, not from the working directory.
      file.path = words[1][0] == '/' ? words[1] : FolderOf(cuePath) + "/" + words[1];
      struct stat st;
      if (stat(file.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return fail("missing file " + file.path);
      file.size = static_cast<uint64_t>(st.st_size);
      files.push_back(file);
    } else if (command == "TRACK") {
      if (words.size() < 3 || files.empty()) return fail("TRACK without a number, mode or FILE");
      CueTrack track;
      track.number = std::atoi(words[1].c_str());
      // Numbers start at 1 and rise by one, so they can be taken from the first and last track
      // alone later.
      const int expected = tracks.empty() ? 1 : tracks.back().number + 1;
      if (track.number != expected) return fail("track " + words[1] + " out of order");
      if (track.number > kMaxTracks) return fail("more than 99 tracks");
      const std::string mode = Upper(words[2]);
      if (mode == "AUDIO") {
        track.mode = 1;
      } else if (mode == "MODE1/2352") {
        track.mode = 2;
      } else if (mode == "MODE1/2048") {
        track.mode = 2;
        track.block = 2048;
      } else if (mode == "MODE2/2352") {
        track.mode = 3;
      } else {
        return fail("unsupported track mode " + words[2]);
      }
      // Bit 0x04 marks a data track in the table of contents; FLAGS adds its bits to it.
      if (track.mode != 1) track.control |= 0x04;
      track.file = static_cast<int>(files.size()) - 1;
      CueFile& file = files.back();
      // The layout divides a file's size by one block size, so its tracks must agree on it.
      if (file.block != 0 && file.block != track.block) return fail("tracks of different block sizes in one file");
      file.block = track.block;
      tracks.push_back(track);
    } else if (command == "INDEX") {
      if (tracks.empty() || words.size() < 3) return fail("INDEX outside a track");
      const int number = std::atoi(words[1].c_str());
      const int32_t frames = ParseMsf(words[2]);
      if (frames < 0) return fail("bad time " + words[2]);
      // Index times count from the start of a file, so a time given after the next FILE would be
      // measured in the wrong one.
      if (tracks.back().file != static_cast<int>(files.size()) - 1) return fail("INDEX in a later FILE than its TRACK");
      if (number == 0) {
        tracks.back().index0 = frames;
      } else if (number == 1) {
        tracks.back().index1 = frames;
      } else if (number > 99) {
        return fail("bad index number");
      }
    } else if (command == "PREGAP") {
      if (tracks.empty() || words.size() < 2 || ParseMsf(words[1]) < 0) return fail("bad PREGAP");
      // This silence is not in the file; it is made up when the sectors are read.
      tracks.back().pregap = ParseMsf(words[1]);
    } else if (command == "ISRC") {
      if (tracks.empty() || words.size() < 2 || words[1].size() != 12) return fail("bad ISRC");
      tracks.back().isrc = words[1];
    } else if (command == "CATALOG") {
      if (words.size() < 2 || words[1].size() != 13) return fail("bad CATALOG");
      for (char c : words[1]) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return fail("bad CATALOG");
      }
      disc->catalog_ = words[1];
    } else if (command == "FLAGS") {
      if (tracks.empty()) return fail("FLAGS outside a track");
      for (size_t i = 1; i < words.size(); ++i) {
        const std::string flag = Upper(words[i]);
        // The bits are added to the data bit the track may have already. SCMS is accepted but sets
        // nothing.
        if (flag == "DCP") tracks.back().control |= 0x02;
        else if (flag == "4CH") tracks.back().control |= 0x08;
        else if (flag == "PRE") tracks.back().control |= 0x01;
        else if (flag != "SCMS") return fail("unknown flag " + words[i]);
      }
    } else if (int slot = TextSlot(command); slot >= 0) {
      // Before the first TRACK a text belongs to the disc, afterwards to the latest track.
      if (words.size() < 2) return fail(command + " without a text");
      (tracks.empty() ? discTexts[slot] : tracks.back().texts[slot]) = words[1];
    } else if (command == "MESSAGE") {
      continue;
    } else {
      return fail("unknown command " + words[0]);
    }
  }
  if (tracks.empty()) return fail("no track");

  // Lay the tracks out: PREGAP silence shifts everything after it.
  int32_t shift = 0;
  // Disc address of the current file's first block, before the PREGAP shift. Take a first file of
  // 1000 blocks, and a second whose track has a PREGAP of 150 and INDEX 01 at 0: fileStart is 1000
  // and shift 150, so the pregap starts at 1000 and the track at 1150.
  int32_t fileStart = 0;
  for (size_t i = 0; i < tracks.size(); ++i) {
    CueTrack& cue = tracks[i];
    CueFile& file = files[cue.file];
    if (cue.index1 < 0) return fail("track " + std::to_string(cue.number) + " has no INDEX 01");
    if (cue.index0 > cue.index1) return fail("INDEX 00 after INDEX 01");
    // Rounded down, so a part block at the end of a file is left out. The divisor is not 0, as the
    // TRACK that led here set it.
    const uint64_t fileBlocks = file.size / file.block;
    // With INDEX 00 at 300 and INDEX 01 at 450 the track's data is taken from block 300, while the
    // table of contents gives 450 as its start.
    const int32_t first = cue.index0 >= 0 ? cue.index0 : cue.index1;
    if (static_cast<uint64_t>(cue.index1) >= fileBlocks) return fail("the file " + file.path + " is too short");
    // Leaves the earlier track in the same file at least the block at its own INDEX 01.
    if (i > 0 && tracks[i - 1].file == cue.file && first <= tracks[i - 1].index1) return fail("tracks out of order");
    if (i > 0 && tracks[i - 1].file != cue.file) {
      // Moves on by the whole blocks of the file just left; a FILE without tracks takes no room on
      // the disc.
      fileStart += static_cast<int32_t>(files[tracks[i - 1].file].size / files[tracks[i - 1].file].block);
    }
    shift += cue.pregap;
    SimTrack track;
    track.number = cue.number;
    track.mode = cue.mode;
    track.fileBlock = cue.block;
    track.file = cue.file;
    track.dataOffset = static_cast<uint64_t>(first) * cue.block;
    track.dataStart = fileStart + first + shift;
    track.pregapStart = track.dataStart - cue.pregap;
    track.start = fileStart + cue.index1 + shift;
    track.control = cue.control;
    track.isrc = cue.isrc;
    for (int t = 0; t < 5; ++t) track.texts[t] = cue.texts[t];
    disc->tracks_.push_back(track);
  }
  // A second pass, because a track's end may be the start of the next one's pregap, known only
  // when that is laid out.
  for (size_t i = 0; i < disc->tracks_.size(); ++i) {
    SimTrack& track = disc->tracks_[i];
    const bool lastOfFile = i + 1 == disc->tracks_.size() || disc->tracks_[i + 1].file != track.file;
    if (lastOfFile) {
      const uint64_t fileBlocks = files[track.file].size / track.fileBlock;
      // The blocks from the track's first to the end of its file: 1000 blocks with the track's
      // data from 300 on give 700 sectors after dataStart.
      track.end = track.dataStart + static_cast<int32_t>(fileBlocks - track.dataOffset / track.fileBlock);
    } else {
      track.end = disc->tracks_[i + 1].pregapStart;
    }
    if (track.end <= track.start) return fail("track " + std::to_string(track.number) + " is empty");
  }
  disc->leadOut_ = disc->tracks_.back().end;
  // The limit is 450000 sectors; a lead-out exactly there still passes.
  if (disc->leadOut_ > 100 * 60 * kFramesPerSecond) return fail("the disc is longer than 100 minutes");
  for (const auto& file : files) {
    int fd = open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail("cannot open " + file.path);
    // Kept in the order of the sheet, since each track's file number indexes this list.
    disc->files_.push_back(std::make_unique<File>(fd));
  }
  disc->packs_ = PacksFromTexts(discTexts, tracks);
  return disc;
}

// Has no tracks yet, so the table-of-contents queries answer empty while Atip gives the capacity.
std::unique_ptr<SimDisc> SimDisc::Blank(bool rewritable, uint32_t capacity) {
  auto disc = std::unique_ptr<SimDisc>(new SimDisc);
  disc->recordable_ = true;
  disc->rewritable_ = rewritable;
  disc->capacity_ = capacity;
  return disc;
}

bool SimDisc::LoadPackFile(const std::string& path, std::string& error) {
  std::string bytes, why;
  if (ReadSmallFile(path, kMaxPackFile, bytes, why) != SmallFile::kRead) {
    error = "the pack file " + path + " " + why;
    return false;
  }
  // A remainder of 4 tells a file that begins with the answer's 4-byte header: 40 bytes are a
  // header and two packs, 36 bytes are two packs alone.
  size_t skip = bytes.size() % 18 == 4 ? 4 : 0;
  // The data may fill what the header leaves free: 0x7F00 - 4 is 32508 bytes, or 1806 packs. On a
  // refusal the packs held before stay.
  if ((bytes.size() - skip) % 18 != 0 || bytes.size() == skip || bytes.size() - skip > 0x7F00 - 4) {
    error = "the pack file " + path + " does not hold whole packs";
    return false;
  }
  // Replaces the packs built from the sheet's texts, too.
  packs_.assign(bytes.begin() + static_cast<long>(skip), bytes.end());
  return true;
}

bool SimDisc::Xa() const {
  for (const auto& track : tracks_) {
    if (track.mode == 3) return true;
  }
  return false;
}

// Fills the first 16 bytes of a raw sector: 12 of sync, the disc time in BCD and the mode. Address
// 0 gives the time bytes 00 02 00.
void PutSectorHeader(uint8_t* sector, int32_t lba, uint8_t mode) {
  static const uint8_t kSync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
  std::memcpy(sector, kSync, 12);
  uint8_t msf[3];
  LbaToMsf(lba, msf);
  sector[12] = Bcd(msf[0]);
  sector[13] = Bcd(msf[1]);
  sector[14] = Bcd(msf[2]);
  sector[15] = mode;
}

const SimTrack* SimDisc::TrackAt(int32_t lba) const {
  for (const auto& track : tracks_) {
    // A pregap belongs to the track it precedes, and end is the first sector no longer in the
    // track. Addresses from the last end on find no track.
    if (lba >= track.pregapStart && lba < track.end) return &track;
  }
  return nullptr;
}

// Gives 2352 bytes for any track mode, or false outside the tracks and when the file comes up
// short. The buffer may be partly filled then.
bool SimDisc::ReadRaw(int32_t lba, uint8_t* sector) const {
  const SimTrack* track = TrackAt(lba);
  if (!track) return false;
  // A track without a file was recorded onto this disc rather than read from a sheet.
  if (track->file < 0) return ReadRecorded(lba, sector);
  std::memset(sector, 0, 2352);
  auto header = [&](uint8_t mode) { PutSectorHeader(sector, lba, mode); };
  if (lba < track->dataStart) {
    // Silence for audio is all zeros; a data track still needs a sector header. The track modes 2
    // and 3 stand for sector modes 1 and 2.
    if (track->mode != 1) header(track->mode == 2 ? 1 : 2);
    return true;
  }
  // A track with dataOffset 0 and dataStart 1150 reads address 1152 from block 2 of its file,
  // which is byte 4704 at 2352 bytes a block.
  const uint64_t offset = track->dataOffset + static_cast<uint64_t>(lba - track->dataStart) * track->fileBlock;
  const int fd = files_[track->file]->fd;
  uint8_t* target = sector;
  if (track->fileBlock == 2048) {
    header(1);
    // The file holds user data only, which belongs behind the 16-byte header; the 288 bytes after
    // it stay zero.
    target = sector + 16;
  }
  ssize_t got = pread(fd, target, track->fileBlock, static_cast<off_t>(offset));
  return got == static_cast<ssize_t>(track->fileBlock);
}

std::vector<uint8_t> SimDisc::Toc(bool msf, int firstTrack) const {
  if (tracks_.empty()) return {};
  std::vector<uint8_t> answer(4);
  answer[2] = static_cast<uint8_t>(tracks_.front().number);
  answer[3] = static_cast<uint8_t>(tracks_.back().number);
  auto add = [&](uint8_t number, uint8_t control, int32_t lba) {
    // The high four bits are the ADR value 1, the low four the track's control bits.
    uint8_t d[8] = {0, static_cast<uint8_t>(0x10 | control), number, 0, 0, 0, 0, 0};
    if (msf) {
      // The time takes the last three bytes of the address field, whose first one stays 0.
      LbaToMsf(lba, d + 5);
    } else {
      kernel::ByteWriter(d).U32BeAt(4, static_cast<uint32_t>(lba));
    }
    answer.insert(answer.end(), d, d + 8);
  };
  // 0xAA asks for the lead-out alone, so the tracks are skipped; 0 lists them all, as numbers
  // start at 1.
  if (firstTrack != 0xAA) {
    if (firstTrack > tracks_.back().number) return {};
    for (const auto& track : tracks_) {
      if (track.number >= firstTrack) add(static_cast<uint8_t>(track.number), track.control, track.start);
    }
  }
  // The lead-out keeps only the data bit of the last track, not its copy or pre-emphasis bits.
  add(0xAA, tracks_.back().control & 0x04, leadOut_);
  return WithLength(std::move(answer));
}

std::vector<uint8_t> SimDisc::FullToc() const {
  if (tracks_.empty()) return {};
  // The sessions as track ranges with their lead-outs; a disc read from a cue sheet has one.
  struct Range {
    size_t first, end;
    int32_t leadOut;
  };
  std::vector<Range> ranges;
  for (size_t i = 0; i < sessions_.size(); ++i) {
    // A session ends where the next one begins, the last one at closedTracks_; end is one past its
    // last track.
    ranges.push_back({sessions_[i].firstTrack, i + 1 < sessions_.size() ? sessions_[i + 1].firstTrack : closedTracks_,
                      sessions_[i].leadOut});
  }
  if (closedTracks_ < tracks_.size() || ranges.empty()) {
    // Tracks behind the closed ones form one more session that ends with the last track. Without
    // any recorded session the disc's own lead-out serves.
    ranges.push_back({closedTracks_, tracks_.size(), ranges.empty() ? leadOut_ : tracks_.back().end});
  }
  std::vector<uint8_t> answer = {0, 0, 1, static_cast<uint8_t>(ranges.size())};
  // Minute 59 is 0x59 with bcdToc_ set and 0x3B without.
  auto time = [&](int value) { return bcdToc_ ? Bcd(value) : static_cast<uint8_t>(value); };
  uint8_t session = 0;
  auto add = [&](uint8_t control, uint8_t point, uint8_t pmin, uint8_t psec, uint8_t pframe) {
    const uint8_t d[11] = {session, static_cast<uint8_t>(0x10 | control), 0, point, 0, 0, 0, 0, pmin, psec, pframe};
    answer.insert(answer.end(), d, d + 11);
  };
  for (const Range& range : ranges) {
    // The add lambda takes the session number by reference, so it is counted up before the first
    // entry is added.
    ++session;
    const SimTrack& first = tracks_[range.first];
    const SimTrack& last = tracks_[range.end - 1];
    // A0 names the session's first track and the disc type, 0x20 for XA; A1 names the last track
    // and A2 the start of the lead-out.
    add(first.control, 0xA0, time(first.number), Xa() ? 0x20 : 0x00, 0);
    add(last.control, 0xA1, time(last.number), 0, 0);
    uint8_t msf[3];
    LbaToMsf(range.leadOut, msf);
    add(last.control & 0x04, 0xA2, time(msf[0]), time(msf[1]), time(msf[2]));
    for (size_t t = range.first; t < range.end; ++t) {
      const SimTrack& track = tracks_[t];
      LbaToMsf(track.start, msf);
      add(track.control, bcdToc_ ? Bcd(track.number) : static_cast<uint8_t>(track.number), time(msf[0]), time(msf[1]),
          time(msf[2]));
    }
  }
  return WithLength(std::move(answer));
}

std::vector<uint8_t> SimDisc::SessionInfo() const {
  if (tracks_.empty()) return {};
  // The 10 counts the bytes after the length word. These values describe a disc with a single
  // session; recorded sessions overwrite them below.
  std::vector<uint8_t> answer = {0, 10, 1, 1, 0, static_cast<uint8_t>(0x10 | tracks_.front().control), 1, 0, 0, 0, 0, 0};
  if (!sessions_.empty()) {
    // firstTrack is a place in tracks_; the number the answer needs comes from the track found
    // there.
    const SimTrack& first = tracks_[sessions_.back().firstTrack];
    answer[3] = static_cast<uint8_t>(sessions_.size());
    answer[5] = static_cast<uint8_t>(0x10 | first.control);
    answer[6] = static_cast<uint8_t>(first.number);
    kernel::ByteWriter(answer).U32BeAt(8, static_cast<uint32_t>(first.start));
  }
  return answer;
}

std::vector<uint8_t> SimDisc::Atip() const {
  if (!recordable_) return {};
  std::vector<uint8_t> answer(28, 0);
  // Written by hand: 28 bytes less the length word's own two.
  answer[1] = 26;
  answer[4] = 0x80 | 0x05;                  // indicative writing power, reference speed
  answer[6] = rewritable_ ? 0x48 : 0x00;    // disc type, sub-type 1 for CD-RW
  answer[8] = 0x61;                         // lead-in start 97:26:66
  answer[9] = 0x1A;
  answer[10] = 0x42;
  uint8_t msf[3];
  // The end of the recordable area in binary, not BCD: a capacity of 359849 gives 79:59:74.
  LbaToMsf(static_cast<int32_t>(capacity_), msf);
  answer[12] = msf[0];
  answer[13] = msf[1];
  answer[14] = msf[2];
  return answer;
}

std::vector<uint8_t> SimDisc::CdTextAnswer() const {
  if (packs_.empty()) return {};
  // Room for the 4-byte header; with two packs the answer is 40 bytes and its length word 38.
  std::vector<uint8_t> answer(4, 0);
  answer.insert(answer.end(), packs_.begin(), packs_.end());
  return WithLength(std::move(answer));
}

}  // namespace vs::cd::sim
