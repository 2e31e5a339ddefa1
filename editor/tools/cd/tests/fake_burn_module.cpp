// A burn module for the dialogs' tests: drives, speeds, disc facts and job statuses come from a
// control block the test fills.
#include "editor/tools/cd/tests/fake_burn_module.h"

#include <cstring>
#include <new>

#include "common/cd/module_entry.h"
#include "com/global_memory.h"

namespace {

using fake_burn::Control;

// The block is a function-local static, so it exists from the first call on, whether that comes
// from the test's export or from the module entry. It starts zeroed: an unfilled block has no
// drives, no statuses and results of 0. Module objects keep no state of their own, so counts
// survive their deletion.
Control& State() {
  static Control control{};
  return control;
}

class FakeBurnModule final : public CdBurnModule {
 public:
  // The object frees itself, matching the new in Create, so the pointer is dead once this returns.
  // The count is raised first and lives in the control block, where a test can still read it.
  void Destroy() override {
    ++State().destroyCalls;
    delete this;
  }
  int32_t GetStatus(int32_t* done, int32_t* total) override {
    Control& c = State();
    // With no statuses set, the answer is 0 with zero progress, and the call is not counted.
    if (c.statusCount <= 0) {
      if (done) *done = 0;
      if (total) *total = 0;
      return 0;
    }
    // Statuses are served in order and the last one repeats. With statusCount 3, calls with
    // statusCalls at 0, 1 and 2 read those entries, and later calls stay on entry 2.
    const int i = c.statusCalls < c.statusCount ? c.statusCalls : c.statusCount - 1;
    ++c.statusCalls;
    if (done) *done = c.positions[i];
    if (total) *total = c.totals[i];
    return c.statuses[i];
  }
  int32_t EnumerateDrives(void** entries, int32_t* count) override {
    Control& c = State();
    *entries = nullptr;
    *count = 0;
    // No drives counts as success with a null list, so a caller has to look at the count as well
    // as the result.
    if (c.driveCount <= 0) return 0;
    // The entries go out as a flat copy in a GlobalAlloc block. No pointer to it is kept here, so
    // releasing it falls to the caller.
    auto* block = static_cast<BurnDriveEntry*>(GlobalAlloc(GMEM_ZEROINIT, c.driveCount * sizeof(BurnDriveEntry)));
    for (int i = 0; i < c.driveCount; ++i) block[i] = c.drives[i].entry;
    *entries = block;
    *count = c.driveCount;
    return 0;
  }
  int32_t PrepareAudioCd(DriveId, const char*, const char*, const char*, const BurnTrackEntry*, int32_t count, bool,
                         bool closeSession, bool testWrite, bool eject) override {
    Control& c = State();
    // The call and its arguments are recorded before the result is decided, so a refused job can
    // be checked as well.
    ++c.prepareCalls;
    c.lastTrackCount = count;
    c.lastCloseSession = closeSession;
    c.lastTestWrite = testWrite;
    c.lastEject = eject;
    // A job that starts rewinds the status script to its first entry. A refused one leaves the
    // script where it stood.
    if (c.prepareResult == 0) c.statusCalls = 0;
    return c.prepareResult;
  }
  int32_t PrepareAudioCdNoText(DriveId, const SimpleTrackEntry*, int32_t, bool, bool, bool, int32_t) override {
    return cd_burn::kNoInterface;
  }
  int32_t PrepareDataDisc(DriveId, const DataDiscEntry*, int32_t, const char*, int32_t, int32_t, bool, bool,
                          bool) override {
    return cd_burn::kNoInterface;
  }
  int32_t Cancel() override {
    ++State().cancelCalls;
    return 0;
  }
  void SetWriteSpeed(int32_t speed) override { State().lastWriteSpeed = speed; }
  int32_t GetDiscInfo(DriveId, int32_t* state, int32_t* content, int32_t* erasable, int32_t* tracks, int32_t* used,
                      int32_t* free) override {
    // The disc values are stored even when discResult reports a failure.
    const Control& c = State();
    *state = c.discState;
    *content = c.discContent;
    *erasable = c.discErasable;
    *tracks = c.discTracks;
    *used = c.discUsed;
    *free = c.discFree;
    return c.discResult;
  }
  int32_t GetMediumInfo(DriveId, int32_t* medium, int32_t* flag) override {
    *medium = State().mediumCode;
    *flag = 0;
    return State().mediumResult;
  }
  int32_t GetSpeedLists(DriveId id, int32_t* cdLists, int32_t* dvdLists, int32_t* features) override {
    Control& c = State();
    // The three lists of each kind sit kSpeedListLength elements apart. Putting -1 at the head of
    // each makes them empty before the drive is looked up, so a failed read still leaves ended
    // lists.
    for (int i = 0; i < 3; ++i) cdLists[i * cd_burn::kSpeedListLength] = dvdLists[i * cd_burn::kSpeedListLength] = -1;
    for (int i = 0; i < c.driveCount; ++i) {
      fake_burn::Drive& d = c.drives[i];
      if (static_cast<DriveId>(d.entry.driveId) != id) continue;
      // Failed reads count too. With notReady at 2, the first two reads fail and the third
      // succeeds, leaving speedReads at 3 unless `failing` is set.
      ++d.speedReads;
      if (d.failing || d.notReady > 0) {
        if (d.notReady > 0) --d.notReady;
        return static_cast<int32_t>(0x83F2000D);
      }
      // This copies the three CD lists in one go, so the caller's array must hold
      // kSpeedListsLength elements. The DVD lists stay empty as set above.
      std::memcpy(cdLists, d.cdLists, sizeof d.cdLists);
      *features = d.features;
      return 0;
    }
    return cd_burn::kNoDrive;
  }
  int32_t GetVersion() override { return 7; }
  int32_t PrepareErase(DriveId, int32_t mode) override {
    Control& c = State();
    ++c.eraseCalls;
    c.lastEraseMode = mode;
    // As with an audio job, an accepted erase restarts the status script.
    if (c.eraseResult == 0) c.statusCalls = 0;
    return c.eraseResult;
  }
  int32_t GetMaxCdWriteSpeed(DriveId) override { return State().cdSpeedFactor; }
  int32_t GetMaxDvdWriteSpeed(DriveId) override { return State().dvdSpeedFactor; }
  int32_t Eject(DriveId, bool) override { return 0; }
  bool LockDrive(DriveId, bool lock) override {
    Control& c = State();
    // An unlock succeeds whatever lockResult says; that field decides locks alone, where 0 grants
    // them.
    if (!lock) {
      ++c.unlockCalls;
      return true;
    }
    ++c.lockCalls;
    return c.lockResult == 0;
  }
  bool Reserved17() override { return false; }
  bool GetDriveOwner(DriveId, char* name, uint32_t size) override {
    if (!name || size == 0) return false;
    // strncpy adds no terminator when the source fills the space, hence the explicit one. With
    // size 8, a ten-letter owner is cut to seven letters. An empty owner still writes an empty
    // string but returns false.
    std::strncpy(name, State().owner, size - 1);
    name[size - 1] = '\0';
    return State().owner[0] != '\0';
  }
  bool Reserved19() override { return false; }
  const char* GetErrorText(int32_t code) override {
    switch (code) {
      case 10:
        return "Operating correctly.";
      // The literal does not fit a signed 32-bit integer, so it needs the same cast as in
      // GetSpeedLists for the case to match that result.
      case static_cast<int32_t>(0x83F2000D):
        return "Fake: the drive is not ready.";
      default:
        return "Fake: the writing engine failed.";
    }
  }
  int32_t GetKitVersion(char* text, uint32_t size) override {
    if (size > 0) {
      std::strncpy(text, State().kitVersion, size - 1);
      text[size - 1] = '\0';
    }
    return State().kitResult;
  }
};

// createNull with a non-negative createResult gives the odd pair of a success code and no object,
// which lets a test check that its caller looks at both.
int32_t Create(void** out) {
  Control& c = State();
  ++c.createCalls;
  // A refusing create makes nothing.
  *out = c.createNull || c.createResult < 0 ? nullptr : static_cast<CdBurnModule*>(new (std::nothrow) FakeBurnModule());
  return c.createResult;
}

int32_t Shutdown() {
  ++State().shutdownCalls;
  return 0;
}

ModuleDescriptor descriptor{};

}  // namespace

// C linkage keeps the exported name unmangled, so that a lookup of kControlExport finds it.
extern "C" __attribute__((visibility("default"))) Control* FakeBurnControlBlock() { return &State(); }

const ModuleDescriptor& ThisCdModuleDescriptor() {
  // The good values are written afresh on each call, so a fault chosen earlier does not linger.
  // The switch then spoils a single field. Since the descriptor is shared, a later call also
  // changes what an earlier returned reference shows.
  descriptor = {sizeof(ModuleDescriptor), kModuleDescriptorVersion, &Create, &Shutdown, "Fake CD Burn"};
  switch (State().descriptorFault) {
    case fake_burn::kDescriptorSize116:
      descriptor.size = 116;
      break;
    case fake_burn::kDescriptorVersion99:
      descriptor.version = 99;
      break;
    case fake_burn::kDescriptorNoCreate:
      descriptor.create = nullptr;
      break;
    case fake_burn::kDescriptorNoShutdown:
      descriptor.shutdown = nullptr;
      break;
    default:
      break;
  }
  return descriptor;
}

int32_t ThisCdModuleGate() {
  // Counted before the result is returned, so refused attempts are included.
  ++State().initializeCalls;
  return State().initializeResult;
}
