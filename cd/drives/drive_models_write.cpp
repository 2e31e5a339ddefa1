// The per-model classes' writing: busy retries, the write command each family takes, the fields of
// the write parameters page they change, the waits after a flush, a track's end or a close, the
// next writable addresses as their drives report them, and CD-TEXT in shorter commands.
#include <cstring>

#include "cd/drives/drive_models.h"

namespace {

constexpr uint32_t kBusException = drivelib::kTimedOut;
constexpr uint32_t kWriteLimit = 600000, kFlushLimit = 300000, kCloseLimit = 600000;
constexpr int32_t kShortTextCommand = 40;

bool OneOf(int32_t id, std::initializer_list<int32_t> ids) {
  for (int32_t i : ids) {
    if (i == id) return true;
  }
  return false;
}

// The data form of a lead-in or lead-out entry by the track type next to it.
uint8_t LeadForm(const CueSheet* track) {
  if (!track || track->trackType == 1) return 0x01;
  return track->trackType == 2 ? 0x14 : 0x24;
}

// The MMC lead-in and lead-out entries with the data form of the track next to them, for the models
// whose drives want it there.
uint32_t FormedLeadIn(CDriveMMC& drive, uint8_t* entry, CueSheet* first, uint32_t address) {
  drive.CDriveMMC::MakeLeadInCueSheet(entry, first, address);
  entry[3] = LeadForm(first);
  return 1;
}
uint32_t FormedLeadOut(CDriveMMC& drive, uint8_t* entry, CueSheet* last, uint32_t leadOut) {
  drive.CDriveMMC::MakeLeadOutCueSheet(entry, last, leadOut);
  entry[3] = LeadForm(last);
  return 1;
}

}  // namespace

uint32_t CDriveMMC::ModelWriteCD(int32_t model, uint8_t writeType, uint8_t dataType, uint32_t address, uint8_t* data,
                                 int32_t count, int32_t flag) {
  const int32_t id = drivelib::ModelId(model, product_);
  const bool retries = model == 1 || model == 13 || (model == 4 && OneOf(id, {2, 5})) || (model == 20 && id == 4) ||
                       (model == 26 && OneOf(id, {6, 7, 8}));
  if (!retries) return CDriveMMC::WriteCD(writeType, dataType, address, data, count, flag);
  const uint32_t pause = model == 20 || model == 26 ? 500 : 200;
  auto once = [&]() -> uint32_t {
    if (model != 1) return CDriveMMC::WriteCD(writeType, dataType, address, data, count, flag);
    DriveLock();
    return CDriveMMC::_WriteCD12(writeType, dataType, address, data, count, flag);
  };
  bool timedOut = false;
  const uint32_t r = PollWhileBusy(once, pause, kWriteLimit, &timedOut);
  if (r == kBusException) DriveUnlock();
  return r;
}

uint32_t CDriveMMC::ModelBlockWrite(int32_t model, uint8_t writeType, uint8_t dataType, uint32_t address,
                                    uint8_t* data, int32_t count, int32_t flag) {
  const int32_t id = drivelib::ModelId(model, product_);
  bool twelve = false, latch = true;
  switch (model) {
    case 12:
    case 14:
      twelve = true;
      break;
    case 10:
      twelve = OneOf(id, {9, 10, 11});
      break;
    case 4:
      twelve = id == 5;
      latch = !twelve;
      break;
    case 18:
      twelve = !OneOf(id, {1, 3, 5, 15, 17});
      latch = !twelve;
      break;
    default:  // 11, 15, 21
      twelve = true;
      latch = false;
      break;
  }
  (void)flag;
  return WriteBlocks(twelve, writeType, dataType, address, data, count, latch);
}

uint32_t CDriveMMC::ModelWritePage(int32_t model, WriteParameter* parameter, CueSheet* sheet) {
  const int32_t id = drivelib::ModelId(model, product_);
  switch (model) {
    case 4:
    case 14:
      return WriteParameterPage(parameter, sheet, true, model == 4);
    case 10:
    case 11:
    case 12: {
      uint32_t r = CDriveMMC::SetWriteParameterModePage(parameter, sheet);
      if (r != 1 || (model == 10 && !OneOf(id, {9, 10, 11}))) return r;
      FullWriteParameter page{};
      r = GetWriteParameterModePage(&page);
      if (r != 1) return r;
      page.audioPauseLength = 150;
      return SetWriteParameterModePageOnPart(&page);
    }
    case 18:
    case 21: {
      const uint32_t r = CDriveMMC::SetWriteParameterModePage(parameter, sheet);
      if (r != 1) return r;
      return WriteBurnProofBit(model == 21 ? 1 : burnProof_);
    }
    default:
      return CDriveMMC::SetWriteParameterModePage(parameter, sheet);
  }
}

