/*
 * Keeps the state behind the speaker assignment lists: a list of types and, for each speaker row,
 * a list of channels plus "none". Fill picks the type that matches the edited table, and ApplyType
 * turns a type into row selections. Changing a row by hand switches to "Custom" and takes the
 * channel away from any other row. The table itself changes only in Store, which copies a preset
 * or derives the order from the rows.
 */
#include "streams/speaker_assign_form.h"

#include <cstdio>

#include "common/results.h"
#include "common/wave/speaker_list.h"

namespace {

// Speaker halves and texts are shared by both directions; the orders differ in rows 8, 11 and 13.
constexpr SpeakerAssignPreset kPresets[kSpeakerAssignPresetCount] = {
    {2, {0, 1}, {0, 1}, {0, 1}},
    {3, {0, 1, 3}, {0, 1, 2}, {0, 1, 2}},
    {3, {0, 1, 2}, {0, 1, 2}, {0, 1, 2}},
    {3, {0, 2, 1}, {0, 2, 1}, {0, 2, 1}},
    {4, {0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1, 2, 3}},
    {4, {0, 2, 1, 3}, {0, 2, 1, 3}, {0, 2, 1, 3}},
    {4, {0, 1, 4, 5}, {0, 1, 2, 3}, {0, 1, 2, 3}},
    {5, {0, 1, 3, 4, 5}, {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}},
    {5, {0, 1, 4, 5, 3}, {0, 1, 3, 4, 2}, {0, 1, 4, 2, 3}},
    {5, {0, 1, 2, 4, 5}, {0, 1, 2, 3, 4}, {0, 1, 2, 3, 4}},
    {5, {0, 2, 1, 4, 5}, {0, 2, 1, 3, 4}, {0, 2, 1, 3, 4}},
    {5, {0, 1, 4, 5, 2}, {0, 1, 3, 4, 2}, {0, 1, 4, 2, 3}},
    {6, {0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5}, {0, 1, 2, 3, 4, 5}},
    {6, {0, 2, 1, 4, 5, 3}, {0, 2, 1, 4, 5, 3}, {0, 2, 1, 5, 3, 4}},
    {6, {0, 1, 4, 5, 2, 3}, {0, 1, 4, 5, 2, 3}, {0, 1, 4, 5, 2, 3}},
};

const uint8_t* OrderOf(const SpeakerAssignPreset& preset, SpeakerAssignDirection direction) {
  return direction == SpeakerAssignDirection::Input ? preset.inputOrder : preset.outputOrder;
}

}  // namespace

// The index is not checked: it must be from 0 to kSpeakerAssignPresetCount - 1.
const SpeakerAssignPreset& SpeakerAssignPresetAt(int index) { return kPresets[index]; }

std::string SpeakerAssignPresetText(int index) {
  const SpeakerAssignPreset& preset = kPresets[index];
  SpeakerList list;
  list.count = preset.count;
  for (DWORD i = 0; i < preset.count; ++i) list.codes[i] = static_cast<int8_t>(preset.speakers[i]);
  char speakers[64];
  list.ToText(speakers, sizeof(speakers));
  char text[96];
  std::snprintf(text, sizeof(text), "%dch: %s", static_cast<int>(preset.count), speakers);
  return text;
}

SpeakerAssignForm::SpeakerAssignForm(SpeakerAssignDirection direction, const ChannelTable& a, const ChannelTable&,
                                     ChannelTable& edited, int& assignType)
    : direction_(direction), edited_(edited), assignType_(assignType) {
  for (int i = 0; i < kSpeakerAssignPresetCount; ++i) {
    // Only presets with the table's channel count are offered, each carrying its preset index as
    // data. For 4 channels these are 4, 5 and 6, followed by "Custom".
    if (kPresets[i].count == edited_.count) types_.items.push_back({SpeakerAssignPresetText(i), i});
  }
  types_.items.push_back({"Custom", kAssignCustom});
  // Capped so that an oversized count cannot read past the speaker array.
  const DWORD speakers = a.speakerCount < ChannelTable::kMaxEntries ? a.speakerCount : ChannelTable::kMaxEntries;
  for (int k = 0; k < kSpeakerRows; ++k) {
    for (DWORD i = 0; i < speakers; ++i) {
      // A label is enabled when table a uses that speaker, whatever the edited table holds.
      if (a.speakers[i] == k) labelEnabled_[k] = true;
    }
  }
}

// Counts, speakers and the order for this form's direction must all agree; one different entry
// makes the table custom.
bool SpeakerAssignForm::MatchesEdited(const SpeakerAssignPreset& preset) const {
  if (edited_.count != preset.count || edited_.speakerCount != preset.count) return false;
  const uint8_t* order = OrderOf(preset, direction_);
  for (DWORD i = 0; i < preset.count; ++i) {
    if (edited_.order[i] != order[i] || edited_.speakers[i] != preset.speakers[i]) return false;
  }
  return true;
}

void SpeakerAssignForm::Fill() {
  types_.selection = -1;
  for (size_t i = 0; i < types_.items.size(); ++i) {
    const int data = types_.items[i].data;
    if (data >= 0 && MatchesEdited(kPresets[data])) {
      types_.selection = static_cast<int>(i);
      break;
    }
  }
  // No preset fits, so the entry with negative data, "Custom", is chosen.
  if (types_.selection < 0) {
    for (size_t i = 0; i < types_.items.size(); ++i) {
      if (types_.items[i].data < 0) {
        types_.selection = static_cast<int>(i);
        break;
      }
    }
  }
  ApplyType();
}

