// The kit's recorders: the facts the simulated drives' descriptions give, the scan and its handles,
// the drive calls, and the discs the kit keeps, read from the drive when it first looks.
#include <dirent.h>
#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <map>
#include <sstream>

#include "cd/cd_simulation.h"
#include "cd/device_table.h"
#include "cd/pz_internal.h"
#include "cd/pz_simulation.h"
#include "kernel/byte_reader.h"
#include "kernel/debug.h"
#include "kernel/tempfiles.h"

namespace vs::cd::kit {

namespace {

// The cast to unsigned char matters because tolower is undefined for negative values, which plain
// char gives for bytes above 127.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The names the kit gives the files it writes into a recorder's folder until a disc is complete.
bool IsPartName(const std::string& name) {
  static const char kPart[] = ".part";
  if (name.size() <= 5 || name.compare(name.size() - 5, 5, kPart) != 0) return false;
  const std::string base = name.substr(0, name.size() - 5);
  if (base == "disc.bin" || base == "disc.cue" || base == "cdtext.bin") return true;
  // The shortest track name is ten characters, as in "track1.iso": the word, one digit and the
  // extension. "track.iso" has nine and is refused here, which also keeps the substr lengths below
  // from going under zero.
  if (base.size() < 10 || base.compare(0, 5, "track") != 0) return false;
  const std::string tail = base.substr(base.size() - 4);
  if (tail != ".iso" && tail != ".vcd") return false;
  const std::string number = base.substr(5, base.size() - 9);
  return !number.empty() && std::all_of(number.begin(), number.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Removes what a recording killed part way left in a recorder's folder: its part files that no
// process holds any more.
void RemoveDeadParts(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (!IsPartName(name)) continue;
    const std::string path = folder + "/" + name;
    struct stat st {};
    // Only regular files of the effective user are touched. lstat does not follow a link, and
    // O_NOFOLLOW below refuses one put in place between this check and the open.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    // O_NONBLOCK keeps the open from hanging should the name have become a FIFO in the meantime.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    // The lock attempt does not wait: when it fails, someone still holds the file and it stays.
    // flock belongs to the open file and not to the process, so a holder in this same process
    // counts too. The unlink happens while the lock is held, and the close gives it up.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      ::unlink(path.c_str());
      Debug("disc kit: removed " + path + ", left by a recording that ended part way");
    }
    ::close(fd);
  }
  ::closedir(dir);
}

std::string Trim(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t");
  // Text of nothing but blanks gives an empty string; without this test the substr below would
  // start at npos and throw.
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// Base 0 lets the text choose: "0x10" is 16, "010" is octal 8 and "10" is ten, so callers that
// want plain decimal pass 10. Signs are accepted, so callers check the range. `value` may have
// been changed even when the result is false.
bool Number(const std::string& text, int64_t& value, int base = 0) {
  const std::string t = Trim(text);
  if (t.empty()) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtoll(t.c_str(), &end, base);
  // errno catches overflow, and the end test catches trailing characters as well as text with no
  // digits, where strtoll leaves `end` at the start.
  return errno == 0 && *end == '\0';
}

// Empty parts in the middle are kept, but getline yields none after a final separator: "a,,b"
// gives three parts, "a," gives one, and empty text gives none.
std::vector<std::string> Split(const std::string& text, char by) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  std::string part;
  while (std::getline(in, part, by)) parts.push_back(Trim(part));
  return parts;
}

// Speeds as tenths of x, fastest first: "48x" or KB/s (176.4 a step for CDs, 1385 for DVDs).
bool Speeds(const std::string& text, bool dvd, std::vector<int32_t>& out) {
  // A repeated key replaces the earlier list. "48x" becomes 480, and for a CD 7056 KB/s becomes
  // (705600 + 882) / 1764 = 400, which is 40x; the 882 is half the divisor, to round to nearest. A
  // false return can leave `out` partly filled.
  out.clear();
  for (const auto& part : Split(text, ',')) {
    if (part.empty()) return false;
    int64_t n = 0;
    if (part.back() == 'x' || part.back() == 'X') {
      if (!Number(part.substr(0, part.size() - 1), n) || n <= 0 || n > 1000) return false;
      out.push_back(static_cast<int32_t>(n * 10));
    } else {
      if (!Number(part, n, 10) || n <= 0 || n > 1000000) return false;
      out.push_back(static_cast<int32_t>((n * 100 + (dvd ? 692 : 882)) / (dvd ? 1385 : 1764)));
    }
  }
  if (out.size() > kPzMaxSpeeds) return false;
  // Sorting through reverse iterators puts the largest first.
  std::sort(out.rbegin(), out.rend());
  return !out.empty();
}

struct DvdKind {
  const char* name;
  int32_t bit;
};
constexpr DvdKind kDvds[] = {{"dvd-rom", PZ_MEDIUM_DVDROM},   {"dvd-r", PZ_MEDIUM_DVDR},
                             {"dvd-rw", PZ_MEDIUM_DVDRW},     {"dvd+r", PZ_MEDIUM_DVDPR},
                             {"dvd+rw", PZ_MEDIUM_DVDPRW},    {"dvd-ram", PZ_MEDIUM_DVDRAM},
                             {"dvd+r dl", PZ_MEDIUM_DVDPR_DL}, {"dvd-r dl", PZ_MEDIUM_DVDR_DL}};

// "<kind> <blank|appendable|closed>" or "none" into a disc.
bool DvdDisc(const std::string& text, uint32_t capacity, Disc& disc, bool& none) {
  const std::string t = Lower(Trim(text));
  none = t == "none";
  if (none) return true;
  // The state is what follows the last blank, since a kind may itself hold one: "dvd+r dl blank"
  // splits into "dvd+r dl" and "blank".
  const size_t space = t.rfind(' ');
  if (space == std::string::npos) return false;
  const std::string kind = Trim(t.substr(0, space)), state = t.substr(space + 1);
  int32_t bit = 0;
  for (const auto& d : kDvds) {
    if (kind == d.name) bit = d.bit;
  }
  if (!bit || (state != "blank" && state != "appendable" && state != "closed")) return false;
  // A pressed DVD cannot be written, so closed is the one state it may have.
  if (bit == PZ_MEDIUM_DVDROM && state != "closed") return false;
  disc = Disc{};
  disc.medium = bit;
  disc.capacity = capacity;
  if (state != "blank") {
    // A disc with data gets one made-up track over half its capacity, at most 100000 sectors. With
    // the default capacity of 2295104 the half is 1147552, so the track is 100000 long. A blank
    // disc keeps no track and no session.
    const int32_t used = static_cast<int32_t>(std::min<uint32_t>(capacity / 2, 100000));
    disc.tracks.push_back(Track{0, used, 0, 0, PZ_TRACK_MODE1, {}});
    const bool open = state == "appendable";
    // The one session is closed either way; the flag for a closed disc is added only when nothing
    // more can be appended.
    disc.sessions.push_back(Session{0, 1, open ? PZ_SESSION_CLOSED : PZ_SESSION_CLOSED | PZ_SESSION_DISC_CLOSED});
    disc.appendable = open;
  }
  return true;
}

// The facts of one simulated drive's description, by the drive's id.
struct Facts {
  // Set by the "kit capabilities" key alone. A drive whose description lacks that key does not
  // become a recorder, whatever other kit keys it has.
  bool recorder = false;
  // A buffer of -1 means the description gave none, and the drive's own figure is taken; a given 0
  // counts as a value.
  int32_t capabilities = 0, features = 0, bufferKb = -1;
  // True once "kit address" was read. Until then adapter and target come from the simulation.
  bool address = false;
  int32_t adapter = 0, target = 0, unit = 0, word = 0;
  std::string texts[3];
  std::vector<int32_t> cdRead, dvdRead, dvdWrite;
  int32_t medium = PZ_MEDIUM_CDROM;
  bool open = false;
  bool dvd = false;
  // Kept as text and parsed again when the recorder is made, so "kit dvd capacity" takes effect
  // whether it stands before or after "kit dvd".
  std::string dvdText;
  uint32_t dvdCapacity = 2295104;
  std::string folder;
  std::vector<Injection> injections;
};

struct FactTable {
  std::mutex lock;
  std::map<int, Facts> byDrive;
};
FactTable& Table() {
  // Built on first use, so that a description key can be taken even while static objects are still
  // being constructed.
  static FactTable table;
  return table;
}

bool ParseInjection(const std::string& text, Injection& injection) {
  auto words = Split(text, ' ');
  // Split keeps the empty parts that repeated blanks give; they are dropped so that extra spacing
  // does not change the word count.
  words.erase(std::remove(words.begin(), words.end(), std::string()), words.end());
  if (words.size() != 4) return false;
  int64_t n = 0;
  injection = Injection{};
  // The first word is either a call or a decimal sector number. "record 3 11 0" fails a record
  // call, while "5000 3 11 0" fails a read that touches sector 5000.
  const std::string what = Lower(words[0]);
  if (what == "record" || what == "erase" || what == "ready") {
    injection.call = what;
  } else if (Number(what, n, 10) && n >= 0 && n < 10000000) {
    injection.sector = static_cast<int32_t>(n);
  } else {
    return false;
  }
  int64_t key = 0, asc = 0, ascq = 0;
  // The three sense values are hexadecimal even without a prefix, so "11" is 17. The key is four
  // bits wide and the other two fill a byte each, which the next line checks before they are
  // narrowed.
  if (!Number(words[1], key, 16) || !Number(words[2], asc, 16) || !Number(words[3], ascq, 16)) return false;
  if (key < 0 || key > 15 || asc < 0 || asc > 255 || ascq < 0 || ascq > 255) return false;
  injection.key = static_cast<uint8_t>(key);
  injection.asc = static_cast<uint8_t>(asc);
  injection.ascq = static_cast<uint8_t>(ascq);
  return true;
}

// Applies one kit key to `facts`; false for a key of the kit with a value it cannot take.
bool Apply(Facts& f, const std::string& key, const std::string& value) {
  int64_t n = 0;
  if (key == "kit capabilities") {
    // The base is left open here, so the mask may be written in hex. Zero is refused, and a good
    // value is what turns the drive into a recorder.
    if (!Number(value, n) || n <= 0 || n > 0x3FFF) return false;
    f.capabilities = static_cast<int32_t>(n);
    f.recorder = true;
  } else if (key == "kit features") {
    // A value with any of the bits 15 to 18 set is refused as a whole; those bits are not just
    // masked off.
    if (!Number(value, n) || n < 0 || n > 0x7FFFFFFF || (n & 0x78000)) return false;
    f.features = static_cast<int32_t>(n);
  } else if (key == "kit address") {
    auto parts = Split(value, ',');
    if (parts.size() != 4) return false;
    int64_t v[4];
    for (int i = 0; i < 4; ++i) {
      // All four numbers are parsed into locals first, so a bad one leaves the stored address
      // untouched. The first three must also fit a byte.
      if (!Number(parts[i], v[i]) || v[i] < 0 || v[i] > 0x7FFFFFFF) return false;
    }
    if (v[0] > 255 || v[1] > 255 || v[2] > 255) return false;
    f.address = true;
    f.adapter = static_cast<int32_t>(v[0]);
    f.target = static_cast<int32_t>(v[1]);
    f.unit = static_cast<int32_t>(v[2]);
    f.word = static_cast<int32_t>(v[3]);
  } else if (key == "kit buffer") {
    if (!Number(value, n, 10) || n < 0 || n > 1 << 20) return false;
    f.bufferKb = static_cast<int32_t>(n);
  } else if (key == "kit description" || key == "kit text 1" || key == "kit text 2") {
    // A text must be shorter than the field, to leave room for its terminating zero when it is
    // copied out to a caller.
    if (value.size() >= kPzTextBytes) return false;
    f.texts[key == "kit description" ? 0 : key == "kit text 1" ? 1 : 2] = value;
  } else if (key == "kit cd read speeds") {
    return Speeds(value, false, f.cdRead);
  } else if (key == "kit dvd read speeds") {
    return Speeds(value, true, f.dvdRead);
  } else if (key == "kit dvd write speeds") {
    return Speeds(value, true, f.dvdWrite);
  } else if (key == "kit medium") {
    std::string v = Lower(Trim(value));
    // A trailing " open" is taken off before the kind is compared: "cd-r open" gives an open CD-R.
    // "cd-rom open" is refused, as a pressed disc takes no further session.
    f.open = v.size() > 5 && v.substr(v.size() - 5) == " open";
    if (f.open) v = Trim(v.substr(0, v.size() - 5));
    if (v == "cd-rom" && !f.open) f.medium = PZ_MEDIUM_CDROM;
    else if (v == "cd-r") f.medium = PZ_MEDIUM_CDR;
    else if (v == "cd-rw") f.medium = PZ_MEDIUM_CDRW;
    else return false;
  } else if (key == "kit dvd") {
    // This disc is parsed just to check the value and is then dropped; "none" is valid and turns
    // the DVD off.
    Disc disc;
    bool none = false;
    if (!DvdDisc(value, f.dvdCapacity, disc, none)) return false;
    f.dvd = !none;
    f.dvdText = value;
  } else if (key == "kit dvd capacity") {
    if (!Number(value, n, 10) || n <= 0 || n > 0x7FFFFFFF) return false;
    f.dvdCapacity = static_cast<uint32_t>(n);
  } else if (key == "kit folder") {
    if (value.empty() || value[0] != '/' || value.size() >= 4096) return false;
    f.folder = value;
  } else if (key == "kit error") {
    Injection injection;
    if (!ParseInjection(value, injection)) return false;
    // Errors add up over repeated keys, where the other keys replace what was set before.
    f.injections.push_back(injection);
  } else {
    return false;
  }
  return true;
}

// The kit's part of the simulated drives' descriptions.
class FactsExtension : public vs::cd::sim::Extension {
 public:
  bool TakeKey(int drive, const std::string& key, const std::string& value) override {
    // Keys without the kit's prefix are not the kit's, and false leaves them to whoever else reads
    // the description.
    if (key.rfind("kit ", 0) != 0) return false;
    std::lock_guard guard(Table().lock);
    // Drive 0 stands for a check without a drive: the key is tried on empty facts that are then
    // thrown away, and a bad value is logged. For other ids the facts are stored, and the entry is
    // created by the first kit key.
    if (drive == 0) {
      Facts scratch;
      const bool ok = Apply(scratch, key, value);
      if (!ok) Debug("disc kit: recorder description: bad value for \"" + key + "\": " + value);
      return ok;
    }
    return Apply(Table().byDrive[drive], key, value);
  }
  bool Answer(int, const uint8_t*, uint8_t*, uint32_t, int, uint8_t*, uint32_t*, bool*) override { return false; }
};

// Registered while the library loads, before any description is read.
struct Registration {
  Registration() {
    // Static, because the simulation is handed the address and the object must outlive this
    // constructor.
    static FactsExtension extension;
    vs::cd::sim::RegisterExtension(&extension);
  }
} g_registration;

// The change a kit call itself makes to a simulated drive is not a medium change for the kit.
thread_local bool g_selfChange = false;

// Marks the current thread for as long as the object lives, so an early return also clears the
// mark. The flag belongs to one thread, so changes made by others meanwhile still count. It is not
// a counter: a nested object would clear it for the outer one.
struct SelfChange {
  SelfChange() { g_selfChange = true; }
  ~SelfChange() { g_selfChange = false; }
};

void OnMedium(int drive, char, bool inserted) {
  if (g_selfChange) return;
  // The list is copied so that the kit's lock is free again before any recorder's lock is waited
  // for.
  std::vector<std::shared_ptr<Recorder>> recorders;
  {
    std::lock_guard guard(TheKit().lock);
    recorders = TheKit().recorders;
  }
  for (auto& r : recorders) {
    if (r->simId != drive) continue;
    std::lock_guard guard(r->lock);
    // After an insertion the next KnowDisc reads the new disc. After a removal the answer is
    // already certain, so the empty disc counts as known and the drive is not asked.
    r->discKnown = false;
    r->tray = Disc{};  // another disc than the kit's
    if (!inserted) {
      r->disc = Disc{};
      r->discKnown = true;
    }
  }
}

// Listened for again at each scan: resetting the simulation drops its listeners.
void Listen() {
  static std::mutex lock;
  static int id = -1;
  std::lock_guard guard(lock);
  // The old listener is removed first, since one that is still registered would otherwise be
  // called twice for each change. The lock keeps two scans from doing this at once.
  if (id >= 0) vs::cd::sim::RemoveMediumListener(id);
  id = vs::cd::sim::AddMediumListener(OnMedium);
}

// Seconds have 75 frames, and sector 0 lies two seconds in: 00:02:00 gives 150 - 150 = 0. The
// bytes are plain binary, not BCD.
int32_t MsfToLba(const uint8_t* msf) { return (msf[0] * 60 + msf[1]) * 75 + msf[2] - 150; }

// Page 0x2A: the write speeds of the loaded medium (tenths of x, fastest first), the maximum read
// speed and the buffer.
struct Capabilities {
  std::vector<int32_t> writeSpeeds;
  int32_t readSpeed = 0;
  int32_t bufferKb = 0;
};

Capabilities PageOf(char letter) {
  Capabilities c;
  std::vector<uint8_t> answer(255, 0);
  Failure failure;
  // MODE SENSE (10) with block descriptors turned off, so the page follows the 8-byte header
  // directly. When it fails the caller gets zeros and an empty list.
  if (!Mmc(letter, {0x5A, 0x08, 0x2A, 0, 0, 0, 0, 0, 255, 0}, answer.data(), 255, 1, failure)) return c;
  // The page's length byte does not count the two bytes before the data, hence the 2. The drive's
  // figure is capped at the 247 bytes that were really fetched.
  const size_t pageBytes = std::min<size_t>(size_t{answer[9]} + 2, answer.size() - 8);
  const vs::kernel::ByteReader page(std::span<const uint8_t>(answer).subspan(8, pageBytes));
  // Adding 882 rounds to nearest, which matters for the usual figures: 8467 KB/s gives 847582 /
  // 1764 = 480, that is 48x, where plain division would give 479.
  auto tenths = [](uint32_t kbs) { return static_cast<int32_t>((kbs * 100 + 882) / 1764); };
  if (pageBytes >= 14) {
    c.readSpeed = tenths(page.U16BeAt(8));
    c.bufferKb = page.U16BeAt(12);
  }
  if (pageBytes >= 32) {
    // The page's own count of speed entries is held to the entries of four bytes that fit in it,
    // so a wrong count cannot lead past its end.
    const size_t count = std::min<size_t>(page.U16BeAt(30), (pageBytes - 32) / 4);
    for (size_t i = 0; i < count && c.writeSpeeds.size() < kPzMaxSpeeds; ++i) {
      // Each entry carries its speed in its last two bytes.
      c.writeSpeeds.push_back(tenths(page.U16BeAt(32 + 4 * i + 2)));
    }
  } else if (pageBytes >= 20 && page.U16BeAt(18)) {
    // A page too short for the list of speeds has a single maximum write speed at byte 18; zero
    // there leaves the list empty.
    c.writeSpeeds.push_back(tenths(page.U16BeAt(18)));
  }
  std::sort(c.writeSpeeds.rbegin(), c.writeSpeeds.rend());
  return c;
}

const char* MediumName(int32_t medium) {
  switch (medium) {
    case PZ_MEDIUM_CDROM: return "CD-ROM";
    case PZ_MEDIUM_CDR: return "CD-R";
    case PZ_MEDIUM_CDRW: return "CD-RW";
    case PZ_MEDIUM_DVDROM: return "DVD-ROM";
    case PZ_MEDIUM_DVDR: return "DVD-R";
    case PZ_MEDIUM_DVDRW: return "DVD-RW";
    case PZ_MEDIUM_DVDPR: return "DVD+R";
    case PZ_MEDIUM_DVDPRW: return "DVD+RW";
    case PZ_MEDIUM_DVDRAM: return "DVD-RAM";
    case PZ_MEDIUM_DVDPR_DL: return "DVD+R DL";
    case PZ_MEDIUM_DVDR_DL: return "DVD-R DL";
    default: return "no disc";
  }
}

}  // namespace

std::shared_ptr<Recorder> ByLetter(char letter) {
  std::lock_guard guard(TheKit().lock);
  for (auto& r : TheKit().recorders) {
    // Recorders store upper-case letters, so "d" and "D" find the same one. The shared pointer
    // keeps the recorder alive even if a later scan drops it from the list.
    if (r->letter == std::toupper(static_cast<unsigned char>(letter))) return r;
  }
  return nullptr;
}

namespace {

// A recorder for the simulated drive `id`, when its description gave the kit's facts.
std::shared_ptr<Recorder> MakeRecorder(int id) {
  Facts facts;
  {
    std::lock_guard guard(Table().lock);
    auto it = Table().byDrive.find(id);
    if (it == Table().byDrive.end() || !it->second.recorder) return nullptr;
    // A copy, so that the table's lock is not held during the drive commands and folder work
    // below.
    facts = it->second;
  }
  auto r = std::make_shared<Recorder>();
  r->simId = id;
  r->letter = vs::cd::sim::LetterOf(id);
  uint8_t inquiry[36] = {};
  Failure failure;
  if (!r->letter || !Mmc(r->letter, {0x12, 0, 0, 0, 36, 0}, inquiry, 36, 1, failure)) {
    Debug("disc kit: simulated drive " + std::to_string(id) + " does not answer INQUIRY; left out");
    return nullptr;
  }
  // Fixed INQUIRY fields padded with blanks: vendor 8 bytes at 8, product 16 at 16, revision 4 at
  // 32.
  auto text = [&inquiry](int at, int n) { return Trim(std::string(reinterpret_cast<char*>(inquiry + at), n)); };
  r->texts[0] = text(8, 8);
  r->texts[1] = text(16, 16);
  r->texts[2] = text(32, 4);
  for (int i = 0; i < 3; ++i) r->texts[3 + i] = facts.texts[i];
  // This string is what a scan lists and what PzGetDriveHandle compares, for example "E: VENDOR
  // PRODUCT 1.00".
  r->name = std::string(1, r->letter) + ": " + r->texts[0] + " " + r->texts[1] + " " + r->texts[2];
  r->adapter = facts.address ? facts.adapter : vs::cd::sim::AdapterOf(id);
  r->target = facts.address ? facts.target : vs::cd::sim::TargetOf(id);
  r->unit = facts.unit;
  r->addressWord = facts.word;
  r->capabilities = facts.capabilities;
  r->features = facts.features;
  const Capabilities page = PageOf(r->letter);
  r->bufferKb = facts.bufferKb >= 0 ? facts.bufferKb : page.bufferKb;
  // Without a list in the description, the maximum read speed the drive reports becomes the only
  // entry; if that is zero too, the list stays empty.
  r->cdReadSpeeds = facts.cdRead.empty() && page.readSpeed ? std::vector<int32_t>{page.readSpeed} : facts.cdRead;
  r->dvdReadSpeeds = facts.dvdRead;
  r->dvdWriteSpeeds = facts.dvdWrite;
  r->injections = facts.injections;
  r->folder = facts.folder;
  if (r->folder.empty()) {
    char temp[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathA(sizeof temp, temp);
    // GetTempPathA returns 0 on failure, and the size it needs when the buffer is too small; both
    // cases fall back to /tmp/.
    std::string base = n > 0 && n < sizeof temp ? std::string(temp, n) : std::string("/tmp/");
    if (base.back() != '/') base += '/';
    // The process id and the drive id keep two processes, or two drives of one, from sharing a
    // default folder.
    r->folder = base + "vs-disc-kit-" + std::to_string(::getpid()) + "-" + std::to_string(id);
  }
  // A folder that already exists is taken as it is. Just the last part of the path is created, so
  // its parent must be there.
  if (::mkdir(r->folder.c_str(), 0700) != 0 && errno != EEXIST) {
    Debug("disc kit: recorder folder " + r->folder + " cannot be made; drive left out");
    return nullptr;
  }
  RemoveDeadParts(r->folder);
  if (facts.dvd) {
    bool none = false;
    DvdDisc(facts.dvdText, facts.dvdCapacity, r->disc, none);
    // A DVD comes from the description and not from the simulated drive, so it is marked as known
    // and KnowDisc will not read over it.
    r->discKnown = true;
  }
  return r;
}

Facts FactsOf(int id) {
  std::lock_guard guard(Table().lock);
  auto it = Table().byDrive.find(id);
  return it == Table().byDrive.end() ? Facts{} : it->second;
}

}  // namespace

// One MMC command to the drive through the layer's SG_IO entry; false with `failure` set.
bool Mmc(char letter, std::vector<uint8_t> cdb, uint8_t* data, uint32_t length, int direction, Failure& failure,
         uint32_t timeoutMs) {
  auto device = DeviceTable::Instance().ByLetter(letter);
  failure = Failure{};
  failure.command = cdb[0];
  if (!device) {
    // With no device behind the letter the caller sees "medium not present", sense 2/3A/00, the
    // same as for an empty drive.
    failure.key = 2;
    failure.asc = 0x3A;
    failure.ascq = 0;
    return false;
  }
  uint8_t sense[32] = {};
  sg_io_hdr_t io{};
  io.interface_id = 'S';
  io.cmdp = cdb.data();
  io.cmd_len = static_cast<unsigned char>(cdb.size());
  io.dxferp = length ? data : nullptr;
  io.dxfer_len = length;
  // Without data the direction is none whatever the caller passed; otherwise 2 means to the drive
  // and any other value from it.
  io.dxfer_direction = length == 0 ? SG_DXFER_NONE : direction == 2 ? SG_DXFER_TO_DEV : SG_DXFER_FROM_DEV;
  io.sbp = sense;
  io.mx_sb_len = sizeof sense;
  io.timeout = timeoutMs;
  // The first command after a medium change learns of it; the next one runs.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::memset(sense, 0, sizeof sense);
    io.sb_len_wr = 0;
    const int error = DeviceIoctl(*device, io);
    // Success needs the call itself, the SCSI status, the host and the driver all to report no
    // error.
    if (error == 0 && io.status == 0 && io.host_status == 0 && (io.driver_status & 0x0F) == 0) return true;
    failure.key = failure.asc = failure.ascq = -1;
    // The top bit of the first sense byte is a validity flag and is masked off; 0x70 marks
    // fixed-format sense, with the key in the low half of byte 2 and the two codes in bytes 12 and
    // 13.
    if (error == 0 && (io.sb_len_wr >= 14 || (sense[0] & 0x7F) == 0x70)) {
      failure.key = sense[2] & 0x0F;
      failure.asc = sense[12];
      failure.ascq = sense[13];
    } else {
      failure.key = 2;  // the device is gone or the bus failed: not ready
      failure.asc = 0x3A;
      failure.ascq = 0;
    }
    // Key 6 is a unit attention, the one error worth a second try; any other is final.
    if (failure.key != 6) break;
  }
  return false;
}



void Debug(const std::string& text) { OutputDebugStringA((text + "\n").c_str()); }

Kit& TheKit() {
  static Kit kit;
  return kit;
}

// A handle that is not known gives null, which the calls below turn into PZ_PARAMETER_ERROR.
std::shared_ptr<Recorder> DriveOf(uint32_t handle) { return TheKit().drives.Find(handle); }

bool Disc::Writable() const {
  // An empty drive, a spoiled disc and both pressed kinds are out, whatever the other fields say.
  if (!medium || spoiled || medium == PZ_MEDIUM_CDROM || medium == PZ_MEDIUM_DVDROM) return false;
  return Blank() || appendable;
}

int32_t Disc::NextStart() const {
  // With one session holding a track of 20000 sectors from 0, the next start is 20000 + 11400 =
  // 31400. After a second session with a track of 10000 there, it is 41400 + 6900 = 48300.
  if (tracks.empty()) return 0;
  const Track& last = tracks.back();
  // After a first session 6750 sectors of lead-out, then 4500 of lead-in and the 150 of the pre-gap;
  // after a later one a lead-out of 2250.
  return last.start + last.length + (sessions.size() == 1 ? 11400 : 6900);
}

int32_t Disc::FreeSectors() const {
  if (!medium || !Writable()) return 0;
  // The gap before the next session is already taken off: a capacity of 359849 and a next start of
  // 31400 leave 328449. If the gap alone would pass the end, the result is 0 and not negative.
  return std::max<int32_t>(0, static_cast<int32_t>(capacity) - NextStart());
}

int32_t Fail(Recorder& recorder, const Failure& failure, int32_t code) {
  // The sense data stays with the recorder while the caller returns just the code.
  recorder.failure = failure;
  return code;
}

bool Injected(Recorder& recorder, const std::string& call, Failure& failure) {
  for (auto it = recorder.injections.begin(); it != recorder.injections.end(); ++it) {
    if (it->call == call) {
      // The last value is the command that is to look as if it failed: BLANK for an erase, TEST
      // UNIT READY for a ready check, SEND CUE SHEET for a recording.
      failure = Failure{it->key, it->asc, it->ascq, call == "erase" ? 0xA1 : call == "ready" ? 0x00 : 0x5D};
      // An injected error strikes once, the oldest match first. Erasing ends the use of the
      // iterator, so the function returns at once.
      recorder.injections.erase(it);
      return true;
    }
  }
  return false;
}

bool InjectedRead(Recorder& recorder, int32_t first, int32_t count, Failure& failure) {
  for (auto it = recorder.injections.begin(); it != recorder.injections.end(); ++it) {
    // Written as a difference so that first + count cannot overflow. With first 100 and count 10
    // the sectors 100 to 109 match.
    if (it->sector >= first && it->sector - first < count) {
      failure = Failure{it->key, it->asc, it->ascq, 0xBE};
      recorder.injections.erase(it);
      return true;
    }
  }
  return false;
}

int SectorsPerSecond(Recorder& recorder, int32_t speed) {
  // A rate set through SetRate overrides the speed. Otherwise tenths of x are turned into sectors
  // at 75 a second for 1x: 480 gives 3600.
  if (recorder.rate >= 0) return recorder.rate;
  return std::max(1, speed * 75 / 10);
}

void KnowDisc(Recorder& r) {
  // The callers hold the recorder's lock, since the disc is rewritten here.
  if (r.discKnown) return;
  // Set before the reading, so a drive that fails to answer counts as empty and is not asked again
  // until something clears the flag.
  r.discKnown = true;
  if (r.burn) {
    BurnKnowDisc(r);
    return;
  }
  r.disc = Disc{};
  const Facts facts = FactsOf(r.simId);
  Failure failure;
  if (!Mmc(r.letter, {0x00, 0, 0, 0, 0, 0}, nullptr, 0, 0, failure)) {
    // A unit attention after a change: ask once more.
    if (!Mmc(r.letter, {0x00, 0, 0, 0, 0, 0}, nullptr, 0, 0, failure)) return;
  }
  uint8_t info[34] = {};
  if (!Mmc(r.letter, {0x51, 0, 0, 0, 0, 0, 0, 0, 34, 0}, info, 34, 1, failure)) return;
  const bool erasable = (info[2] & 0x10) != 0;
  // The two low bits of this byte are the disc status, and 0 means a blank disc. It has no table
  // of contents to read, so the function ends here.
  if ((info[2] & 0x03) == 0) {
    r.disc.medium = erasable ? PZ_MEDIUM_CDRW : PZ_MEDIUM_CDR;
    // These three bytes are the last possible start of the lead-out, which serves as the capacity;
    // 0xFF means the drive does not give it.
    if (info[21] != 0xFF) r.disc.capacity = static_cast<uint32_t>(std::max(0, MsfToLba(&info[21])));
    return;
  }
  std::vector<uint8_t> toc(804, 0);
  // 0x0324 is 804 bytes: a 4-byte header and 100 entries of 8, enough for 99 tracks and the
  // lead-out.
  if (!Mmc(r.letter, {0x43, 0, 0, 0, 0, 0, 1, 0x03, 0x24, 0}, toc.data(), 804, 1, failure)) return;
  const vs::kernel::ByteReader tocWords(toc);
  // The length field leaves out its own two bytes; the sum is capped at what was fetched.
  const size_t end = std::min<size_t>(tocWords.U16BeAt(0) + 2u, toc.size());
  std::vector<std::pair<int32_t, uint8_t>> entries;  // start, control; the lead-out last
  for (size_t at = 4; at + 8 <= end; at += 8) {
    entries.emplace_back(static_cast<int32_t>(tocWords.U32BeAt(at + 4)), toc[at + 1] & 0x0F);
  }
  // A single entry would be the lead-out alone, with no track to list.
  if (entries.size() < 2) return;
  Disc& d = r.disc;
  // The description says which kind of disc this is, but the drive's erasable bit takes precedence
  // over it.
  d.medium = facts.medium;
  if (erasable) d.medium = PZ_MEDIUM_CDRW;
  for (size_t i = 0; i + 1 < entries.size(); ++i) {
    Track t;
    t.start = entries[i].first;
    // A track runs to the start of the next one, and the last runs to the lead-out; this is why
    // the loop stops one entry early.
    t.length = entries[i + 1].first - t.start;
    t.pregap = i == 0 ? 150 : 0;
    // Bit 2 of the control field marks a data track.
    t.flags = (entries[i].second & 0x04) ? PZ_TRACK_MODE1 : PZ_TRACK_AUDIO;
    t.file.clear();  // not a disc of the kit's: its data stays with the drive
    d.tracks.push_back(t);
  }
  d.appendable = facts.open && d.medium != PZ_MEDIUM_CDROM;
  // This form of the table of contents carries no session borders, so the tracks are all put into
  // one session.
  d.sessions.push_back(Session{0, static_cast<int32_t>(d.tracks.size()),
                               d.appendable ? PZ_SESSION_CLOSED : PZ_SESSION_CLOSED | PZ_SESSION_DISC_CLOSED});
  // Room for 8 times 255 CD-TEXT packs of 18 bytes behind a 4-byte header: 36724 bytes, which
  // still fits the command's 16-bit length.
  std::vector<uint8_t> text(4 + 255 * 8 * 18, 0);
  std::vector<uint8_t> readText = {0x43, 0, 5, 0, 0, 0, 0, 0, 0, 0};
  vs::kernel::ByteWriter(readText).U16BeAt(7, static_cast<uint16_t>(text.size()));
  // Most discs have no CD-TEXT, so a failure here leaves the texts empty and the disc stays valid.
  if (Mmc(r.letter, std::move(readText), text.data(), static_cast<uint32_t>(text.size()), 1, failure)) {
    const size_t bytes = std::min<size_t>(vs::kernel::ByteReader(text).U16BeAt(0) + 2u, text.size());
    // Four bytes or fewer are just the header, with no pack to decode.
    if (bytes > 4) {
      std::vector<uint8_t> packs(text.begin() + 4, text.begin() + static_cast<ptrdiff_t>(bytes));
      std::vector<std::string> strings;
      StringsFromPacks(packs, static_cast<int>(d.tracks.size()), d.cdText, strings);
      for (size_t i = 0; i < strings.size(); ++i) d.tracks[i].cdText = strings[i];
    }
  }
}

bool ReadBlocks(Recorder& r, int32_t lba, int32_t count, bool audio, uint8_t* out, Failure& failure) {
  // `out` must hold `count` blocks of 2352 bytes for audio or 2048 for data. For a simulated drive
  // the count goes into a single byte of the command, so a caller may ask for at most 255 at a
  // time.
  if (r.burn) return BurnRead(r, lba, count, audio, out, failure);
  // READ CD: user data only (2352 bytes of CD-DA, 2048 of Mode 1).
  std::vector<uint8_t> cdb = {0xBE, static_cast<uint8_t>(audio ? 0x04 : 0x08), 0, 0, 0, 0, 0, 0,
                              static_cast<uint8_t>(count), 0x10, 0, 0};
  vs::kernel::ByteWriter(cdb).U32BeAt(2, static_cast<uint32_t>(lba));
  return Mmc(r.letter, std::move(cdb), out, uint32_t(count) * (audio ? 2352 : 2048), 1, failure);
}

bool HandOver(Recorder& r, const std::string& cue, const std::string& packs) {
  // Without this mark OnMedium would take the new disc for a foreign one and drop what the kit
  // knows of it.
  SelfChange self;
  vs::cd::sim::DiscSpec spec;
  spec.kind = vs::cd::sim::DiscSpec::kCue;
  spec.cuePath = cue;
  spec.packPath = packs;
  std::string error;
  if (vs::cd::sim::ReplaceDisc(r.simId, spec, &error)) return true;
  Debug("disc kit: the simulated drive refuses the recorded disc: " + error);
  return false;
}

bool HandOverBlank(Recorder& r, uint32_t capacity) {
  SelfChange self;
  vs::cd::sim::DiscSpec spec;
  spec.kind = vs::cd::sim::DiscSpec::kBlankCdrw;
  spec.capacity = capacity;
  return vs::cd::sim::ReplaceDisc(r.simId, spec, nullptr);
}

void EjectFromDrive(Recorder& r) {
  SelfChange self;
  vs::cd::sim::EjectDisc(r.simId);
}

}  // namespace vs::cd::kit

