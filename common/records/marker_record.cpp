#include "common/records/marker_record.h"

#include <cstring>
#include <type_traits>

#include "kernel/byte_reader.h"

namespace records {

namespace {

constexpr size_t kNameBytes = sizeof(MarkerRecord::name);

// The record's fields, walked once by the writer and once by the reader so that both agree.
template <class Fields, class Marker>
void WalkMarker(Fields& fields, Marker& marker) {
  fields.Long(0, marker.id);
  fields.Long(4, marker.type);
  fields.Long(8, marker.track);
  // The 64-bit fields sit on 4-byte boundaries of the packed record: they go through locals, never
  // by reference.
  int64_t start = marker.start;
  int64_t end = marker.end;
  fields.Wide(12, start);
  fields.Wide(20, end);
  if constexpr (!std::is_const_v<Marker>) {
    marker.start = start;
    marker.end = end;
  }
  fields.Name(28, marker.name);
}

struct Out {
  vs::kernel::ByteWriter writer;
  void Long(size_t at, LONG v) { writer.U32At(at, static_cast<uint32_t>(v)); }
  void Wide(size_t at, int64_t v) { writer.U64At(at, static_cast<uint64_t>(v)); }
  void Name(size_t at, const char (&name)[kNameBytes]) {
    writer.TextAt(at, std::string_view(name, strnlen(name, kNameBytes - 1)), kNameBytes);
  }
};

struct In {
  vs::kernel::ByteReader reader;
  void Long(size_t at, LONG& v) { v = reader.I32At(at); }
  void Wide(size_t at, int64_t& v) { v = reader.I64At(at); }
  // A name that fills its field is cut before the character that would cross the field's end.
  void Name(size_t at, char (&name)[kNameBytes]) {
    std::span<const BYTE> field;
    reader.Seek(at);
    reader.Bytes(kNameBytes, field);
    const char* text = reinterpret_cast<const char*>(field.data());
    size_t length = strnlen(text, field.size());
    if (length == kNameBytes) {
      length = kNameBytes - 1;
      while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    }
    std::memset(name, 0, kNameBytes);
    std::memcpy(name, text, length);
  }
};

}  // namespace

bool WriteMarker(const MarkerRecord& marker, std::span<BYTE> out) {
  if (out.size() < kMarkerBytes) return false;
  Out fields{vs::kernel::ByteWriter(out.first(kMarkerBytes))};
  WalkMarker(fields, marker);
  return true;
}

bool ReadMarker(std::span<const BYTE> in, MarkerRecord& marker) {
  if (in.size() < kMarkerBytes) return false;
  In fields{vs::kernel::ByteReader(in.first(kMarkerBytes))};
  MarkerRecord read;
  WalkMarker(fields, read);
  marker = read;
  return true;
}

}  // namespace records
