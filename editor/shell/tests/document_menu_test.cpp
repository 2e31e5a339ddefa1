// The document window's menu: every command the document and its view handle is on it, with its
// text, and the bar has the popups the view enables by position.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "editor/kit/resource.h"
#include "kernel/modules.h"
#include "kernel/resources.h"
#include "ui/menus.h"
#include "shell_test_support.h"

namespace {

// Command id -> item text, over every popup and submenu.
void Collect(HMENU menu, std::map<UINT, std::string>& items) {
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    if (HMENU sub = GetSubMenu(menu, i)) {
      Collect(sub, items);
      continue;
    }
    char text[300] = {};
    GetMenuString(menu, static_cast<UINT>(i), text, sizeof(text), MF_BYPOSITION);
    const UINT id = GetMenuItemID(menu, i);
    if (id != 0 && id != 0xFFFFFFFFu) items[id] = text;
  }
}

std::string Popup(HMENU menu, int position) {
  char text[100] = {};
  GetMenuString(menu, static_cast<UINT>(position), text, sizeof(text), MF_BYPOSITION);
  return text;
}

TEST(DocumentMenu, EveryCommandOfTheDocumentAndTheViewIsOnItWithItsText) {
  HMENU menu = LoadMenu(GetModuleHandle(nullptr), MAKEINTRESOURCE(IDR_MULTITRACK));
  ASSERT_TRUE(menu);
  // File, Edit and the popups after View that a busy document greys and the view enables again.
  const char* popups[] = {"&File", "&Edit", "&View", "Effec&ts", "S&pecial", "&Plugins", "&Control", "&Help"};
  ASSERT_EQ(GetMenuItemCount(menu), 8);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Popup(menu, i), popups[i]);
  std::map<UINT, std::string> items;
  Collect(menu, items);
  struct Case {
    UINT id;
    const char* text;  // '\b' as the texts give it; the menu holds a tab there
  };
  const Case cases[] = {
      {57603, "&Save\bCtrl+S"}, {57604, "Save &as...\bCtrl+Shift+S"}, {1001, "&Export...\bCtrl+E"},
      {1000, "&Import...\bCtrl+R"}, {57612, "Sen&d..."},
      {57643, "&Undo\bCtrl+Z"}, {57644, "&Redo\bCtrl+Y"}, {57635, "Cu&t\bCtrl+X"}, {57634, "&Copy\bCtrl+C"},
      {57637, "&Paste\bCtrl+V"}, {1025, "D&elete\bDelete"}, {1026, "Tri&m\bCtrl+K"},
      {1029, "&Go to Start\bHome, Ctrl+ Left Arrow"}, {1030, "Go to E&nd\bEnd, Ctrl+ Right Arrow"},
      {1038, "Go to &Selection\bCtrl+J"}, {1040, "Add &Mono Track\b1"}, {1041, "Add &Stereo Track\b2"},
      {1042, "Add 5.1ch Tra&ck\b5"}, {1028, "&Delete Track"}, {57642, "Select &All\bCtrl+A"},
      {1015, "R&uler Units...\bCtrl+U"}, {1033, "New Cue Po&int"}, {1034, "New &Section"},
      {1113, "&Refresh Waveforms"}, {1097, "Split Wav&eform..."}, {1021, "P&roperties..."},
      {1010, "Time &Ruler"}, {1014, "Mar&kers"}, {1017, "Vi&deo Track"}, {1023, "S&how Volume Envelopes"},
      {1115, "&Left - Right"}, {1116, "&Front - Rear"}, {1009, "&Fit to Window"},
      {2000, "Ga&in..."}, {2001, "DC &Offset..."}, {2002, "Normali&ze..."}, {2003, "&Reverse"},
      {2004, "Smoot&hing..."}, {2005, "&Mute"}, {2006, "&Filter..."}, {2007, "&Compressor..."},
      {2008, "&Delay..."}, {2009, "Rever&b..."}, {2010, "Pitch &Shift..."}, {2011, "&Time Stretch..."},
      {2012, "Fade In/O&ut"}, {2013, "&Envelope"}, {2014, "&Mix Tracks to New..."}, {2015, "Modu&lator..."},
      {2017, "Lo&-Fi..."}, {2018, "S&ample Type..."}, {2019, "&FM Tone..."}, {2020, "Simple &Tone..."},
      {2021, "&Silence..."}, {2022, "&Noise..."}, {2023, "&10 band Graphic EQ..."},
      {2024, "&20 band Graphic EQ..."}, {2025, "&Parametric EQ..."}, {2026, "FFT E&Q..."},
      {2027, "Noise &Gate..."}, {2028, "&Hiss Noise..."}, {2029, "H&um Noise..."}, {2030, "&Crackle Noise..."},
      {2031, "Get Noise Profi&le..."}, {2032, "R&emove Noise using Profile..."}, {1122, "&Mono to Stereo..."},
      {1123, "&Stereo to Mono..."}, {1124, "Remove &Vocals..."}, {1125, "Reverse &Phase..."},
      {1126, "Channel &Normalize..."}, {1117, "&Fade In/Out..."}, {1118, "&Crossfade..."},
      {1047, "Effect &Chain..."}, {1054, "Recording &Control..."},
      // Items the texts name without giving them: the command is on the menu under some text.
      {1005, nullptr}, {1006, nullptr}, {1007, nullptr}, {1008, nullptr}, {1031, nullptr}, {1032, nullptr},
      {1039, nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto found = items.find(c.id);
    ASSERT_NE(found, items.end()) << "not on the menu";
    if (!c.text) continue;
    std::string expected = c.text;
    for (char& ch : expected) ch = ch == '\b' ? '\t' : ch;
    EXPECT_EQ(found->second, expected);
  }
  DestroyMenu(menu);
}

}  // namespace
