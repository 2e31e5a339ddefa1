/*
 * Encodes parsed resource structures as byte blocks. Each encoder appends its fields in a fixed
 * order to a ByteWriter of its own and returns the bytes with Take, so results can be stored or
 * nested independently. Counts go before the items they describe, and menus and version nodes
 * recurse to write their subtrees.
 */
#include "templates.h"

#include "byte_writer.h"

namespace vs::rc {

namespace rsrc = vs::kernel::rsrc;

namespace {

void WriteNameOrId(ByteWriter& w, const rsrc::NameOrId& v) {
  if (v.isOrdinal) {
    w.U8(rsrc::kOrdinalMarker);
    w.U16(v.ordinal);
  } else {
    w.Text(v.text);
  }
}

// Writes depth first: an item is followed by its whole subtree before its next sibling. The child
// count written beforehand is what tells a reader where that subtree ends.
void WriteMenuItems(ByteWriter& w, const std::vector<rsrc::MenuItem>& items) {
  for (const auto& item : items) {
    w.U32(item.type);
    w.U32(item.state);
    w.U32(item.id);
    w.U32(item.helpId);
    w.U16(item.popup ? rsrc::kMenuItemPopup : 0);
    w.U16(static_cast<uint16_t>(item.children.size()));
    w.Text(item.text);
    w.Pad4();
    WriteMenuItems(w, item.children);
  }
}

}  // namespace

std::vector<uint8_t> EncodeStringBundle(const std::array<std::string, 16>& strings) {
  ByteWriter w;
  // An empty string still writes its zero length, so a string's position in the bundle stays its
  // slot number.
  for (const auto& s : strings) {
    w.U16(static_cast<uint16_t>(s.size()));
    w.Bytes(s);
  }
  return w.Take();
}

std::vector<uint8_t> EncodeDialog(const rsrc::DialogTemplate& d) {
  ByteWriter w;
  w.U16(d.extended ? rsrc::kDialogExtended : 0);
  w.U16(static_cast<uint16_t>(d.controls.size()));
  w.U32(d.style);
  w.U32(d.exStyle);
  w.U32(d.helpId);
  w.I16(d.x), w.I16(d.y), w.I16(d.cx), w.I16(d.cy);
  w.U16(d.pointSize);
  w.U16(d.weight);
  w.U8(d.italic);
  w.U8(d.charset);
  w.U16(0);
  WriteNameOrId(w, d.menu);
  WriteNameOrId(w, d.windowClass);
  w.Text(d.caption);
  w.Text(d.fontFace);
  w.Pad4();
  for (const auto& c : d.controls) {
    w.U32(c.helpId);
    w.U32(c.style);
    w.U32(c.exStyle);
    w.I16(c.x), w.I16(c.y), w.I16(c.cx), w.I16(c.cy);
    w.U32(c.id);
    WriteNameOrId(w, c.windowClass);
    WriteNameOrId(w, c.title);
    w.Pad4();
  }
  return w.Take();
}

std::vector<uint8_t> EncodeMenu(const rsrc::MenuTemplate& menu) {
  ByteWriter w;
  w.U16(menu.extended ? rsrc::kMenuExtended : 0);
  w.U16(static_cast<uint16_t>(menu.items.size()));
  w.U32(menu.helpId);
  WriteMenuItems(w, menu.items);
  return w.Take();
}

std::vector<uint8_t> EncodeAccelerators(const std::vector<rsrc::AccelEntry>& entries) {
  ByteWriter w;
  for (size_t i = 0; i < entries.size(); ++i) {
    // With three entries, only the one at index 2 gets kAccelLast. An empty list gives no bytes,
    // hence no end mark.
    w.U16(static_cast<uint16_t>(entries[i].flags | (i + 1 == entries.size() ? rsrc::kAccelLast : 0)));
    w.U16(entries[i].key);
    w.U16(entries[i].command);
    w.U16(0);
  }
  return w.Take();
}

std::vector<uint8_t> EncodeVersionNode(const VersionNode& node) {
  ByteWriter w;
  w.U32(0);  // length, patched below
  w.U32(static_cast<uint32_t>(node.value.size()));
  w.U16(node.valueType);
  w.U16(0);
  w.Text(node.key);
  w.Pad4();
  w.Bytes(node.value);
  w.Pad4();
  for (const auto& child : node.children) w.Bytes(EncodeVersionNode(child));
  // Patched once the children are in, so the length covers the header, key, value and all
  // descendants. Offset 0 is this node's own start because each recursive call has a separate
  // writer.
  w.PatchU32(0, static_cast<uint32_t>(w.Size()));
  return w.Take();
}

}  // namespace vs::rc
