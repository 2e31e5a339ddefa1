// The "Speaker Assign" dialogs of the channel-assign objects as the loaded VsStreams shows them: a
// modal dialog filled from the tables, rows that turn the type to "Custom" and free a channel, a
// refused assignment kept open with its message, OK storing and Cancel keeping the tables, the
// colour messages, and one reference picture per dialog.
#include "common/stream/channel_assign.h"
#include "modules/testing/dialog_support.h"
#include "modules/wav_reader/tests/wave_test_support.h"
#include "user/ui_forwarders.h"

namespace {

using namespace wave_test;
using namespace dialog_test;

constexpr int kTypes = 103, kFirstRow = 110, kFirstLabel = 120;

ChannelTable Table(std::vector<uint8_t> order, std::vector<uint8_t> speakers) {
  ChannelTable table;
  table.count = static_cast<DWORD>(order.size());
  std::copy(order.begin(), order.end(), table.order);
  table.speakerCount = static_cast<DWORD>(speakers.size());
  std::copy(speakers.begin(), speakers.end(), table.speakers);
  return table;
}

// The channel row `row` shows, -1 for "none".
int RowChannel(HWND dialog, int row) {
  const auto at = SendDlgItemMessage(dialog, kFirstRow + row, CB_GETCURSEL, 0, 0);
  return at < 0 ? -2 : static_cast<int>(SendDlgItemMessage(dialog, kFirstRow + row, CB_GETITEMDATA, at, 0));
}
std::vector<int> Rows(HWND dialog) {
  std::vector<int> rows;
  for (int k = 0; k < 6; ++k) rows.push_back(RowChannel(dialog, k));
  return rows;
}
// Picks `channel` (-1 "none") in row `row` as the user does.
void ChooseChannel(HWND dialog, int row, int channel) {
  const int id = kFirstRow + row;
  const auto count = SendDlgItemMessage(dialog, id, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < count; ++i) {
    if (static_cast<int>(SendDlgItemMessage(dialog, id, CB_GETITEMDATA, i, 0)) == channel) {
      Choose(dialog, id, static_cast<int>(i));
      return;
    }
  }
  ADD_FAILURE() << "row " << row << " has no channel " << channel;
}

class SpeakerAssignDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(vs::ui::StartUi()); }
  void TearDown() override {
    vs::user::SetMessageBoxHook({});
    if (setting_) setting_->Release();
    vs::ui::StopUi();
  }
  IChannelAssignSetting* Make(const char (&id)[9]) {
    setting_ = streams_.Create<IChannelAssignSetting>(id);
    EXPECT_NE(setting_, nullptr);
    return setting_;
  }
  long Show(const std::function<void(HWND)>& script) {
    bool ran = false;
    const long result = RunModal([&] { return static_cast<long>(setting_->ShowDialog(nullptr)); }, kTypes, script, &ran);
    EXPECT_TRUE(ran);
    return result;
  }

  Streams streams_;
  IChannelAssignSetting* setting_ = nullptr;
};

TEST_F(SpeakerAssignDialogTest, FiveChannelsRefusedUntilEveryChannelHasASpeaker) {
  Make("V CAIS  ");
  const ChannelTable a = Table({0, 1, 3, 4, 2}, {0, 1, 4, 5, 3});
  ASSERT_EQ(setting_->SetTables(&a, &a), S_OK);
  std::vector<std::string> boxes;
  vs::user::SetMessageBoxHook([&](const char* text, const char*, UINT type) {
    boxes.push_back(text);
    EXPECT_EQ(type & MB_ICONMASK, MB_ICONERROR);
    return IDOK;
  });
  const long result = Show([&](HWND d) {
    // The five-channel presets and "Custom"; the table is one of the presets.
    EXPECT_EQ(SendDlgItemMessage(d, kTypes, CB_GETCOUNT, 0, 0), 6);
    EXPECT_EQ(SelectedText(d, kTypes).rfind("5ch: ", 0), 0u);
    // L, R, C, Lfe, Ls, Rs.
    EXPECT_EQ(Rows(d), (std::vector<int>{0, 1, -1, 4, 2, 3}));
    // Table A has no centre speaker.
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(d, kFirstLabel)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(d, kFirstLabel + 2)));
    // Channel 2 goes to the centre and leaves Ls; the type becomes "Custom".
    ChooseChannel(d, 2, 2);
    EXPECT_EQ(Rows(d), (std::vector<int>{0, 1, 2, 4, -1, 3}));
    EXPECT_EQ(SelectedText(d, kTypes), "Custom");
    ChooseChannel(d, 5, -1);
    // Four rows for five channels: the message, and the dialog stays.
    Click(d, IDOK);
    Pump(d);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], "The number of assigned channels does not match the channel count.");
    EXPECT_TRUE(IsWindowVisible(d));
    ChooseChannel(d, 4, 3);
    Click(d, IDOK);
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(boxes.size(), 1u);
  ChannelTable outA, outB;
  ASSERT_EQ(setting_->GetTables(&outA, &outB), S_OK);
  // For each file channel its speaker: 0 L, 1 R, 2 C, 3 Ls, 4 Lfe.
  EXPECT_EQ(std::vector<uint8_t>(outA.speakers, outA.speakers + outA.speakerCount),
            (std::vector<uint8_t>{0, 1, 2, 4, 3}));
}

