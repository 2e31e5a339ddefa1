// Binary layouts of a library's resources, as VsRc writes them and the lookups and the UI layer read
// them.
//
// A library holds one resource block in its ELF section "vs_rsrc". Every integer is little-endian and
// is read field by field; every text is UTF-8; every reference is an offset from the start of the
// block, so the block reads the same from the loaded library and from the file mapped as data.
//
// Block:
//   BlockHeader, then entryCount Entry records, then names and data.
//   BlockHeader (16 bytes): u32 magic (kBlockMagic), u16 version (kBlockVersion), u16 reserved,
//                           u32 blockSize, u32 entryCount.
//   Entry (20 bytes): u32 type, u32 name, u16 language, u16 reserved, u32 offset, u32 size.
//   A type or name below 0x10000 is a numeric id; one with kNamedKey set holds, in its low 31 bits,
//   the offset of a NUL-terminated upper-case name (names match without regard to ASCII case).
//   Data starts on 4-byte boundaries.
//
// Data of each type (u8/u16/u32/i16 little-endian; "text" = UTF-8 + NUL; "pad4" = zero bytes up to the
// next multiple of 4 counted from the start of the resource data):
//   RT_STRING: strings id 16*(n-1) .. 16*(n-1)+15 in the bundle named n: 16 times { u16 byteLength;
//              bytes } (no NUL). A missing or empty string has length 0.
//   RT_DIALOG: DialogHeader (32 bytes): u16 flags (kDialogExtended), u16 controlCount, u32 style,
//              u32 exStyle, u32 helpId, i16 x, y, cx, cy (dialog units), u16 pointSize, u16 weight,
//              u8 italic, u8 charset, u16 reserved; then nameOrId menu, nameOrId class, text caption,
//              text font face (empty without a font), pad4; then per control, ControlHeader (28 bytes):
//              u32 helpId, u32 style, u32 exStyle, i16 x, y, cx, cy, u32 id; nameOrId class (the
//              predefined classes as kClass* ordinals), nameOrId title, pad4.
//              nameOrId: either the byte 0xFF and a u16 ordinal, or a text (empty text: none).
//   RT_MENU:   MenuHeader (8 bytes): u16 flags (kMenuExtended), u16 itemCount, u32 helpId; then items
//              depth-first: MenuItem (20 bytes): u32 type (MFT_* / MF_* type bits), u32 state (MFS_* /
//              MF_* state bits), u32 id, u32 helpId, u16 flags (kMenuItemPopup), u16 childCount;
//              text, pad4; a popup's childCount items follow it.
//   RT_ACCELERATOR: 8-byte entries: u16 flags (FVIRTKEY..., kAccelLast on the last), u16 key,
//              u16 command, u16 reserved.
//   RT_VERSION: a tree of nodes: u32 length (whole node with children, padded), u32 valueLength
//              (bytes), u16 valueType (0 binary, 1 text), u16 reserved; text key, pad4; value, pad4;
//              children. The root is "VS_VERSION_INFO" with a VS_FIXEDFILEINFO value (52 bytes, the
//              platform's layout); its children are "StringFileInfo" (children: one table per
//              "llllcccc" language and code page, whose children are text values) and "VarFileInfo"
//              (child "Translation": u16 language, u16 code page pairs).
//   RT_GROUP_ICON / RT_GROUP_CURSOR: the .ico / .cur file, byte for byte.
//   RT_BITMAP: the .bmp file, byte for byte (with its file header).
//   RT_RCDATA and user-defined types (e.g. "PNG"): the file byte for byte, or the inline values
//              (numbers as u16, with an L suffix as u32; strings as their bytes without NUL).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/types.h"

