// The Downmix Settings page: the 5.1 fold-down switch and its matrix, from three levels in the
// Lo/Ro or Lt/Rt layout or cell by cell in the custom grid.
#pragma once

#include "editor/shell/downmix_table.h"
#include "ui/framework/property_sheet_wnd.h"

class CQnEnvDownMixPage : public CPropertyPage {
  DECLARE_DYNCREATE(CQnEnvDownMixPage)
 public:
  CQnEnvDownMixPage();

  // The three stored values (a layout table rebuilt by its rule).
  void Load();
  // Whether the switch, the mode or the table differ from what is stored.
  bool Changed() const;
  bool Save() const;

  BOOL on = FALSE;
  LONG mode = DownMixTable::kLoRo;
  LONG previousMode = DownMixTable::kLoRo;
  BYTE center = 15, surround = 15, lfe = DownMixTable::kNone;
  BYTE table[DownMixTable::kSize] = {0, 0, 0, 255, 255, 0, 15, 15, 15, 15, 15, 15, 255, 255, 255, 255, 255, 255};

  BOOL OnInitDialog() override;
  void DoDataExchange(CDataExchange* dx) override;

 protected:
  void OnTypeChange();
  void OnSwitchClick();
  DECLARE_MESSAGE_MAP()

 private:
  void ShowMode(bool custom);
  void EnableControls(bool enable);
  void SelectCode(int id, BYTE code);
  BYTE SelectedCode(int id) const;
  void SelectLevels();
  void ReadLevels();
  void SetGrid();
  void ReadGrid();
  DownMixSettings Values() const;
};
