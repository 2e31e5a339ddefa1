// The RAW reader's "Raw File Option" dialog, shown modally and driven from inside its loop: it
// opens on the reader's layout, OK stores what the controls say and applies it, Cancel changes
// nothing, leaving the rate box limits its rate while Enter in it takes the rate as typed, the
// colour messages use the reader's colours, and it looks like its reference picture.
#include <QTest>
#include <QTimer>
#include <functional>

#include "common/stream/raw_reader.h"
#include "modules/testing/dialog_support.h"
#include "modules/testing/reader_support.h"

namespace {

using namespace reader_test;
using namespace dialog_test;

constexpr int kRate = 2706, kChannels = 2715, kHeader = 2718, kFooter = 2719;

IStreamObject* Container(Streams& streams, WORD tag, WORD bits, WORD channels, DWORD rate, DWORD header,
                         DWORD dataType, DWORD orderType) {
  IStreamObject* container = streams.Create<IStreamObject>("VNRAWWC ");
  IStreamAttributes* attributes = Query<IStreamAttributes>(container, "VNATTR  ");
  WaveFormat format;
  format.SetPcm(rate, bits, channels);
  format.SetFormatTag(tag);
  attributes->SetAttribute("RAW_Format", 3, format.Bytes(), 18);
  attributes->SetAttribute("RAW_HeaderSize", 1, &header, 4);
  attributes->SetAttribute("RAW_DataType", 1, &dataType, 4);
  attributes->SetAttribute("RAW_OrderType", 1, &orderType, 4);
  attributes->Release();
  return container;
}

bool Checked(HWND dialog, int id) { return IsDlgButtonChecked(dialog, id) == BST_CHECKED; }
bool Enabled(HWND dialog, int id) { return IsWindowEnabled(GetDlgItem(dialog, id)) != FALSE; }

// The child window Qt gives the keyboard for control `id`.
QWidget* KeyTarget(HWND dialog, int id) {
  QWidget* widget = vs::ui::WidgetOfWindow(GetDlgItem(dialog, id));
  return widget && widget->focusWidget() ? widget->focusWidget() : widget;
}

class RawLayoutDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(vs::ui::StartUi());
    path_ = vs::testing::TestPath("layout.raw");
    WriteBytes(path_, std::vector<BYTE>(10000, 0));
    Open(streams_, path_, opened_);
    ASSERT_EQ(opened_.result, S_OK);
    dialog_ = Query<IRawFormatDialog>(opened_.reader, "VNRAWRCL");
    ASSERT_NE(dialog_, nullptr);
  }
  void TearDown() override {
    if (dialog_) dialog_->Release();
    vs::ui::StopUi();
  }

  void Apply(IStreamObject* container) {
    IRawWriterSettings* apply = Query<IRawWriterSettings>(opened_.reader, "VNRAWRCG");
    ASSERT_EQ(apply->ApplyWriterSettings(container), S_OK);
    apply->Release();
    container->Release();
  }

  // Shows the dialog; `script` runs inside its loop once it is up and must end it.
  LONG Show(std::function<void(HWND)> script) {
    ran_ = false;
    std::function<void()> attempt;
    attempt = [&] {
      HWND dialog = GetActiveWindow();
      if (!dialog || !GetDlgItem(dialog, kRate)) {
        QTimer::singleShot(5, attempt);
        return;
      }
      Pump(dialog);
      ran_ = true;
      script(dialog);
    };
    QTimer::singleShot(0, attempt);
    const LONG result = dialog_->ShowFormatDialog(nullptr);
    EXPECT_TRUE(ran_);
    return result;
  }

  Streams streams_;
  std::string path_;
  Opened opened_;
  IRawFormatDialog* dialog_ = nullptr;
  bool ran_ = false;
};

