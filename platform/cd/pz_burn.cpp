// The kit's back end for real recorders and the stdio pseudo-drive: libburn grabs the drive, reads
// its disc's facts and table of contents, writes tracks session at once (or as libburn chooses for
// the medium), erases, reads blocks and reports its progress and messages.
#include <libburn/libburn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "cd/device_table.h"
#include "cd/real_device.h"
#include "cd/pz_internal.h"

namespace vs::cd::kit {

using namespace burn;

namespace {

burn_drive* Drive(Recorder& r) { return static_cast<burn_drive*>(r.burn); }

// The medium bit of a libburn profile; a stdio file is an overwritable DVD+RW-like medium.
int32_t MediumOf(burn_drive* d) {
  int profile = 0;
  char name[80] = {};
  // A drive role other than 1 is not a real optical drive. A real drive whose profile cannot be
  // read goes on with profile 0 and ends in the default case as 0, no known medium.
  if (burn_disc_get_profile(d, &profile, name) <= 0 && burn_drive_get_drive_role(d) != 1) return PZ_MEDIUM_DVDPRW;
  switch (profile) {
    case 0x08: return PZ_MEDIUM_CDROM;
    case 0x09: return PZ_MEDIUM_CDR;
    case 0x0a: return PZ_MEDIUM_CDRW;
    case 0x10: return PZ_MEDIUM_DVDROM;
    case 0x11: case 0x14: return profile == 0x11 ? PZ_MEDIUM_DVDR : PZ_MEDIUM_DVDRW;
    case 0x12: return PZ_MEDIUM_DVDRAM;
    case 0x13: return PZ_MEDIUM_DVDRW;
    case 0x15: case 0x16: return PZ_MEDIUM_DVDR_DL;
    case 0x1a: return PZ_MEDIUM_DVDPRW;
    case 0x1b: return PZ_MEDIUM_DVDPR;
    case 0x2b: return PZ_MEDIUM_DVDPR_DL;
    default: return burn_drive_get_drive_role(d) != 1 ? PZ_MEDIUM_DVDPRW : 0;
  }
}

// The newest libburn message, with the sense triple and command it names ("[3 0C 00]", "2Ah").
Failure LastMessage() {
  // Empties libburn's message queue and keeps the last text, so a second call right after finds
  // nothing. A message without a sense triple is still logged, but the failure returned stays
  // unset.
  Failure failure;
  char text[4096] = {}, severity[80] = {};
  int code = 0, priority = 0, os = 0;
  static char any[] = "ALL";
  std::string last;
  while (burn_msgs_obtain(any, &code, text, &os, severity) > 0) last = text;
  (void)priority;
  unsigned key = 0, asc = 0, ascq = 0, command = 0;
  const size_t open = last.find('[');
  // The three numbers are hexadecimal: "[3 0C 00]" gives key 3, asc 12, ascq 0. The command stays
  // -1 until one is found.
  if (open != std::string::npos && std::sscanf(last.c_str() + open, "[%x %x %x]", &key, &asc, &ascq) == 3) {
    failure = Failure{static_cast<int>(key), static_cast<int>(asc), static_cast<int>(ascq), -1};
    // Reads the two characters before the first "h ", so "2Ah " gives 0x2A. If they are not
    // hexadecimal, the command stays -1.
    const size_t h = last.find("h ");
    if (h != std::string::npos && h >= 2 && std::sscanf(last.c_str() + h - 2, "%2xh", &command) == 1) {
      failure.command = static_cast<int>(command);
    }
  }
  if (!last.empty()) Debug("disc kit: libburn: " + last);
  return failure;
}

// A track's blocks handed to libburn, pulled from the input's source.
struct SourceData {
  std::shared_ptr<TrackSource> source;
  int32_t block = 2048;
  off_t size = 0;
  // Points at a local flag of BurnRecord, so the source must be gone, or at least no longer read,
  // before that function returns.
  std::atomic<bool>* failed = nullptr;
};

// libburn sees just -1 for a failed read; the flag tells BurnRecord that the input broke and not
// the drive. Requests must be whole blocks: with 2048-byte blocks, 32768 bytes are 16 blocks,
// while 3000 bytes are refused.
int SourceRead(burn_source* src, unsigned char* buffer, int size) {
  auto* data = static_cast<SourceData*>(src->data);
  if (size % data->block) return -1;
  Failure failure;
  if (data->source->Read(buffer, size / data->block, failure) != PZ_OK) {
    data->failed->store(true);
    return -1;
  }
  return size;
}
off_t SourceSize(burn_source* src) { return static_cast<SourceData*>(src->data)->size; }
int SourceSetSize(burn_source* src, off_t size) {
  static_cast<SourceData*>(src->data)->size = size;
  return 1;
}
// Frees just the data behind the source; burn_source_free frees the burn_source itself.
void SourceFree(burn_source* src) { delete static_cast<SourceData*>(src->data); }

burn_source* MakeSource(const InputTrack& t, std::atomic<bool>* failed) {
  // Must come from the C allocator, because libburn releases it with free. The zeroing leaves the
  // callbacks not set below null.
  auto* src = static_cast<burn_source*>(std::calloc(1, sizeof(burn_source)));
  if (!src) return nullptr;
  auto* data = new SourceData{t.source, t.block, off_t(t.sectors) * t.block, failed};
  // This one reference belongs to the caller, who drops it once a track has taken its own.
  src->refcount = 1;
  src->read = SourceRead;
  src->get_size = SourceSize;
  src->set_size = SourceSetSize;
  src->free_data = SourceFree;
  src->data = data;
  return src;
}

// Waits for libburn's job on the drive, passing on a stop; false when it was stopped.
bool Follow(Job& job, burn_drive* d) {
  bool stopped = false;
  burn_progress progress{};
  while (burn_drive_get_status(d, &progress) != BURN_DRIVE_IDLE) {
    // The position is held at the job's total, as libburn's sector count may run past it.
    if (progress.sectors > 0) job.SetPosition(std::min(progress.sector, job.Total()));
    if (job.Stopping() && !stopped) {
      burn_drive_cancel(d);
      stopped = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return !stopped;
}

}  // namespace

// Serialises the kit's libburn calls that take it, CD-TEXT packing included. It is not recursive,
// so a holder must not call another function that locks it, such as MakePacks.
std::mutex& LibburnLock() {
  static std::mutex lock;
  return lock;
}

// Starts libburn once per process. A failed start is remembered and not tried again.
bool LibburnReady() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] {
    ready = burn_initialize() == 1;
    if (ready) {
      // Messages are read from the queue, never printed.
      static char never[] = "NEVER", all[] = "ALL", prefix[] = "disc kit: ";
      burn_msgs_set_severities(all, never, prefix);
    }
  });
  return ready;
}