using namespace vs::cd::kit;

VS_API int32_t PzScanDrives(int32_t* count, char* names) {
  if (!count || !names) return PZ_PARAMETER_ERROR;
  Kit& kit = TheKit();
  {
    std::lock_guard guard(kit.lock);
    if (!kit.initialised) return PZ_SEQUENCE_ERROR;
  }
  // Called without the kit's lock, which OnMedium takes itself.
  Listen();
  std::vector<std::shared_ptr<Recorder>> found;
  {
    std::lock_guard guard(kit.lock);
    auto old = kit.recorders;
    for (int id : vs::cd::sim::Drives()) {
      // A recorder the kit knows keeps its disc state and its jobs.
      auto known = std::find_if(old.begin(), old.end(), [id](const auto& r) { return r->simId == id; });
      // The letter must match as well as the id; if it changed, a new recorder is made, because
      // the old one's name and commands use the old letter.
      if (known != old.end() && (*known)->letter == vs::cd::sim::LetterOf(id)) {
        found.push_back(*known);
      } else if (auto r = MakeRecorder(id)) {
        found.push_back(r);
      }
    }
    // Real drives first, as in the layer's device table, then the simulated ones.
    auto burned = BurnRecorders(old);
    found.insert(found.begin(), burned.begin(), burned.end());
    for (const auto& r : old) {
      if (!r->burn || std::find(found.begin(), found.end(), r) != found.end()) continue;
      // A recorder at work keeps its drive, and its place, until its job has ended: released now, the
      // drive would go from under the job's thread. A later scan lets it go.
      bool working = false;
      {
        // The recorder's lock is taken inside the kit's lock here, so code that holds a recorder's
        // lock must not then wait for the kit's.
        std::lock_guard recorder(r->lock);
        working = r->job && r->job->State() == PZ_RUNNING;
      }
      if (working) {
        found.push_back(r);
      } else {
        BurnForget(*r);
      }
    }
    // The sort is stable, so each group keeps its order. It is needed because recorders still at
    // work were added at the end, and it lets real drives survive the cut below.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return (a->burn != nullptr) > (b->burn != nullptr); });
    if (found.size() > kPzMaxDrives) found.resize(kPzMaxDrives);
  }
  std::vector<std::string> list;
  size_t at = 0;
  for (const auto& r : found) {
    // The 2 covers this name's own zero and the one that ends the whole list. Names that no longer
    // fit are left out of the count as well, though their recorders stay with the kit.
    if (at + r->name.size() + 2 > kPzDriveNamesBytes) break;
    std::memcpy(names + at, r->name.c_str(), r->name.size() + 1);
    at += r->name.size() + 1;
    list.push_back(r->name);
  }
  // The buffer holds zero-terminated names one after another and an empty one at the end; with no
  // drives it is just this zero.
  names[at] = '\0';
  *count = static_cast<int32_t>(list.size());
  std::lock_guard guard(kit.lock);
  // The first scan has nothing to compare with and so reports no change; the same holds after a
  // scan that listed no drive.
  const bool changed = !kit.lastNames.empty() && kit.lastNames != list;
  kit.recorders = std::move(found);
  kit.lastNames = list;
  return changed ? PZ_OK_LAYOUT_CHANGED : PZ_OK;
}

