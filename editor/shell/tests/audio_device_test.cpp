// The Audio Device Settings dialog run offscreen over the null devices and the simulated ASIO
// driver: what each page shows of the stored settings, what OK writes for the engine, the range
// checks, and what Cancel puts back.
#include <QTimer>
#include <functional>

#include "audio/null_devices.h"
#include "common/registry/registry_key.h"
#include "common/registry/settings_store.h"
#include "editor/kit/app_settings.h"
#include "editor/shell/audio_device_dialog.h"
#include "editor/shell/device_resource.h"
#include "editor/shell/qn_app.h"
#include "engine/devices/asio_exports.h"
#include "engine/core/engine_exports.h"
#include "audio/asio.h"
#include "kernel/modules.h"
#include "platform/audio/tests/asio_sim_support.h"
#include "platform/audio/tests/jack_server_support.h"
#include "shell_test_support.h"
#include "ui/controls.h"

namespace {

using namespace shell_test;

// Runs the real dialog modally, with a timer script acting as the user, and compares what its
// pages show with what ends up in the settings. A test first stores its settings and device
// configuration, because the dialog is built from them, then calls Run with a script of clicks,
// and lastly reads the settings back. The settings, the engine and the current ASIO driver outlive
// a single dialog, so SetUp clears the stored values and starts the engine, and TearDown unloads
// the driver and shows hidden devices again. Read helpers return marker values for settings that
// were not written.
class AudioDeviceTest : public ::testing::Test {
 protected:
  // The order matters: the null devices are chosen and the simulated driver is ready before
  // VnMtInitialize, since the engine reads its drivers when it starts.
  void SetUp() override {
    setenv("VS_AUDIO", "null", 1);
    UsePrivateDataFolder();
    ASSERT_TRUE(vs::ui::StartUi());
    // An empty key lets a test tell a value that OK wrote from one that was there before.
    RegDeleteTree(HKEY_CURRENT_USER, kProgramKey);
    app_ = std::make_unique<CQnApp>();
    ASSERT_TRUE(sim_.Ready());
    ASSERT_EQ(VnMtInitialize(nullptr), S_OK);
  }
  // Googletest calls this even when SetUp stopped at a failed assertion. The driver is dropped
  // while the engine still runs, and the application goes before the UI it was created under.
  void TearDown() override {
    VnAsioRemoveCurrentDriver();
    VnMtUninitialize();
    VsNullHideDevices(0);
    app_.reset();
    vs::ui::StopUi();
  }
  // The odd default marks a missing value, so "not written" differs from a stored 0 or -1.
  static LONG Int(const char* name) { return ReadSettingInt(kSettingsSection, name, -12345); }
  static std::string Text(const char* name) {
    std::string value;
    ReadSettingString(kSettingsSection, name, "<none>", value);
    return value;
  }
  static std::string ItemText(HWND page, int id) {
    char text[256] = {};
    GetDlgItemText(page, id, text, sizeof(text));
    return text;
  }
  static std::vector<std::string> Entries(HWND page, int id) {
    std::vector<std::string> entries;
    // The count is read once. A failing CB_GETCOUNT gives -1, so the loop does not run and the
    // result is empty.
    for (LRESULT i = 0, n = SendDlgItemMessage(page, id, CB_GETCOUNT, 0, 0); i < n; ++i) {
      char text[256] = {};
      SendDlgItemMessage(page, id, CB_GETLBTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
      entries.emplace_back(text);
    }
    return entries;
  }
  static int Selected(HWND page, int id) { return static_cast<int>(SendDlgItemMessage(page, id, CB_GETCURSEL, 0, 0)); }
  // Sends only the notification. It does not change a check box or radio button, so callers set
  // that state first and then click.
  static void Click(HWND window, int id) {
    SendMessage(window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
  }
  // CB_SETCURSEL does not notify the parent, so the CBN_SELCHANGE a user's choice would cause is
  // sent by hand.
  static void Choose(HWND window, int id, int index) {
    SendDlgItemMessage(window, id, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessage(window, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(window, id)));
  }
  // Runs the dialog; `script` runs once it is up. Unless the script ended it, it is cancelled.
  static INT_PTR Run(AudioDeviceDialog& dialog, const std::function<void(AudioDeviceDialog&)>& script) {
    // DoModal blocks, so the script has to run from its message loop. The function object is named
    // so that it can reschedule itself every 5 ms until the dialog is visible. Capturing by
    // reference works because this frame lives until DoModal returns.
    std::function<void()> attempt = [&] {
      if (!dialog.m_hWnd || !IsWindowVisible(dialog.m_hWnd)) {
        QTimer::singleShot(5, attempt);
        return;
      }
      script(dialog);
      // A failed ASSERT inside a script only leaves the lambda. Without this cancel the modal loop
      // would then go on forever.
      if (IsWindow(dialog.m_hWnd) && IsWindowVisible(dialog.m_hWnd)) Click(dialog.m_hWnd, IDCANCEL);
    };
    QTimer::singleShot(0, attempt);
    return dialog.DoModal();
  }
  // A dialog counts as ended once its window is hidden, even if it is not destroyed yet.
  static bool Ended(AudioDeviceDialog& dialog) { return !IsWindow(dialog.m_hWnd) || !IsWindowVisible(dialog.m_hWnd); }
  // Call this before the dialog is made: with AsioUse at 1 it opens on the ASIO page and uses the
  // driver named here.
  void UseSim(const SimAsioConfig& config) {
    sim_.configure(&config);
    WriteSettingString(kSettingsSection, "AsioDevice", kSimAsioDriverName);
    WriteSettingInt(kSettingsSection, "AsioUse", 1);
  }

  std::unique_ptr<CQnApp> app_;
  vs::audio::testing::SimAsio sim_;
};

TEST_F(AudioDeviceTest, TheWavePageShowsTheStoredValuesAndOkWritesWhatTheEngineReads) {
  // 150 ms appears as 0.1 seconds, and OK converts the shown text back, so 100 is stored even
  // though the field was never edited.
  WriteSettingInt(kSettingsSection, "WaveOutBufferLength", 150);
  WriteSettingString(kSettingsSection, "WaveInDevice", "nu");  // a prefix of "Null", any case
  WriteSettingString(kSettingsSection, "WaveOutDevice", "Unplugged");
  AudioDeviceDialog dialog;
  BoxRecorder recorder;
  EXPECT_EQ(Run(dialog, [&](AudioDeviceDialog& d) {
              ASSERT_TRUE(d.WavePage());
              // Pages are created when first needed, so with ASIO off there is no ASIO page at
              // all.
              EXPECT_FALSE(d.AsioPage());
              HWND page = d.WavePage()->m_hWnd;
              EXPECT_TRUE(IsWindowVisible(page));
              EXPECT_EQ(ItemText(page, IDC_DEV_OUT_BUFFER), "0.1");
              EXPECT_EQ(ItemText(page, IDC_DEV_OUT_COUNT), "5");
              EXPECT_EQ(ItemText(page, IDC_DEV_OUT_RANGE), "Sec (0.1 to 0.5)");
              EXPECT_EQ(ItemText(page, IDC_DEV_COUNT_RANGE), "(3-20)");
              // The input field is in seconds but is stored as a count, ten to the second: 2
              // becomes 20 in WaveInBufferCount.
              EXPECT_EQ(ItemText(page, IDC_DEV_IN_BUFFER), "2");
              EXPECT_EQ(Entries(page, IDC_DEV_OUT_DEVICE), (std::vector<std::string>{"Wave Mapper", "Null"}));
              EXPECT_EQ(Selected(page, IDC_DEV_OUT_DEVICE), 0);  // no device begins with the stored name
              EXPECT_EQ(Selected(page, IDC_DEV_IN_DEVICE), 1);
              EXPECT_EQ(Selected(page, IDC_DEV_OUT_FORMAT), 0);
              // The third input format is stored as a bit depth of 24. The output format stays
              // untouched, which is why its key stays missing below.
              Choose(page, IDC_DEV_IN_FORMAT, 2);
              Click(d.m_hWnd, IDOK);
            }),
            IDOK);
  EXPECT_TRUE(recorder.boxes.empty());
  EXPECT_EQ(Int("WaveOutBufferLength"), 100);
  EXPECT_EQ(Int("WaveOutBufferCount"), 5);
  EXPECT_EQ(Text("WaveOutDevice"), "");  // "Wave Mapper"
  EXPECT_EQ(Text("WaveInDevice"), "Null");
  EXPECT_EQ(Int("WaveInBufferCount"), 20);
  // The DirectSound values are written as well, although WaveOut is the chosen output.
  EXPECT_EQ(Int("DirectSoundUse"), 0);
  EXPECT_EQ(Int("DirectSoundBufferLength"), 500);
  EXPECT_EQ(Int("WaveInBitDepthPriority"), 24);
  EXPECT_EQ(Int("WaveOutBitDepthPriority"), -12345);  // unchanged from its default: not written
  EXPECT_EQ(Int("AsioUse"), 0);
}

// Each refused value gets a fresh dialog and must cause exactly one message box, leave the dialog
// open and store nothing.
TEST_F(AudioDeviceTest, FieldsOutOfRangeKeepTheDialogOpen) {
  struct Case {
    bool directSound;
    int id;
    const char* text;
  };
  // The limits depend on the output kind: 0.6 lies within the DirectSound range of 0.1 to 2.0 but
  // above the 0.5 allowed for WaveOut. Counts 2 and 21 sit just outside 3 to 20, and "x" is no
  // number.
  const Case refused[] = {{true, IDC_DEV_OUT_BUFFER, "2.5"}, {true, IDC_DEV_OUT_BUFFER, "0"},
                          {false, IDC_DEV_OUT_BUFFER, "0.6"}, {false, IDC_DEV_OUT_COUNT, "2"},
                          {false, IDC_DEV_OUT_COUNT, "21"},   {false, IDC_DEV_IN_BUFFER, "5.1"},
                          {false, IDC_DEV_IN_OFFSET, "1001"}, {false, IDC_DEV_IN_BUFFER, "x"}};
  for (const Case& c : refused) {
    AudioDeviceDialog dialog;
    BoxRecorder recorder;
    Run(dialog, [&](AudioDeviceDialog& d) {
      HWND page = d.WavePage()->m_hWnd;
      if (c.directSound) {
        CheckRadioButton(page, IDC_DEV_WAVEOUT, IDC_DEV_DIRECTSOUND, IDC_DEV_DIRECTSOUND);
        // The click makes the page switch over: the buffer count is hidden, the range text changes
        // and the device list is filled again.
        Click(page, IDC_DEV_DIRECTSOUND);
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(page, IDC_DEV_OUT_COUNT)));
        EXPECT_EQ(ItemText(page, IDC_DEV_OUT_RANGE), "Sec (0.1 to 2.0)");
        EXPECT_EQ(Entries(page, IDC_DEV_OUT_DEVICE)[0], "Primary Sound Driver");
      }
      SetDlgItemText(page, c.id, c.text);
      Click(d.m_hWnd, IDOK);
      // This has to be checked inside the script, because Run cancels a dialog that is still open
      // afterwards.
      EXPECT_FALSE(Ended(d)) << c.text;
      EXPECT_EQ(recorder.boxes.size(), 1u) << c.text;
    });
    EXPECT_EQ(Int("DirectSoundUse"), -12345) << c.text;
  }
  // 2.0 seconds of DirectSound buffer are accepted and stored as milliseconds.
  AudioDeviceDialog dialog;
  Run(dialog, [&](AudioDeviceDialog& d) {
    HWND page = d.WavePage()->m_hWnd;
    CheckRadioButton(page, IDC_DEV_WAVEOUT, IDC_DEV_DIRECTSOUND, IDC_DEV_DIRECTSOUND);
    Click(page, IDC_DEV_DIRECTSOUND);
    // The upper limit itself is allowed, so 2.0 is stored as 2000.
    SetDlgItemText(page, IDC_DEV_OUT_BUFFER, "2.0");
    SetDlgItemText(page, IDC_DEV_IN_BUFFER, "0.7");
    Click(d.m_hWnd, IDOK);
  });
  EXPECT_EQ(Int("DirectSoundUse"), 1);
  EXPECT_EQ(Int("DirectSoundBufferLength"), 2000);
  EXPECT_EQ(Int("WaveInBufferCount"), 7);
}

TEST_F(AudioDeviceTest, WithoutAWaveInputOnlyTheMapperIsOffered) {
  // Must come before the dialog is built, which is when the device list is read. Only wave input
  // is hidden, so the output list stays enabled.
  VsNullHideDevices(VS_NULL_WAVE_IN);
  WriteSettingString(kSettingsSection, "WaveInDevice", "Null");
  AudioDeviceDialog dialog;
  Run(dialog, [&](AudioDeviceDialog& d) {
    HWND page = d.WavePage()->m_hWnd;
    EXPECT_EQ(Entries(page, IDC_DEV_IN_DEVICE), std::vector<std::string>{"Wave Mapper"});
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, IDC_DEV_IN_DEVICE)));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, IDC_DEV_OUT_DEVICE)));
    Click(d.m_hWnd, IDOK);
  });
  // OK replaces the stored "Null" by the mapper's empty name, since the mapper was the only entry
  // to select.
  EXPECT_EQ(Text("WaveInDevice"), "");
}

