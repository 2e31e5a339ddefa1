// Device-change broadcasts: what the windows receive of them, from the simulated drives' medium
// changes, and what udev's events of real drives mean.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cd/cd_simulation.h"
#include "cd/media_events.h"
#include "cd/tests/sim_fixture.h"
#include "user/device_change.h"
#include "user/tests/test_window.h"

namespace {

namespace cdt = vs::cd::testing;
using vs::user::testing::CreateRecordingWindow;
using vs::user::testing::PumpWaiting;
using vs::user::testing::Recorder;

// What a window's procedure saw of one WM_DEVICECHANGE: the event and a copy of the record.
struct Seen {
  WPARAM event;
  // Empty when the message came without a record.
  std::vector<uint8_t> record;
};

// A window that keeps every WM_DEVICECHANGE it receives. The handler captures `this`, so the
// object must stay at one address: a copy or a move would leave the window writing into the old
// object. The destructor destroys the window while the recorder and the list still exist.
struct DeviceWindow {
  Recorder recorder;
  std::vector<Seen> seen;
  HWND hwnd = nullptr;

  // A window under HWND_MESSAGE counts as top level for these broadcasts; one with another window
  // as its parent does not.
  explicit DeviceWindow(HWND parent = HWND_MESSAGE) {
    recorder.handler = [this](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
      if (message != WM_DEVICECHANGE) return DefWindowProc(window, message, wParam, lParam);
      Seen one{wParam, {}};
      // The record is copied at once, because the tests look at it only after the message has been
      // handled. dbch_size covers the header and what follows it, so the copy holds the whole
      // record.
      if (lParam) {
        const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
        const auto* bytes = reinterpret_cast<const uint8_t*>(lParam);
        one.record.assign(bytes, bytes + header->dbch_size);
      }
      seen.push_back(one);
      return TRUE;
    };
    hwnd = CreateRecordingWindow(&recorder, parent);
  }
  ~DeviceWindow() { DestroyWindow(hwnd); }
};

// A wrong size is reported but does not stop the test, so the copy is bounded by the smaller size
// and fields that did not arrive stay zero.
DEV_BROADCAST_VOLUME Volume(const Seen& seen) {
  DEV_BROADCAST_VOLUME volume{};
  EXPECT_EQ(seen.record.size(), sizeof volume);
  std::memcpy(&volume, seen.record.data(), std::min(seen.record.size(), sizeof volume));
  return volume;
}

TEST(DeviceChangeTest, EveryTopLevelWindowGetsItsOwnCopyOfTheRecordAndChildrenNone) {
  DeviceWindow first, second;
  // Declared after its parent and therefore destroyed before it.
  DeviceWindow child(first.hwnd);
  // The letter is given in lower case and must still set the bit of E, 1 << 4 or 16.
  vs::user::BroadcastVolumeChange(DBT_DEVICEARRIVAL, 'e', DBTF_MEDIA);
  vs::user::BroadcastDeviceChange(DBT_DEVNODES_CHANGED, nullptr);
  // The broadcasts wait in the queue, and the procedures see them only when it is pumped.
  PumpWaiting();
  for (DeviceWindow* window : {&first, &second}) {
    ASSERT_EQ(window->seen.size(), 2u);
    EXPECT_EQ(window->seen[0].event, DBT_DEVICEARRIVAL);
    const DEV_BROADCAST_VOLUME volume = Volume(window->seen[0]);
    EXPECT_EQ(volume.dbcv_devicetype, DBT_DEVTYP_VOLUME);
    EXPECT_EQ(volume.dbcv_unitmask, 1u << ('E' - 'A'));
    EXPECT_EQ(volume.dbcv_flags, DBTF_MEDIA);
    EXPECT_EQ(window->seen[1].event, DBT_DEVNODES_CHANGED);
    EXPECT_TRUE(window->seen[1].record.empty());
  }
  EXPECT_TRUE(child.seen.empty());
}

TEST(DeviceChangeTest, APostedDeviceChangeThatNoBroadcastMadeNeverReachesAProcedureWithItsPointer) {
  DeviceWindow window;
  DEV_BROADCAST_VOLUME forged{};
  // If this record reached the handler, it would copy about 2 GB from a small object, and the next
  // message's 12345 is no address at all. Posting still succeeds; the messages are dropped before
  // the procedure.
  forged.dbcv_size = 0x7FFFFFFF;
  ASSERT_TRUE(PostMessage(window.hwnd, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&forged)));
  ASSERT_TRUE(PostMessage(window.hwnd, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 12345));
  // A record shorter than its header is not sent at all; a letter outside A to Z names no volume.
  DEV_BROADCAST_HDR cut{4, DBT_DEVTYP_VOLUME, 0};
  // Its size of 4 is less than the 12 bytes of the header.
  vs::user::BroadcastDeviceChange(DBT_DEVICEARRIVAL, &cut);
  vs::user::BroadcastVolumeChange(DBT_DEVICEARRIVAL, '1', DBTF_MEDIA);
  PumpWaiting();
  EXPECT_TRUE(window.seen.empty());
  // A window that goes before it takes its copy leaves the others theirs.
  auto gone = std::make_unique<DeviceWindow>();
  vs::user::BroadcastVolumeChange(DBT_DEVICEREMOVECOMPLETE, 'Z', DBTF_MEDIA);
  // The window goes after the broadcast was made but before the queue is pumped, so its copy is
  // still waiting.
  gone.reset();
  PumpWaiting();
  // One entry only, which also shows that none of the earlier messages arrived late. Z is bit 25,
  // the highest a letter can set.
  ASSERT_EQ(window.seen.size(), 1u);
  EXPECT_EQ(Volume(window.seen[0]).dbcv_unitmask, 1u << 25);
}