TEST_F(RawLayoutDialogTest, OpensOnTheLayoutAndOkStoresAndAppliesIt) {
  Apply(Container(streams_, 7, 16, 1, 8000, 44, 1, 0));
  EXPECT_EQ(DurationFrames(opened_.reader), 9956u);
  const LONG result = Show([](HWND d) {
    EXPECT_TRUE(Checked(d, 2709));
    EXPECT_EQ(Text(d, kRate), "8,000Hz");
    EXPECT_EQ(SelectedText(d, kChannels), "mono");
    EXPECT_EQ(SendDlgItemMessage(d, kChannels, CB_GETCOUNT, 0, 0), 3);  // 5.1 offered by the host
    EXPECT_TRUE(Checked(d, 2714));
    EXPECT_TRUE(Checked(d, 2716));
    EXPECT_EQ(Text(d, kHeader), "44");
    EXPECT_EQ(Text(d, kFooter), "0");
    // Companded: neither group applies.
    EXPECT_FALSE(Enabled(d, 2713));
    EXPECT_FALSE(Enabled(d, 2717));
    EXPECT_TRUE(Enabled(d, 2711));
    // 24-bit: byte order only; 8-bit: data type only.
    Click(d, 2711);
    EXPECT_TRUE(Enabled(d, 2717));
    EXPECT_FALSE(Enabled(d, 2714));
    Click(d, 2707);
    EXPECT_FALSE(Enabled(d, 2717));
    EXPECT_TRUE(Enabled(d, 2714));
    // 16-bit stereo big endian unsigned at 22050 Hz with a 100-byte header.
    Click(d, 2708);
    Click(d, 2717);
    Click(d, 2713);
    Choose(d, kChannels, 1);
    SetDlgItemText(d, kRate, "22,050Hz");
    SetDlgItemText(d, kHeader, "100");
    Click(d, IDOK);
  });
  EXPECT_EQ(result, 1);
  // Applied: (10000 - 100) bytes of 16-bit stereo frames.
  EXPECT_EQ(DurationFrames(opened_.reader), 2475u);
  Show([](HWND d) {
    EXPECT_TRUE(Checked(d, 2708));
    EXPECT_EQ(Text(d, kRate), "22,050Hz");
    EXPECT_EQ(SelectedText(d, kChannels), "stereo");
    EXPECT_TRUE(Checked(d, 2713));
    EXPECT_TRUE(Checked(d, 2717));
    EXPECT_EQ(Text(d, kHeader), "100");
    // Cancel keeps all of it, whatever the controls say.
    Click(d, 2707);
    SetDlgItemText(d, kHeader, "7");
    Click(d, IDCANCEL);
  });
  EXPECT_EQ(DurationFrames(opened_.reader), 2475u);
  Show([](HWND d) {
    EXPECT_TRUE(Checked(d, 2708));
    EXPECT_EQ(Text(d, kHeader), "100");
    // Escape is Cancel too.
    QTest::keyClick(KeyTarget(d, kHeader), Qt::Key_Escape);
  });
}

TEST_F(RawLayoutDialogTest, LeavingTheRateBoxLimitsTheRateButEnterTakesItAsTyped) {
  const struct {
    const char* typed;
    const char* shown;
  } cases[] = {{"48000", "48,000Hz"}, {"300000", "192,000Hz"}, {"500", "2,000Hz"}, {"11,025Hz", "11,025Hz"}};
  for (const auto& c : cases) {
    Show([&](HWND d) {
      SetFocus(GetDlgItem(d, kRate));
      SetDlgItemText(d, kRate, c.typed);
      // Tab moves the focus on: the box normalises its text as it loses it.
      QTest::keyClick(KeyTarget(d, kRate), Qt::Key_Tab);
      Pump(d);
      EXPECT_NE(GetFocus(), GetDlgItem(d, kRate));
      EXPECT_EQ(Text(d, kRate), c.shown) << c.typed;
      Click(d, IDCANCEL);
    });
  }
  // 1000 confirmed with Enter while the box has the focus: no limit, the layout reads at 1000 Hz
  // (the duration of 10000 bytes of 16-bit stereo is 2500 frames, 2.5 s).
  const LONG result = Show([](HWND d) {
    Click(d, 2708);
    Choose(d, kChannels, 1);
    SetFocus(GetDlgItem(d, kRate));
    Pump(d);
    SetDlgItemText(d, kRate, "1000");
    QTest::keyClick(KeyTarget(d, kRate), Qt::Key_Return);
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(DurationFrames(opened_.reader), 2500u);
  Show([](HWND d) {
    // 1000 Hz is not in the list: the dialog opens on 44100 Hz.
    EXPECT_EQ(Text(d, kRate), "44,100Hz");
    Click(d, IDCANCEL);
  });
}

TEST_F(RawLayoutDialogTest, ColourMessagesUseTheReadersColours) {
  IStreamAttributes* attributes = Query<IStreamAttributes>(opened_.reader, "VNATTR  ");
  const DWORD back = RGB(230, 240, 255), text = RGB(0, 90, 0), controlBack = RGB(255, 250, 220);
  ASSERT_EQ(attributes->SetAttribute("DlgBackColor", 1, &back, 4), S_OK);
  ASSERT_EQ(attributes->SetAttribute("DlgTextColor", 1, &text, 4), S_OK);
  ASSERT_EQ(attributes->SetAttribute("CtrlBackColor", 1, &controlBack, 4), S_OK);
  const DWORD wrongType = 0;
  EXPECT_EQ(attributes->SetAttribute("CtrlTextColor", 0, &wrongType, 4), E_FAIL);
  attributes->Release();
  Show([&](HWND d) {
    ColourAnswer dialog = AskColour(d, WM_CTLCOLORDLG, 0);
    EXPECT_EQ(BrushColour(dialog.brush), back);
    EXPECT_EQ(dialog.text, text);
    ColourAnswer edit = AskColour(d, WM_CTLCOLOREDIT, kHeader);
    EXPECT_EQ(BrushColour(edit.brush), controlBack);
    EXPECT_EQ(edit.text, RGB(1, 2, 3));  // no control text colour: the context keeps its own
    Click(d, IDCANCEL);
  });
}

TEST_F(RawLayoutDialogTest, LooksLikeItsReferenceImage) {
  Apply(Container(streams_, 1, 16, 2, 44100, 0, 1, 0));
  Show([](HWND d) {
    CompareWithReference(Picture(d), VS_DIALOG_TEST_DIR, "raw_layout_2602");
    Click(d, IDCANCEL);
  });
}

}  // namespace