uint32_t CDriveMMC::ModelSynchronizeCache(int32_t model, int32_t immediate) {
  struct Unlock {
    CDriveMMC* drive;
    ~Unlock() { drive->DriveUnlock(); }
  } unlock{this};
  auto tur = [&] { return TestUnitReady(); };
  auto rdi = [&] {
    DiscInfomation disc{};
    return ReadDiscInformation(&disc);
  };
  auto flush = [&](int32_t bit, int32_t* result) -> bool {
    try {
      *result = transport_.SynchronizeCache(bit);
      return true;
    } catch (const CScsiBusException&) {
      Record(kBusException);
      return false;
    }
  };
  switch (model) {
    case 1: {
      bool timedOut = false;
      const uint32_t r = PollWhileBusy(tur, 200, kFlushLimit, &timedOut);
      if (!timedOut) ResetWriteParameters();
      return r;
    }
    case 3:
    case 4: {
      const uint32_t r = CDriveMMC::SynchronizeCache(immediate);
      if (r == kBusException) return r;
      if (model == 4 || r == 1) ResetTestWriteFlag();
      return 1;
    }
    case 24:
    case 27: {
      const uint32_t r = CDriveMMC::SynchronizeCache(immediate);
      if (r != kBusException) ResetTestWriteFlag();
      return r;
    }
    case 7: {
      const uint32_t r = Retry(rdi, 0, kFlushLimit, [](uint32_t r) { return r == drivelib::kOutOfMemory; });
      if (r != 1) return r;
      ResetWriteParameters();
      return 1;
    }
    case 13: {
      int32_t flushed = 0;
      if (!flush(0, &flushed)) return kBusException;
      bool timedOut = false;
      const uint32_t r = PollWhileBusy(rdi, 200, kFlushLimit, &timedOut);
      if (!timedOut) ResetWriteParameters();
      return r;
    }
    case 10:
    case 11:
    case 12:
    case 15: {
      int32_t flushed = 0;
      if (!flush(1, &flushed)) return kBusException;
      if (flushed != 1) {
        ResetWriteParameters();
        return 0;
      }
      const uint32_t r = Poll(tur, 500, kFlushLimit);
      if (r != 1) return r;
      if (model == 10 && drivelib::ModelId(10, product_) == 19) {
        FullWriteParameter page{};
        if (GetWriteParameterModePage(&page) == 1) {
          page.testWrite = 0;
          SetWriteParameterModePageOnPart(&page);
        }
      } else {
        ResetWriteParameters();
      }
      return 1;
    }
    default:
      return CDriveMMC::SynchronizeCache(immediate);
  }
}

uint32_t CDriveMMC::ModelCloseSession(int32_t model, int32_t skip, int32_t multiSession, int32_t trackOnly) {
  const int32_t id = drivelib::ModelId(model, product_);
  switch (model) {
    case 3:
    case 20: {
      if (model == 20 && id != 1) return CDriveMMC::CloseSession(skip, multiSession, trackOnly);
      if (skip) return 1;
      FullWriteParameter page{};
      uint32_t r = GetWriteParameterModePage(&page);
      if (r != 1) return r;
      page.multiSession = multiSession ? 3 : 0;
      r = SetWriteParameterModePageOnPart(&page);
      if (r != 1) return r;
      SetWriteSpeed(0);
      try {
        if (transport_.CloseTrackSession(1, trackOnly ? 1 : 2, 0) != 1) return 0;
      } catch (const CScsiBusException&) {
        return Record(kBusException);
      }
      auto rdi = [&] {
        DiscInfomation disc{};
        return ReadDiscInformation(&disc);
      };
      return Retry(rdi, 0, kCloseLimit, [](uint32_t r) { return r == drivelib::kOutOfMemory; });
    }
    case 10:
    case 12:
      if (skip) {
        ResetTestWriteFlag();
        return 1;
      }
      return CloseWritten(multiSession, trackOnly, 0);
    case 16:
      // Its test-write reset ejects the disc, which the close still needs.
      return skip ? 1 : CloseWritten(multiSession, trackOnly, -1);
    case 26:
      if (skip) {
        ResetTestWriteFlag();
        return 1;
      }
      return CDriveMMC::CloseSession(0, multiSession, trackOnly);
    default:
      return CDriveMMC::CloseSession(skip, multiSession, trackOnly);
  }
}

