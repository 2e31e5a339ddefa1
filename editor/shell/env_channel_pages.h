// The two pages that order the six channels of 5.1 material: the views' display order
// (Multichannel) and the channel of each position of an AIFF file (AIFF Settings).
#pragma once

#include "kernel/registry.h"
#include "ui/framework/property_sheet_wnd.h"

class RegistryKey;

// The channels' names by program channel (0 Left .. 5 Surround Right).
const char* ChannelName(int channel);

class CQnEnvMultiChannelPage : public CPropertyPage {
  DECLARE_DYNCREATE(CQnEnvMultiChannelPage)
 public:
  static constexpr int kUserPreset = 3;
  CQnEnvMultiChannelPage();

  // The preset number and the user's order from the sheet's open key; a stored preset outside
  // 0..3 gives 0, a user order that isn't 24 bytes of channels 0..5 without repeats gives
  // preset 0's.
  void Load(RegistryKey& key);
  // The chosen preset's order becomes the application's; the preset (and for the user's order
  // its 24 bytes) is written. False when a write failed, with its status.
  bool Save(RegistryKey& key, LSTATUS* failure);
  const int* CurrentOrder() const { return presets_[currentPreset]; }
  const int* PresetOrder(int preset) const { return presets_[preset]; }
  int currentPreset = 0;

  BOOL OnInitDialog() override;
  // The order list's row r moves up (or down) one place; the order becomes the user's.
  void MoveRow(bool up);

 protected:
  void OnPresetChange();
  void OnOrderChange();
  void OnMoveUp() { MoveRow(true); }
  void OnMoveDown() { MoveRow(false); }
  void FillOrder();
  void UpdateButtons();
  DECLARE_MESSAGE_MAP()

 private:
  int presets_[4][6] = {};
};

class CQnEnvAiffPage : public CPropertyPage {
  DECLARE_DYNCREATE(CQnEnvAiffPage)
 public:
  CQnEnvAiffPage();

  void Load();
  bool Changed() const;
  bool Save(LSTATUS* failure) const;
  BYTE loaded[6] = {0, 1, 2, 3, 4, 5};
  BYTE edited[6] = {0, 1, 2, 3, 4, 5};
  int markedRow = 0;

  BOOL OnInitDialog() override;
  void OnOK() override;
  // Swaps the marked row with the one above (or below); the mark moves with it.
  void MoveRow(bool up);

 protected:
  void OnMoveUp() { MoveRow(true); }
  void OnMoveDown() { MoveRow(false); }
  void OnListClick(NMHDR* header, LRESULT* result);
  void OnListChanged(NMHDR* header, LRESULT* result);
  void OnListDraw(NMHDR* header, LRESULT* result);
  DECLARE_MESSAGE_MAP()
};