TEST(DeviceChangeTest, SimulatedDrivesTellTheirDiscsAndTheirComingAndGoing) {
  cdt::SimulatedOnly();
  vs::cd::sim::Reset();
  const auto image = cdt::MakeImage("told", {{.blocks = 300}});
  // Created after the reset and before the drive is added, so that the drive's own arrival is the
  // first event it sees.
  DeviceWindow window;
  const int drive = cdt::AddDrive("told", "disc = none\n");
  // Read now, because the drive is gone by the time the masks are compared.
  const char letter = vs::cd::sim::LetterOf(drive);
  ASSERT_TRUE(vs::cd::sim::InsertDisc(drive, {vs::cd::sim::DiscSpec::kCue, image.cue}));
  ASSERT_TRUE(vs::cd::sim::ReplaceDisc(drive, {vs::cd::sim::DiscSpec::kCue, image.cue}));
  ASSERT_TRUE(vs::cd::sim::EjectDisc(drive));
  ASSERT_TRUE(vs::cd::sim::RemoveDrive(drive));
  PumpWaiting();
  // Five calls give six events: adding the drive, inserting, replacing (a removal and then an
  // arrival), ejecting, and removing the drive. The drive's coming and going are device-node
  // changes, and only the disc's are volume events.
  const std::vector<WPARAM> events = {DBT_DEVNODES_CHANGED,     DBT_DEVICEARRIVAL,        DBT_DEVICEREMOVECOMPLETE,
                                      DBT_DEVICEARRIVAL,        DBT_DEVICEREMOVECOMPLETE, DBT_DEVNODES_CHANGED};
  ASSERT_EQ(window.seen.size(), events.size());
  for (size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(window.seen[i].event, events[i]) << i;
    // A device-node change carries no record, so there is no mask to compare.
    if (events[i] == DBT_DEVNODES_CHANGED) continue;
    EXPECT_EQ(Volume(window.seen[i]).dbcv_unitmask, 1u << (letter - 'A')) << i;
  }
  vs::cd::sim::Reset();
}

// The environment's drives are added at the layer's first use, once a process: the case runs in a
// fresh process of its own, whatever this one ran before it.
TEST(EnvironmentDrivesTest, TheDrivesTheEnvironmentDescribesAreThereAtTheFirstUse) {
  // This style runs the test program anew for the child, where a plain fork would inherit what
  // this process has already initialised.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child must both exit with 0 and print the expected line. The path list ends in a colon,
  // and the count of one shows that the empty entry after it adds no drive.
  EXPECT_EXIT(
      {
        cdt::SimulatedOnly();
        const auto image = cdt::MakeImage("environment", {{.blocks = 300}});
        const std::string path = cdt::Describe("environment", "product = FROM ENV\ncue = " + image.cue + "\n");
        setenv("VS_CD_SIMULATED", (path + ":").c_str(), 1);
        const std::vector<int> drives = vs::cd::sim::Drives();
        unsetenv("VS_CD_SIMULATED");
        const char letter = drives.empty() ? '-' : vs::cd::sim::LetterOf(drives[0]);
        std::fprintf(stderr, "drives %zu, the first at %c\n", drives.size(), letter);
        std::_Exit(drives.size() == 1 && letter == 'D' ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "drives 1, the first at D");
}

TEST(MediaEventTest, UdevEventsOfCdDevicesBecomeDeviceChanges) {
  // An event of 0 means that nothing is broadcast. A disc event needs the action "change", a
  // medium change of "1" and a known letter; the medium value then decides, with "1" an arrival
  // and "0" or none a removal. "add" and "remove" need no letter.
  struct Case {
    const char* action;
    const char* mediaChange;
    const char* media;
    char letter;
    WPARAM event;
  } const cases[] = {
      {"change", "1", "1", 'D', DBT_DEVICEARRIVAL},
      {"change", "1", nullptr, 'D', DBT_DEVICEREMOVECOMPLETE},
      {"change", "1", "0", 'E', DBT_DEVICEREMOVECOMPLETE},
      {"change", nullptr, "1", 'D', 0},  // a property change without a medium change
      {"change", "0", "1", 'D', 0},
      {"change", "1", "1", 0, 0},  // a drive the table does not hold
      {"add", nullptr, nullptr, 0, DBT_DEVNODES_CHANGED},
      {"remove", nullptr, nullptr, 'D', DBT_DEVNODES_CHANGED},
      {"bind", nullptr, nullptr, 'D', 0},
      {"", "1", "1", 'D', 0},
  };
  for (const Case& c : cases) {
    const vs::cd::MediaChange change = vs::cd::TranslateMediaEvent(c.action, c.mediaChange, c.media, c.letter);
    EXPECT_EQ(change.event, c.event) << c.action << " " << (c.mediaChange ? c.mediaChange : "-");
    // The letter matters only for disc events, so it is not checked for the others.
    if (change.event == DBT_DEVICEARRIVAL || change.event == DBT_DEVICEREMOVECOMPLETE) {
      EXPECT_EQ(change.letter, c.letter);
    }
  }
}

}  // namespace
