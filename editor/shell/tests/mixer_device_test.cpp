// The recording mixer over the null back end's mixer: the destination search, the multiplexer and
// volume lists, the level halves, and the choice and start of the recording-level program.
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "audio/mixer.h"
#include "audio/null_devices.h"
#include "common/registry/settings_store.h"
#include "common/registry/registry_key.h"
#include "editor/kit/app_settings.h"
#include "editor/shell/main_frame.h"
#include "editor/kit/mixer_device.h"
#include "editor/shell/qn_app.h"
#include "shell_test_support.h"

namespace {

using namespace shell_test;

// RecordingControlTest writes and deletes this key under the current user, so a device named by
// one test does not reach the next.
const char kSoundMapper[] = "Software\\Microsoft\\Multimedia\\Sound Mapper";

// The null mixer keeps its state outside any MixerDevice: what Choose sets through one handle is
// seen by a device opened later. Each test therefore starts from a reset, stereo mixer.
class MixerDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("VS_AUDIO", "null", 1);
    // The argument is the number of channels each level has, as LevelsPassAsTwoHalves shows by
    // passing 1 and 2.
    VsNullMixerReset(2);
  }
  // Hidden devices are shown again here and not at the end of a test, because a failed ASSERT
  // leaves the test body early while TearDown still runs.
  void TearDown() override {
    VsNullHideDevices(0);
    VsNullMixerReset(2);
  }
  // Rereads the volume list and returns the id of its first entry. ASSERT macros need a void
  // function, so this uses EXPECT, which carries on; the second emptiness check keeps an empty
  // list from being indexed and gives 0 instead.
  static DWORD FirstVolume(MixerDevice& mixer) {
    EXPECT_EQ(mixer.ReadVolumeControls(), 0u);
    EXPECT_FALSE(mixer.VolumeControls().empty());
    return mixer.VolumeControls().empty() ? 0 : mixer.VolumeControls()[0].controlId;
  }
  // Chooses the multiplexer items through the flat calls, as another program would.
  static void Choose(bool microphone, bool line) {
    HMIXER mixer = nullptr;
    ASSERT_EQ(mixerOpen(&mixer, 0, 0, 0, MIXER_OBJECTF_MIXER), 0u);
    // The order is that of the multiplexer's items, microphone first: Choose(false, true) sends
    // {0, 1}. Two false values leave nothing selected.
    MIXERCONTROLDETAILS_BOOLEAN states[2] = {{microphone ? 1 : 0}, {line ? 1 : 0}};
    MIXERCONTROLDETAILS details{};
    details.cbStruct = sizeof(details);
    // Control 1 is the multiplexer; the volumes have the ids 0x100 and 0x101.
    details.dwControlID = 1;
    details.cChannels = 1;
    details.cMultipleItems = 2;
    // This is the size of one item, not of the array; the mixer gets the number of items from
    // cMultipleItems.
    details.cbDetails = sizeof(MIXERCONTROLDETAILS_BOOLEAN);
    details.paDetails = states;
    EXPECT_EQ(mixerSetControlDetails(reinterpret_cast<HMIXEROBJ>(mixer), &details, MIXER_OBJECTF_HMIXER), 0u);
    mixerClose(mixer);
  }
};