VS_API int32_t PzGetDriveHandle(const char* name, uint32_t* handle) {
  if (!name || !*name || !handle) return PZ_PARAMETER_ERROR;
  Kit& kit = TheKit();
  std::shared_ptr<Recorder> recorder;
  {
    std::lock_guard guard(kit.lock);
    if (!kit.initialised) return PZ_SEQUENCE_ERROR;
    for (auto& r : kit.recorders) {
      // Either the full name or a letter with a colon will do. Whatever follows the colon is not
      // compared for a letter match, so "e:" finds drive E.
      const bool byLetter = std::strlen(name) >= 2 && name[1] == ':' &&
                            std::toupper(static_cast<unsigned char>(name[0])) == r->letter;
      if (r->name == name || byLetter) recorder = r;
    }
  }
  if (!recorder) return PZ_DRIVE_NOT_FOUND;
  *handle = kit.drives.Add(recorder);
  return PZ_OK;
}

VS_API int32_t PzReleaseDriveHandle(uint32_t handle) {
  auto r = TheKit().drives.Remove(handle);
  if (!r) return PZ_PARAMETER_ERROR;
  std::lock_guard guard(r->lock);
  // A reservation belongs to a handle, so it must end with it; otherwise the drive would stay
  // reserved by a handle nobody can use to free it.
  if (r->reservedBy == handle) r->reservedBy = 0;
  return PZ_OK;
}

