/*
 * Decodes menu, dialog, accelerator and string resources from raw bytes. Each reader moves one
 * ByteReader forward field by field, so the order of the reads is the layout, and reserved fields
 * are read only to step over them. The first failed read ends the whole decode with false, and the
 * output may then be partly filled.
 */
#include "kernel/resource_format.h"

#include "kernel/byte_reader.h"

namespace vs::kernel::rsrc {

namespace {

// 0xFF never occurs in UTF-8, so it cannot be the start of a text. The bytes FF 80 00 give ordinal
// 0x0080. Peeking leaves the first byte of a text in place for Text.
bool ReadNameOrId(ByteReader& r, NameOrId& v) {
  v = {};
  uint8_t first;
  if (!r.PeekU8(first)) return false;
  if (first == kOrdinalMarker) {
    v.isOrdinal = true;
    return r.Skip(1) && r.U16(v.ordinal);
  }
  std::string_view text;
  if (!r.Text(text)) return false;
  v.text = text;
  return true;
}

bool ReadText(ByteReader& r, std::string& v) {
  std::string_view text;
  if (!r.Text(text)) return false;
  v = text;
  return true;
}

// Depth-first items; `depth` bounds the recursion a damaged template could ask for.
bool ReadMenuItems(ByteReader& r, uint16_t count, std::vector<MenuItem>& items, int depth) {
  if (depth > 64) return false;
  for (uint16_t i = 0; i < count; ++i) {
    MenuItem item;
    uint16_t flags, children;
    if (!r.U32(item.type) || !r.U32(item.state) || !r.U32(item.id) || !r.U32(item.helpId) || !r.U16(flags) ||
        !r.U16(children) || !ReadText(r, item.text) || !r.Align4())
      return false;
    item.popup = (flags & kMenuItemPopup) != 0;
    if (!item.popup && children) return false;
    // Runs for plain items too, with a count of 0, so items can sit at 64 levels, depths 0 to 63,
    // before the limit refuses them.
    if (!ReadMenuItems(r, children, item.children, depth + 1)) return false;
    items.push_back(std::move(item));
  }
  return true;
}

}  // namespace

// Strings are found by stepping over the ones before index, length by length. String id 35 is in
// bundle 3 at index 3. On success text points into bundle, so it must not outlive those bytes.
bool ReadStringFromBundle(std::span<const BYTE> bundle, uint32_t index, std::string_view& text) {
  if (index >= kStringsPerBundle) return false;
  ByteReader r(bundle);
  for (uint32_t i = 0;; ++i) {
    uint16_t length;
    std::span<const BYTE> bytes;
    if (!r.U16(length) || !r.Bytes(length, bytes)) return false;
    if (i == index) {
      text = std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      return true;
    }
  }
}

bool ReadDialogTemplate(std::span<const BYTE> data, DialogTemplate& d) {
  d = {};
  ByteReader r(data);
  uint16_t flags, count, reserved;
  if (!r.U16(flags) || !r.U16(count) || !r.U32(d.style) || !r.U32(d.exStyle) || !r.U32(d.helpId) || !r.I16(d.x) ||
      !r.I16(d.y) || !r.I16(d.cx) || !r.I16(d.cy) || !r.U16(d.pointSize) || !r.U16(d.weight) || !r.U8(d.italic) ||
      !r.U8(d.charset) || !r.U16(reserved))
    return false;
  d.extended = (flags & kDialogExtended) != 0;
  if (!ReadNameOrId(r, d.menu) || !ReadNameOrId(r, d.windowClass) || !ReadText(r, d.caption) ||
      !ReadText(r, d.fontFace) || !r.Align4())
    return false;
  // Each control takes at least its header, so a count the data cannot hold is refused at once.
  if (static_cast<size_t>(count) * kControlHeaderSize > r.Remaining()) return false;
  for (uint16_t i = 0; i < count; ++i) {
    DialogControl c;
    if (!r.U32(c.helpId) || !r.U32(c.style) || !r.U32(c.exStyle) || !r.I16(c.x) || !r.I16(c.y) || !r.I16(c.cx) ||
        !r.I16(c.cy) || !r.U32(c.id) || !ReadNameOrId(r, c.windowClass) || !ReadNameOrId(r, c.title) || !r.Align4())
      return false;
    d.controls.push_back(std::move(c));
  }
  return true;
}

bool ReadMenuTemplate(std::span<const BYTE> data, MenuTemplate& menu) {
  menu = {};
  ByteReader r(data);
  uint16_t flags, count;
  if (!r.U16(flags) || !r.U16(count) || !r.U32(menu.helpId)) return false;
  menu.extended = (flags & kMenuExtended) != 0;
  return ReadMenuItems(r, count, menu.items, 0);
}

bool ReadAcceleratorTable(std::span<const BYTE> data, std::vector<AccelEntry>& entries) {
  entries.clear();
  ByteReader r(data);
  while (true) {
    AccelEntry e;
    uint16_t reserved;
    if (!r.U16(e.flags) || !r.U16(e.key) || !r.U16(e.command) || !r.U16(reserved)) return false;
    // Taken before the next line clears the bit: 0x0081 ends the table and is stored as 0x0001.
    // Without such an entry the reads run out of data and give false, as they do for empty data.
    bool last = (e.flags & kAccelLast) != 0;
    e.flags &= static_cast<uint16_t>(~kAccelLast);
    entries.push_back(e);
    if (last) return true;
  }
}

}  // namespace vs::kernel::rsrc