// Open gives 1 when the device exists but lacks the destination, and the system's own error when
// the device number is bad. Neither failure spoils the object, since the same one opens the
// wave-in destination afterwards.
TEST_F(MixerDeviceTest, OpenFindsOnlyTheWantedDestination) {
  MixerDevice mixer;
  EXPECT_EQ(mixer.Open(0, MIXERLINE_COMPONENTTYPE_DST_SPEAKERS, 0, 0, MIXER_OBJECTF_MIXER), 1u);
  EXPECT_FALSE(mixer.IsOpen());
  // On a device that is not open the calls answer 1, and FindControl, which returns an index,
  // answers -1.
  EXPECT_EQ(mixer.ReadMuxItems(), 1u);
  EXPECT_EQ(mixer.ReadVolumeControls(), 1u);
  EXPECT_EQ(mixer.FindControl(0x100), -1);
  DWORD value = 0;
  EXPECT_EQ(mixer.GetControl(0x100, &value), 1u);
  EXPECT_EQ(mixer.SetControl(0x100, 0), 1u);
  EXPECT_EQ(mixer.Open(7, MIXERLINE_COMPONENTTYPE_DST_WAVEIN, 0, 0, MIXER_OBJECTF_MIXER),
            static_cast<MMRESULT>(MMSYSERR_BADDEVICEID));

  ASSERT_EQ(mixer.Open(0, MIXERLINE_COMPONENTTYPE_DST_WAVEIN, 0, 0, MIXER_OBJECTF_MIXER), 0u);
  EXPECT_TRUE(mixer.IsOpen());
  EXPECT_STREQ(mixer.Caps().szPname, "Null");
  EXPECT_EQ(mixer.Destination().cConnections, 2u);
  ASSERT_EQ(mixer.ReadMuxItems(), 0u);
  ASSERT_EQ(mixer.MuxItems().size(), 2u);
  EXPECT_STREQ(mixer.MuxItems()[0].name, "Microphone");
  // The microphone is the selected item after the reset in SetUp.
  EXPECT_EQ(mixer.MuxItems()[0].state, 1u);
  EXPECT_STREQ(mixer.MuxItems()[1].name, "Line In");
  EXPECT_EQ(mixer.MuxItems()[1].state, 0u);
  ASSERT_EQ(mixer.ReadVolumeControls(), 0u);
  ASSERT_EQ(mixer.VolumeControls().size(), 2u);
  EXPECT_STREQ(mixer.VolumeControls()[1].name, "Line In");
  EXPECT_EQ(mixer.VolumeControls()[1].componentType, static_cast<DWORD>(MIXERLINE_COMPONENTTYPE_SRC_LINE));
  EXPECT_EQ(mixer.VolumeControls()[1].targetType, static_cast<DWORD>(MIXERLINE_TARGETTYPE_WAVEIN));
  // FindControl turns a control id into its position in VolumeControls(), here 1.
  EXPECT_EQ(mixer.FindControl(mixer.VolumeControls()[1].controlId), 1);
  EXPECT_EQ(mixer.FindControl(12345), -1);
  DWORD value2 = 0;
  EXPECT_EQ(mixer.GetControl(12345, &value2), 1u);  // not listed
  mixer.Close();
  // The argument still reads entry 1 after Close, so Close has to leave the list filled; only the
  // lookup stops answering.
  EXPECT_EQ(mixer.FindControl(mixer.VolumeControls()[1].controlId), -1);
}

// A level travels as one DWORD, left channel in the low 16 bits and right in the high 16.
// Multiplying by 65537 copies a value into both halves: 4660 is 0x1234, and the product is
// 0x12341234.
TEST_F(MixerDeviceTest, LevelsPassAsTwoHalves) {
  struct Case {
    DWORD channels;
    DWORD set;
    DWORD read;
  };
  const Case cases[] = {
      {1, 4660, 4660u * 65537u},          // a mono level reads back in both halves
      {1, 0xFFFF0000u | 4660, 4660u * 65537u},  // and takes only the low half
      {2, 0xFFFF0000u, 0xFFFF0000u},      // stereo: left 0, right 65535
      {2, 0x00011234u, 0x00011234u},
  };
  for (const Case& c : cases) {
    // The reset comes before Open, so the device is opened on a mixer that already has this case's
    // channel count.
    VsNullMixerReset(c.channels);
    MixerDevice mixer;
    ASSERT_EQ(mixer.Open(0, MIXERLINE_COMPONENTTYPE_DST_WAVEIN, 0, 0, MIXER_OBJECTF_MIXER), 0u);
    const DWORD control = FirstVolume(mixer);
    ASSERT_EQ(mixer.SetControl(control, c.set), 0u) << c.channels;
    DWORD value = 0;
    ASSERT_EQ(mixer.GetControl(control, &value), 0u);
    EXPECT_EQ(value, c.read) << c.channels << " " << c.set;
  }
  // The stereo case reaches the channels themselves.
  HMIXER raw = nullptr;
  // The last case left the mixer with two channels, which the raw request below relies on.
  ASSERT_EQ(mixerOpen(&raw, 0, 0, 0, MIXER_OBJECTF_MIXER), 0u);
  MIXERCONTROLDETAILS_UNSIGNED levels[2] = {};
  MIXERCONTROLDETAILS details{};
  details.cbStruct = sizeof(details);
  // This must be the control that FirstVolume returns, or the raw read would not see the level set
  // through the MixerDevice.
  details.dwControlID = 0x100;
  details.cChannels = 2;
  details.cbDetails = sizeof(MIXERCONTROLDETAILS_UNSIGNED);
  details.paDetails = levels;
  MixerDevice mixer;
  ASSERT_EQ(mixer.Open(0, MIXERLINE_COMPONENTTYPE_DST_WAVEIN, 0, 0, MIXER_OBJECTF_MIXER), 0u);
  ASSERT_EQ(mixer.SetControl(FirstVolume(mixer), 0xFFFF0000u), 0u);
  ASSERT_EQ(mixerGetControlDetailsA(reinterpret_cast<HMIXEROBJ>(raw), &details, MIXER_OBJECTF_HMIXER), 0u);
  EXPECT_EQ(levels[0].dwValue, 0u);
  EXPECT_EQ(levels[1].dwValue, 65535u);
  // Values beyond a channel's range are refused by the mixer.
  levels[0].dwValue = 70000;
  // A packed half cannot hold 70000, but dwValue has 32 bits, so only the raw call can bring such
  // a value to the mixer. Channel 1 still holds a valid 65535; one bad channel is enough for the
  // refusal.
  EXPECT_EQ(mixerSetControlDetails(reinterpret_cast<HMIXEROBJ>(raw), &details, MIXER_OBJECTF_HMIXER),
            static_cast<MMRESULT>(MIXERR_INVALVALUE));
  mixerClose(raw);
}