VS_API int32_t PzDriveDescr(uint32_t drive, int32_t* adapter, int32_t* target, int32_t* unit, int32_t* addressWord,
                            int32_t* capabilities, int32_t* features, int32_t* bufferKb, char* vendor, char* product,
                            char* revision, char* description, char* text1, char* text2) {
  auto r = DriveOf(drive);
  if (!r) return PZ_PARAMETER_ERROR;
  if (adapter) *adapter = r->adapter;
  if (target) *target = r->target;
  if (unit) *unit = r->unit;
  if (addressWord) *addressWord = r->addressWord;
  if (capabilities) *capabilities = r->capabilities;
  if (features) *features = r->features;
  if (bufferKb) *bufferKb = r->bufferKb;
  // The order must follow the recorder's texts: three from INQUIRY, then three from the
  // description.
  char* texts[6] = {vendor, product, revision, description, text1, text2};
  for (int i = 0; i < 6; ++i) CopyOut(texts[i], kPzTextBytes, r->texts[i]);
  return PZ_OK;
}

VS_API int32_t PzGetReadyStatus(uint32_t drive) {
  auto r = DriveOf(drive);
  if (!r) return PZ_PARAMETER_ERROR;
  std::lock_guard guard(r->lock);
  Failure failure;
  // An injected error is answered before the disc is looked at, so it shows even with a good disc
  // in the drive.
  if (Injected(*r, "ready", failure)) return Fail(*r, failure);
  KnowDisc(*r);
  if (!r->disc.medium) return Fail(*r, Failure{2, 0x3A, 0, 0x00});
  return PZ_OK;
}

