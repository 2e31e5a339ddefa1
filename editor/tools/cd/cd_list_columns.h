// The report columns of the CD dialogs' track lists.
#pragma once

#include <string>

#include "ui/controls.h"

// Inserts column `at` with its title, width in pixels and alignment (LVCFMT_LEFT, LVCFMT_RIGHT).
inline void InsertListColumn(HWND list, int at, std::string title, int width, int format) {
  LVCOLUMN column{};
  column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
  column.fmt = format;
  column.cx = width;
  column.pszText = title.data();
  ::SendMessage(list, LVM_INSERTCOLUMN, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&column));
}
