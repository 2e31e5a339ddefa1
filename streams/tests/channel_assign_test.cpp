/*
 * Checks the speaker assignment setting in its input and output directions, together with the form
 * it opens. A test makes a setting through its factory, loads a pair of channel tables, opens the
 * form, changes its type or rows as a user would, and stores the result with Exchange(1). The
 * tables have to be set before the form opens, since its presets and rows are filled from them.
 * The input setting edits the first table of the pair and the output setting the second. Each
 * setting starts with a reference that the test releases at the end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/results.h"
#include "common/stream/stream_attributes.h"
#include "streams/channel_assign_setting.h"

namespace {

// Builds a table from its two lists, each with a count of its own. Entries past the counts keep
// their defaults. Nothing checks the lengths, so the lists must fit the arrays of ChannelTable.
ChannelTable Table(std::vector<uint8_t> order, std::vector<uint8_t> speakers) {
  ChannelTable table;
  table.count = static_cast<DWORD>(order.size());
  table.speakerCount = static_cast<DWORD>(speakers.size());
  for (size_t i = 0; i < order.size(); ++i) table.order[i] = order[i];
  for (size_t i = 0; i < speakers.size(); ++i) table.speakers[i] = speakers[i];
  return table;
}

std::vector<uint8_t> Order(const ChannelTable& t) { return {t.order, t.order + t.count}; }
std::vector<uint8_t> Speakers(const ChannelTable& t) { return {t.speakers, t.speakers + t.speakerCount}; }

// Picks the factory by class id, because each factory refuses the id of the other direction. Any
// id but the input one goes to the output factory.
ChannelAssignSetting* Make(StreamId id) {
  void* out = nullptr;
  const HRESULT created = id == StreamId("V CAIS  ") ? ChannelAssignSetting::CreateInput(id.lo, id.hi, &out)
                                                     : ChannelAssignSetting::CreateOutput(id.lo, id.hi, &out);
  EXPECT_EQ(created, S_OK);
  // The void pointer holds the IChannelAssignSetting interface, so it is cast back to that type
  // first and then down to the class. A direct cast to the class would skip any adjustment between
  // the two addresses.
  return static_cast<ChannelAssignSetting*>(static_cast<IChannelAssignSetting*>(out));
}

// Gives the channel of each speaker row from top to bottom, with -1 for a row set to none.
std::vector<int> Rows(const SpeakerAssignForm& form) {
  std::vector<int> rows;
  for (int k = 0; k < kSpeakerRows; ++k) rows.push_back(form.RowChannel(k));
  return rows;
}

std::vector<std::string> TypeTexts(const SpeakerAssignForm& form) {
  std::vector<std::string> texts;
  for (const FormItem& item : form.Types().items) texts.push_back(item.text);
  return texts;
}

// Finds the position of the item that carries `data`, or -1 if there is none. The "none" item
// itself carries -1 as its data, so asking for -1 returns that item's position and not a failure.
int ItemOf(const FormList& list, int data) {
  for (size_t i = 0; i < list.items.size(); ++i) {
    if (list.items[i].data == data) return static_cast<int>(i);
  }
  return -1;
}

TEST(ChannelAssign, FactoriesIdsAndStartingTables) {
  void* out = nullptr;
  EXPECT_EQ(ChannelAssignSetting::CreateInput(kClassChannelAssignOutput.lo, kClassChannelAssignOutput.hi, &out),
            E_FAIL);
  EXPECT_EQ(ChannelAssignSetting::CreateOutput(kClassChannelAssignInput.lo, kClassChannelAssignInput.hi, &out),
            E_FAIL);

  ChannelAssignSetting* input = Make(kClassChannelAssignInput);
  ChannelAssignSetting* output = Make(kClassChannelAssignOutput);
  EXPECT_EQ(StreamId::FromValue(input->GetClassId()), kClassChannelAssignInput);
  EXPECT_EQ(StreamId::FromValue(output->GetClassId()), kClassChannelAssignOutput);
  EXPECT_EQ(input->AssignType(), kAssignNone);

  ChannelTable a, b;
  ASSERT_EQ(input->GetTables(&a, &b), S_OK);
  EXPECT_EQ(Order(a), (std::vector<uint8_t>{0, 1, 4, 5, 2, 3}));
  EXPECT_EQ(Speakers(b), (std::vector<uint8_t>{0, 1, 2, 3, 4, 5}));
  ASSERT_EQ(output->GetTables(&a, &b), S_OK);
  EXPECT_EQ(Order(a), (std::vector<uint8_t>{0, 1}));
  EXPECT_EQ(Order(b), (std::vector<uint8_t>{0, 1, 2, 3, 4, 5}));

  // Both ids lead to the same interface pointer, and each successful query adds a reference that
  // is released inside the loop.
  for (StreamId id : {kCategoryBase, kClassChannelAssignOutput}) {
    EXPECT_EQ(output->QueryInterface(id.lo, id.hi, &out), S_OK);
    EXPECT_EQ(out, static_cast<IChannelAssignSetting*>(output));
    output->Release();
  }
  out = nullptr;
  EXPECT_EQ(output->QueryInterface(kClassChannelAssignInput.lo, kClassChannelAssignInput.hi, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  input->Release();
  output->Release();
}

TEST(ChannelAssign, ColourAttributes) {
  ChannelAssignSetting* setting = Make(kClassChannelAssignInput);
  void* out = nullptr;
  ASSERT_EQ(setting->QueryInterface(kInterfaceAttributes.lo, kInterfaceAttributes.hi, &out), S_OK);
  auto* attributes = static_cast<IStreamAttributes*>(out);
  DWORD value = 0;
  LONG size = 4;
  ASSERT_EQ(attributes->GetAttribute("CtrlTextColor", 1, &value, &size), S_OK);
  EXPECT_EQ(value, ChannelAssignSetting::kSystemColour);
  value = 0x00336699;
  EXPECT_EQ(attributes->SetAttribute("DlgBackColor", 1, &value, 4), S_OK);
  EXPECT_EQ(setting->Colour(0), 0x00336699u);
  // Attribute names are matched with their case, so the lower-case spelling of a name accepted
  // just above fails. The next line shows that a second argument of 0 is refused even for a
  // properly spelled name.
  EXPECT_EQ(attributes->SetAttribute("dlgbackcolor", 1, &value, 4), E_FAIL);
  EXPECT_EQ(attributes->SetAttribute("DlgTextColor", 0, &value, 4), E_FAIL);
  EXPECT_EQ(attributes->GetAttribute("Other", 1, &value, &size), E_FAIL);
  attributes->Release();
  setting->Release();
}

TEST(ChannelAssign, TablesLongerThanTheRecordAreRefused) {
  ChannelAssignSetting* setting = Make(kClassChannelAssignOutput);
  ChannelTable good = Table({0, 1, 2}, {0, 1, 2});
  ChannelTable bad = good;
  // 200 is far more than the table can hold. The refused calls must leave the stored pair alone,
  // so the second table still shows its six starting channels below.
  bad.count = 200;
  EXPECT_EQ(setting->SetTables(&good, &bad), E_INVALIDARG);
  EXPECT_EQ(setting->SetTables(nullptr, &good), E_INVALIDARG);
  ChannelTable a, b;
  setting->GetTables(&a, &b);
  EXPECT_EQ(Order(b), (std::vector<uint8_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(setting->SetTables(&good, &good), S_OK);
  setting->GetTables(&a, &b);
  EXPECT_EQ(Order(b), (std::vector<uint8_t>{0, 1, 2}));
  setting->Release();
}

TEST(ChannelAssign, InputOpensOnTheMatchingPreset) {
  ChannelAssignSetting* setting = Make(kClassChannelAssignInput);
  // A channel is the position of its speaker in the second list. Speakers 4, 5 and 3 stand at
  // positions 2, 3 and 4, so the Ls row shows channel 2, Rs shows 3 and Lfe shows 4. Speaker 2 is
  // absent, which leaves the C row at -1.
  const ChannelTable a = Table({0, 1, 3, 4, 2}, {0, 1, 4, 5, 3});
  const ChannelTable b = Table({0, 1, 2, 3, 4}, {0, 1, 2, 4, 5});
  ASSERT_EQ(setting->SetTables(&a, &b), S_OK);
  SpeakerAssignForm& form = setting->OpenForm();
  // Only the presets of five channels, then "Custom".
  EXPECT_EQ(TypeTexts(form), (std::vector<std::string>{"5ch: LRLfeLsRs", "5ch: LRLsRsLfe", "5ch: LRCLsRs",
                                                       "5ch: LCRLsRs", "5ch: LRLsRsC", "Custom"}));
  EXPECT_EQ(form.Types().SelectedData(-9), 8);
  EXPECT_EQ(setting->AssignType(), 8);
  // L, R, C, Lfe, Ls, Rs.
  EXPECT_EQ(Rows(form), (std::vector<int>{0, 1, -1, 4, 2, 3}));
  // Table A has no centre speaker.
  EXPECT_TRUE(form.LabelEnabled(0));
  EXPECT_FALSE(form.LabelEnabled(2));
  EXPECT_TRUE(form.LabelEnabled(3));
  EXPECT_EQ(form.Row(0).items.size(), 6u);  // "0" to "4" and "none"
  setting->Release();
}

TEST(ChannelAssign, ARowChangeTurnsCustomAndFreesTheChannelElsewhere) {
  ChannelAssignSetting* setting = Make(kClassChannelAssignInput);
  const ChannelTable a = Table({0, 1, 3, 4, 2}, {0, 1, 4, 5, 3});
  ASSERT_EQ(setting->SetTables(&a, &a), S_OK);
  SpeakerAssignForm& form = setting->OpenForm();
  ASSERT_EQ(form.RowChannel(4), 2);
  // Gives channel 2 to the C row. A channel can belong to one row only, so the Ls row that held it
  // falls back to none, and the preset no longer fits.
  form.SelectRowItem(2, ItemOf(form.Row(2), 2));
  EXPECT_EQ(setting->AssignType(), kAssignCustom);
  EXPECT_EQ(form.Types().SelectedData(-9), kAssignCustom);
  EXPECT_EQ(Rows(form), (std::vector<int>{0, 1, 2, 4, -1, 3}));

  form.SelectRowItem(4, ItemOf(form.Row(4), 4));  // Ls takes channel 4 from Lfe
  // Selects the "none" item. The rows now use channels 0, 1, 2 and 4, one fewer than the table
  // has.
  form.SelectRowItem(5, ItemOf(form.Row(5), -1));
  EXPECT_EQ(Rows(form), (std::vector<int>{0, 1, 2, -1, 4, -1}));

  // Four rows for a five-channel table: refused, the table stays.
  EXPECT_EQ(setting->Exchange(1), static_cast<LONG>(VLS_E_CANCELLED));
  ChannelTable outA, outB;
  setting->GetTables(&outA, &outB);
  EXPECT_EQ(Order(outA), (std::vector<uint8_t>{0, 1, 3, 4, 2}));

  // Lfe takes the free channel 3, so all five channels have a speaker again and the store goes
  // through. Read by channel, the speakers are 0, 1, 2, 3 and 4.
  form.SelectRowItem(3, ItemOf(form.Row(3), 3));
  EXPECT_EQ(setting->Exchange(1), S_OK);
  setting->GetTables(&outA, &outB);
  EXPECT_EQ(Speakers(outA), (std::vector<uint8_t>{0, 1, 2, 3, 4}));
  setting->Release();
}

TEST(ChannelAssign, StoringCustomRowsAndPresets) {
  struct Case {
    StreamId id;
    std::vector<int> rows;  // channel per speaker row, -1 none
    std::vector<uint8_t> order;
    std::vector<uint8_t> speakers;
  };
  // Both directions store the speakers by channel: channels 0 to 4 sit in rows 0, 1, 4, 5 and 2.
  // The orders are inverses of each other. Output lists the channels from the top row down,
  // skipping none: 0, 1, 4, 2, 3. Input lists for each channel the rank of its row among the used
  // ones: channel 2 is in row 4, the fourth used row, so it gets 3, and the whole list is 0, 1, 3,
  // 4, 2.
  const Case cases[] = {
      {kClassChannelAssignOutput, {0, 1, 4, -1, 2, 3}, {0, 1, 4, 2, 3}, {0, 1, 4, 5, 2}},
      {kClassChannelAssignInput, {0, 1, 4, -1, 2, 3}, {0, 1, 3, 4, 2}, {0, 1, 4, 5, 2}},
  };
  for (const Case& c : cases) {
    ChannelAssignSetting* setting = Make(c.id);
    const ChannelTable table = Table({0, 1, 2, 3, 4}, {0, 1, 2, 4, 5});
    ASSERT_EQ(setting->SetTables(&table, &table), S_OK);
    SpeakerAssignForm& form = setting->OpenForm();
    form.SelectType(ItemOf(form.Types(), kAssignCustom));
    // The rows are set from top to bottom and must not repeat a channel, or a later row would take
    // it from an earlier one and the check below would fail.
    for (int k = 0; k < kSpeakerRows; ++k) form.SelectRowItem(k, ItemOf(form.Row(k), c.rows[k]));
    ASSERT_EQ(Rows(form), c.rows);
    ASSERT_EQ(setting->Exchange(1), S_OK);
    ChannelTable a, b;
    setting->GetTables(&a, &b);
    const ChannelTable& edited = c.id == kClassChannelAssignInput ? a : b;
    EXPECT_EQ(Order(edited), c.order);
    EXPECT_EQ(Speakers(edited), c.speakers);

    // A preset is copied whole, with this direction's order.
    form.SelectType(ItemOf(form.Types(), 11));  // "5ch: LRLsRsC"
    ASSERT_EQ(setting->Exchange(1), S_OK);
    setting->GetTables(&a, &b);
    const ChannelTable& preset = c.id == kClassChannelAssignInput ? a : b;
    // This preset describes the same layout as the custom rows above, so both ways of storing it
    // have to give the same speakers and orders.
    EXPECT_EQ(Speakers(preset), (std::vector<uint8_t>{0, 1, 4, 5, 2}));
    EXPECT_EQ(Order(preset), c.id == kClassChannelAssignInput ? (std::vector<uint8_t>{0, 1, 3, 4, 2})
                                                              : (std::vector<uint8_t>{0, 1, 4, 2, 3}));
    setting->Release();
  }
}

TEST(ChannelAssign, ReopeningOnTheLastTypeFillsTheRows) {
  ChannelAssignSetting* setting = Make(kClassChannelAssignOutput);
  const ChannelTable table = Table({0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5});
  ASSERT_EQ(setting->SetTables(&table, &table), S_OK);
  setting->OpenForm();
  setting->CloseForm();
  EXPECT_EQ(setting->Exchange(0), E_FAIL);  // no dialog open
  // The setting already remembers a type from the first opening. The new form must still fill its
  // rows from it, even though the type doesn't change.
  SpeakerAssignForm& again = setting->OpenForm();
  EXPECT_EQ(again.Types().SelectedData(-9), 12);
  EXPECT_EQ(Rows(again), (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(setting->ShowDialog(nullptr), 1);
  setting->Release();
}

// The numbers are the same type values that AssignType reports: 8 is the preset matched by the
// five-channel table earlier.
TEST(ChannelAssign, PresetTexts) {
  EXPECT_EQ(SpeakerAssignPresetText(0), "2ch: LR");
  EXPECT_EQ(SpeakerAssignPresetText(8), "5ch: LRLsRsLfe");
  EXPECT_EQ(SpeakerAssignPresetText(14), "6ch: LRLsRsCLfe");
}

}  // namespace
