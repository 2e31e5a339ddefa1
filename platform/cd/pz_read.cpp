// Reading a disc's sectors, and raw commands to a recorder, both through the layer's SG_IO entry.
#include <algorithm>
#include <cstring>

#include "cd/pass_through.h"
#include "cd/pz_internal.h"

namespace vs::cd::kit {

namespace {

// The reader shares ownership of its recorder, so the recorder outlives the drive lookup that
// opened it. The kind fixed at opening decides the block size of each later read.
struct Reader {
  std::shared_ptr<Recorder> recorder;
  int32_t kind = PZ_TRACK_AUDIO;
};

PzHandles<Reader>& Readers() {
  static PzHandles<Reader> readers;
  return readers;
}

constexpr int32_t kPerCommand = 27;  // blocks a READ CD moves at most

// The bytes of a command block by its group: 6, 10, 10, none, 16, 12, and none for the vendor groups.
int GroupLength(uint8_t opcode) {
  // The top three bits of the opcode are its group: 0x28 is in group 1 and has 10 bytes, 0xBE is
  // in group 5 and has 12.
  static const int kLengths[8] = {6, 10, 10, 0, 16, 12, 0, 0};
  return kLengths[opcode >> 5];
}

}  // namespace

}  // namespace vs::cd::kit

using namespace vs::cd::kit;

VS_API int32_t PzGetSectorsOpen(uint32_t* reader, uint32_t drive, int32_t kind, uint32_t, int32_t) {
  auto r = DriveOf(drive);
  if (!reader || !r || (kind != PZ_TRACK_AUDIO && kind != PZ_TRACK_MODE1)) return PZ_PARAMETER_ERROR;
  {
    std::lock_guard guard(r->lock);
    KnowDisc(*r);
    // A failure holds sense key, ASC, ASCQ and the command's opcode. Here they are 2, 3A, 0 for no
    // medium, and BE for READ CD.
    if (!r->disc.medium) return Fail(*r, Failure{2, 0x3A, 0, 0xBE});
    // DVD media exist only in the kit, which holds no data of theirs.
    if (r->disc.Dvd()) return PZ_PARAMETER_ERROR;
  }
  auto opened = std::make_shared<Reader>();
  opened->recorder = r;
  opened->kind = kind;
  *reader = Readers().Add(std::move(opened));
  return PZ_OK;
}

VS_API int32_t PzGetSectors(uint32_t reader, int32_t first, int32_t count, void* buffer) {
  auto in = Readers().Find(reader);
  // A count of 0 passes even with a null buffer: the loop then does nothing and the call succeeds.
  if (!in || first < 0 || count < 0 || count > 65536 || (count && !buffer)) return PZ_PARAMETER_ERROR;
  Recorder& r = *in->recorder;
  const bool audio = in->kind == PZ_TRACK_AUDIO;
  const uint32_t block = audio ? 2352 : 2048;
  auto* out = static_cast<uint8_t*>(buffer);
  for (int32_t done = 0; done < count;) {
    // A count of 60 is read as 27, 27 and 6 blocks. If a later run fails, the runs before it are
    // already in the buffer.
    const int32_t n = std::min(kPerCommand, count - done);
    const int32_t lba = first + done;
    Failure failure;
    {
      std::lock_guard guard(r.lock);
      // Fail needs the recorder's lock, which is held only for this check. ReadBlocks below runs
      // without it, so its failure takes the lock again.
      if (InjectedRead(r, lba, n, failure)) return Fail(r, failure);
    }
    if (!ReadBlocks(r, lba, n, audio, out + size_t(done) * block, failure)) {
      std::lock_guard guard(r.lock);
      return Fail(r, failure);
    }
    done += n;
  }
  return PZ_OK;
}

VS_API int32_t PzGetSectorsClose(uint32_t reader) { return Readers().Remove(reader) ? PZ_OK : PZ_PARAMETER_ERROR; }

VS_API int32_t PzCommand(const char* drive, const uint8_t* cdb, int32_t cdbLength, int32_t direction, void* data,
                         int32_t dataLength, int32_t timeout) {
  if (!drive || !drive[0] || drive[1] != ':' || !cdb) return PZ_PARAMETER_ERROR;
  auto r = ByLetter(drive[0]);
  if (!r) return PZ_DRIVE_NOT_FOUND;
  // A vendor group's length of 0 cannot equal a cdbLength of 6 or more, so those opcodes are
  // refused here.
  const bool fits = cdbLength >= 6 && cdbLength <= 16 && GroupLength(cdb[0]) == cdbLength;
  const bool moves = direction == 1 || direction == 2;
  // Only directions 1 and 2 may carry data. Directions 0 and 3 pass just with a length of 0, and a
  // null pointer needs a length of 0 too.
  const bool sized = dataLength >= 0 && dataLength <= 65536 && (dataLength == 0 || data) && (moves || dataLength == 0);
  if (!fits || !sized || (direction < 0 || direction > 3) || !vs::cd::PassThroughAllowed(cdb[0])) {
    Debug("disc kit: a raw command is refused without being sent");
    std::lock_guard guard(r->lock);
    // The refusal is stored as if the drive had answered with an invalid opcode (5, 20, 0), while
    // the caller gets the parameter error.
    return Fail(*r, Failure{5, 0x20, 0, cdb[0]}, PZ_PARAMETER_ERROR);
  }
  Failure failure;
  // A timeout of 0 or less becomes 30 seconds.
  const uint32_t ms = timeout > 0 ? static_cast<uint32_t>(timeout) : 30000;
  if (!Mmc(r->letter, std::vector<uint8_t>(cdb, cdb + cdbLength), static_cast<uint8_t*>(data),
           static_cast<uint32_t>(dataLength), direction, failure, ms)) {
    std::lock_guard guard(r->lock);
    return Fail(*r, failure);
  }
  return PZ_OK;
}