void SpeakerAssignForm::Show(int row, int channel) {
  // A channel the row doesn't offer falls back to "none": channel 5 in a row listing 0 to 3, for
  // example.
  if (!rows_[row].SelectData(channel)) rows_[row].SelectData(-1);
}

void SpeakerAssignForm::ApplyType() {
  if (types_.selection < 0) return;
  const int type = types_.items[types_.selection].data;
  // A dialog opened again on the type chosen last still fills its rows, from the table.
  const bool opening = rows_[0].items.empty();
  // Choosing the current type again must not rebuild the rows, which would discard nothing but
  // cost the work, except on opening, when they are still empty.
  if (type == assignType_ && !opening) return;
  const int channels = type >= 0 ? static_cast<int>(kPresets[type].count) : static_cast<int>(edited_.count);
  int shown[kSpeakerRows];
  for (int k = 0; k < kSpeakerRows; ++k) {
    // Read before the items are cleared, since the row's channel is lost with them.
    shown[k] = RowChannel(k);
    FormList& row = rows_[k];
    row.items.clear();
    row.selection = -1;
    for (int c = 0; c < channels; ++c) row.items.push_back({std::to_string(c), c});
    row.items.push_back({"none", -1});
  }
  for (int k = 0; k < kSpeakerRows; ++k) {
    int channel = -1;
    if (type >= 0) {
      for (DWORD c = 0; c < kPresets[type].count; ++c) {
        // Turns the preset round, from channel to speaker into speaker to channel. Speakers {0, 1,
        // 4, 5} put channels 0 to 3 in rows 0, 1, 4 and 5 and leave rows 2 and 3 at "none".
        if (kPresets[type].speakers[c] == k) channel = static_cast<int>(c);
      }
    } else if (assignType_ == kAssignNone || opening) {
      const DWORD count = edited_.speakerCount < ChannelTable::kMaxEntries ? edited_.speakerCount : 0;
      for (DWORD c = 0; c < count; ++c) {
        if (edited_.speakers[c] == k) channel = static_cast<int>(c);
      }
    } else {
      // Going from a preset to "Custom" keeps what the rows showed, as a starting point for
      // changes.
      channel = shown[k];
    }
    Show(k, channel);
  }
  // Set last, because the branches above still need the previous type.
  assignType_ = type;
}

void SpeakerAssignForm::SelectType(int index) {
  // Also drops the -1 a list reports when nothing is selected.
  if (index < 0 || index >= static_cast<int>(types_.items.size())) return;
  types_.selection = index;
  ApplyType();
}

void SpeakerAssignForm::SelectRowItem(int row, int index) {
  if (row < 0 || row >= kSpeakerRows || index < 0 || index >= static_cast<int>(rows_[row].items.size())) return;
  rows_[row].selection = index;
  // The new selection is already in place, so the switch to "Custom" below carries it over with
  // the other rows.
  const int channel = RowChannel(row);
  if (assignType_ != kAssignCustom) {
    types_.SelectData(kAssignCustom);
    ApplyType();
  }
  if (channel < 0) return;
  for (int k = 0; k < kSpeakerRows; ++k) {
    // A channel can feed one speaker only: giving row 2 the channel shown in row 0 sets row 0 to
    // "none".
    if (k != row && RowChannel(k) == channel) Show(k, -1);
  }
}

HRESULT SpeakerAssignForm::Store() {
  if (assignType_ >= 0) {
    const SpeakerAssignPreset& preset = kPresets[assignType_];
    // Working on a copy keeps the entries beyond the preset's count and changes the edited table
    // in one step.
    ChannelTable table = edited_;
    table.count = table.speakerCount = preset.count;
    const uint8_t* order = OrderOf(preset, direction_);
    for (DWORD i = 0; i < preset.count; ++i) {
      table.order[i] = order[i];
      table.speakers[i] = preset.speakers[i];
    }
    edited_ = table;
    return S_OK;
  }
  uint8_t order[ChannelTable::kMaxEntries] = {};
  uint8_t speakers[ChannelTable::kMaxEntries] = {};
  DWORD assigned = 0;
  for (int k = 0; k < kSpeakerRows; ++k) {
    const int c = RowChannel(k);
    if (c < 0) continue;
    // Rows are visited in speaker order. Input stores each channel's rank among the speakers;
    // output stores the channel for each rank. Channels 0 to 4 on speakers 0, 1, 4, 5, 3 give {0,
    // 1, 3, 4, 2} for input and {0, 1, 4, 2, 3} for output.
    if (direction_ == SpeakerAssignDirection::Input) {
      order[c] = static_cast<uint8_t>(assigned);
    } else {
      order[assigned] = static_cast<uint8_t>(c);
    }
    speakers[c] = static_cast<uint8_t>(k);
    ++assigned;
  }
  // Each channel needs a speaker: five rows set for a 6-channel table are refused, and the edited
  // table stays untouched.
  if (assigned != edited_.count) return VLS_E_CANCELLED;
  edited_.count = edited_.speakerCount = assigned;
  for (DWORD i = 0; i < assigned; ++i) {
    edited_.order[i] = order[i];
    edited_.speakers[i] = speakers[i];
  }
  return S_OK;
}
