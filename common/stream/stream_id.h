// The eight-character ids that name stream classes, categories and interfaces.
//
// An id travels as two 32-bit words, low word first: the low word holds characters 0 to 3
// (character 0 in its lowest byte), the high word characters 4 to 7. Its 64-bit form holds the eight
// characters lowest byte first. Ids compare as whole words: case and blanks matter.
#pragma once

#include <cstdint>
#include <string>

#include "kernel/types.h"

struct StreamId {
  DWORD lo = 0x20202020u;
  DWORD hi = 0x20202020u;

  // The blank id "        ": none, or any.
  constexpr StreamId() = default;
  constexpr StreamId(DWORD low, DWORD high) : lo(low), hi(high) {}
  // From a literal of exactly eight characters, e.g. StreamId("VNREAD  ").
  consteval explicit StreamId(const char (&text)[9]) : lo(Word(text, 0)), hi(Word(text, 4)) {}

  static constexpr StreamId FromValue(uint64_t value) {
    return StreamId(static_cast<DWORD>(value), static_cast<DWORD>(value >> 32));
  }
  // Eight characters, no terminator needed; shorter or longer input is not an id.
  static StreamId FromText(const char* text);

  constexpr uint64_t Value() const { return static_cast<uint64_t>(hi) << 32 | lo; }
  constexpr bool IsBlank() const { return lo == 0x20202020u && hi == 0x20202020u; }
  std::string Text() const;

  friend constexpr bool operator==(const StreamId&, const StreamId&) = default;

 private:
  static constexpr DWORD Word(const char* text, int at) {
    return static_cast<DWORD>(static_cast<BYTE>(text[at])) | static_cast<DWORD>(static_cast<BYTE>(text[at + 1])) << 8 |
           static_cast<DWORD>(static_cast<BYTE>(text[at + 2])) << 16 |
           static_cast<DWORD>(static_cast<BYTE>(text[at + 3])) << 24;
  }
};
static_assert(sizeof(StreamId) == 8);

inline StreamId StreamId::FromText(const char* text) {
  DWORD words[2] = {0, 0};
  for (int i = 0; i < 8; ++i) {
    words[i / 4] |= static_cast<DWORD>(static_cast<BYTE>(text[i])) << (8 * (i % 4));
  }
  return StreamId(words[0], words[1]);
}

inline std::string StreamId::Text() const {
  std::string text(8, ' ');
  for (int i = 0; i < 8; ++i) {
    text[i] = static_cast<char>(((i < 4 ? lo : hi) >> (8 * (i % 4))) & 0xFF);
  }
  return text;
}

// Categories that class records carry; the main interface of a kind is asked for with the same id.
inline constexpr StreamId kCategoryReader("VNREAD  ");
inline constexpr StreamId kCategoryWriter("VNWRTE  ");
inline constexpr StreamId kCategoryFile("VNFILE  ");
inline constexpr StreamId kCategoryContainer("VNCONT  ");
inline constexpr StreamId kCategoryEffector("VNEFCT  ");
inline constexpr StreamId kCategoryRenderer("VNREND  ");
inline constexpr StreamId kCategorySource("VNSRC   ");
inline constexpr StreamId kCategoryBase("VNBASE  ");
inline constexpr StreamId kCategoryPacket("VNPACK  ");
inline constexpr StreamId kCategoryPin("VNSTPN  ");
inline constexpr StreamId kCategoryBaseStream("VNBSTM  ");
inline constexpr StreamId kCategoryBaseStream2("VNBSTM2 ");
inline constexpr StreamId kCategoryManager("VNMANG  ");
inline constexpr StreamId kCategoryAttributes("VNATTR  ");
inline constexpr StreamId kCategoryEnum("V ENUM  ");

// Classes built into the stream manager that other deliverables create by id.
inline constexpr StreamId kClassFunctions("V FUNC  ");
inline constexpr StreamId kClassEnumObjects("V ENMOB ");
inline constexpr StreamId kClassRiffFile("VNRFFIL ");
inline constexpr StreamId kClassRawFile("VNRAFIL ");
inline constexpr StreamId kClassWaveFileReader("VNWAVFR ");
inline constexpr StreamId kClassWaveOutput("VNWAVO  ");
