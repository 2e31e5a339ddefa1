// Project files for the tests, written byte by byte from the file layouts: the chunk container
// (16-byte headers, 64-bit sizes, a pad byte after odd data) with the records of generations 2 and
// 4, and the flat layout of generation 1.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace project_test {

using Bytes = std::vector<uint8_t>;

// Builds a byte vector by appending, lowest byte first, whatever the host's own byte order:
// U32(0x11223344) adds 44 33 22 11. The wider writes are built from the narrower ones, and the
// methods return the writer itself so that a record reads as one chain in field order. Nothing is
// aligned or padded here; a record's layout is exactly the sequence of calls.
struct Writer {
  Bytes bytes;
  Writer& U8(uint8_t v) { return bytes.push_back(v), *this; }
  Writer& U16(uint16_t v) { return U8(v & 0xFF).U8(v >> 8); }
  Writer& U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
  Writer& U64(uint64_t v) { return U32(static_cast<uint32_t>(v)).U32(static_cast<uint32_t>(v >> 32)); }
  // Copies the bit pattern instead of converting the number, so the float keeps its exact value,
  // including the sign of a negative zero.
  Writer& F32(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return U32(bits);
  }
  // Writes exactly `width` bytes: a shorter text is filled up with zeros, a longer one is cut and
  // then has no terminator.
  Writer& Text(const std::string& text, size_t width) {
    for (size_t i = 0; i < width; ++i) U8(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
    return *this;
  }
  Writer& Raw(const Bytes& more) { return bytes.insert(bytes.end(), more.begin(), more.end()), *this; }
  Writer& Zeros(size_t n) { return bytes.insert(bytes.end(), n, 0), *this; }
};

// A chunk: id, data size, data, pad byte when the size is odd.
inline Bytes Chunk(const char* id, const Bytes& data, uint64_t declaredSize = UINT64_MAX) {
  Writer w;
  // UINT64_MAX stands for "use the real size"; another value lets a test claim more or fewer bytes
  // than follow. The size field counts neither the header nor the pad byte: three data bytes give
  // a 20-byte chunk whose size field says 3.
  w.Text(id, 8).U64(declaredSize == UINT64_MAX ? data.size() : declaredSize).Raw(data);
  // The pad follows the real data size, not the declared one, so chunks placed one after another
  // start at even offsets even when the size field lies.
  if (data.size() & 1) w.U8(0);
  return w.bytes;
}
// The children must be finished chunks with their own headers and pads, since they are simply
// joined. An empty list is still a valid chunk: a 16-byte header with size 0.
inline Bytes List(const char* id, const std::vector<Bytes>& children) {
  Bytes data;
  for (const Bytes& child : children) data.insert(data.end(), child.begin(), child.end());
  return Chunk(id, data);
}

// Sample encodings of the track data.
inline Bytes S16(const std::vector<int>& samples) {
  Writer w;
  for (int s : samples) w.U16(static_cast<uint16_t>(static_cast<int16_t>(s)));
  return w.bytes;
}
// Shifts the signed value into the unsigned storage of 8-bit audio: -100 is stored as 28 and 0 as
// 128. Decode in the render tests takes the 128 off again.
inline Bytes U8(const std::vector<int>& samples) {  // values around 0; stored + 128
  Writer w;
  for (int s : samples) w.U8(static_cast<uint8_t>(s + 128));
  return w.bytes;
}
// Keeps the low 24 bits in two's complement, so -5 becomes FB FF FF. Values outside the 24-bit
// range would wrap, as nothing is clipped here.
inline Bytes S24(const std::vector<int>& samples) {
  Writer w;
  for (int s : samples) w.U8(s & 0xFF).U8((s >> 8) & 0xFF).U8((s >> 16) & 0xFF);
  return w.bytes;
}
// The factor 16 moves the 20 bits to the top of the 24-bit container: 1 is stored as 10 00 00, and
// the lowest four bits stay zero.
inline Bytes S20(const std::vector<int>& samples) {  // left-aligned in 3 bytes
  std::vector<int> shifted;
  for (int s : samples) shifted.push_back(s * 16);
  return S24(shifted);
}
inline Bytes F32(const std::vector<float>& samples) {
  Writer w;
  for (float s : samples) w.F32(s);
  return w.bytes;
}
// Bit depths other than 8, 16, 20 and 24 end up as 32-bit floats. There the samples are taken on
// the 16-bit scale and divided by 32768, so 16384 is stored as 0.5.
inline Bytes Encode(int bits, const std::vector<int>& samples) {
  switch (bits) {
    case 8: return U8(samples);
    case 16: return S16(samples);
    case 20: return S20(samples);
    case 24: return S24(samples);
    default: {
      std::vector<float> f;
      for (int s : samples) f.push_back(static_cast<float>(s) / 32768.0f);
      return F32(f);
    }
  }
}

// ---- Generation 4 ----

struct Track4 {
  uint32_t channels = 1;
  // A value other than 0 is written as it stands, which is how a test claims more frames than the
  // data holds.
  uint64_t length = 0;  // frames; 0 takes the data's frame count
  uint64_t start = 0;
  // The flags are stored as the characters '0' and '1', not as the numbers 0 and 1.
  char mute = '0';
  uint32_t mask = 0x80000000u;
  uint32_t cutoff = 80;
  char lowPass = '0';
  // A value left unset writes no parameter chunk at all, so the loader's default applies; setting
  // it to that default would still write a chunk.
  std::optional<float> level, balance, frontRear, centre, lowFrequency;
  Bytes data;
  bool envelopesAfterData = false;
  // 42 is the full record: 28 bytes up to the colour, 4 flag bytes, mask and cutoff with 4 each,
  // and 2 closing bytes. The mask starts at byte 32, so a record of 30 bytes ends before it.
  size_t infoBytes = 42;  // a shorter record is cut
  uint32_t group = 7;
  uint32_t colour = 0;
  char solo = '0';
  char stretched = '0';
  std::optional<Bytes> envelopes;  // a whole "TRKENVP " payload in place of the single values
  Bytes peaks = Bytes(8, 0);
};

// A marker record (284 bytes).
struct Marker {
  // Three 4-byte fields, two 8-byte positions and the 256-byte name make up the 284 bytes.
  int32_t id = 0;
  uint32_t type = 0;
  int32_t track = -1;
  int64_t start = 0;
  int64_t end = 0;
  std::string name;
};

// Starts with the count. MakeGeneration1 relies on that, because its header holds the count
// elsewhere and it cuts these first four bytes off.
inline Bytes MarkerList(const std::vector<Marker>& markers) {
  Writer w;
  w.U32(static_cast<uint32_t>(markers.size()));
  for (const Marker& m : markers) {
    w.U32(static_cast<uint32_t>(m.id)).U32(m.type).U32(static_cast<uint32_t>(m.track));
    w.U64(static_cast<uint64_t>(m.start)).U64(static_cast<uint64_t>(m.end)).Text(m.name, 256);
  }
  return w.bytes;
}

// An envelope chunk: the count, the default record at position -1, then (distance, value) points.
inline Bytes EnvelopeChunk(const char* id, float base, const std::vector<std::pair<int64_t, float>>& points = {}) {
  Writer w;
  // The default record is counted too, so two points give a count of 3. Its position of -1 is
  // written as 64 one bits.
  w.U32(static_cast<uint32_t>(points.size() + 1)).U64(static_cast<uint64_t>(-1)).F32(base);
  for (const auto& [distance, value] : points) w.U64(static_cast<uint64_t>(distance)).F32(value);
  return Chunk(id, w.bytes);
}

struct Project4 {
  uint32_t layout = 0;  // 0 stereo, 1 5.1
  uint32_t rate = 44100;
  // The project's depth and the depth of the stored samples are separate header fields. The size
  // of a sample is worked out from dataBits alone.
  uint32_t projectBits = 16;
  uint32_t dataBits = 16;
  uint64_t length = 0;
  std::optional<std::string> creator = std::string("VelnorSound 5.00 R4");
  // 28 bytes up to and including the data bits, then 260 for the video path. A smaller value cuts
  // the path first.
  size_t infoBytes = 288;
  std::vector<Track4> tracks;
  std::string video;
  // 22 bytes is the size Workspace4 produces: five 32-bit words and the 16-bit link.
  Bytes workspace = Bytes(22, 0);
  std::vector<Marker> markers;
};

// WRKSPCE4: zoom, second view value, header words 16, 20 and 24, track link.
inline Bytes Workspace4(uint32_t zoom, uint32_t second, uint32_t w16, uint32_t w20, uint32_t w24, uint16_t link) {
  return Writer().U32(zoom).U32(second).U32(w16).U32(w20).U32(w24).U16(link).bytes;
}

// A parameter chunk holding only its base value, or one whose first point is not the base.
inline Bytes Parameter(const char* id, float value, int64_t position = -1, uint32_t count = 1) {
  return Chunk(id, Writer().U32(count).U64(static_cast<uint64_t>(position)).F32(value).bytes);
}

inline Bytes TrackInfo4(const Track4& t, int sampleBytes) {
  // Bytes divided by the frame size: 12 bytes of 16-bit stereo are 3 frames, and an incomplete
  // last frame is dropped. With no length given, `channels` must not be 0, because it is part of
  // the divisor.
  const uint64_t length = t.length ? t.length : t.data.size() / (sampleBytes * t.channels);
  Writer w;
  w.U32(t.channels).U64(length).U64(t.start).U32(t.group).U32(t.colour);
  w.U8(static_cast<uint8_t>(t.mute)).U8(static_cast<uint8_t>(t.solo)).U8(0).U8(static_cast<uint8_t>(t.stretched));
  w.U32(t.mask).U32(t.cutoff).U8(static_cast<uint8_t>(t.lowPass)).U8(0);
  // Cuts the finished record to the wanted size, or fills it up with zeros when more than 42 bytes
  // are asked for.
  w.bytes.resize(t.infoBytes);
  return w.bytes;
}

// Without a ready payload the parameter chunks that are set are written in a fixed order. If none
// is set the list is empty but still present, which differs from a file without the list.
inline Bytes Envelopes(const Track4& t) {
  if (t.envelopes) return Chunk("TRKENVP ", *t.envelopes);
  std::vector<Bytes> children;
  if (t.level) children.push_back(Parameter("TRKLVL  ", *t.level));
  if (t.balance) children.push_back(Parameter("TRKLRB  ", *t.balance));
  if (t.frontRear) children.push_back(Parameter("TRKFRB  ", *t.frontRear));
  if (t.centre) children.push_back(Parameter("TRKCTR  ", *t.centre));
  if (t.lowFrequency) children.push_back(Parameter("TRKLFEL ", *t.lowFrequency));
  return List("TRKENVP ", children);
}

inline std::string TrackId(size_t index) {
  char id[16];
  // Five digits make the id exactly eight characters, for example TRK00002 for index 2. From index
  // 100000 on the id would be longer, and Chunk would cut it so that ids repeat.
  std::snprintf(id, sizeof(id), "TRK%05d", static_cast<int>(index));
  return id;
}

inline Bytes Info4(const Project4& p) {
  Writer w;
  w.U32(p.layout).U32(p.rate).U32(p.projectBits).U32(static_cast<uint32_t>(p.tracks.size())).U64(p.length);
  w.U32(p.dataBits).Text(p.video, 260);
  // Runs after all the fields are in place, so a short header loses its tail and keeps the earlier
  // offsets.
  w.bytes.resize(p.infoBytes);
  return w.bytes;
}

inline Bytes Head4(const Project4& p) {
  std::vector<Bytes> head{Chunk("FILEINF4", Info4(p)), Chunk("WRKSPCE4", p.workspace)};
  if (p.creator) head.push_back(Chunk("FILECREA", Bytes(p.creator->begin(), p.creator->end())));
  return List("FILEHEAD", head);
}

inline Bytes Tracks4(const Project4& p) {
  // Rounds up to whole bytes: 20 bits take 3 bytes, and 12 bits take 2.
  const int sampleBytes = static_cast<int>((p.dataBits + 7) / 8);
  std::vector<Bytes> tracks;
  for (size_t i = 0; i < p.tracks.size(); ++i) {
    const Track4& t = p.tracks[i];
    std::vector<Bytes> children{Chunk("TRKINFO4", TrackInfo4(t, sampleBytes))};
    // The envelope list is written once, before or after the samples. The position matters: the
    // render tests expect a list after the data to have no effect.
    if (!t.envelopesAfterData) children.push_back(Envelopes(t));
    children.push_back(Chunk("TRKDATA ", t.data));
    if (t.envelopesAfterData) children.push_back(Envelopes(t));
    children.push_back(Chunk("PEAKINFO", {}));
    children.push_back(Chunk("PEAKDATA", t.peaks));
    tracks.push_back(List(TrackId(i).c_str(), children));
  }
  return List("MTRACK  ", tracks);
}

// The order is head, tracks, markers inside one root chunk. Sizes are worked out from the inside
// out, since a parent is built from finished children.
inline Bytes MakeGeneration4(const Project4& p) {
  return List("VLSOUND ", {Head4(p), Tracks4(p), Chunk("MARKINFO", MarkerList(p.markers))});
}

// ---- Generation 2: one mono track chunk per channel ----

struct Track2 {
  // 10000 is a gain of 1, so 5000 halves the samples and 15000 makes them one and a half times as
  // loud.
  int32_t volume = 10000;
  // 0 is the centre and 10000 is full right.
  int32_t pan = 0;
  char mute = '0';
  uint64_t start = 0;
  uint64_t length = 0;  // 0: the data's frames
  uint32_t format = 1;
  Bytes data;
  uint32_t group = 3;
  uint32_t colour = 0;
  char solo = '0';
  char stretched = '0';
  Bytes peaks = Bytes(8, 0);
};

struct Project2 {
  uint32_t rate = 44100;
  uint32_t projectBits = 16;
  uint32_t dataBits = 16;
  uint64_t length = 0;
  std::vector<Track2> tracks;
  std::string video;
  Bytes workspace = Bytes(48, 0);
  std::string creator = "VelnorSound";
  std::vector<Marker> markers;
};

inline Bytes MakeGeneration2(const Project2& p) {
  const int sampleBytes = static_cast<int>((p.dataBits + 7) / 8);
  Writer info;
  info.U32(p.rate).U32(p.projectBits).U32(static_cast<uint32_t>(p.tracks.size())).U64(p.length).U32(p.dataBits);
  info.Text(p.video, 260);
  Bytes head = List("FILEHEAD", {Chunk("FILEINFO", info.bytes), Chunk("WRKSPACE", p.workspace),
                                 Chunk("FILECREA", Bytes(p.creator.begin(), p.creator.end()))});
  std::vector<Bytes> tracks;
  for (size_t i = 0; i < p.tracks.size(); ++i) {
    const Track2& t = p.tracks[i];
    // Tracks of this generation are mono, so the frame count is the byte count over the sample
    // size without a channel factor.
    const uint64_t length = t.length ? t.length : t.data.size() / sampleBytes;
    Writer r;
    r.U32(t.group).U32(static_cast<uint32_t>(t.volume)).U32(static_cast<uint32_t>(t.pan));
    r.U8(static_cast<uint8_t>(t.mute)).U8(static_cast<uint8_t>(t.solo)).U8('0').U8(0).U32(t.colour);
    r.U64(length).U64(t.start).U32(t.format).U8(static_cast<uint8_t>(t.stretched));
    // The fields before this fill 41 bytes; the remaining 11 are zeros that bring the record to
    // its 52 bytes.
    r.bytes.resize(52);
    tracks.push_back(List(TrackId(i).c_str(), {Chunk("TRKINFO ", r.bytes), Chunk("TRKDATA ", t.data),
                                              Chunk("PEAKINFO", {}), Chunk("PEAKDATA", t.peaks)}));
  }
  return List("VLSOUND ", {head, List("MTRACK  ", tracks), Chunk("MARKINFO", MarkerList(p.markers))});
}

// ---- Generation 1: the flat layout ----

struct Track1 {
  int32_t level = 0;  // 1/100 dB
  int32_t pan = 0;
  char mute = '0';
  uint64_t start = 0;
  // The value written into the size word. The header itself takes 36 bytes whatever stands here,
  // so another value makes the word disagree with the file.
  uint32_t headerSize = 36;
  Bytes data;
  uint32_t colour = 0;
  bool filler = false;  // "FILLER" in place of the flag's neighbours and the colour
};

struct Project1 {
  // Seven characters, which together with the nine of the signature text fill the 16-byte field
  // exactly.
  std::string version = " 1.00,I";
  uint32_t rate = 44100;
  uint32_t bits = 16;
  uint64_t length = 0;
  std::vector<Track1> tracks;
  std::optional<uint32_t> countOverride;
  std::optional<uint64_t> offsetOverride;  // of the first track
  Bytes block;  // the 996-byte legacy block after its size word (default zeros)
  std::string video;
  std::vector<Marker> markers;
  bool markerOffset = false;  // write the marker offset (older test files hold 0)
};

inline Bytes MakeGeneration1(const Project1& p) {
  const bool oldest = p.version == "-0.01,I";
  const int sampleBytes = static_cast<int>((p.bits + 7) / 8);
  Writer w;
  w.Text("Ysol Ver." + p.version, 16).U32(1296);
  Writer block;
  // The size word counts itself. The oldest version names 1004 bytes and gets eight further zeros
  // after the block; the others name 996.
  block.U32(oldest ? 1004 : 996);
  if (p.block.empty()) block.Zeros(992);
  else block.Raw(p.block);
  // Holds the block at 996 bytes including the size word, whatever length the test supplied, so
  // that the fields after it keep their places.
  block.bytes.resize(996);
  w.Raw(block.bytes);
  if (oldest) w.Zeros(8);
  w.U32(p.rate).U32(p.bits);
  if (!oldest) w.U64(p.length);
  const uint32_t count = p.countOverride ? *p.countOverride : static_cast<uint32_t>(p.tracks.size());
  const Bytes markers = MarkerList(p.markers);
  w.Text(p.video, 260).U32(static_cast<uint32_t>(p.markers.size()));
  // The size is read before this field is written. Adding the field's own 8 bytes, the 4 of the
  // track count and the offset table gives the place where the marker records begin.
  w.U64(p.markerOffset ? w.bytes.size() + 8 + 4 + 8 * p.tracks.size() : 0);
  w.U32(count);
  // The first track follows the offset table and the marker records. The 4 taken off is the marker
  // count, which already stands further up.
  uint64_t at = w.bytes.size() + 8 * p.tracks.size() + (markers.size() - 4);
  std::vector<uint64_t> offsets;
  for (const Track1& t : p.tracks) {
    offsets.push_back(at);
    // 36 is the header as written, not the headerSize of the track, so the offsets stay right even
    // when a test falsifies the size word. There is no pad byte after odd data in this layout.
    at += 36 + t.data.size();
  }
  // The override changes the table entry of the first track only; its header and samples are still
  // written at the real place.
  for (size_t i = 0; i < offsets.size(); ++i) w.U64(i == 0 && p.offsetOverride ? *p.offsetOverride : offsets[i]);
  w.Raw(Bytes(markers.begin() + 4, markers.end()));
  for (const Track1& t : p.tracks) {
    w.U32(t.headerSize).U64(t.data.size() / sampleBytes).U64(t.start).U32(static_cast<uint32_t>(t.level));
    w.U32(static_cast<uint32_t>(t.pan)).U8(static_cast<uint8_t>(t.mute));
    // Both forms take seven bytes, 6 letters and a zero or 3 letters and the colour, so the header
    // keeps its 36 bytes either way.
    if (t.filler) w.Text("FILLER", 7);
    else w.Text("VLS", 3).U32(t.colour);
    w.Raw(t.data);
  }
  return w.bytes;
}

// Replaces an existing file of the same name, which lets the tests reuse a name for case after
// case. A failed write is not reported.
inline void Save(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace project_test