uint32_t CDriveMMC::ModelResetTestWrite(int32_t model) {
  const int32_t id = drivelib::ModelId(model, product_);
  switch (model) {
    case 1:
    case 7:
      return 1;
    case 16:
      PreventAllowMedium(0);
      LoadUnload(0);
      return 1;
    case 18:
      return id == 17 ? 1 : CDriveMMC::ResetTestWriteFlag();
    case 20:
      if (id != 1) return CDriveMMC::ResetTestWriteFlag();
      try {
        return transport_.ResetTestWrite() == 1 ? 1 : 0;
      } catch (const CScsiBusException&) {
        return Record(kBusException);
      }
    case 21: {
      FullWriteParameter page{};
      const uint32_t r = GetWriteParameterModePage(&page);
      if (r != 1) return r;
      page.testWrite = 0;
      return SetWriteParameterModePageOnPart(&page);
    }
    default:
      return CDriveMMC::ResetTestWriteFlag();
  }
}

uint32_t CDriveMMC::ModelNextWritableSAO(int32_t model, uint32_t* address) {
  const int32_t id = drivelib::ModelId(model, product_);
  // The drive reports the address after the pre-gap; -150 still stands for an empty disc.
  auto shifted = [&]() -> uint32_t {
    uint32_t a = 0;
    const uint32_t r = CDriveMMC::GetNextWritableAdrSAO(&a);
    if (r == 1 && a != static_cast<uint32_t>(-150)) a -= 150;
    if (address) *address = a;
    return r;
  };
  switch (model) {
    case 1: {
      FullWriteParameter page{};
      uint32_t r = GetWriteParameterModePage(&page);
      if (r != 1) return r;
      page.writeType = 2;
      page.dataBlockType = 0;
      r = SetWriteParameterModePageOnPart(&page);
      if (r != 1) return r;
      return shifted();
    }
    case 18:
      return id == 17 ? shifted() : CDriveMMC::GetNextWritableAdrSAO(address);
    case 28: {
      const uint32_t r = CDriveMMC::GetNextWritableAdrSAO(address);
      if (r != 1) return r;
      DiscInfomation disc{};
      const uint32_t info = ReadDiscInformation(&disc);
      if (info != 1) return info;
      if (disc.discStatus != 0 && disc.lastSessionState == 0 && address) *address -= 150;
      return 1;
    }
    default:  // 03, 07, 10, 11, 12, 13, 20, 26
      return shifted();
  }
}

uint32_t CDriveMMC::ModelDiscSize(int32_t model, int32_t* used, int32_t* free) {
  if (model == 4 || model == 14 || model == 24 || model == 27) {
    WriteParameter parameter{};
    parameter.writeType = 1;
    parameter.multiSession = 1;
    parameter.dataType = 1;
    SetWriteParameterModePage(&parameter, nullptr);
    return CDriveMMC::GetDiscSize(used, free);
  }
  // 01, 07, 13
  if (used) *used = 0;
  if (free) *free = 0;
  if (GetDriveTypeA() == 2) return CDriveMMC::GetDiscSize(used, free);
  DiscInfomation disc{};
  uint32_t r = ReadDiscInformation(&disc);
  if (r != 1) return r;
  if (disc.discStatus == 2) return CDriveMMC::GetDiscSize(used, free);
  r = ReadDiscInformation(&disc);
  if (r != 1) return r;
  TrackInformation track{};
  r = ReadTrackInformation(&track, disc.lastTrackInLastSession);
  if (r != 1) return r;
  const int32_t u = disc.discStatus != 0 ? static_cast<int32_t>(track.nextWritable) : 0;
  if (used) *used = u;
  if (free) *free = disc.lastLeadOutStart - u;
  return 1;
}

uint32_t CDriveMMC::ModelEndTrack(int32_t model) {
  CDriveMMC::SynchronizeCache(1);
  if (model == 13) {
    return Poll([&] {
      DiscInfomation disc{};
      return ReadDiscInformation(&disc);
    }, 200, kFlushLimit);
  }
  return Poll([&] {
    TrackInformation track{};
    return ReadTrackInformation(&track, 1);
  }, model == 1 ? 200 : 0, kFlushLimit);
}