TEST_F(AudioDeviceTest, TheAsioPageShowsTheDriverAndStoresItsChoices) {
  SimAsioConfig config;
  // Fewer outputs than the three pairs need, to show that the rows do not depend on the driver's
  // output count.
  config.outputs = 2;
  UseSim(config);
  AudioDeviceDialog dialog;
  BoxRecorder recorder;
  Run(dialog, [&](AudioDeviceDialog& d) {
    ASSERT_TRUE(d.AsioPage());
    EXPECT_FALSE(d.WavePage());
    HWND page = d.AsioPage()->m_hWnd;
    EXPECT_EQ(IsDlgButtonChecked(d.m_hWnd, IDC_DEV_USE_ASIO), static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(ItemText(page, IDC_ASIO_DRIVER), kSimAsioDriverName);
    EXPECT_EQ(Entries(page, IDC_ASIO_RATE), (std::vector<std::string>{"44100", "48000", "96000"}));
    EXPECT_EQ(ItemText(page, IDC_ASIO_RATE), "44100");
    EXPECT_EQ(Entries(page, IDC_ASIO_BUFFER).size(), 6u);
    EXPECT_EQ(ItemText(page, IDC_ASIO_BUFFER), "128");
    EXPECT_EQ(Entries(page, IDC_ASIO_CLOCK).size(), 3u);
    EXPECT_EQ(d.AsioPage()->Pairs(), (std::vector<int>{0, 1, 2}));  // two outputs still give three rows
    EXPECT_EQ(SendDlgItemMessage(page, IDC_ASIO_OUTPUTS, LVM_GETITEMCOUNT, 0, 0), 3);
    // The rate is never changed here.
    Choose(page, IDC_ASIO_RATE, 2);
    // Choosing another rate brings up one message box, and the selection returns to the driver's
    // 44100.
    ASSERT_EQ(recorder.boxes.size(), 1u);
    // rfind with position 0 can match only at the start, so this compares the beginning of the
    // message and ignores the rest.
    EXPECT_EQ(recorder.boxes[0].text.rfind("The sample rate cannot be set with the ASIO settings dialog.", 0), 0u);
    EXPECT_EQ(ItemText(page, IDC_ASIO_RATE), "44100");
    // The marked row moves with its pair.
    Click(page, IDC_ASIO_MOVE_DOWN);
    EXPECT_EQ(d.AsioPage()->Pairs(), (std::vector<int>{1, 0, 2}));
    EXPECT_EQ(d.AsioPage()->MarkedRow(), 1);
    Click(page, IDC_ASIO_MOVE_UP);
    EXPECT_EQ(d.AsioPage()->Pairs(), (std::vector<int>{0, 1, 2}));
    Choose(page, IDC_ASIO_BUFFER, 4);
    Click(d.m_hWnd, IDOK);
    EXPECT_TRUE(Ended(d));
  });
  EXPECT_EQ(Text("AsioDevice"), kSimAsioDriverName);
  EXPECT_EQ(Int("AsioSamplesPerSec"), 44100);
  EXPECT_EQ(Int("PreBufferLength"), 512 * 1024);
  // A pair is stored by its first port, twice its number: pairs 0, 1 and 2 give ports 0, 2 and 4.
  EXPECT_EQ(Int("AsioOutputPort"), 0);
  EXPECT_EQ(Int("AsioOutputPortCLfe"), 2);
  EXPECT_EQ(Int("AsioOutputPortLsRs"), 4);
  EXPECT_EQ(Int("AsioUse"), 1);
}

TEST_F(AudioDeviceTest, StoredPortsAndADriverWithoutAcceptedRates) {
  SimAsioConfig config;
  config.outputs = 6;
  config.rates[0] = 0;  // accepts no rate
  UseSim(config);
  // Ports 4, 0 and 2 are halved into pairs 2, 0 and 1 for the rows, and OK must write the same
  // ports again.
  WriteSettingInt(kSettingsSection, "AsioOutputPort", 4);
  WriteSettingInt(kSettingsSection, "AsioOutputPortCLfe", 0);
  WriteSettingInt(kSettingsSection, "AsioOutputPortLsRs", 2);
  AudioDeviceDialog dialog;
  Run(dialog, [&](AudioDeviceDialog& d) {
    ASSERT_TRUE(d.AsioPage());
    HWND page = d.AsioPage()->m_hWnd;
    EXPECT_TRUE(Entries(page, IDC_ASIO_RATE).empty());
    EXPECT_EQ(d.AsioPage()->Pairs(), (std::vector<int>{2, 0, 1}));
    Click(d.m_hWnd, IDOK);
  });
  // With no rate to select, OK stores -1 rather than leaving the key missing.
  EXPECT_EQ(Int("AsioSamplesPerSec"), -1);
  EXPECT_EQ(Int("AsioOutputPort"), 4);
  EXPECT_EQ(Int("AsioOutputPortCLfe"), 0);
  EXPECT_EQ(Int("AsioOutputPortLsRs"), 2);
}

TEST_F(AudioDeviceTest, CancelPutsTheStoredDriverBack) {
  SimAsioConfig config;
  UseSim(config);
  // The first pass starts with the driver in use and the second with it off. Both unload it inside
  // the dialog, so Cancel has to load it again only in the first.
  for (LONG stored : {1, 0}) {
    WriteSettingInt(kSettingsSection, "AsioUse", stored);
    AudioDeviceDialog dialog;
    Run(dialog, [&](AudioDeviceDialog& d) {
      // To ASIO (when it was off), then to WaveOut: the driver is unloaded while the wave page shows.
      if (!stored) {
        CheckDlgButton(d.m_hWnd, IDC_DEV_USE_ASIO, BST_CHECKED);
        Click(d.m_hWnd, IDC_DEV_USE_ASIO);
      }
      ASSERT_TRUE(d.AsioPage());
      CheckDlgButton(d.m_hWnd, IDC_DEV_USE_ASIO, BST_UNCHECKED);
      Click(d.m_hWnd, IDC_DEV_USE_ASIO);
      // Both pages exist by now, so switching hides one and shows the other.
      EXPECT_TRUE(IsWindowVisible(d.WavePage()->m_hWnd));
      EXPECT_FALSE(IsWindowVisible(d.AsioPage()->m_hWnd));
      IAsioDevice* none = nullptr;
      EXPECT_EQ(VnAsioGetCurrentDriver(&none), E_FAIL);
      Click(d.m_hWnd, IDCANCEL);
    });
    IAsioDevice* device = nullptr;
    const HRESULT loaded = VnAsioGetCurrentDriver(&device);
    // The successful query handed out a reference, which is given back before the next pass
    // changes the driver.
    if (device) device->Release();
    EXPECT_EQ(SUCCEEDED(loaded), stored == 1) << stored;
    EXPECT_EQ(Int("AsioUse"), stored);
  }
}

TEST_F(AudioDeviceTest, TheJackDriverHasNoControlPanelAndSaysSo) {
  // The process id keeps test processes running at the same time on separate servers.
  const std::string server = "vs_device_dialog_" + std::to_string(getpid());
  vs::audio::testing::JackServer jack(server, 256);
  // A client that connects proves the server is up before the driver depends on it.
  jack_client_t* patch = jack.Connect();
  ASSERT_NE(patch, nullptr) << "jackd did not start";
  setenv(kJackServerVariable, server.c_str(), 1);
  // The module is found through the address of one of its own functions, so no library file name
  // is needed to reach its registration entry.
  HMODULE audio = ModuleHandleFromAddress(reinterpret_cast<const void*>(&ASIOInit));
  auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(audio, "DllRegisterServer"));
  ASSERT_TRUE(reg && reg() == S_OK);
  // The engine reads the drivers when it starts.
  VnMtUninitialize();
  ASSERT_EQ(VnMtInitialize(nullptr), S_OK);
  WriteSettingString(kSettingsSection, "AsioDevice", kJackAsioDriverName);
  WriteSettingInt(kSettingsSection, "AsioUse", 1);
  AudioDeviceDialog dialog;
  BoxRecorder recorder;
  Run(dialog, [&](AudioDeviceDialog& d) {
    ASSERT_TRUE(d.AsioPage());
    HWND page = d.AsioPage()->m_hWnd;
    EXPECT_EQ(ItemText(page, IDC_ASIO_DRIVER), kJackAsioDriverName);
    EXPECT_EQ(ItemText(page, IDC_ASIO_RATE), "48000");  // the server's rate
    // Opening the dialog must show no box, so the one counted after the click comes from the panel
    // button.
    ASSERT_TRUE(recorder.boxes.empty());
    Click(page, IDC_ASIO_PANEL);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_FALSE(recorder.boxes[0].text.empty());
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(page, IDC_ASIO_PANEL)));
    Click(d.m_hWnd, IDCANCEL);
  });
  // The driver has to let go while the server still runs: the local server object ends with this
  // test body, before TearDown.
  VnAsioRemoveCurrentDriver();
  jack_client_close(patch);
  unsetenv(kJackServerVariable);
}

}  // namespace
