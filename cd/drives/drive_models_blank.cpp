// The per-model classes' blanking: how each waits for the end of a blank, and its time estimate.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "cd/drives/drive_clock.h"
#include "cd/drives/drive_models.h"
#include "kernel/byte_reader.h"

namespace {

// Runs the blank command and the wait after it through one switch on the model number, and works
// out blank times through a second one. The model classes only forward their number to
// ModelBlankDisk, ModelBlankDiscTime or ModelWaitBlankEnd, so a model's behaviour is changed in
// those three. A result of 1 is success, and any other value goes back to the caller as the
// reason. Models 10 and 12 can return from blanking with the drive still at work; their
// WaitBlankEnd then finishes the wait.
constexpr uint32_t kBusException = drivelib::kTimedOut;
constexpr uint32_t kHour = 3600000, kHourAndHalf = 5400000;
// Polls that would send without a pause wait this long between commands.
constexpr uint32_t kNoPause = 50;

// The speed list is released with free, so the unique_ptr that owns it cannot use its default
// delete. Holding it this way releases the list on each early return.
struct FreeSpeeds {
  void operator()(uint8_t* p) const { std::free(p); }
};

}  // namespace

// True for sense 04/08, which SCSI defines as not ready, long write in progress. It reads the
// error held by the transport, so call it right after the command that failed, before another one
// replaces that error.
bool CDriveMMC::LongWriteInProgress() {
  SENSE e{};
  transport_.GetErrorData(&e);
  return e.asc == 0x04 && e.ascq == 0x08;
}