// The search follows the multiplexer: microphone leads to 0x100, line to 0x101, and no selection
// gives 1, in which case the control id is not checked.
TEST_F(MixerDeviceTest, TheRecordingLevelIsTheVolumeOfTheSelectedItem) {
  ASSERT_TRUE(vs::ui::StartUi());
  struct Case {
    bool microphone, line;
    MMRESULT result;
    DWORD control;
  };
  const Case cases[] = {{true, false, 0, 0x100}, {false, true, 0, 0x101}, {false, false, 1, 0}};
  for (const Case& c : cases) {
    Choose(c.microphone, c.line);
    MixerDevice mixer;
    DWORD control = 0;
    EXPECT_EQ(FindRecordingLevelControl(mixer, WAVE_MAPPER, nullptr, &control), c.result) << c.microphone << c.line;
    if (c.result == 0) EXPECT_EQ(control, c.control);
  }
  // The mixer of a wave-input handle tells its window what changes.
  HWND window = CreateWindowEx(0, "STATIC", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(window);
  // The loop ended with nothing selected, which would make the next search fail.
  Choose(true, false);
  MixerDevice mixer;
  DWORD control = 0;
  ASSERT_EQ(FindRecordingLevelControl(mixer, 0, window, &control), 0u);
  ASSERT_EQ(mixer.SetControl(control, 1000), 0u);
  MSG msg{};
  bool heard = false;
  // The notice may arrive late, so the queue is polled for up to 50 rounds of 5 ms. The message's
  // lParam carries the id of the changed control.
  for (int i = 0; i < 50 && !heard; ++i) {
    while (PeekMessage(&msg, window, MM_MIXM_CONTROL_CHANGE, MM_MIXM_CONTROL_CHANGE, PM_REMOVE))
      heard = heard || static_cast<DWORD>(msg.lParam) == control;
    if (!heard) Sleep(5);
  }
  EXPECT_TRUE(heard);
  // The mixer is closed first, so it no longer has a destroyed window to notify.
  mixer.Close();
  DestroyWindow(window);
  // Without a wave input there is no mixer to ask.
  VsNullHideDevices(VS_NULL_WAVE_IN);
  EXPECT_EQ(mixerGetNumDevs(), 0u);
  EXPECT_NE(FindRecordingLevelControl(mixer, WAVE_MAPPER, nullptr, &control), 0u);
  vs::ui::StopUi();
}

class RecordingControlTest : public MixerDeviceTest {
 protected:
  void SetUp() override {
    MixerDeviceTest::SetUp();
    UsePrivateDataFolder();
    ASSERT_TRUE(vs::ui::StartUi());
    RegDeleteTree(HKEY_CURRENT_USER, kProgramKey);
    RegDeleteTree(HKEY_CURRENT_USER, kSoundMapper);
    app_ = std::make_unique<CQnApp>();
  }
  // Undoes SetUp in reverse: the application goes while the UI still runs, and the base fixture
  // resets the mixer last.
  void TearDown() override {
    app_.reset();
    RegDeleteTree(HKEY_CURRENT_USER, kSoundMapper);
    vs::ui::StopUi();
    MixerDeviceTest::TearDown();
  }
  static void SetRecord(const char* device) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kSoundMapper, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // A REG_SZ size includes the terminating zero. An empty device name is thus stored as one
    // byte, which makes an empty value a different case from a missing one.
    RegSetValueExA(key, "Record", 0, REG_SZ, reinterpret_cast<const BYTE*>(device), static_cast<DWORD>(strlen(device) + 1));
    RegCloseKey(key);
  }
  std::unique_ptr<CQnApp> app_;
};