namespace vs::kernel::rsrc {

inline constexpr char kSectionName[] = "vs_rsrc";
inline constexpr uint32_t kBlockMagic = 0x53525356;  // "VSRS"
inline constexpr uint16_t kBlockVersion = 1;
inline constexpr uint32_t kBlockHeaderSize = 16;
inline constexpr uint32_t kEntrySize = 20;
inline constexpr uint32_t kNamedKey = 0x80000000u;

inline constexpr uint32_t kTypeCursor = 1;
inline constexpr uint32_t kTypeBitmap = 2;
inline constexpr uint32_t kTypeIcon = 3;
inline constexpr uint32_t kTypeMenu = 4;
inline constexpr uint32_t kTypeDialog = 5;
inline constexpr uint32_t kTypeString = 6;
inline constexpr uint32_t kTypeAccelerator = 9;
inline constexpr uint32_t kTypeRcData = 10;
inline constexpr uint32_t kTypeGroupCursor = 12;
inline constexpr uint32_t kTypeGroupIcon = 14;
inline constexpr uint32_t kTypeVersion = 16;
// A tool bar: version 1, image width and height, count, then one command id per item (0 a gap).
inline constexpr uint32_t kTypeToolbar = 241;

inline constexpr uint32_t kStringsPerBundle = 16;
inline constexpr uint32_t kDialogHeaderSize = 32;
inline constexpr uint32_t kControlHeaderSize = 28;
inline constexpr uint16_t kDialogExtended = 0x0001;
inline constexpr uint8_t kOrdinalMarker = 0xFF;
inline constexpr uint16_t kClassButton = 0x0080;
inline constexpr uint16_t kClassEdit = 0x0081;
inline constexpr uint16_t kClassStatic = 0x0082;
inline constexpr uint16_t kClassListBox = 0x0083;
inline constexpr uint16_t kClassScrollBar = 0x0084;
inline constexpr uint16_t kClassComboBox = 0x0085;

inline constexpr uint32_t kMenuHeaderSize = 8;
inline constexpr uint32_t kMenuItemSize = 20;
inline constexpr uint16_t kMenuExtended = 0x0001;
inline constexpr uint16_t kMenuItemPopup = 0x0001;

inline constexpr uint32_t kAccelEntrySize = 8;
inline constexpr uint16_t kAccelLast = 0x0080;

inline constexpr uint32_t kVersionNodeHeaderSize = 12;
inline constexpr uint16_t kVersionValueBinary = 0;
inline constexpr uint16_t kVersionValueText = 1;
inline constexpr uint32_t kFixedFileInfoSize = 52;

// A type or name in a template: an ordinal or a text; neither when both are empty.
struct NameOrId {
  bool isOrdinal = false;
  uint16_t ordinal = 0;
  std::string text;
  bool Empty() const { return !isOrdinal && text.empty(); }
};

struct DialogControl {
  uint32_t helpId = 0;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  uint32_t id = 0;
  NameOrId windowClass;
  NameOrId title;
};

struct DialogTemplate {
  bool extended = false;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  uint32_t helpId = 0;
  int16_t x = 0, y = 0, cx = 0, cy = 0;
  uint16_t pointSize = 0;
  uint16_t weight = 0;
  uint8_t italic = 0;
  uint8_t charset = 0;
  NameOrId menu;
  NameOrId windowClass;
  std::string caption;
  std::string fontFace;
  std::vector<DialogControl> controls;
};

struct MenuItem {
  uint32_t type = 0;
  uint32_t state = 0;
  uint32_t id = 0;
  uint32_t helpId = 0;
  bool popup = false;
  std::string text;
  std::vector<MenuItem> children;
};

struct MenuTemplate {
  bool extended = false;
  uint32_t helpId = 0;
  std::vector<MenuItem> items;
};

struct AccelEntry {
  uint16_t flags = 0;
  uint16_t key = 0;
  uint16_t command = 0;
};

// Readers of the resource data above. Each checks every length against the data it is given and
// returns false on a damaged resource.
VS_PLATFORM_API bool ReadStringFromBundle(std::span<const BYTE> bundle, uint32_t index, std::string_view& text);
VS_PLATFORM_API bool ReadDialogTemplate(std::span<const BYTE> data, DialogTemplate& dialog);
VS_PLATFORM_API bool ReadMenuTemplate(std::span<const BYTE> data, MenuTemplate& menu);
VS_PLATFORM_API bool ReadAcceleratorTable(std::span<const BYTE> data, std::vector<AccelEntry>& entries);

}  // namespace vs::kernel::rsrc