uint32_t CDriveMMC::ModelLeadInText(int32_t model, CCdTextInfo* text) {
  if (model == 1) return CDriveMMC::WriteCdText(text, 1);
  if (model == 18 && OneOf(drivelib::ModelId(18, product_), {1, 3, 5, 15, 17})) return CDriveMMC::WriteCdText(text);
  return WriteLeadInText(text, true, kShortTextCommand);
}

// The classes' slots.

uint32_t CDriveModel01::WriteCD(uint8_t wt, uint8_t dt, uint32_t a, uint8_t* d, int32_t n, int32_t f) { return ModelWriteCD(1, wt, dt, a, d, n, f); }
uint32_t CDriveModel04::WriteCD(uint8_t wt, uint8_t dt, uint32_t a, uint8_t* d, int32_t n, int32_t f) { return ModelWriteCD(4, wt, dt, a, d, n, f); }
uint32_t CDriveModel13::WriteCD(uint8_t wt, uint8_t dt, uint32_t a, uint8_t* d, int32_t n, int32_t f) { return ModelWriteCD(13, wt, dt, a, d, n, f); }
uint32_t CDriveModel20::WriteCD(uint8_t wt, uint8_t dt, uint32_t a, uint8_t* d, int32_t n, int32_t f) { return ModelWriteCD(20, wt, dt, a, d, n, f); }
uint32_t CDriveModel26::WriteCD(uint8_t wt, uint8_t dt, uint32_t a, uint8_t* d, int32_t n, int32_t f) { return ModelWriteCD(26, wt, dt, a, d, n, f); }

uint32_t CDriveModel04::_WriteCD(uint8_t wt, uint8_t dt, uint32_t a, uint8_t* d, int32_t n, int32_t f) { return ModelBlockWrite(4, wt, dt, a, d, n, f); }
uint32_t CDriveModel10::_WriteCD(uint8_t wt, uint8_t dt, uint32_t a, uint8_t* d, int32_t n, int32_t f) { return ModelBlockWrite(10, wt, dt, a, d, n, f); }
uint32_t CDriveModel11::_WriteCD(uint8_t wt, uint8_t dt, uint32_t a, uint8_t* d, int32_t n, int32_t f) { return ModelBlockWrite(11, wt, dt, a, d, n, f); }
uint32_t CDriveModel12::_WriteCD(uint8_t wt, uint8_t dt, uint32_t a, uint8_t* d, int32_t n, int32_t f) { return ModelBlockWrite(12, wt, dt, a, d, n, f); }
uint32_t CDriveModel14::_WriteCD(uint8_t wt, uint8_t dt, uint32_t a, uint8_t* d, int32_t n, int32_t f) { return ModelBlockWrite(14, wt, dt, a, d, n, f); }
uint32_t CDriveModel15::_WriteCD(uint8_t wt, uint8_t dt, uint32_t a, uint8_t* d, int32_t n, int32_t f) { return ModelBlockWrite(15, wt, dt, a, d, n, f); }
uint32_t CDriveModel18::_WriteCD(uint8_t wt, uint8_t dt, uint32_t a, uint8_t* d, int32_t n, int32_t f) { return ModelBlockWrite(18, wt, dt, a, d, n, f); }
uint32_t CDriveModel21::_WriteCD(uint8_t wt, uint8_t dt, uint32_t a, uint8_t* d, int32_t n, int32_t f) { return ModelBlockWrite(21, wt, dt, a, d, n, f); }

uint32_t CDriveModel04::SetWriteParameterModePage(WriteParameter* p, CueSheet* s) { return ModelWritePage(4, p, s); }
uint32_t CDriveModel10::SetWriteParameterModePage(WriteParameter* p, CueSheet* s) { return ModelWritePage(10, p, s); }
uint32_t CDriveModel11::SetWriteParameterModePage(WriteParameter* p, CueSheet* s) { return ModelWritePage(11, p, s); }
uint32_t CDriveModel12::SetWriteParameterModePage(WriteParameter* p, CueSheet* s) { return ModelWritePage(12, p, s); }
uint32_t CDriveModel14::SetWriteParameterModePage(WriteParameter* p, CueSheet* s) { return ModelWritePage(14, p, s); }
uint32_t CDriveModel18::SetWriteParameterModePage(WriteParameter* p, CueSheet* s) { return ModelWritePage(18, p, s); }
uint32_t CDriveModel21::SetWriteParameterModePage(WriteParameter* p, CueSheet* s) { return ModelWritePage(21, p, s); }

