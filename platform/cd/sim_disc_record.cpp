// The recording side of a simulated disc: sessions, tracks and next writable addresses moved by what
// is written, in memory.
#include <algorithm>
#include <cstring>
#include <fstream>

#include "cd/sim_disc.h"

namespace vs::cd::sim {

namespace {

// Each write is judged by its write type against the next writable address or the laid-out range.
// Sectors go into memory, and the track list changes only later. A track at once write grows
// open_, a session at once write follows the layout from SendCueSheet, and a raw write only
// collects sectors and their Q. Flush then turns any of these into entries of tracks_, and
// CompleteSession closes the session over them. Tracks past closedTracks_ belong to a session
// still open, and appendable_ decides whether anything more can be written.
constexpr uint8_t kInvalidAddress = 0x21, kInvalidField = 0x26, kSequenceError = 0x2C;
constexpr int32_t kFirstLeadIn = -11634;  // 97:26:66
constexpr int32_t kLeadIn = 4500, kFirstLeadOut = 6750, kLeadOut = 2250, kPregap = 150;

int FromBcd(uint8_t value) { return (value >> 4) * 10 + (value & 0x0F); }

// Rounds down for negative addresses too, where plain division would round toward zero and put
// blocks on both sides of 0 in chunk 0. With 4096, -1 and -4096 both give -1, and -4097 gives -2.
int32_t FloorDiv(int32_t a, int32_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The track kind of a block type: 1 audio, 2 Mode 1, 3 Mode 2.
int ModeOf(uint8_t dataBlockType, uint8_t control) {
  if (dataBlockType >= 9 && dataBlockType <= 13) return 3;
  if (dataBlockType == 8) return 2;
  return (control & 0x04) ? 2 : 1;
}

// Takes a plain frame count without the 150-frame offset of disc addresses, as a cue sheet counts
// from the start of its file: 4650 gives 01:02:00.
std::string Msf(int32_t frames) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", frames / 4500, (frames / 75) % 60, frames % 75);
  return text;
}

}  // namespace

int SimDisc::DiscStatus() const {
  // A laid-out session leaves the disc empty until it is recorded.
  if (tracks_.empty() && !trackOpen_) return 0;
  return appendable_ ? 1 : 2;
}

int SimDisc::LastSessionState() const {
  if (OpenTrackOrSession() || tracks_.size() > closedTracks_) return 1;
  if (sessions_.empty() || appendable_) return 0;
  return 3;
}

// A disc that can still be written counts the session to come, so one closed session gives 2 while
// appendable and 1 once finished.
int SimDisc::Sessions() const {
  const int closed = static_cast<int>(sessions_.size());
  return std::max(1, appendable_ ? closed + 1 : closed);
}

int SimDisc::FirstTrackOfLastSession() const {
  if (!appendable_ && !sessions_.empty()) return static_cast<int>(sessions_.back().firstTrack) + 1;
  return static_cast<int>(closedTracks_) + 1;
}

// Relies on leadOut_ being that of the last closed session. With one session ending at 10000, the
// next program area starts at 10000 + 6750 + 4500 + 150 = 21400, and NextLeadIn gives 16750.
int32_t SimDisc::SessionProgramStart() const {
  if (sessions_.empty()) return 0;
  return leadOut_ + (sessions_.size() == 1 ? kFirstLeadOut : kLeadOut) + kLeadIn + kPregap;
}

int32_t SimDisc::NextLeadIn() const {
  return sessions_.empty() ? kFirstLeadIn : SessionProgramStart() - kPregap - kLeadIn;
}

// An open track continues at its end, a laid-out session at its pointer, and a new track leaves
// 150 blocks after the last one. A laid-out first session can return -150, which is a real address
// and not the -1 of a disc that takes no writes.
int32_t SimDisc::NextWritable() const {
  if (!recordable_ || !appendable_) return -1;
  int32_t next = SessionProgramStart();
  if (trackOpen_) next = open_.end;
  else if (saoLaidOut_) next = saoPointer_;
  else if (tracks_.size() > closedTracks_) next = tracks_.back().end + kPregap;
  return next < static_cast<int32_t>(capacity_) ? next : -1;
}

// Allocates the chunk on first use, so only touched ranges cost memory. Address -150 falls in
// chunk -1 at block 3946.
uint8_t* SimDisc::Sector(int32_t lba) {
  auto& chunk = chunks_[FloorDiv(lba, kChunk)];
  if (!chunk) {
    chunk = std::make_unique<uint8_t[]>(static_cast<size_t>(kChunk) * 2352);
    std::memset(chunk.get(), 0, static_cast<size_t>(kChunk) * 2352);
  }
  return chunk.get() + static_cast<size_t>(lba - FloorDiv(lba, kChunk) * kChunk) * 2352;
}

bool SimDisc::ReadRecorded(int32_t lba, uint8_t* sector) const {
  auto it = chunks_.find(FloorDiv(lba, kChunk));
  // Being const, this cannot create a chunk; blocks never written read as zeros and still count as
  // success.
  if (it == chunks_.end()) {
    std::memset(sector, 0, 2352);
  } else {
    std::memcpy(sector, it->second.get() + static_cast<size_t>(lba - it->first * kChunk) * 2352, 2352);
  }
  return true;
}

void SimDisc::Store(int32_t lba, const uint8_t* block, uint32_t size, int mode) {
  uint8_t* sector = Sector(lba);
  // Blocks of 2352 bytes or more bring their own header and are kept as they are; only the
  // 2368-byte form also has its 16 bytes of P-Q kept, which LayOutRawSession later needs.
  if (size >= 2352) {
    std::memcpy(sector, block, 2352);
    if (size == 2368) {
      std::array<uint8_t, 16> q;
      std::memcpy(q.data(), block + 2352, 16);
      q_[lba] = q;
    }
    return;
  }
  // Clearing first keeps bytes of an earlier write from showing around a shorter block.
  std::memset(sector, 0, 2352);
  PutSectorHeader(sector, lba, mode == 3 ? 2 : 1);
  // Mode 2 user data of 2048 and 2324 bytes follow an 8-byte sub-header the drive makes.
  const size_t at = (size == 2048 && mode == 3) || size == 2324 ? 24 : 16;
  std::memcpy(sector + at, block, std::min<size_t>(size, 2352 - at));
}

// Reads 96 bytes as four packs of 24 six-bit symbols, the top two bits of each byte masked off.
// Four symbols make three bytes: 20 01 02 03 hex become 80 10 83. Packs that are all zero are
// dropped.
void SimDisc::TakePacks(const uint8_t* rw) {
  for (int pack = 0; pack < 4; ++pack) {
    const uint8_t* s = rw + pack * 24;
    uint8_t bytes[18];
    bool any = false;
    for (int i = 0; i < 6; ++i) {
      const uint8_t a = s[4 * i] & 0x3F, b = s[4 * i + 1] & 0x3F, c = s[4 * i + 2] & 0x3F, d = s[4 * i + 3] & 0x3F;
      bytes[3 * i] = static_cast<uint8_t>((a << 2) | (b >> 4));
      bytes[3 * i + 1] = static_cast<uint8_t>((b << 4) | (c >> 2));
      bytes[3 * i + 2] = static_cast<uint8_t>((c << 6) | d);
      any = any || a || b || c || d;
    }
    if (any) leadInPacks_.insert(leadInPacks_.end(), bytes, bytes + 18);
  }
}

// Works on local copies until every check has passed, so a refused sheet leaves an earlier layout
// in place, while an accepted one replaces it and resets the write pointer.
uint8_t SimDisc::SendCueSheet(const uint8_t* sheet, uint32_t length, uint8_t& ascq) {
  ascq = 0;
  if (!appendable_ || trackOpen_ || tracks_.size() > closedTracks_) return kSequenceError;
  if (length == 0 || length % 8 != 0) return kInvalidField;
  std::vector<SimTrack> tracks;
  int32_t leadOut = -1;
  std::string catalog;
  std::vector<std::pair<int, std::string>> isrcs;
  for (uint32_t at = 0; at < length; at += 8) {
    const uint8_t* e = sheet + at;
    const uint8_t adr = e[0] & 0x0F, control = e[0] >> 4;
    if (adr == 2) {
      // The catalog number is split over two entries, 7 characters and then 6.
      catalog.append(reinterpret_cast<const char*>(e + 1), catalog.size() < 7 ? 7 : 6);
      continue;
    }
    if (adr == 3) {
      // An ISRC takes two entries of 6 characters, so a new code starts only once the last one has
      // 12.
      if (isrcs.empty() || isrcs.back().second.size() == 12) isrcs.emplace_back(e[1], "");
      isrcs.back().second.append(reinterpret_cast<const char*>(e + 2), 6);
      continue;
    }
    if (adr != 1) return kInvalidField;
    const int32_t lba = ((e[5] * 60 + e[6]) * 75 + e[7]) - 150;
    if (e[1] == 0) continue;  // the lead-in
    if (e[1] == 0xAA) {
      leadOut = lba;
      break;
    }
    if (e[1] > 99) return kInvalidField;
    if (tracks.empty() || tracks.back().number != e[1]) {
      // Numbers run on without gaps across sessions: after two closed tracks the sheet must begin
      // with track 3.
      if (e[1] != (tracks.empty() ? static_cast<int>(tracks_.size()) + 1 : tracks.back().number + 1)) return kInvalidField;
      SimTrack track;
      track.number = e[1];
      track.file = -1;
      track.control = control;
      const uint8_t kind = (e[3] >> 4) & 0x03;
      track.mode = kind == 0 ? 1 : kind == 1 ? 2 : 3;
      track.pregapStart = track.dataStart = track.start = lba;
      if (!tracks.empty() && lba <= tracks.back().start) return kInvalidField;
      tracks.push_back(track);
    }
    SimTrack& track = tracks.back();
    // Index 1 moves only the start and leaves the pre-gap where index 0 put it. Higher indexes
    // change nothing.
    if (e[2] == 1) track.start = lba;
    else if (e[2] == 0) track.pregapStart = track.dataStart = track.start = lba;
    if (track.start < track.pregapStart) return kInvalidField;
  }
  // leadOut is still -1 when the sheet has no lead-out entry, so this refuses that case as well.
  if (tracks.empty() || leadOut <= tracks.back().start) return kInvalidField;
  if (leadOut > static_cast<int32_t>(capacity_)) {
    ascq = 0;
    return kInvalidAddress;
  }
  // A track ends where the next one's pre-gap begins. With index 0 of track 2 at 1000 and its
  // index 1 at 1150, track 1 ends at 1000.
  for (size_t i = 0; i < tracks.size(); ++i) tracks[i].end = i + 1 < tracks.size() ? tracks[i + 1].pregapStart : leadOut;
  for (auto& [number, code] : isrcs) {
    for (auto& track : tracks) {
      if (track.number == number && code.size() == 12) track.isrc = code;
    }
  }
  // Must be taken before the pre-gap is clamped below: the host still writes from -150, and a
  // pointer of 0 would refuse that first write.
  saoPointer_ = tracks.front().pregapStart;
  // The first track's pre-gap on the first session lies before the program area, where reads do not reach.
  if (sessions_.empty() && tracks.front().pregapStart < 0) tracks.front().pregapStart = tracks.front().dataStart = 0;
  sao_ = std::move(tracks);
  saoLeadOut_ = leadOut;
  saoCatalog_ = catalog.size() == 13 ? catalog : std::string();
  saoLaidOut_ = true;
  return 0;
}

uint8_t SimDisc::Write(int32_t lba, const uint8_t* data, uint32_t blocks, uint32_t size, const WriteMode& mode,
                       uint8_t& ascq) {
  ascq = 0;
  if (!appendable_) return kInvalidAddress;
  // A test write succeeds here without an address check and changes no state.
  if (mode.testWrite || blocks == 0) return 0;
  const int32_t end = lba + static_cast<int32_t>(blocks);
  const bool sub = size == 96 || size == 2448;
  if (mode.writeType == 2) {
    if (!saoLaidOut_) return kSequenceError;
    // Lead-in blocks lie before the pointer and do not move it; only their R-W bytes are used,
    // which follow the 2352 main bytes in a 2448-byte block.
    if (lba < saoPointer_ && lba >= NextLeadIn() && end <= saoPointer_) {
      for (uint32_t i = 0; i < blocks && sub; ++i) TakePacks(data + i * size + (size == 2448 ? 2352 : 0));
      return 0;
    }
    // Session at once data must arrive strictly in order, with no gap, overlap or run past the
    // lead-out.
    if (lba != saoPointer_ || end > saoLeadOut_) {
      ascq = 2;
      return kInvalidAddress;
    }
    for (uint32_t i = 0; i < blocks; ++i) {
      const int32_t at = lba + static_cast<int32_t>(i);
      const SimTrack* track = nullptr;
      for (const auto& t : sao_) {
        // After the clamp in SendCueSheet, blocks below 0 match no track and are stored with mode
        // 1.
        if (at >= t.pregapStart && at < t.end) track = &t;
      }
      if (size != 96) Store(at, data + i * size, size, track ? track->mode : 1);
    }
    saoPointer_ = end;
    return 0;
  }
  if (mode.writeType == 3) {
    // Excludes the lead-in from the later search for tracks, since its Q describes the table of
    // contents. For a first session this is -150.
    const int32_t first = SessionProgramStart() - kPregap;
    if (lba < NextLeadIn() || end > static_cast<int32_t>(capacity_) + kFirstLeadOut) return kInvalidAddress;
    for (uint32_t i = 0; i < blocks; ++i) Store(lba + static_cast<int32_t>(i), data + i * size, size, 1);
    if (!rawSession_) rawFirst_ = first;
    rawSession_ = true;
    rawEnd_ = std::max(rawEnd_, end);
    return 0;
  }
  const int32_t next = NextWritable();
  if (next < 0 || lba != next) {
    ascq = 2;
    return kInvalidAddress;
  }
  if (end > static_cast<int32_t>(capacity_)) return kInvalidAddress;
  if (!trackOpen_) {
    open_ = SimTrack{};
    open_.number = static_cast<int>(tracks_.size()) + 1;
    open_.file = -1;
    open_.control = mode.trackMode & 0x0F;
    open_.mode = ModeOf(mode.dataBlockType, open_.control);
    open_.start = lba;
    // The pre-gap covers the 150 blocks NextWritable skipped: after a track ending at 1000, the
    // new one starts at 1150 with its pre-gap at 1000. A track at 0 has none here.
    open_.pregapStart = open_.dataStart = lba == 0 ? 0 : lba - kPregap;
    open_.end = lba;
    open_.isrc = mode.isrc;
    if (!mode.catalog.empty()) catalog_ = mode.catalog;
    trackOpen_ = true;
  }
  for (uint32_t i = 0; i < blocks; ++i) Store(lba + static_cast<int32_t>(i), data + i * size, size, open_.mode);
  open_.end = end;
  return 0;
}

uint8_t SimDisc::CloseTrack() {
  if (trackOpen_) {
    tracks_.push_back(open_);
    trackOpen_ = false;
    leadOut_ = std::max(leadOut_, open_.end);
  }
  return 0;
}

// Does nothing when no track was added since the last close, so no empty session is recorded. The
// session entry must be pushed before closedTracks_ moves, as it holds the index of its first
// track.
void SimDisc::CompleteSession(int32_t leadOut, bool multiSession) {
  if (tracks_.size() <= closedTracks_) return;
  sessions_.push_back({closedTracks_, leadOut});
  closedTracks_ = tracks_.size();
  leadOut_ = leadOut;
  appendable_ = multiSession;
  if (sessions_.size() == 1 && !leadInPacks_.empty()) {
    // The drive takes the packs as the host repeats them through the lead-in: one cycle.
    size_t cycle = leadInPacks_.size();
    // Looks for the first pack to come round again. Packs A B C A B C match at byte 54, so 54
    // bytes are kept; without a repeat all are kept.
    for (size_t at = 18; at + 18 <= leadInPacks_.size(); at += 18) {
      if (std::memcmp(leadInPacks_.data(), leadInPacks_.data() + at, 18) == 0) {
        cycle = at;
        break;
      }
    }
    packs_.assign(leadInPacks_.begin(), leadInPacks_.begin() + static_cast<long>(cycle));
  }
  leadInPacks_.clear();
}

// Rebuilds the tracks from the stored Q in address order, using only position entries (ADR 1).
// Without an AA entry the lead-out is the end of what was written. Without usable Q no track is
// added, and CompleteSession then adds no session.
void SimDisc::LayOutRawSession() {
  rawSession_ = false;
  std::vector<SimTrack> tracks;
  int32_t leadOut = rawEnd_;
  for (auto it = q_.lower_bound(rawFirst_); it != q_.end() && it->first < rawEnd_; ++it) {
    const uint8_t* q = it->second.data();
    if ((q[0] & 0x0F) != 1) continue;
    if (q[1] == 0xAA) {
      leadOut = it->first;
      break;
    }
    const int number = FromBcd(q[1]);
    // Skips track 0 and lead-in pointers such as A0 hex, which FromBcd turns into 100.
    if (number < 1 || number > 99) continue;
    if (tracks.empty() || tracks.back().number != number) {
      SimTrack track;
      track.number = number;
      track.file = -1;
      track.control = q[0] >> 4;
      track.mode = (track.control & 0x04) ? 2 : 1;
      track.pregapStart = track.dataStart = track.start = std::max(it->first, 0);
      tracks.push_back(track);
    }
    // Only the first index-1 block may move the start, so the Q before it must have another index
    // or track. With index 0 from 1000 and index 1 from 1150, the pre-gap stays at 1000 and the
    // start becomes 1150.
    if (q[2] == 1 && tracks.back().start == tracks.back().pregapStart && FromBcd(q[2]) == 1 &&
        (it == q_.begin() || std::prev(it)->second[2] != 1 || std::prev(it)->second[1] != q[1])) {
      tracks.back().start = std::max(it->first, 0);
      // The track's CONTROL is the one of its index-1 blocks; a first pre-gap may carry another.
      tracks.back().control = q[0] >> 4;
      tracks.back().mode = (tracks.back().control & 0x04) ? 2 : 1;
    }
  }
  for (size_t i = 0; i < tracks.size(); ++i) tracks[i].end = i + 1 < tracks.size() ? tracks[i + 1].pregapStart : leadOut;
  tracks_.insert(tracks_.end(), tracks.begin(), tracks.end());
}

// For track at once this ends only the track and leaves the session open. A laid-out session takes
// its tracks and lead-out from the sheet, not from how far the writes came.
void SimDisc::Flush(const WriteMode& mode) {
  CloseTrack();
  if (saoLaidOut_) {
    saoLaidOut_ = false;
    tracks_.insert(tracks_.end(), sao_.begin(), sao_.end());
    if (!saoCatalog_.empty()) catalog_ = saoCatalog_;
    CompleteSession(saoLeadOut_, mode.multiSession == 3);
  } else if (rawSession_) {
    LayOutRawSession();
    CompleteSession(tracks_.empty() ? rawEnd_ : tracks_.back().end, mode.multiSession == 3);
  }
}

uint8_t SimDisc::CloseSession(const WriteMode& mode) {
  Flush(mode);
  // After a session at once or raw flush no tracks are left over, so this closes only track at
  // once sessions.
  if (tracks_.size() > closedTracks_) CompleteSession(tracks_.back().end, mode.multiSession == 3);
  return 0;
}

bool SimDisc::Erase() {
  if (!rewritable_) return false;
  tracks_.clear();
  chunks_.clear();
  q_.clear();
  leadInPacks_.clear();
  packs_.clear();
  catalog_.clear();
  sessions_.clear();
  closedTracks_ = 0;
  trackOpen_ = saoLaidOut_ = rawSession_ = false;
  leadOut_ = 0;
  // Lets a finished disc be written again; its capacity and kind are kept.
  appendable_ = true;
  return true;
}

bool SimDisc::RecordedQ(int32_t lba, uint8_t* q16) const {
  auto it = q_.find(lba);
  if (it == q_.end()) return false;
  std::memcpy(q16, it->second.data(), 16);
  return true;
}

// The result is read from `error`, so it must be empty on entry. A track still open is not in
// tracks_ and is left out until it is closed.
bool SimDisc::Export(const std::string& cuePath, const std::string& packPath, std::string& error) const {
  if (tracks_.empty()) {
    error = "nothing recorded";
    return false;
  }
  const std::string bin = cuePath.substr(0, cuePath.rfind('.')) + ".bin";
  std::ofstream out(bin, std::ios::binary | std::ios::trunc);
  uint8_t sector[2352];
  for (int32_t lba = 0; lba < leadOut_ && out; ++lba) {
    // A failed read still fills its 2352 bytes, because the index times below depend on block n
    // lying at n * 2352 in the BIN.
    if (!ReadRaw(lba, sector)) std::memset(sector, 0, sizeof sector);
    out.write(reinterpret_cast<const char*>(sector), sizeof sector);
  }
  std::ofstream cue(cuePath, std::ios::trunc);
  if (!catalog_.empty()) cue << "CATALOG " << catalog_ << "\n";
  cue << "FILE \"" << bin.substr(bin.rfind('/') + 1) << "\" BINARY\n";
  for (const auto& track : tracks_) {
    char number[8];
    std::snprintf(number, sizeof number, "%02d", track.number);
    cue << "  TRACK " << number << (track.mode == 1 ? " AUDIO" : track.mode == 2 ? " MODE1/2352" : " MODE2/2352") << "\n";
    // Leaves out the data bit, which the TRACK line already expresses.
    if (track.control & 0x0B) {
      cue << "    FLAGS";
      if (track.control & 0x02) cue << " DCP";
      if (track.control & 0x01) cue << " PRE";
      if (track.control & 0x08) cue << " 4CH";
      cue << "\n";
    }
    if (!track.isrc.empty()) cue << "    ISRC " << track.isrc << "\n";
    if (track.pregapStart < track.start) cue << "    INDEX 00 " << Msf(track.pregapStart) << "\n";
    cue << "    INDEX 01 " << Msf(track.start) << "\n";
  }
  if (!packs_.empty() && !packPath.empty()) {
    std::ofstream packs(packPath, std::ios::binary | std::ios::trunc);
    packs.write(reinterpret_cast<const char*>(packs_.data()), static_cast<long>(packs_.size()));
    if (!packs) error = "cannot write " + packPath;
  }
  if (!out || !cue) error = "cannot write " + cuePath;
  return error.empty();
}

}  // namespace vs::cd::sim