// Builds the list of recorders: one already held is passed on as the same object, any other is
// grabbed by address. A drive that cannot be taken is logged and left out, so the list may be
// shorter than the device table.
std::vector<std::shared_ptr<Recorder>> BurnRecorders(const std::vector<std::shared_ptr<Recorder>>& known) {
  std::vector<std::shared_ptr<Recorder>> found;
  const char* stdio = std::getenv("VS_CD_STDIO");
  const bool real = !vs::cd::SimulatedOnly();
  // With neither real drives nor a pseudo-drive to offer, libburn is not even started.
  if (!real && !(stdio && *stdio)) return found;
  if (!LibburnReady()) {
    Debug("disc kit: libburn cannot be started; no real recorder is listed");
    return found;
  }
  std::lock_guard guard(LibburnLock());
  auto reuse = [&known, &found](const std::string& address) {
    for (const auto& r : known) {
      // A recorder given up by BurnForget has no drive left, so it does not match and its address
      // is grabbed anew.
      if (r->burn && r->burnAddress == address) {
        found.push_back(r);
        return true;
      }
    }
    return false;
  };
  auto add = [&found](burn_drive_info* info, const std::string& address, char letter, std::shared_ptr<void> array) {
    auto r = std::make_shared<Recorder>();
    // The drive belongs to libburn's info array, so the recorder keeps the array alive for as long
    // as it uses the drive.
    r->burnInfo = std::move(array);
    r->burn = info->drive;
    r->burnAddress = address;
    r->letter = letter;
    r->texts[0] = info->vendor;
    r->texts[1] = info->product;
    r->texts[2] = info->revision;
    r->texts[3] = address.rfind("stdio:", 0) == 0 ? "libburn stdio pseudo-drive" : "libburn recorder";
    r->name = std::string(1, letter) + ": " + r->texts[0] + " " + r->texts[1] + " " + r->texts[2];
    // The pseudo-drive has a fixed set of media. For real drives each flag libburn reports adds
    // its bits, and write_dvdr stands for both DVD-R and DVD+R.
    r->capabilities = address.rfind("stdio:", 0) == 0
                          ? PZ_MEDIUM_DVDPRW | PZ_MEDIUM_DVDROM
                          : (info->read_cdr ? PZ_MEDIUM_CDROM : 0) | (info->write_cdr ? PZ_MEDIUM_CDR : 0) |
                                (info->write_cdrw ? PZ_MEDIUM_CDRW : 0) | (info->read_dvdrom ? PZ_MEDIUM_DVDROM : 0) |
                                (info->write_dvdr ? PZ_MEDIUM_DVDR | PZ_MEDIUM_DVDPR : 0) |
                                (info->write_dvdram ? PZ_MEDIUM_DVDRAM : 0);
    r->bufferKb = info->buffer_size;
    found.push_back(r);
  };
  // Each drive is taken by its address: a second burn_drive_scan while drives are held would leave
  // every burn_drive the kit keeps (the pseudo-drive's too) dangling, for a later write to use.
  auto take = [&](const std::string& address, char letter) {
    if (reuse(address)) return;
    burn_drive_info* info = nullptr;
    // Anything but 1 means that the drive was not grabbed; an info array that came back regardless
    // is freed in the else branch.
    if (burn_drive_scan_and_grab(&info, const_cast<char*>(address.c_str()), 1) == 1 && info) {
      std::shared_ptr<void> array(info, [](void* p) { burn_drive_info_free(static_cast<burn_drive_info*>(p)); });
      add(info, address, letter, array);
    } else {
      if (info) burn_drive_info_free(info);
      Debug("disc kit: libburn cannot take " + address + (real ? " (no access to it?)" : ""));
    }
  };
  if (real) {
    // Real drives are the layer's real devices, with their letters.
    for (const auto& device : DeviceTable::Instance().Devices()) {
      auto* realDevice = dynamic_cast<RealDevice*>(device.get());
      if (realDevice && device->Letter()) take(realDevice->Path(), device->Letter());
    }
  }
  if (stdio && *stdio) {
    const std::string value = stdio;
    // "x:/tmp/disc.img" gives the letter X and the address "stdio:/tmp/disc.img". A malformed
    // value loses just the pseudo-drive; the real drives found above are still returned.
    if (value.size() < 3 || value[1] != ':' || !std::isalpha(static_cast<unsigned char>(value[0]))) {
      Debug("disc kit: VS_CD_STDIO is not <letter>:<path>");
      return found;
    }
    take("stdio:" + value.substr(2), static_cast<char>(std::toupper(static_cast<unsigned char>(value[0]))));
  }
  return found;
}