VS_API int32_t PzEject(uint32_t drive, int32_t value) {
  auto r = DriveOf(drive);
  if (!r || (value & ~7)) return PZ_PARAMETER_ERROR;
  std::lock_guard guard(r->lock);
  // The tray stays put while a job runs on the disc.
  if (r->job && r->job->State() == PZ_RUNNING) return PZ_BUSY;
  // Bit 1 opens and bit 2 closes, and opening wins if both are set. These become the START STOP
  // UNIT values for eject and for load. With neither set the call succeeds and does nothing.
  const uint8_t start = (value & 2) ? 0x02 : (value & 4) ? 0x03 : 0;
  if (!start) return PZ_OK;
  if (r->burn) {
    // A real drive may come back with another disc, so what was known is dropped and read again
    // when next needed.
    r->discKnown = false;
    return BurnEject(*r, start == 0x02) ? PZ_OK : Fail(*r, Failure{2, 0x3A, 0, 0x1B});
  }
  Failure failure;
  if (!Mmc(r->letter, {0x1B, 0, 0, 0, start, 0}, nullptr, 0, 0, failure)) return Fail(*r, failure);
  // The disc goes out with the tray and comes back as the kit knew it.
  KnowDisc(*r);
  if (start == 0x02) {
    // An empty drive leaves an earlier remembered disc alone. OnMedium clears it when a different
    // disc goes in.
    if (r->disc.medium) r->tray = r->disc;
    r->disc = Disc{};
  } else if (r->tray.medium) {
    r->disc = r->tray;
    r->tray = Disc{};
  } else {
    // Nothing was remembered, so whatever was loaded has to be read from the drive.
    r->discKnown = false;
  }
  return PZ_OK;
}

