// The Audio Device Settings dialog over real documents: a changed ASIO switch takes flag 16 from
// every track of every open document.
#include <QTimer>

#include "common/registry/settings_store.h"
#include "editor/document/tests/doc_fixture.h"
#include "editor/shell/audio_device_dialog.h"
#include "editor/kit/app_settings.h"
#include "ui/controls.h"

namespace vs::doctest {
namespace {

class DeviceDocumentsTest : public DocumentTest {
 protected:
  static void Confirm(AudioDeviceDialog& dialog) {
    std::function<void()> attempt = [&] {
      if (!dialog.m_hWnd || !IsWindowVisible(dialog.m_hWnd)) {
        QTimer::singleShot(5, attempt);
        return;
      }
      SendMessage(dialog.m_hWnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    };
    QTimer::singleShot(0, attempt);
    dialog.DoModal();
  }
};

TEST_F(DeviceDocumentsTest, AChangedSwitchClearsFlag16OnEveryTrackOfEveryDocument) {
  CQnMultiTrackDoc* first = NewDocument();
  CQnMultiTrackDoc* second = NewDocument();
  ASSERT_TRUE(first && second);
  AddTrack(first, 1);
  AddTrack(first, 2);
  AddTrack(second, 1);
  auto mark = [](CQnMultiTrackDoc* doc) {
    for (LONG t = 0; t < doc->GetTrackCount(); ++t) {
      vs::com::ComPtr<ITrack> track;
      doc->GetMultiTrack()->GetTrack(static_cast<DWORD>(t), track.ReleaseAndGetAddressOf());
      track->SetFlag(16 | 1, 1);
    }
  };
  for (LONG stored : {0, 1}) {
    mark(first);
    mark(second);
    // Without an ASIO driver the switch is off: stored on, it changes; stored off, it does not.
    WriteSettingInt(kSettingsSection, "AsioUse", stored);
    AudioDeviceDialog dialog;
    Confirm(dialog);
    EXPECT_EQ(ReadSettingInt(kSettingsSection, "AsioUse", -1), 0);
    for (CQnMultiTrackDoc* doc : {first, second}) {
      for (LONG t = 0; t < doc->GetTrackCount(); ++t) {
        EXPECT_EQ(EngineFlags(doc, t) & 16, stored ? 0 : 16) << stored << " " << t;
        EXPECT_EQ(EngineFlags(doc, t) & 1, 1) << "only flag 16 goes";
      }
    }
  }
}

}  // namespace
}  // namespace vs::doctest
