/*
 * Keeps the process-wide registry of simulated drives and offers free functions that steer them by
 * id. AddDrive reads a description into a DriveModel, builds the disc, settles the target, then
 * enters the drive in the registry and the device table before it broadcasts the change. Later
 * calls look the drive up with DriveOf, which hands out a shared pointer, so the registry lock is
 * free again by the time the drive does its work. Disc changes end in Tell, which informs the
 * listeners and then the window side. Registered extensions claim description keys unknown here
 * and may answer commands in a drive's place.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "cd/cd_simulation.h"
#include "cd/device_table.h"
#include "cd/media_events.h"
#include "cd/sim_drive.h"
#include "cd/small_file.h"
#include "kernel/debug.h"
#include "user/device_change.h"

namespace vs::cd::sim {

namespace {

// Descriptions are a few lines; one that names a device or a huge file is refused, not read.
constexpr size_t kMaxDescription = 1 << 20;

// The lock guards all the other members. Both counters only go up, and Reset leaves them alone, so
// the id of a removed drive or listener is not handed out again and a stale id finds nothing.
struct Registry {
  std::mutex lock;
  int nextDrive = 1;
  std::map<int, std::shared_ptr<SimDrive>> drives;
  int nextListener = 1;
  std::map<int, MediumListener> listeners;
};

Registry& Reg() {
  static Registry* registry = new Registry;
  static const LibraryLifetime<Registry> lifetime{registry};
  return *registry;
}

// Extensions register while the library loads, so their list is an object of the library's own
// that goes with it: a module scan that loads and unloads the library leaves nothing behind.
struct ExtensionList {
  std::mutex lock;
  std::vector<Extension*> extensions;
};

// Built on first use, so an extension registering from a global constructor finds the list ready
// whatever order the source files are initialised in.
ExtensionList& Extensions() {
  static ExtensionList list;
  return list;
}

// Returns a copy so that extensions are called without the lock held; one that registers another
// from inside such a call does not deadlock. The pointers are not owned.
std::vector<Extension*> ExtensionsNow() {
  auto& list = Extensions();
  std::lock_guard guard(list.lock);
  return list.extensions;
}

std::shared_ptr<SimDrive> DriveOf(int id) {
  // Called before the lock is taken, so nothing the device table does on this call runs under the
  // registry lock.
  DeviceTable::Instance();
  auto& reg = Reg();
  std::lock_guard guard(reg.lock);
  auto it = reg.drives.find(id);
  // The shared pointer keeps the drive alive for the caller even if RemoveDrive takes it out of
  // the registry meanwhile.
  return it == reg.drives.end() ? nullptr : it->second;
}

std::string Trim(const std::string& text) {
  size_t a = 0, b = text.size();
  while (a < b && std::isspace(static_cast<unsigned char>(text[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(text[b - 1]))) --b;
  return text.substr(a, b - a);
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Base 0 lets a description use hexadecimal, but also makes a leading zero octal: "0x10" is 16 and
// "010" is 8. Empty text and trailing characters fail. value is overwritten even on failure.
bool Number(const std::string& text, long low, long high, long& value) {
  char* end = nullptr;
  value = std::strtol(text.c_str(), &end, 0);
  return !text.empty() && end && *end == 0 && value >= low && value <= high;
}

bool Printable(const std::string& text, size_t limit) {
  if (text.size() > limit) return false;
  // The cast to unsigned lets bytes from 0x80 up pass; only control characters below 0x20 are
  // refused.
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x20; });
}

// "706, 8x, 16x": KB/s, or steps of `step` KB/s; sorted, slowest first.
bool Speeds(const std::string& text, double step, std::vector<uint16_t>& speeds) {
  // On failure the list may hold the items read so far, so callers must drop the whole model.
  speeds.clear();
  size_t start = 0;
  // The test is <= so that a trailing comma yields one more, empty item and is refused: in "8x,"
  // the last round starts at 3, the length of the text. An empty value fails the same way.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::string item = Lower(Trim(text.substr(start, comma - start)));
    start = comma + 1;
    if (item.empty()) return false;
    const bool times = item.back() == 'x';
    if (times) item.pop_back();
    char* end = nullptr;
    const double value = std::strtod(item.c_str(), &end);
    // Emptiness is tested again because a lone "x" has just lost its only character.
    if (item.empty() || !end || *end != 0 || value <= 0) return false;
    // The added half rounds to the nearest KB/s when the cast cuts the fraction: "4x" is 705.6 and
    // becomes 706, "8x" is 1411.2 and becomes 1411.
    const double kb = times ? value * step + 0.5 : value;
    if (kb < 1 || kb > 0xFFFE) return false;
    speeds.push_back(static_cast<uint16_t>(kb));
  }
  std::sort(speeds.begin(), speeds.end());
  return true;
}

// The listeners are copied under the lock and called after it is released, so a listener may call
// back into these functions, even to add or remove listeners.
void Tell(int drive, char letter, bool inserted) {
  std::vector<MediumListener> listeners;
  {
    auto& reg = Reg();
    std::lock_guard guard(reg.lock);
    for (auto& [id, listener] : reg.listeners) listeners.push_back(listener);
  }
  for (auto& listener : listeners) listener(drive, letter, inserted);
  vs::user::BroadcastVolumeChange(inserted ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE, letter, DBTF_MEDIA);
}

}  // namespace

// Fills the model line by line; a repeated key overrides the earlier one, except that extension
// keys are collected in order. On failure the model may be half filled and must not be used; error
// then holds the path and, for a bad line, its number.
bool ReadDescription(const std::string& path, DriveModel& model,
                     std::vector<std::pair<std::string, std::string>>& extensionKeys, std::string& error) {
  std::string bytes, why;
  if (ReadSmallFile(path, kMaxDescription, bytes, why) != SmallFile::kRead) {
    error = path + " " + why;
    return false;
  }
  std::istringstream in(bytes);
  const size_t slash = path.rfind('/');
  // File names in a description are taken relative to the description itself. "/a/b.txt" gives
  // "/a", "/b.txt" gives "/" and a bare name gives ".".
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  auto local = [&](const std::string& file) { return file.empty() || file[0] == '/' ? file : folder + "/" + file; };
  bool discGiven = false;
  std::string line;
  int number = 0;
  const std::vector<Extension*> extensions = ExtensionsNow();
  while (std::getline(in, line)) {
    ++number;
    // Reaching the end of the file on a line with text means it had no newline. That alone is
    // accepted; it only changes the message if the line also lacks its '='.
    const bool cut = in.eof() && !line.empty();
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    auto fail = [&](const std::string& why) {
      error = path + ":" + std::to_string(number) + ": " + why;
      return false;
    };
    const size_t equals = line.find('=');
    if (equals == std::string::npos) return fail(cut ? "the file is cut" : "a line without '='");
    const std::string key = Lower(Trim(line.substr(0, equals)));
    const std::string value = Trim(line.substr(equals + 1));
    long n = 0;
    // The limits of 8, 16 and 4 characters are the widths of the vendor, product and revision
    // fields in SCSI inquiry data.
    if (key == "vendor") {
      if (!Printable(value, 8)) return fail("bad vendor");
      model.vendor = value;
    } else if (key == "product") {
      if (!Printable(value, 16)) return fail("bad product");
      model.product = value;
    } else if (key == "revision") {
      if (!Printable(value, 4)) return fail("bad revision");
      model.revision = value;
    } else if (key == "type") {
      if (!Number(value, 0, 31, n)) return fail("bad type");
      model.type = static_cast<uint8_t>(n);
    } else if (key == "target") {
      if (!Number(value, 0, 15, n)) return fail("bad target");
      model.target = static_cast<int>(n);
    } else if (key == "vendor read") {
      model.vendorRead = Lower(value) == "yes";
    } else if (key == "bcd toc") {
      model.bcdToc = Lower(value) == "yes";
    } else if (key == "writes") {
      const std::string v = Lower(value);
      if (v != "none" && v != "cdr" && v != "cdrw") return fail("bad writes");
      model.writes = v == "none" ? 0 : v == "cdr" ? 1 : 2;
      // A recorder needs a write speed, so 2822 KB/s (16 times 176.4) is filled in unless one was
      // given before; a later "write speed" line still replaces it.
      if (model.writes && model.writeSpeed == 0) model.writeSpeed = 2822;
    } else if (key == "read speed" || key == "write speed") {
      if (!Number(value, 0, 0xFFFE, n)) return fail("bad " + key);
      (key == "read speed" ? model.readSpeed : model.writeSpeed) = static_cast<uint16_t>(n);
    } else if (key == "disc") {
      const std::string v = Lower(value);
      if (v == "none") model.disc.kind = DiscSpec::kNone;
      else if (v == "cue") model.disc.kind = DiscSpec::kCue;
      else if (v == "blank cdr") model.disc.kind = DiscSpec::kBlankCdr;
      else if (v == "blank cdrw") model.disc.kind = DiscSpec::kBlankCdrw;
      else if (v == "blank dvd") model.disc.kind = DiscSpec::kBlankDvd;
      else return fail("bad disc");
      discGiven = true;
    } else if (key == "cue") {
      model.disc.cuePath = local(value);
      // A cue file alone implies a cue disc, but a "disc" line wins in either order: an earlier
      // one is respected here and a later one overwrites the kind.
      if (!discGiven) model.disc.kind = DiscSpec::kCue;
    } else if (key == "cdtext") {
      model.disc.packPath = local(value);
    } else if (key == "cdr speeds" || key == "cdrw speeds" || key == "dvd speeds") {
      std::vector<uint16_t>& list = key == "cdr speeds" ? model.cdrSpeeds : key == "cdrw speeds" ? model.cdrwSpeeds
                                                                                                    : model.dvdSpeeds;
      // One step is 176.4 KB/s for CD, which is 75 sectors of 2352 bytes, and 1385 KB/s for DVD.
      if (!Speeds(value, key == "dvd speeds" ? 1385.0 : 176.4, list)) return fail("bad " + key);
    } else if (key == "buffer size") {
      if (!Number(value, 0, 0xFFFF, n)) return fail("bad buffer size");
      model.bufferKb = static_cast<uint16_t>(n);
    } else if (key == "burn proof") {
      model.burnProof = Lower(value) == "yes";
    } else if (key == "sync busy" || key == "close busy" || key == "blank busy") {
      // The upper limit keeps busy times within what the signed clock comparison in SimDrive::Busy
      // can tell apart.
      if (!Number(value, 0, 0x7FFFFFFF, n)) return fail("bad " + key);
      (key == "sync busy" ? model.syncBusyMs : key == "close busy" ? model.closeBusyMs : model.blankBusyMs) =
          static_cast<uint32_t>(n);
    } else if (key == "capacity") {
      // 450000 blocks are 100 minutes at 75 blocks a second, the end of the range that
      // minute:second:frame addresses cover.
      if (!Number(value, 1, 450000, n)) return fail("bad capacity");
      model.disc.capacity = static_cast<uint32_t>(n);
    } else {
      bool taken = false;
      // Drive 0 is no real drive, since ids start at 1: this call only asks whether an extension
      // knows the key. Asking stops at the first that does. AddDrive offers the key again once the
      // drive has its id.
      for (auto* extension : extensions) taken = taken || extension->TakeKey(0, key, value);
      if (!taken) return fail("unknown key '" + key + "'");
      extensionKeys.emplace_back(key, value);
    }
  }
  // Can only be checked after the last line, because "disc" and "cue" may come in either order.
  if (model.disc.kind == DiscSpec::kCue && model.disc.cuePath.empty()) {
    error = path + ": disc = cue without a cue file";
    return false;
  }
  return true;
}

// Returns null both for a failure and for kNone, which sets no error; callers must look at the
// kind to tell them apart. The pack file and the BCD setting apply to cue discs only.
std::unique_ptr<SimDisc> MakeDisc(const DiscSpec& spec, bool bcdToc, std::string& error) {
  std::unique_ptr<SimDisc> disc;
  switch (spec.kind) {
    case DiscSpec::kNone:
      return nullptr;
    case DiscSpec::kBlankCdr:
    case DiscSpec::kBlankCdrw:
      return SimDisc::Blank(spec.kind == DiscSpec::kBlankCdrw, spec.capacity);
    case DiscSpec::kBlankDvd:
      // A capacity equal to the default counts as not given and is replaced with a DVD size of
      // 2298496 blocks.
      disc = SimDisc::Blank(false, spec.capacity == DiscSpec{}.capacity ? 2298496 : spec.capacity);
      disc->SetDvd(true);
      return disc;
    case DiscSpec::kCue:
      disc = SimDisc::FromCue(spec.cuePath, error);
      break;
  }
  if (!disc) return nullptr;
  if (!spec.packPath.empty() && !disc->LoadPackFile(spec.packPath, error)) return nullptr;
  disc->SetBcdToc(bcdToc);
  return disc;
}

// Extensions are asked in the order they registered, and the first to return true ends the search.
bool AnswerByExtensions(int drive, const uint8_t* cdb, uint8_t* data, uint32_t length, int direction, uint8_t* sense,
                        uint32_t* transferred, bool* checkCondition) {
  const std::vector<Extension*> extensions = ExtensionsNow();
  for (auto* extension : extensions) {
    if (extension->Answer(drive, cdb, data, length, direction, sense, transferred, checkCondition)) return true;
  }
  return false;
}

// The variable holds description paths separated by colons, so a path cannot contain one. Empty
// entries are skipped, and a description that fails does not stop the ones after it.
void LoadEnvironmentDrives() {
  const char* list = std::getenv("VS_CD_SIMULATED");
  if (!list) return;
  std::string text = list;
  size_t start = 0;
  while (start <= text.size()) {
    size_t colon = text.find(':', start);
    if (colon == std::string::npos) colon = text.size();
    std::string path = text.substr(start, colon - start);
    if (!path.empty()) {
      std::string error;
      if (AddDrive(path, &error) < 0) OutputDebugStringA(("simulated drive left out: " + error + "\n").c_str());
    }
    start = colon + 1;
  }
}

// An empty why means all is well so far; each step runs only in that case, and the first reason
// found is the one reported. Nothing is registered before all the checks have passed. Returns the
// new id, or -1.
int AddDrive(const std::string& descriptionPath, std::string* error) {
  auto& table = DeviceTable::Instance();
  std::string why;
  DriveModel model;
  std::vector<std::pair<std::string, std::string>> extensionKeys;
  std::unique_ptr<SimDisc> disc;
  if (ReadDescription(descriptionPath, model, extensionKeys, why)) {
    disc = MakeDisc(model.disc, model.bcdToc, why);
    if (!disc && model.disc.kind != DiscSpec::kNone) why = why.empty() ? "no disc" : why;
    else why.clear();
  }
  // A negative target asks for the next free one. If it is still negative afterwards, none was
  // free, and the check below refuses the drive as it does one whose target is in use.
  if (why.empty() && model.target < 0) model.target = table.FreeSimulatedTarget();
  if (why.empty() && (model.target < 0 || table.Find(table.SimulatedAdapter(), model.target))) {
    why = descriptionPath + ": target " + std::to_string(model.target) + " is taken";
  }
  if (!why.empty()) {
    OutputDebugStringA(("simulated drive left out: " + why + "\n").c_str());
    if (error) *error = why;
    return -1;
  }
  auto& reg = Reg();
  int id;
  {
    std::lock_guard guard(reg.lock);
    id = reg.nextDrive++;
  }
  // The drive is built between two short holds of the lock, not under it; its id is already
  // reserved by then.
  auto drive = std::make_shared<SimDrive>(id, model, std::move(disc));
  {
    std::lock_guard guard(reg.lock);
    reg.drives[id] = drive;
  }
  const std::vector<Extension*> extensions = ExtensionsNow();
  // Each extension key goes to the first extension that takes it, now with the real id. This
  // happens before the drive enters the device table, so the settings are in place when it can be
  // found there.
  for (const auto& [key, value] : extensionKeys) {
    for (auto* extension : extensions) {
      if (extension->TakeKey(id, key, value)) break;
    }
  }
  table.AddSimulated(drive);
  // Sent last, so whoever reacts to the broadcast by looking for devices finds the drive in the
  // table.
  vs::user::BroadcastDeviceChange(DBT_DEVNODES_CHANGED, nullptr);
  return id;
}

// The drive leaves the registry first, so new lookups by id fail while it is being taken down. The
// local pointer keeps it alive until the table has let go of it.
bool RemoveDrive(int id) {
  auto drive = DriveOf(id);
  if (!drive) return false;
  {
    std::lock_guard guard(Reg().lock);
    Reg().drives.erase(id);
  }
  drive->Vanish();
  DeviceTable::Instance().Remove(drive);
  vs::user::BroadcastDeviceChange(DBT_DEVNODES_CHANGED, nullptr);
  return true;
}

// Returns to an empty set of drives and the real clock, without telling listeners or broadcasting.
// Registered extensions stay.
void Reset() {
  auto& table = DeviceTable::Instance();
  {
    std::lock_guard guard(Reg().lock);
    for (auto& [id, drive] : Reg().drives) drive->Vanish();
    Reg().drives.clear();
    Reg().listeners.clear();
  }
  table.RemoveAllSimulated();
  SetClock(nullptr);
}

std::vector<int> Drives() {
  DeviceTable::Instance();
  std::lock_guard guard(Reg().lock);
  std::vector<int> ids;
  for (auto& [id, drive] : Reg().drives) ids.push_back(id);
  return ids;
}

// An unknown id gives 0 here and -1 from TargetOf and AdapterOf.
char LetterOf(int id) {
  auto drive = DriveOf(id);
  return drive ? drive->Letter() : 0;
}

int TargetOf(int id) {
  auto drive = DriveOf(id);
  return drive ? drive->Target() : -1;
}

int AdapterOf(int id) {
  auto drive = DriveOf(id);
  return drive ? drive->Adapter() : -1;
}

namespace {

// Puts the disc in the drive; a replacement is told to the listeners as an eject then an insert.
bool PutDisc(int id, const DiscSpec& spec, bool replacing, std::string* error) {
  auto drive = DriveOf(id);
  if (!drive) return false;
  std::string why;
  // The new disc is built before the drive is touched, so a bad spec leaves the old disc in.
  // Unlike in AddDrive, a spec of kind kNone is an error; emptying a drive is the job of
  // EjectDisc.
  auto disc = MakeDisc(spec, false, why);
  if (!disc) {
    if (error) *error = why.empty() ? "no disc" : why;
    return false;
  }
  drive->SetDisc(std::move(disc), spec);
  // Both events are sent after the swap, so a listener that looks at the drive on the eject event
  // already finds the new disc there.
  if (replacing) Tell(id, drive->Letter(), false);
  Tell(id, drive->Letter(), true);
  return true;
}

}  // namespace

bool InsertDisc(int id, const DiscSpec& spec, std::string* error) { return PutDisc(id, spec, false, error); }

// Listeners are told even if the drive was already empty.
bool EjectDisc(int id) {
  auto drive = DriveOf(id);
  if (!drive) return false;
  drive->SetDisc(nullptr, DiscSpec{});
  Tell(id, drive->Letter(), false);
  return true;
}

bool ReplaceDisc(int id, const DiscSpec& spec, std::string* error) { return PutDisc(id, spec, true, error); }

int AddMediumListener(MediumListener listener) {
  std::lock_guard guard(Reg().lock);
  const int id = Reg().nextListener++;
  Reg().listeners[id] = std::move(listener);
  return id;
}

// An unknown id does nothing. A Tell already under way works on its own copy and may still call
// the listener after this returns, so what the listener uses must outlive that.
void RemoveMediumListener(int id) {
  std::lock_guard guard(Reg().lock);
  Reg().listeners.erase(id);
}

// Like the other script functions, it does nothing for an unknown id. Only the fields set here
// matter to this kind of script; the rest keep their defaults.
void ScriptSense(int id, uint8_t opcode, uint8_t key, uint8_t asc, uint8_t ascq, int times, uint32_t information) {
  if (auto drive = DriveOf(id)) {
    SimDrive::Script script;
    script.kind = SimDrive::Script::kSense;
    script.opcode = opcode;
    script.key = key;
    script.asc = asc;
    script.ascq = ascq;
    script.times = times;
    script.information = information;
    drive->AddScript(script);
  }
}

void ScriptTooBig(int id, uint32_t blocks) {
  if (auto drive = DriveOf(id)) drive->SetTooBig(blocks);
}

void ScriptIllegalMode(int id, uint8_t opcode, int times) {
  if (auto drive = DriveOf(id)) {
    SimDrive::Script script;
    script.kind = SimDrive::Script::kIllegalMode;
    script.opcode = opcode;
    script.times = times;
    drive->AddScript(script);
  }
}

void ScriptReadErrors(int id, std::vector<uint32_t> addresses, int times) {
  if (auto drive = DriveOf(id)) drive->SetReadErrors(std::move(addresses), times);
}

void ScriptHold(int id, uint8_t opcode, int ms, int times) {
  if (auto drive = DriveOf(id)) {
    SimDrive::Script script;
    script.kind = SimDrive::Script::kHold;
    script.opcode = opcode;
    script.ms = ms;
    script.times = times;
    drive->AddScript(script);
  }
}

void ScriptKernelTimeout(int id, uint8_t opcode, int times) {
  if (auto drive = DriveOf(id)) {
    SimDrive::Script script;
    script.kind = SimDrive::Script::kKernelTimeout;
    script.opcode = opcode;
    script.times = times;
    drive->AddScript(script);
  }
}

void ScriptAnswer(int id, uint8_t opcode, std::vector<uint8_t> answer, int times) {
  if (auto drive = DriveOf(id)) {
    SimDrive::Script script;
    script.kind = SimDrive::Script::kAnswer;
    script.opcode = opcode;
    script.answer = std::move(answer);
    script.times = times;
    drive->AddScript(script);
  }
}

void ScriptDisappear(int id, int commands) {
  if (auto drive = DriveOf(id)) drive->SetDisappear(commands);
}

void ScriptBecomingReady(int id, int commands) {
  if (auto drive = DriveOf(id)) drive->SetBecomingReady(commands);
}

void ClearScripts(int id) {
  if (auto drive = DriveOf(id)) drive->ClearScripts();
}

// An unknown id gives an empty log, the same as a drive that has logged nothing.
std::vector<LoggedCommand> CommandLog(int id) {
  auto drive = DriveOf(id);
  return drive ? drive->Log() : std::vector<LoggedCommand>{};
}

void ClearCommandLog(int id) {
  if (auto drive = DriveOf(id)) drive->ClearLog();
}

int VolumeHolds(int id) {
  auto drive = DriveOf(id);
  return drive ? drive->Holds() : 0;
}

namespace {
// Atomic because the clock may be swapped while another thread is reading the time; null means the
// real clock.
std::atomic<Clock> gClock{nullptr};
}  // namespace

void SetClock(Clock clock) { gClock = clock; }

uint32_t ClockNow() {
  // The pointer is loaded once, so a SetClock(nullptr) between the test and the call cannot lead
  // to a null call.
  if (Clock clock = gClock.load()) return clock();
  // Cut to 32 bits, the count wraps after about 49.7 days. Compare times by their signed
  // difference, as SimDrive::Busy does, never directly.
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

bool RecordedQ(int id, int32_t lba, uint8_t* q16) {
  auto drive = DriveOf(id);
  return drive && drive->RecordedQ(lba, q16);
}

// error is written only on failure and may be null. For an unknown id the export is not tried and
// the reason set beforehand stands.
bool ExportDisc(int id, const std::string& cuePath, const std::string& packPath, std::string* error) {
  auto drive = DriveOf(id);
  std::string why = drive ? "" : "no such drive";
  const bool done = drive && drive->Export(cuePath, packPath, why);
  if (!done && error) *error = why;
  return done;
}

void SetMaxTargets(int targets) { DeviceTable::Instance().maxTargets = targets; }

void SetAspiReady(bool ready) { DeviceTable::Instance().aspiReady = ready; }

// Only the pointer is kept and nothing here takes it off the list again, so the extension must
// live as long as these functions may be called. One registered twice is asked twice.
void RegisterExtension(Extension* extension) {
  auto& list = Extensions();
  std::lock_guard guard(list.lock);
  list.extensions.push_back(extension);
}

}  // namespace vs::cd::sim