VS_API int32_t PzReserve(uint32_t drive, int32_t mode) {
  auto r = DriveOf(drive);
  if (!r || (mode != 1 && mode != 2 && mode != 4 && mode != 8)) return PZ_PARAMETER_ERROR;
  std::lock_guard guard(r->lock);
  // Modes 1 and 4 take the drive, 2 and 8 give it back. Taking it twice with one handle is fine,
  // and giving back what another handle holds succeeds without changing anything.
  if (mode == 1 || mode == 4) {
    if (r->reservedBy && r->reservedBy != drive) return PZ_BUSY;
    r->reservedBy = drive;
  } else if (r->reservedBy == drive) {
    r->reservedBy = 0;
  }
  return PZ_OK;
}

VS_API int32_t PzResetDrive(uint32_t drive, int32_t) {
  auto r = DriveOf(drive);
  if (!r) return PZ_PARAMETER_ERROR;
  std::lock_guard guard(r->lock);
  // No command goes to the drive: just the stored sense data is cleared, while disc, reservation
  // and job stay.
  r->failure = Failure{};
  return PZ_OK;
}

VS_API int32_t PzGetDiscBasicInfo(uint32_t drive, int32_t* medium, int32_t* blank, int32_t* status,
                                  int32_t* freeSectors, char* mediumText) {
  auto r = DriveOf(drive);
  if (!r) return PZ_PARAMETER_ERROR;
  std::lock_guard guard(r->lock);
  KnowDisc(*r);
  const Disc& d = r->disc;
  // The outputs are filled before the check for a missing disc, so a caller who gets the error
  // still has the medium value and the text "no disc".
  if (medium) *medium = d.medium;
  if (blank) *blank = d.Blank() ? 1 : 0;
  if (status) *status = d.Writable() ? 1 : 0;
  if (freeSectors) *freeSectors = d.Blank() ? static_cast<int32_t>(d.capacity) : d.FreeSectors();
  CopyOut(mediumText, kPzTextBytes, MediumName(d.medium));
  if (!d.medium) return Fail(*r, Failure{2, 0x3A, 0, 0x51});
  return PZ_OK;
}

