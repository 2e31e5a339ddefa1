// A walk over the chunks of an AVI file, for the DV multiplexer's tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace dvtest {

struct Chunk {
  std::string id;    // "RIFF", "LIST" or the chunk's own id
  std::string form;  // form type of RIFF and LIST
  uint64_t offset;   // of the chunk header
  // As stored in the header: without the 8 header bytes and the padding byte.
  uint32_t size;
  int depth;
};

// Reads in the host's byte order, which has to be little-endian like the file; a read past the end
// gives 0.
inline uint32_t U32(const std::string& b, uint64_t at) {
  uint32_t v = 0;
  if (at + 4 <= b.size()) std::memcpy(&v, b.data() + at, 4);
  return v;
}
inline uint16_t U16(const std::string& b, uint64_t at) {
  uint16_t v = 0;
  if (at + 2 <= b.size()) std::memcpy(&v, b.data() + at, 2);
  return v;
}
inline uint64_t U64(const std::string& b, uint64_t at) { return U32(b, at) | static_cast<uint64_t>(U32(b, at + 4)) << 32; }

// Appends the chunks in file order, a list before its contents, with depth one higher inside.
inline void Walk(const std::string& b, uint64_t at, uint64_t end, int depth, std::vector<Chunk>& out) {
  while (at + 8 <= end) {
    Chunk c{b.substr(at, 4), "", at, U32(b, at + 4), depth};
    const bool list = c.id == "RIFF" || c.id == "LIST";
    if (list) c.form = b.substr(at + 8, 4);
    out.push_back(c);
    // Odd sizes are padded to even: a chunk of size 7 at 0 puts the next one at 16.
    const uint64_t next = at + 8 + c.size + (c.size & 1);
    // The contents start after the 8-byte header and the 4-byte form type; a list that claims more
    // than its parent holds is cut at the parent's end.
    if (list) Walk(b, at + 12, std::min<uint64_t>(next, end), depth + 1, out);
    at = next;
  }
}

inline std::vector<Chunk> Chunks(const std::string& bytes) {
  std::vector<Chunk> out;
  Walk(bytes, 0, bytes.size(), 0, out);
  return out;
}

// An empty form matches any. The pointer leads into the vector and lasts no longer than it does.
inline const Chunk* Find(const std::vector<Chunk>& chunks, const std::string& id, const std::string& form = "") {
  for (const Chunk& c : chunks) {
    if (c.id == id && (form.empty() || c.form == form)) return &c;
  }
  return nullptr;
}

inline int Count(const std::vector<Chunk>& chunks, const std::string& id, const std::string& form = "") {
  int n = 0;
  for (const Chunk& c : chunks) n += c.id == id && (form.empty() || c.form == form);
  return n;
}

}  // namespace dvtest