uint32_t CDriveModel20::SendCueSheet(uint8_t* catalog, CueSheet* sheets, int32_t count, CCdTextInfo* text) {
  // Id 4 needs the drive readied twice; the second pass is the MMC cue sheet's own.
  if (drivelib::ModelId(20, product_) == 4) PrepareCueSheet();
  return CDriveMMC::SendCueSheet(catalog, sheets, count, text);
}

uint32_t CDriveModel01::MakeLeadInCueSheet(uint8_t* e, CueSheet* first, uint32_t a) {
  return FormedLeadIn(*this, e, first, a);
}
uint32_t CDriveModel07::MakeLeadInCueSheet(uint8_t* e, CueSheet* first, uint32_t a) {
  return FormedLeadIn(*this, e, first, a);
}
uint32_t CDriveModel13::MakeLeadInCueSheet(uint8_t* e, CueSheet* first, uint32_t a) {
  return FormedLeadIn(*this, e, first, a);
}
uint32_t CDriveModel01::MakeLeadOutCueSheet(uint8_t* e, CueSheet* last, uint32_t leadOut) {
  return FormedLeadOut(*this, e, last, leadOut);
}
uint32_t CDriveModel07::MakeLeadOutCueSheet(uint8_t* e, CueSheet* last, uint32_t leadOut) {
  return FormedLeadOut(*this, e, last, leadOut);
}
uint32_t CDriveModel13::MakeLeadOutCueSheet(uint8_t* e, CueSheet* last, uint32_t leadOut) {
  return FormedLeadOut(*this, e, last, leadOut);
}

uint32_t CDriveModel01::WriteEndTrackTAO(CueSheet) { return ModelEndTrack(1); }
uint32_t CDriveModel07::WriteEndTrackTAO(CueSheet) { return ModelEndTrack(7); }
uint32_t CDriveModel13::WriteEndTrackTAO(CueSheet) { return ModelEndTrack(13); }

uint32_t CDriveModel01::SynchronizeCache(int32_t immediate) { return ModelSynchronizeCache(1, immediate); }
uint32_t CDriveModel03::SynchronizeCache(int32_t immediate) { return ModelSynchronizeCache(3, immediate); }
uint32_t CDriveModel04::SynchronizeCache(int32_t immediate) { return ModelSynchronizeCache(4, immediate); }
uint32_t CDriveModel07::SynchronizeCache(int32_t immediate) { return ModelSynchronizeCache(7, immediate); }
uint32_t CDriveModel10::SynchronizeCache(int32_t immediate) { return ModelSynchronizeCache(10, immediate); }
uint32_t CDriveModel11::SynchronizeCache(int32_t immediate) { return ModelSynchronizeCache(11, immediate); }
uint32_t CDriveModel12::SynchronizeCache(int32_t immediate) { return ModelSynchronizeCache(12, immediate); }
uint32_t CDriveModel13::SynchronizeCache(int32_t immediate) { return ModelSynchronizeCache(13, immediate); }
uint32_t CDriveModel15::SynchronizeCache(int32_t immediate) { return ModelSynchronizeCache(15, immediate); }
uint32_t CDriveModel24::SynchronizeCache(int32_t immediate) { return ModelSynchronizeCache(24, immediate); }
uint32_t CDriveModel27::SynchronizeCache(int32_t immediate) { return ModelSynchronizeCache(27, immediate); }

uint32_t CDriveModel03::CloseSession(int32_t s, int32_t m, int32_t t) { return ModelCloseSession(3, s, m, t); }
uint32_t CDriveModel10::CloseSession(int32_t s, int32_t m, int32_t t) { return ModelCloseSession(10, s, m, t); }
uint32_t CDriveModel12::CloseSession(int32_t s, int32_t m, int32_t t) { return ModelCloseSession(12, s, m, t); }
uint32_t CDriveModel16::CloseSession(int32_t s, int32_t m, int32_t t) { return ModelCloseSession(16, s, m, t); }
uint32_t CDriveModel20::CloseSession(int32_t s, int32_t m, int32_t t) { return ModelCloseSession(20, s, m, t); }
uint32_t CDriveModel26::CloseSession(int32_t s, int32_t m, int32_t t) { return ModelCloseSession(26, s, m, t); }

