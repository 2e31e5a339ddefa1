// What the "Speaker Assign" dialog shows and does, without the window: the list of assign types
// (the presets of the table's channel count, then "Custom"), one channel list per speaker, which
// speaker labels are enabled, and the exchange with the edited channel table.
#pragma once

#include <string>
#include <vector>

#include "common/stream/channel_table.h"
#include "common/stream/form_list.h"
#include "kernel/errors.h"

enum class SpeakerAssignDirection {
  Input,   // for each file channel, the rank of its speaker
  Output,  // for each rank, the file channel that carries it
};

struct SpeakerAssignPreset {
  DWORD count;
  uint8_t speakers[6];
  uint8_t inputOrder[6];
  uint8_t outputOrder[6];
};

inline constexpr int kSpeakerAssignPresetCount = 15;
inline constexpr int kSpeakerRows = 6;
inline constexpr int kAssignCustom = -1;
inline constexpr int kAssignNone = -2;  // nothing chosen yet

const SpeakerAssignPreset& SpeakerAssignPresetAt(int index);
// "%dch: %s" with the run-together speaker abbreviations.
std::string SpeakerAssignPresetText(int index);

class SpeakerAssignForm {
 public:
  // The dialog opens on table A (the input's speakers) and B; `edited` is the table the direction
  // edits (A for input, B for output); `assignType` the object's current type, kept across dialogs.
  SpeakerAssignForm(SpeakerAssignDirection direction, const ChannelTable& a, const ChannelTable& b,
                    ChannelTable& edited, int& assignType);

  // Exchange(0): selects the preset equal to the edited table, else "Custom", and applies it.
  void Fill();
  // Exchange(1): 0, or 0x83EA0072 with the table unchanged when the rows assign another number of
  // channels than the table has.
  HRESULT Store();

  // The user picks entry `index` of the assign-type list.
  void SelectType(int index);
  // The user picks entry `index` of the channel list of speaker row `row`.
  void SelectRowItem(int row, int index);

  const FormList& Types() const { return types_; }
  const FormList& Row(int row) const { return rows_[row]; }
  // The channel row `row` shows, or -1 for "none".
  int RowChannel(int row) const { return rows_[row].SelectedData(-1); }
  bool LabelEnabled(int row) const { return labelEnabled_[row]; }

 private:
  void ApplyType();
  // Selects `channel` in the row, or its "none" entry when the row has no such channel.
  void Show(int row, int channel);
  bool MatchesEdited(const SpeakerAssignPreset& preset) const;

  SpeakerAssignDirection direction_;
  ChannelTable& edited_;
  int& assignType_;
  FormList types_;
  FormList rows_[kSpeakerRows];
  bool labelEnabled_[kSpeakerRows] = {};
};