namespace {

void PutSpeeds(int32_t* out, const std::vector<int32_t>& speeds) {
  // The list ends with a zero, so the caller's array needs room for kPzMaxSpeeds + 1 numbers.
  if (!out) return;
  size_t n = std::min<size_t>(speeds.size(), kPzMaxSpeeds);
  for (size_t i = 0; i < n; ++i) out[i] = speeds[i];
  out[n] = 0;
}

// The open session and its one empty track that an appendable disc shows after its recorded ones.
bool ShowsOpenSession(const Disc& d) { return d.medium && !d.Blank() && d.Writable(); }

}  // namespace

VS_API int32_t PzGetDiscAdvancedInfo(uint32_t drive, int32_t* sessions, int32_t* tracks, int32_t* capacity,
                                     int32_t* readSpeeds, int32_t* writeSpeeds, char* cdText, int32_t* dvdKind,
                                     int32_t* discAtOnce, int32_t cdTextBytes, char* catalog, int32_t* readSpeed,
                                     int32_t* writeSpeed, void*) {
  auto r = DriveOf(drive);
  if (!r) return PZ_PARAMETER_ERROR;
  std::unique_lock guard(r->lock);
  KnowDisc(*r);
  // A copy, so that the lock is free during the MODE SENSE below, which other calls would
  // otherwise wait for.
  const Disc d = r->disc;
  guard.unlock();
  if (!d.medium) return Fail(*r, Failure{2, 0x3A, 0, 0x51});
  const bool open = ShowsOpenSession(d);
  // An appendable disc counts one session and one track more than are recorded, and the session
  // and track calls accept those extra indexes.
  if (sessions) *sessions = static_cast<int32_t>(d.sessions.size()) + (open ? 1 : 0);
  if (tracks) *tracks = static_cast<int32_t>(d.tracks.size()) + (open ? 1 : 0);
  if (capacity) *capacity = (d.medium & kPzRewritableMedia) ? static_cast<int32_t>(d.capacity) : -1;
  // The page is asked for only from a simulated drive with a CD. For a DVD or a real drive it
  // stays empty, so the current read speed is reported as 0.
  Capabilities page = d.Dvd() || r->burn ? Capabilities{} : PageOf(r->letter);
  if (r->burn) page.writeSpeeds = r->burnWriteSpeeds;
  PutSpeeds(readSpeeds, d.Dvd() ? r->dvdReadSpeeds : r->cdReadSpeeds);
  // Write speeds are listed only if the recorder can write this kind of medium and the disc is not
  // a pressed one; otherwise the list is just its final zero.
  const bool writes = (r->capabilities & d.medium) && d.medium != PZ_MEDIUM_CDROM && d.medium != PZ_MEDIUM_DVDROM;
  PutSpeeds(writeSpeeds, !writes ? std::vector<int32_t>{} : d.Dvd() && !r->burn ? r->dvdWriteSpeeds : page.writeSpeeds);
  CopyCdText(cdText, cdTextBytes, d.cdText);
  // 0 is not a DVD, 16 a blank one, 8 one that can take more, 2 one that cannot.
  if (dvdKind) *dvdKind = !d.Dvd() ? 0 : d.Blank() ? 16 : d.Writable() ? 8 : 2;
  if (discAtOnce) *discAtOnce = d.discAtOnce ? 1 : 0;
  // Thirteen digits of the catalogue number and the terminating zero.
  CopyOut(catalog, 14, d.catalog);
  if (readSpeed) *readSpeed = page.readSpeed;
  if (writeSpeed) *writeSpeed = page.writeSpeeds.empty() ? 0 : page.writeSpeeds.front();
  return PZ_OK;
}

