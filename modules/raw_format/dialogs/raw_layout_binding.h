// The RAW dialogs' controls shown from and read into the LayoutControls their logic keeps.
#pragma once

#include "modules/raw_format/raw_settings.h"
#include "modules/skeleton/dialogs/page_dialog.h"

namespace raw {

inline constexpr int kRateBox = 2706;
inline constexpr int kChannelList = 2715;
inline constexpr int kUnsigned = 2713;
inline constexpr int kSigned = 2714;
inline constexpr int kLittleEndian = 2716;
inline constexpr int kBigEndian = 2717;
inline constexpr int kHeaderBox = 2718;
inline constexpr int kFooterBox = 2719;
inline constexpr int kDataTypeGroup = 2720;
inline constexpr int kByteOrderGroup = 2721;

// Whether `id` is one of the six format buttons.
bool IsFormatButton(int id);
// Every control from the logic: lists, rate text, buttons, sizes, and the groups' enabling.
void ShowLayout(HWND dialog, const LayoutControls& controls);
// The groups enabled as the chosen format wants them (after a format button was clicked).
void ShowGroups(HWND dialog, const LayoutControls& controls);
// What the user set: format button, rate text, channel item, data type, byte order and sizes.
void ReadLayout(HWND dialog, LayoutControls& controls);

}  // namespace raw