// Sends the blank in the model's own way and then polls until the drive is done. The estimate is
// cleared first and stays 0 except for models 10 and 12 and the default case. A null estimate is
// accepted.
uint32_t CDriveMMC::ModelBlankDisk(int32_t model, uint8_t blankType, uint32_t* estimate) {
  if (estimate) *estimate = 0;
  // Bit 4 is the immediate bit of the MMC BLANK command: type 1 becomes 0x11. The drive then
  // answers at once and blanks in the background, which is why a poll must follow.
  const uint8_t immediate = static_cast<uint8_t>(blankType | 0x10);
  uint32_t dummy = 0;
  // The qualified name is needed because the model classes override BlankDisk to come here; a
  // virtual call would recurse without end. The base estimate goes into dummy, so it never reaches
  // the caller.
  auto base = [&](uint8_t byte) { return CDriveMMC::BlankDisk(0, byte, &dummy); };
  auto tur = [&] { return TestUnitReady(); };
  auto rdi = [&] {
    DiscInfomation disc{};
    return ReadDiscInformation(&disc);
  };
  // Polls that end early on a failure that is not the long write.
  auto whileBusy = [&](auto command) { return PollWhileBusy(command, 200, kHour); };
  // In the cases below a blank command that fails returns its own code and no poll is started.
  switch (model) {
    case 1: {
      const uint32_t r = base(immediate);
      return r != 1 ? r : whileBusy(tur);
    }
    // The only case that sends the type without the immediate bit, so the command itself lasts as
    // long as the blank. The poll afterwards waits for the drive to report ready.
    case 3: {
      SetWriteSpeed(0);
      const uint32_t r = base(blankType);
      return r != 1 ? r : Poll(tur, 0, kHourAndHalf);
    }
    // These models are polled with READ DISC INFORMATION instead of TEST UNIT READY, so the wait
    // ends when the disc can be read again.
    case 4: case 5: case 6: case 14: case 20: case 25: {
      SetWriteSpeed(0);
      const uint32_t r = base(immediate);
      return r != 1 ? r : Poll(rdi, 0, kHour);
    }
    // The last entry of the speed list is the divisor of the estimate, so a missing list, an empty
    // one or a zero speed returns 30 before any command changes the drive.
    case 10: case 12: {
      uint32_t count = 0;
      std::unique_ptr<uint8_t, FreeSpeeds> speeds(GetWriteSupportSpeed(&count));
      const uint32_t v = speeds && count ? speeds.get()[count - 1] : 0;
      if (v == 0) return 30;
      SetWriteSpeed(0);
      const uint32_t r = base(immediate);
      if (r != 1) return r;
      const int32_t id = drivelib::ModelId(model, product_);
      // Model 10 with ids 17 to 19 gives no remaining amount, so the loop waits here until the
      // drive is ready. ModelWaitBlankEnd tests the same range, and the two must be changed
      // together.
      const bool readsAmount = !(model == 10 && id >= 17 && id <= 19);
      const uint32_t start = drivelib::Now();
      while (TestUnitReady() != 1) {
        if (readsAmount) {
          uint32_t remaining = 0;
          try {
            uint8_t sense[20] = {};
            const uint8_t* b = nullptr;
            uint8_t info[4] = {};
            // Model 12 is asked for fresh sense data, where bytes 3 to 6 are the information field
            // of the fixed format. If that fails, or for model 10, the information comes from the
            // transport's stored error.
            if (model == 12 && transport_.RequestSense(sense) == 1) {
              b = sense + 3;
            } else {
              transport_.GetErrorInformation(reinterpret_cast<uint32_t*>(info));
              b = info;
            }
            // Both sources hold the most significant byte first: 00 01 00 00 reads as 65536.
            remaining = vs::kernel::ByteReader({b, 4}).U32BeAt(0);
          } catch (const CScsiBusException&) {
            return Record(kBusException);
          }
          // With v = 4 and 298850 remaining, 300000 / 300 gives 1000. The division is in whole
          // numbers and drops the remainder.
          if (estimate) *estimate = (remaining + 1150) / (v * 75);
          // A nonzero amount is enough for the estimate, so success is returned while the blank
          // still runs, and the caller needs WaitBlankEnd. With zero the loop goes on and reads
          // the amount again after the pause.
          if (remaining != 0) return 1;
        }
        // The drive's own command time-outs bound each try; this bounds the loop.
        if (drivelib::Now() - start >= kHourAndHalf) return Record(kBusException);
        drivelib::Pause(500);
      }
      return 1;
    }
    case 11: case 15: {
      const uint32_t r = base(immediate);
      return r != 1 ? r : Poll(tur, 200, kHour);
    }
    case 13: {
      const uint32_t r = base(immediate);
      return r != 1 ? r : whileBusy(rdi);
    }
    case 16: case 24: case 27: {
      const uint32_t r = base(immediate);
      return r != 1 ? r : Poll(tur, 0, kHour);
    }
    // The fixed pause keeps the first disc information read away from the start of the blank;
    // polling begins only after it.
    case 18: case 21: {
      const uint32_t r = base(immediate);
      if (r != 1) return r;
      drivelib::Pause(10000);
      return Poll(rdi, 500, kHour);
    }
    case 19: case 23: {
      const uint32_t r = base(immediate);
      return r != 1 ? r : Poll(rdi, 0, kHour);
    }
    // The test-write flag is cleared on the drive first, so that the blank is not sent with test
    // mode still set. The page is read, changed in one field and written back, which keeps the
    // other settings.
    case 26: {
      SetWriteSpeed(0);
      FullWriteParameter page{};
      uint32_t r = GetWriteParameterModePage(&page);
      if (r != 1) return r;
      page.testWrite = 0;
      r = SetWriteParameterModePageOnPart(&page);
      if (r != 1) return r;
      r = base(immediate);
      if (r != 1) return r;
      r = Poll(tur, 500, kHourAndHalf);
      if (r != 1) return r;
      // Reached only after the poll has succeeded. The result is not looked at, so a failure here
      // does not turn a finished blank into an error.
      LoadUnload(0);
      return 1;
    }
    case 28: {
      const uint32_t r = base(immediate);
      return r != 1 ? r : Poll(rdi, 200, kHour);
    }
    // A model number without a case gets the plain MMC blank, with the type unchanged and the
    // caller's own estimate pointer.
    default:
      return CDriveMMC::BlankDisk(0, blankType, estimate);
  }
}

// Finishes the wait that ModelBlankDisk leaves open for models 10 and 12. Ids 17 to 19 of model 10
// return 0 at once, because their blank was already waited for there.
uint32_t CDriveMMC::ModelWaitBlankEnd(int32_t model) {
  if (model == 10) {
    const int32_t id = drivelib::ModelId(10, product_);
    if (id >= 17 && id <= 19) return 0;
    return Poll([&] { return TestUnitReady(); }, 500, kHourAndHalf);
  }
  const uint32_t start = drivelib::Now();
  while (TestUnitReady() != 1) {
    uint8_t sense[20] = {};
    bool answered = false;
    try {
      answered = transport_.RequestSense(sense) == 1;
    } catch (const CScsiBusException&) {
      return Record(kBusException);
    }
    if (drivelib::Now() - start >= kHourAndHalf) return Record(kBusException);
    // The sense bytes are not examined; only whether the drive answered matters. An answer gives a
    // pause of 200, no answer a shorter one of 50.
    drivelib::Pause(answered ? 200 : kNoPause);
  }
  return 1;
}