VS_API int32_t PzGetDiscSessionInfo(uint32_t drive, int32_t index, int32_t* firstTrack, int32_t* count,
                                    int32_t* flags) {
  auto r = DriveOf(drive);
  if (!r) return PZ_PARAMETER_ERROR;
  std::lock_guard guard(r->lock);
  KnowDisc(*r);
  const Disc& d = r->disc;
  if (!d.medium) return Fail(*r, Failure{2, 0x3A, 0, 0x43});
  const int32_t recorded = static_cast<int32_t>(d.sessions.size());
  if (index < 0 || index > recorded || (index == recorded && !ShowsOpenSession(d))) return PZ_PARAMETER_ERROR;
  // The open session starts behind the recorded tracks, holds one track and has no flags. With one
  // session of 3 tracks, index 1 gives first track 3 and count 1, as track indexes start at 0.
  const Session s = index < recorded ? d.sessions[index] : Session{static_cast<int32_t>(d.tracks.size()), 1, 0};
  if (firstTrack) *firstTrack = s.firstTrack;
  if (count) *count = s.count;
  if (flags) *flags = s.flags;
  return PZ_OK;
}

VS_API int32_t PzGetDiscTrackInfo(uint32_t drive, int32_t index, int32_t* start, int32_t* length, int32_t* pregap,
                                  char* cdText, int32_t* flags, int32_t cdTextBytes) {
  auto r = DriveOf(drive);
  if (!r) return PZ_PARAMETER_ERROR;
  std::lock_guard guard(r->lock);
  KnowDisc(*r);
  const Disc& d = r->disc;
  if (!d.medium) return Fail(*r, Failure{2, 0x3A, 0, 0x52});
  const int32_t recorded = static_cast<int32_t>(d.tracks.size());
  if (index < 0 || index > recorded || (index == recorded && !ShowsOpenSession(d))) return PZ_PARAMETER_ERROR;
  // The open track starts where the next session's data would, and its length of -1 says that it
  // is not written yet. After a single track of 20000 sectors from 0 it starts at 31400.
  const Track t = index < recorded ? d.tracks[index] : Track{d.NextStart(), -1, 150, 0, 0, {}};
  if (start) *start = t.start;
  if (length) *length = t.length;
  if (pregap) *pregap = t.pregap;
  if (flags) *flags = t.flags;
  CopyCdText(cdText, cdTextBytes, t.cdText);
  return PZ_OK;
}

// The simulation's steering of the recorders.
namespace vs::cd::kit {

void SetRate(char letter, int sectorsPerSecond) {
  if (auto r = ByLetter(letter)) {
    std::lock_guard guard(r->lock);
    // A negative rate goes back to the pace of the recording speed.
    r->rate = sectorsPerSecond;
  }
}

void HoldAt(char letter, int32_t sector) {
  if (auto r = ByLetter(letter)) {
    std::lock_guard guard(r->lock);
    r->holdAt = sector;
  }
}

void Release(char letter) {
  if (auto r = ByLetter(letter)) {
    std::lock_guard guard(r->lock);
    // -1 is no sector, so the hold is off before the waiting threads wake and look again.
    r->holdAt = -1;
    r->holdChanged.notify_all();
  }
}

bool WaitHeld(char letter, int ms) {
  auto r = ByLetter(letter);
  if (!r) return false;
  std::unique_lock guard(r->lock);
  // The wait gives up the recorder's lock, so the job can go on and reach its hold. False means
  // that the time ran out first.
  return r->holdChanged.wait_for(guard, std::chrono::milliseconds(ms), [&r] { return r->held; });
}

bool InjectError(char letter, const std::string& callOrSector, uint8_t key, uint8_t asc, uint8_t ascq) {
  auto r = ByLetter(letter);
  Injection injection;
  char text[64];
  // Written in hex because ParseInjection reads hex: "record" with 3, 0x11 and 0 becomes "record 3
  // 11 0". The description's limits thus apply here too, and a key above 15 is refused.
  std::snprintf(text, sizeof text, " %X %X %X", key, asc, ascq);
  if (!r || !ParseInjection(callOrSector + text, injection)) return false;
  std::lock_guard guard(r->lock);
  r->injections.push_back(injection);
  return true;
}

bool SetDvd(char letter, const std::string& dvd, uint32_t capacity) {
  auto r = ByLetter(letter);
  Disc disc;
  bool none = false;
  if (!r || !DvdDisc(dvd, capacity, disc, none)) return false;
  std::lock_guard guard(r->lock);
  r->disc = none ? Disc{} : disc;
  // With "none" the disc counts as not known, so the next call reads what the simulated drive
  // itself holds; a given DVD is known at once.
  r->discKnown = !none;
  return true;
}

}  // namespace vs::cd::kit