uint32_t CDriveModel01::ResetTestWriteFlag() { return ModelResetTestWrite(1); }
uint32_t CDriveModel07::ResetTestWriteFlag() { return ModelResetTestWrite(7); }
uint32_t CDriveModel16::ResetTestWriteFlag() { return ModelResetTestWrite(16); }
uint32_t CDriveModel18::ResetTestWriteFlag() { return ModelResetTestWrite(18); }
uint32_t CDriveModel20::ResetTestWriteFlag() { return ModelResetTestWrite(20); }
uint32_t CDriveModel21::ResetTestWriteFlag() { return ModelResetTestWrite(21); }

uint32_t CDriveModel01::GetNextWritableAdrSAO(uint32_t* a) { return ModelNextWritableSAO(1, a); }
uint32_t CDriveModel03::GetNextWritableAdrSAO(uint32_t* a) { return ModelNextWritableSAO(3, a); }
uint32_t CDriveModel07::GetNextWritableAdrSAO(uint32_t* a) { return ModelNextWritableSAO(7, a); }
uint32_t CDriveModel10::GetNextWritableAdrSAO(uint32_t* a) { return ModelNextWritableSAO(10, a); }
uint32_t CDriveModel11::GetNextWritableAdrSAO(uint32_t* a) { return ModelNextWritableSAO(11, a); }
uint32_t CDriveModel12::GetNextWritableAdrSAO(uint32_t* a) { return ModelNextWritableSAO(12, a); }
uint32_t CDriveModel13::GetNextWritableAdrSAO(uint32_t* a) { return ModelNextWritableSAO(13, a); }
uint32_t CDriveModel18::GetNextWritableAdrSAO(uint32_t* a) { return ModelNextWritableSAO(18, a); }
uint32_t CDriveModel20::GetNextWritableAdrSAO(uint32_t* a) { return ModelNextWritableSAO(20, a); }
uint32_t CDriveModel26::GetNextWritableAdrSAO(uint32_t* a) { return ModelNextWritableSAO(26, a); }
uint32_t CDriveModel28::GetNextWritableAdrSAO(uint32_t* a) { return ModelNextWritableSAO(28, a); }

uint32_t CDriveModel01::GetNextWritableAdrTAO(uint32_t* address) {
  FullWriteParameter page{};
  uint32_t r = GetWriteParameterModePage(&page);
  if (r != 1) return r;
  page.writeType = 1;
  page.trackMode = static_cast<uint8_t>(page.dataBlockType ? page.trackMode | 4 : page.trackMode & 0xF0);
  r = SetWriteParameterModePageOnPart(&page);
  if (r != 1) return r;
  return CDriveMMC::GetNextWritableAdrTAO(address);
}

uint32_t CDriveModel01::GetDiscSize(int32_t* u, int32_t* f) { return ModelDiscSize(1, u, f); }
uint32_t CDriveModel04::GetDiscSize(int32_t* u, int32_t* f) { return ModelDiscSize(4, u, f); }
uint32_t CDriveModel07::GetDiscSize(int32_t* u, int32_t* f) { return ModelDiscSize(7, u, f); }
uint32_t CDriveModel13::GetDiscSize(int32_t* u, int32_t* f) { return ModelDiscSize(13, u, f); }
uint32_t CDriveModel14::GetDiscSize(int32_t* u, int32_t* f) { return ModelDiscSize(14, u, f); }
uint32_t CDriveModel24::GetDiscSize(int32_t* u, int32_t* f) { return ModelDiscSize(24, u, f); }
uint32_t CDriveModel27::GetDiscSize(int32_t* u, int32_t* f) { return ModelDiscSize(27, u, f); }

uint32_t CDriveModel01::WriteCdText(CCdTextInfo* text) { return ModelLeadInText(1, text); }
uint32_t CDriveModel11::WriteCdText(CCdTextInfo* text) { return ModelLeadInText(11, text); }
uint32_t CDriveModel12::WriteCdText(CCdTextInfo* text) { return ModelLeadInText(12, text); }
uint32_t CDriveModel15::WriteCdText(CCdTextInfo* text) { return ModelLeadInText(15, text); }
uint32_t CDriveModel18::WriteCdText(CCdTextInfo* text) { return ModelLeadInText(18, text); }
uint32_t CDriveModel21::WriteCdText(CCdTextInfo* text) { return ModelLeadInText(21, text); }