// A result of -1 means the maker's mixer is not preferred; otherwise the result is the number of
// sources with levels, which can be 0.
TEST_F(RecordingControlTest, PreferMakerMixerAnswersByTheRecordDeviceAndItsMixer) {
  const std::vector<std::string> names = {"USB Audio", "Built-in"};
  EXPECT_EQ(CMainFrame::PreferMakerMixer(names), -1);  // no value
  SetRecord("");
  EXPECT_EQ(CMainFrame::PreferMakerMixer(names), -1);
  SetRecord("Built-in");
  EXPECT_EQ(CMainFrame::PreferMakerMixer(names), -1);  // not USB
  SetRecord("usb headset");
  EXPECT_EQ(CMainFrame::PreferMakerMixer(names), -1);  // no wave input of that name
  SetRecord("USB Audio");
  EXPECT_EQ(CMainFrame::PreferMakerMixer(names), 2);   // the null mixer's two sources have levels
  // The position in the list is the device number. With "USB Audio" second, device 1 is asked, and
  // the null back end has a mixer only for device 0.
  EXPECT_EQ(CMainFrame::PreferMakerMixer({"Built-in", "USB Audio"}), 0);  // device 1 has no mixer
}

TEST_F(RecordingControlTest, TheConfiguredProgramStartsWithoutAShell) {
  const std::string folder = vs::testing::TestPath("recording");
  std::filesystem::create_directories(folder);
  const std::string program = folder + "/mixer";
  const std::string mark = folder + "/started";
  // A mark left by an earlier run would satisfy the final check without the program having
  // started.
  std::filesystem::remove(mark);
  {
    // The block closes the stream, which writes out the script and releases the file; Linux
    // refuses to execute a file that is still open for writing.
    std::ofstream script(program);
    script << "#!/bin/sh\necho \"$#\" > '" << mark << "'\n";
  }
  // A file made by ofstream has no execute permission. The plain file below keeps it that way and
  // serves as the refused case.
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);
  std::filesystem::create_directories(folder + "/plain");
  {
    std::ofstream plain(folder + "/plain/file");
    plain << "text";
  }

  // No Record value: the recording control program.
  struct Case {
    const char* path;
    bool starts;
  };
  // PLAIN and PROGRAM stand for paths known only at run time and are replaced in the loop.
  const Case cases[] = {{"", false},
                        {"relative/mixer", false},
                        {"/nonexistent/mixer", false},
                        {"PLAIN", false},  // not executable
                        {"PROGRAM", true}};
  for (const Case& c : cases) {
    std::string path = c.path;
    if (path == "PLAIN") path = folder + "/plain/file";
    if (path == "PROGRAM") path = program;
    WriteSettingString(kSettingsSection, "RecordingControlPath", path.c_str());
    // A new recorder for each case keeps the count to that case's own boxes.
    BoxRecorder recorder;
    EXPECT_EQ(CMainFrame::StartRecordingControl(), c.starts ? TRUE : FALSE) << path;
    if (c.starts) {
      EXPECT_TRUE(recorder.boxes.empty());
    } else {
      ASSERT_EQ(recorder.boxes.size(), 1u) << path;
      EXPECT_EQ(recorder.boxes[0].text, "The Volume Control could not be launched.");
    }
  }
  // The shell creates the mark before it writes the line, so wait for the line itself.
  std::string arguments;
  // The program runs on its own after StartRecordingControl returns, so the file is opened afresh
  // each round, for up to 1000 waits of 10 ms.
  for (int i = 0; i < 1000 && arguments.empty(); ++i) {
    std::ifstream started(mark);
    std::getline(started, arguments);
    if (arguments.empty()) Sleep(10);
  }
  EXPECT_EQ(arguments, "0");  // the program alone, no arguments
}

}  // namespace