void BurnForget(Recorder& r) {
  std::lock_guard guard(LibburnLock());
  // The drive is released before its info array goes, and the 0 leaves the disc in the drive.
  // Clearing the pointer then makes a second call harmless.
  if (r.burn) burn_drive_release(Drive(r), 0);
  r.burn = nullptr;
  r.burnInfo.reset();
}

void BurnKnowDisc(Recorder& r) {
  std::lock_guard guard(LibburnLock());
  burn_drive* d = Drive(r);
  Disc& disc = r.disc;
  // Starts from an empty description, so nothing of the previous disc survives an early return.
  disc = Disc{};
  const burn_disc_status status = burn_disc_get_status(d);
  if (status == BURN_DISC_EMPTY || status == BURN_DISC_UNREADY || status == BURN_DISC_UNSUITABLE) return;
  disc.medium = MediumOf(d);
  const off_t space = burn_disc_available_space(d, nullptr);
  disc.appendable = status == BURN_DISC_BLANK || status == BURN_DISC_APPENDABLE;
  // Speeds in kB/s become tenths of x.
  burn_speed_descriptor* speeds = nullptr;
  r.burnWriteSpeeds.clear();
  if (burn_drive_get_speedlist(d, &speeds) > 0) {
    // 1x is 1385 kB/s for DVD and 176.4 kB/s for CD. A CD speed of 7056 kB/s gives 7056 * 10 /
    // 176.4 = 400, which is 40x; the 0.5 rounds to the nearest tenth.
    const double base = disc.Dvd() ? 1385.0 : 176.4;
    for (burn_speed_descriptor* s = speeds; s; s = s->next) {
      if (s->write_speed > 0) r.burnWriteSpeeds.push_back(static_cast<int32_t>(s->write_speed * 10 / base + 0.5));
    }
    burn_drive_free_speedlist(&speeds);
    // Sorting through reverse iterators puts the fastest first. It also brings equal speeds
    // together for unique, and lets the cut to kPzMaxSpeeds drop the slowest.
    std::sort(r.burnWriteSpeeds.rbegin(), r.burnWriteSpeeds.rend());
    r.burnWriteSpeeds.erase(std::unique(r.burnWriteSpeeds.begin(), r.burnWriteSpeeds.end()), r.burnWriteSpeeds.end());
    if (r.burnWriteSpeeds.size() > kPzMaxSpeeds) r.burnWriteSpeeds.resize(kPzMaxSpeeds);
  }
  if (status == BURN_DISC_BLANK) {
    // Free bytes become 2048-byte blocks, capped so that the count also fits a signed 32-bit
    // number. A blank disc has no tracks, so nothing more is read.
    disc.capacity = static_cast<uint32_t>(std::min<off_t>(space / 2048, 0x7FFFFFFF));
    return;
  }
  if (burn_disc* toc = burn_drive_get_disc(d)) {
    int sessions = 0;
    burn_session** list = burn_disc_get_sessions(toc, &sessions);
    for (int s = 0; s < sessions; ++s) {
      int count = 0;
      burn_track** tracks = burn_session_get_tracks(list[s], &count);
      // Tracks of all sessions share one list, and this is where the session begins in it:
      // sessions of 3 and 2 tracks begin at 0 and 3.
      const int32_t first = static_cast<int32_t>(disc.tracks.size());
      for (int t = 0; t < count; ++t) {
        burn_toc_entry entry{};
        burn_track_get_entry(tracks[t], &entry);
        Track track;
        track.start = entry.start_lba;
        track.length = entry.track_blocks;
        // Just the first track of a session gets the standard gap of 150 blocks, two seconds.
        track.pregap = disc.tracks.size() == static_cast<size_t>(first) ? 150 : 0;
        // Control bit 4 marks data. Audio blocks hold 2352 bytes, data blocks 2048.
        const bool audio = !(entry.control & 4);
        track.flags = audio ? PZ_TRACK_AUDIO : PZ_TRACK_MODE1;
        track.block = audio ? 2352 : 2048;
        track.file.clear();
        disc.tracks.push_back(track);
      }
      const bool last = s == sessions - 1;
      // The disc counts as closed on its last session, and just when nothing more can be appended.
      disc.sessions.push_back(Session{first, count, last && !disc.appendable ? PZ_SESSION_CLOSED | PZ_SESSION_DISC_CLOSED
                                                                            : PZ_SESSION_CLOSED});
    }
    burn_disc_free(toc);
  }
  // The free space is added to the next start, so the capacity covers the used part of the disc as
  // well.
  disc.capacity = static_cast<uint32_t>(std::min<off_t>(space / 2048 + disc.NextStart(), 0x7FFFFFFF));
  unsigned char* packs = nullptr;
  int count = 0;
  if (!disc.Dvd() && burn_disc_get_leadin_text(d, &packs, &count, 0) > 0 && packs && count > 0) {
    // Each pack is 18 bytes long. StringsFromPacks returns one string per track, so the loop below
    // stays within disc.tracks.
    std::vector<uint8_t> bytes(packs, packs + size_t(count) * 18);
    std::vector<std::string> strings;
    StringsFromPacks(bytes, static_cast<int>(disc.tracks.size()), disc.cdText, strings);
    for (size_t i = 0; i < strings.size(); ++i) disc.tracks[i].cdText = strings[i];
  }
  std::free(packs);
}

