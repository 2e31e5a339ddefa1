// The catalogue of the program's own effects: each row ties a command of the Effects menu to the
// plug-in library, the filter's class id and the name the effect is shown under. Other parts of
// the effect host address rows by index, so the order is fixed.
#pragma once

#include <string>

#include "com/unknown.h"
#include "user/windows.h"

struct EffectTableEntry {
  DWORD commandId;
  char dll[32];
  CLSID clsid;
  // Filled from the menu text each time a runner runs the row.
  char displayName[32];
};

// Rows other parts name.
inline constexpr int kEffectRowSmoothing = 3;
inline constexpr int kEffectRowFftEq = 7;
inline constexpr int kEffectRowNoiseLearn = 20;
inline constexpr int kEffectRowFirstGenerator = 22;
inline constexpr int kEffectRowLastGenerator = 25;

namespace EffectTable {
int GetCount();
// Null for any index outside 0..30 (negative ones included).
EffectTableEntry* GetEntry(int index);
// The row of a command id, or null.
EffectTableEntry* FindByCommand(DWORD commandId);
}  // namespace EffectTable

// The display name of a menu text: the part before the first "(" (or else the first ".") at a
// position above 0, without its first "&"; cut to 31 bytes on a whole UTF-8 character.
std::string EffectDisplayName(const char* menuText);
// Sets the row's display name from the text of its command in `menu` (empty without an item).
void FillEffectDisplayName(EffectTableEntry* entry, HMENU menu);