// Sets seconds to 0 before any check, so a refused request leaves 0 behind. Code 30 stands for a
// blank type or speed that cannot be used, and 6 is recorded for a disc that is not erasable.
uint32_t CDriveMMC::ModelBlankDiscTime(int32_t model, int32_t* seconds, uint8_t blankType) {
  if (seconds) *seconds = 0;
  const int32_t id = drivelib::ModelId(model, product_);
  // The disc's erasable bit is READ DISC INFORMATION's own: the vendor view of the group A
  // recorders (model 02) has none.
  auto erasable = [&]() -> uint32_t {
    DiscInfomation disc{};
    const uint32_t r = model == 2 ? CDriveMMC::ReadDiscInformation(&disc) : ReadDiscInformation(&disc);
    if (r != 1) return r;
    return disc.erasable ? 1 : Record(6);
  };
  // The result of GetDiscSize is ignored; if it fills nothing in, the used size counts as 0 and
  // only the fixed part of the formula remains.
  auto used = [&]() -> int32_t {
    int32_t u = 0, free = 0;
    GetDiscSize(&u, &free);
    return u;
  };
  if (model == 2) {
    const uint32_t r = erasable();
    if (r != 1) return r;
    if (blankType != 1) return 30;
    if (seconds) *seconds = 80;
    return 1;
  }
  // These four need no write speed, so they are settled before the speed list is fetched.
  const bool discShape = model == 5 || model == 6 || model == 9 || model == 25;
  if (discShape) {
    const uint32_t r = erasable();
    if (r != 1) return r;
    if (blankType == 0) {
      // A used size of 300000 gives 386250 / 150 = 2575 seconds, and an empty disc still gives
      // 575.
      if (seconds) *seconds = (used() + 86250) / 150;
      return 1;
    }
    if (blankType != 1) return 30;
    int32_t quick = model == 9 ? 140 : 45;
    // The id picks the slower quick blank: model 5 with id 3 takes 70 seconds, with another id 45.
    if ((model == 5 && id == 3) || (model == 25 && id == 5)) quick = 70;
    if (seconds) *seconds = quick;
    return 1;
  }
  uint32_t count = 0;
  std::unique_ptr<uint8_t, FreeSpeeds> speeds(GetWriteSupportSpeed(&count));
  const int32_t v = speeds && count ? speeds.get()[count - 1] : 0;
  // Protects the divisions below. It also applies to models whose times are constants, such as 3
  // and 7, which return 30 without a usable speed.
  if (v == 0) return 30;
  const uint32_t r = erasable();
  if (r != 1) return r;
  if (blankType > 1) return 30;
  const bool quick = blankType == 1;
  int32_t s = 0;
  // Quick comes first in each pair, the full blank second. Whole-number division rounds down:
  // model 1 at speed 4 gives 50 quick and 1187 full.
  switch (model) {
    case 1: s = quick ? 200 / v : 4750 / v; break;
    case 3: s = quick ? 100 : 2340; break;
    case 4: case 20: case 10: case 12: s = quick ? 180 / v : 4800 / v; break;
    case 7: s = quick ? 100 : 2375; break;
    case 11: case 15: s = quick ? 180 / v : 4750 / v; break;
    case 13: s = quick ? 190 / v : 4750 / v; break;
    case 14: case 28: s = quick ? 240 / v : 4800 / v; break;
    case 16: s = quick ? 195 / v : 9600 / v; break;
    case 18: case 21: s = quick ? 360 / v : 4750 / v; break;
    case 19: s = quick ? (id == 2 ? 70 : 95) : 2364; break;
    case 24: case 27: s = quick ? 93 : 2340; break;
    // The full time follows the used size: 300000 at speed 4 gives 311250 / 75 = 4150, then 1037
    // seconds.
    case 26: s = quick ? 200 / v : (used() + 11250) / 75 / v; break;
    default: return CDriveMMC::GetBlankDiscTime(seconds, blankType);
  }
  if (seconds) *seconds = s;
  return 1;
}