bool BurnRead(Recorder& r, int32_t lba, int32_t count, bool audio, uint8_t* out, Failure& failure) {
  std::lock_guard guard(LibburnLock());
  burn_drive* d = Drive(r);
  off_t got = 0;
  // Audio is addressed by block and data by byte: data block 1000 starts at byte 2048000. Widening
  // to off_t first keeps large offsets from overflowing.
  const int result = audio ? burn_read_audio(d, lba, reinterpret_cast<char*>(out), off_t(count) * 2352, &got, 0)
                           : burn_read_data(d, off_t(lba) * 2048, reinterpret_cast<char*>(out), off_t(count) * 2048, &got, 0);
  if (result > 0) return true;
  failure = LastMessage();
  // When libburn names no sense, the failure is given as an unrecovered read error (3/11/00) of
  // READ CD for audio or READ(10) for data.
  if (!failure.Known()) failure = Failure{3, 0x11, 0, audio ? 0xBE : 0x28};
  return false;
}

// Opens the inputs, describes them to libburn as one session, writes it and waits. Once the inputs
// are open, every outcome runs through the clean-up at the end, so a failure there sets `code`
// instead of returning.
int32_t BurnRecord(Job& job, std::shared_ptr<Input> input) {
  Recorder& r = job.Drive();
  burn_drive* d = Drive(r);
  std::atomic<bool> failed{false};
  Failure failure;
  for (auto& t : input->tracks) {
    if (int32_t code = t.source->Open(failure)) {
      // Closes all sources, including those not opened yet, so Close must be fit to be called on
      // them.
      for (auto& o : input->tracks) o.source->Close();
      std::lock_guard guard(r.lock);
      r.failure = failure;
      return code;
    }
  }
  burn_disc* disc = burn_disc_create();
  burn_session* session = burn_session_create();
  burn_disc_add_session(disc, session, BURN_POS_END);
  burn_session_free(session);  // the disc holds it
  std::vector<std::string> texts;
  for (const auto& t : input->tracks) {
    burn_track* track = burn_track_create();
    const bool audio = (t.flags & PZ_TRACK_AUDIO) != 0;
    burn_track_define_data(track, 0, 0, 1, audio ? BURN_AUDIO : BURN_MODE1);
    // The first track is left out, since libburn provides the gap at the start of the session
    // itself.
    if (audio && t.pregap > 0 && &t != &input->tracks.front()) burn_track_set_pregap_size(track, t.pregap, 0);
    burn_source* src = MakeSource(t, &failed);
    burn_track_set_source(track, src);
    // The track holds its own reference now. Likewise the session keeps the track after
    // burn_track_free below.
    burn_source_free(src);
    burn_session_add_track(session, track, BURN_POS_END);
    burn_track_free(track);
    // Kept in track order, as MakePacks matches texts to tracks by position.
    texts.push_back(t.cdText);
  }
  burn_write_opts* opts = burn_write_opts_new(d);
  burn_write_opts_set_perform_opc(opts, 0);
  // Multi-session stays on, leaving the disc appendable, when the two low mode bits are clear. Bit
  // 4 asks for a simulated write.
  burn_write_opts_set_multi(opts, (input->mode & 3) == 0);
  burn_write_opts_set_simulate(opts, (input->mode & 4) ? 1 : 0);
  std::vector<uint8_t> packs;
  // MakePacks takes LibburnLock itself, so it must not be held here. If packs cannot be made, the
  // session is written without CD-TEXT.
  if (MakePacks(input->cdText, texts, packs) && !packs.empty()) {
    burn_write_opts_set_leadin_text(opts, packs.data(), static_cast<int>(packs.size() / 18), 0);
  }
  char reasons[BURN_REASONS_LEN] = {};
  int32_t code = PZ_OK;
  // Comes after the other options because libburn judges them together with the disc; `reasons`
  // receives why no write type fits.
  if (burn_write_opts_auto_write_type(opts, disc, reasons, 0) == BURN_WRITE_NONE) {
    Debug(std::string("disc kit: libburn cannot write the session: ") + reasons);
    code = PZ_PARAMETER_ERROR;
  } else {
    // Tenths of x become kB/s: 400 on a CD gives 400 * 176.4 / 10 = 7056. A speed of 0 asks
    // libburn for the fastest.
    const int kbs = static_cast<int>(input->speed * (r.disc.Dvd() ? 1385 : 176.4) / 10);
    burn_drive_set_speed(d, 0, input->speed ? kbs : 0);
    burn_disc_write(opts, disc);
    const bool finished = Follow(job, d);
    // The stop is looked at first, so a cancelled write is reported as aborted and not as a drive
    // error.
    if (!finished) code = PZ_ABORTED;
    else if (!burn_drive_wrote_well(d) || failed.load()) code = PZ_INTERNAL_ERROR;
  }
  burn_write_opts_free(opts);
  // Drops the last references to tracks and sources, and with them each SourceData, while `failed`
  // still exists.
  burn_disc_free(disc);
  for (auto& t : input->tracks) t.source->Close();
  std::lock_guard guard(r.lock);
  if (code == PZ_INTERNAL_ERROR) {
    r.failure = LastMessage();
  } else {
    r.failure = Failure{};
  }
  // Cleared after failed and stopped writes too, as they may also have changed the disc.
  r.discKnown = false;
  if (code == PZ_OK) job.SetPosition(job.Total());
  return code;
}

// Success is judged by libburn's messages: one that carries a sense triple counts as a failed
// erase. `fast` asks for the quick erase in place of the full one.
int32_t BurnErase(Job& job, bool fast) {
  Recorder& r = job.Drive();
  burn_drive* d = Drive(r);
  burn_disc_erase(d, fast ? 1 : 0);
  const bool finished = Follow(job, d);
  std::lock_guard guard(r.lock);
  // Cleared before the result is looked at, because a stopped erase also leaves a changed disc.
  r.discKnown = false;
  if (!finished) return PZ_ABORTED;
  const Failure failure = LastMessage();
  if (failure.Known()) {
    r.failure = failure;
    return PZ_INTERNAL_ERROR;
  }
  job.SetPosition(job.Total());
  return PZ_OK;
}

// Opening releases the drive and ejects; closing grabs the same drive again and loads the tray.
// The drive pointer stays in the recorder in between, because the later grab needs it.
bool BurnEject(Recorder& r, bool open) {
  std::lock_guard guard(LibburnLock());
  burn_drive* d = Drive(r);
  if (open) {
    burn_drive_release(d, 1);
    return true;
  }
  return burn_drive_grab(d, 1) == 1;
}

}  // namespace vs::cd::kit