TEST_F(SpeakerAssignDialogTest, CancelKeepsTheTablesAndAPresetStoresItself) {
  Make("V CAOS  ");
  const ChannelTable a = Table({0, 1}, {0, 1});
  const ChannelTable b = Table({0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5});
  ASSERT_EQ(setting_->SetTables(&a, &b), S_OK);
  std::vector<int> opened;
  EXPECT_EQ(Show([&](HWND d) {
              opened = Rows(d);
              ChooseChannel(d, 0, 5);
              Click(d, IDCANCEL);
            }),
            1);
  EXPECT_EQ(opened, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  ChannelTable outA, outB;
  setting_->GetTables(&outA, &outB);
  EXPECT_EQ(std::vector<uint8_t>(outB.order, outB.order + outB.count), (std::vector<uint8_t>{0, 1, 2, 3, 4, 5}));
  // Another preset: its rows, then OK copies it into the edited table.
  std::string chosen;
  EXPECT_EQ(Show([&](HWND d) {
              const auto count = SendDlgItemMessage(d, kTypes, CB_GETCOUNT, 0, 0);
              ASSERT_GT(count, 2);
              const int current = Selection(d, kTypes);
              const int other = current == 0 ? 1 : 0;
              Choose(d, kTypes, other);
              chosen = SelectedText(d, kTypes);
              EXPECT_NE(Rows(d), opened);
              Click(d, IDOK);
            }),
            0);
  setting_->GetTables(&outA, &outB);
  EXPECT_EQ(outB.count, 6u);
  EXPECT_NE(std::vector<uint8_t>(outB.order, outB.order + 6), (std::vector<uint8_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(chosen.rfind("6ch: ", 0), 0u) << chosen;
}

TEST_F(SpeakerAssignDialogTest, ColourMessagesUseTheObjectsColours) {
  Make("V CAOS  ");
  IStreamAttributes* attributes = Query<IStreamAttributes>(setting_, "VNATTR  ");
  const DWORD back = RGB(220, 235, 250), text = RGB(120, 0, 0), controlText = RGB(0, 0, 140);
  attributes->SetAttribute("DlgBackColor", 1, &back, 4);
  attributes->SetAttribute("DlgTextColor", 1, &text, 4);
  attributes->SetAttribute("CtrlTextColor", 1, &controlText, 4);
  attributes->Release();
  Show([&](HWND d) {
    ColourAnswer label = AskColour(d, WM_CTLCOLORSTATIC, kFirstLabel);
    EXPECT_EQ(BrushColour(label.brush), back);
    EXPECT_EQ(label.text, text);
    // A text colour without a background colour: the default handling answers.
    EXPECT_DEFAULT_COLOUR(d, WM_CTLCOLORLISTBOX, kTypes);
    Click(d, IDCANCEL);
  });
}

TEST_F(SpeakerAssignDialogTest, EachDialogLooksLikeItsReferenceImage) {
  for (const auto& [id, name] : {std::pair{"V CAIS  ", "speaker_assign_101"}, {"V CAOS  ", "speaker_assign_102"}}) {
    if (setting_) setting_->Release();
    setting_ = streams_.Create<IChannelAssignSetting>(reinterpret_cast<const char(&)[9]>(*id));
    ASSERT_NE(setting_, nullptr);
    Show([&, name = name](HWND d) {
      CompareWithReference(Picture(d), VS_DIALOG_TEST_DIR, name);
      Click(d, IDCANCEL);
    });
  }
}

}  // namespace