// The unnamed first argument is dropped here and in the other BlankDisk overrides; ModelBlankDisk
// passes 0 to the base in its place.
uint32_t CDriveModel01::BlankDisk(int32_t, uint8_t blankType, uint32_t* estimate) {
  return ModelBlankDisk(1, blankType, estimate);
}

uint32_t CDriveModel01::GetBlankDiscTime(int32_t* seconds, uint8_t blankType) {
  return ModelBlankDiscTime(1, seconds, blankType);
}

uint32_t CDriveModel02::GetBlankDiscTime(int32_t* seconds, uint8_t blankType) {
  return ModelBlankDiscTime(2, seconds, blankType);
}

uint32_t CDriveModel03::BlankDisk(int32_t, uint8_t blankType, uint32_t* estimate) {
  return ModelBlankDisk(3, blankType, estimate);
}

uint32_t CDriveModel03::GetBlankDiscTime(int32_t* seconds, uint8_t blankType) {
  return ModelBlankDiscTime(3, seconds, blankType);
}

uint32_t CDriveModel04::BlankDisk(int32_t, uint8_t blankType, uint32_t* estimate) {
  return ModelBlankDisk(4, blankType, estimate);
}

uint32_t CDriveModel04::GetBlankDiscTime(int32_t* seconds, uint8_t blankType) {
  return ModelBlankDiscTime(4, seconds, blankType);
}

uint32_t CDriveModel05::BlankDisk(int32_t, uint8_t blankType, uint32_t* estimate) {
  return ModelBlankDisk(5, blankType, estimate);
}

uint32_t CDriveModel05::GetBlankDiscTime(int32_t* seconds, uint8_t blankType) {
  return ModelBlankDiscTime(5, seconds, blankType);
}

uint32_t CDriveModel06::BlankDisk(int32_t, uint8_t blankType, uint32_t* estimate) {
  return ModelBlankDisk(6, blankType, estimate);
}

uint32_t CDriveModel06::GetBlankDiscTime(int32_t* seconds, uint8_t blankType) {
  return ModelBlankDiscTime(6, seconds, blankType);
}

uint32_t CDriveModel07::GetBlankDiscTime(int32_t* seconds, uint8_t blankType) {
  return ModelBlankDiscTime(7, seconds, blankType);
}

uint32_t CDriveModel09::GetBlankDiscTime(int32_t* seconds, uint8_t blankType) {
  return ModelBlankDiscTime(9, seconds, blankType);
}

uint32_t CDriveModel10::BlankDisk(int32_t, uint8_t blankType, uint32_t* estimate) {
  return ModelBlankDisk(10, blankType, estimate);
}

uint32_t CDriveModel10::GetBlankDiscTime(int32_t* seconds, uint8_t blankType) {
  return ModelBlankDiscTime(10, seconds, blankType);
}

// Call after BlankDisk has returned 1. For ids 17 to 19 the answer is 0, which here means nothing
// was left to wait for.
uint32_t CDriveModel10::WaitBlankEnd() { return ModelWaitBlankEnd(10); }

uint32_t CDriveModel11::BlankDisk(int32_t, uint8_t blankType, uint32_t* estimate) {
  return ModelBlankDisk(11, blankType, estimate);
}

uint32_t CDriveModel11::GetBlankDiscTime(int32_t* seconds, uint8_t blankType) {
  return ModelBlankDiscTime(11, seconds, blankType);
}

uint32_t CDriveModel12::BlankDisk(int32_t, uint8_t blankType, uint32_t* estimate) {
  return ModelBlankDisk(12, blankType, estimate);
}

uint32_t CDriveModel12::GetBlankDiscTime(int32_t* seconds, uint8_t blankType) {
  return ModelBlankDiscTime(12, seconds, blankType);
}

uint32_t CDriveModel12::WaitBlankEnd() { return ModelWaitBlankEnd(12); }

uint32_t CDriveModel13::BlankDisk(int32_t, uint8_t blankType, uint32_t* estimate) {
  return ModelBlankDisk(13, blankType, estimate);
}

uint32_t CDriveModel13::GetBlankDiscTime(int32_t* seconds, uint8_t blankType) {
  return ModelBlankDiscTime(13, seconds, blankType);
}

uint32_t CDriveModel14::BlankDisk(int32_t, uint8_t blankType, uint32_t* estimate) {
  return ModelBlankDisk(14, blankType, estimate);
}

uint32_t CDriveModel14::GetBlankDiscTime(int32_t* seconds, uint8_t blankType) {
  return ModelBlankDiscTime(14, seconds, blankType);
}

uint32_t CDriveModel15::BlankDisk(int32_t, uint8_t blankType, uint32_t* estimate) {
  return ModelBlankDisk(15, blankType, estimate);
}

uint32_t CDriveModel15::GetBlankDiscTime(int32_t* seconds, uint8_t blankType) {
  return ModelBlankDiscTime(15, seconds, blankType);
}

uint32_t CDriveModel16::BlankDisk(int32_t, uint8_t blankType, uint32_t* estimate) {
  return ModelBlankDisk(16, blankType, estimate);
}

uint32_t CDriveModel16::GetBlankDiscTime(int32_t* seconds, uint8_t blankType) {
  return ModelBlankDiscTime(16, seconds, blankType);
}

uint32_t CDriveModel18::BlankDisk(int32_t, uint8_t blankType, uint32_t* estimate) {
  return ModelBlankDisk(18, blankType, estimate);
}

uint32_t CDriveModel18::GetBlankDiscTime(int32_t* seconds, uint8_t blankType) {
  return ModelBlankDiscTime(18, seconds, blankType);
}

uint32_t CDriveModel19::BlankDisk(int32_t, uint8_t blankType, uint32_t* estimate) {
  return ModelBlankDisk(19, blankType, estimate);
}

uint32_t CDriveModel19::GetBlankDiscTime(int32_t* seconds, uint8_t blankType) {
  return ModelBlankDiscTime(19, seconds, blankType);
}

uint32_t CDriveModel20::BlankDisk(int32_t, uint8_t blankType, uint32_t* estimate) {
  return ModelBlankDisk(20, blankType, estimate);
}

uint32_t CDriveModel20::GetBlankDiscTime(int32_t* seconds, uint8_t blankType) {
  return ModelBlankDiscTime(20, seconds, blankType);
}

uint32_t CDriveModel21::BlankDisk(int32_t, uint8_t blankType, uint32_t* estimate) {
  return ModelBlankDisk(21, blankType, estimate);
}

uint32_t CDriveModel21::GetBlankDiscTime(int32_t* seconds, uint8_t blankType) {
  return ModelBlankDiscTime(21, seconds, blankType);
}

// Takes the immediate blank followed by disc information polls, the same path as model 19.
uint32_t CDriveModel23::BlankDisk(int32_t, uint8_t blankType, uint32_t* estimate) {
  return ModelBlankDisk(23, blankType, estimate);
}

uint32_t CDriveModel24::BlankDisk(int32_t, uint8_t blankType, uint32_t* estimate) {
  return ModelBlankDisk(24, blankType, estimate);
}

uint32_t CDriveModel24::GetBlankDiscTime(int32_t* seconds, uint8_t blankType) {
  return ModelBlankDiscTime(24, seconds, blankType);
}

uint32_t CDriveModel25::BlankDisk(int32_t, uint8_t blankType, uint32_t* estimate) {
  return ModelBlankDisk(25, blankType, estimate);
}

uint32_t CDriveModel25::GetBlankDiscTime(int32_t* seconds, uint8_t blankType) {
  return ModelBlankDiscTime(25, seconds, blankType);
}

uint32_t CDriveModel26::BlankDisk(int32_t, uint8_t blankType, uint32_t* estimate) {
  return ModelBlankDisk(26, blankType, estimate);
}

uint32_t CDriveModel26::GetBlankDiscTime(int32_t* seconds, uint8_t blankType) {
  return ModelBlankDiscTime(26, seconds, blankType);
}

uint32_t CDriveModel27::BlankDisk(int32_t, uint8_t blankType, uint32_t* estimate) {
  return ModelBlankDisk(27, blankType, estimate);
}

uint32_t CDriveModel27::GetBlankDiscTime(int32_t* seconds, uint8_t blankType) {
  return ModelBlankDiscTime(27, seconds, blankType);
}

uint32_t CDriveModel28::BlankDisk(int32_t, uint8_t blankType, uint32_t* estimate) {
  return ModelBlankDisk(28, blankType, estimate);
}

uint32_t CDriveModel28::GetBlankDiscTime(int32_t* seconds, uint8_t blankType) {
  return ModelBlankDiscTime(28, seconds, blankType);
}
