/*
 * Turns UTF-8 texts into the CD-TEXT lists of an audio disc. BuildCdTextLists first asks whether
 * the album, performer, composer and track titles all fit ISO 8859-1, and that one answer picks
 * the form for the whole disc. The single-byte path casts decoded code points straight to bytes.
 * The double-byte path widens ASCII, encodes back to UTF-8 and lets iconv produce code page 932.
 * Both start from DecodeUtf8, so malformed bytes are gone before the form is chosen.
 */
#include "cd/burn/burn_text.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>

namespace cdburn {

namespace {

constexpr char kLineBreak[] = "\r\n";

// The code points of a UTF-8 text; invalid and overlong sequences and surrogates are dropped.
std::u32string DecodeUtf8(std::string_view text) {
  std::u32string out;
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte's high bits give the length, and 0 marks a stray trail byte or an impossible
    // lead. For 0xE3, 0xE3 >> 4 is 14, so the length is 3 and the mask 0x7F >> 3 keeps the low
    // four bits.
    int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > text.size()) {
      ++i;
      continue;
    }
    char32_t code = length == 1 ? lead : lead & (0x7F >> length);
    bool valid = true;
    for (int k = 1; k < length; ++k) {
      const auto trail = static_cast<unsigned char>(text[i + k]);
      if ((trail & 0xC0) != 0x80) {
        valid = false;
        break;
      }
      code = (code << 6) | (trail & 0x3F);
    }
    // Indexed by length: the smallest code that needs that many bytes. C0 80 decodes to 0, below
    // 0x80, and is refused as overlong.
    constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (!valid || code < kMinimum[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      // Only one byte is skipped, so a good character right after a broken sequence is still
      // found.
      ++i;
      continue;
    }
    out.push_back(code);
    i += length;
  }
  return out;
}

bool FitsLatin1(std::string_view text) {
  for (char32_t code : DecodeUtf8(text))
    if (code > 0xFF) return false;
  return true;
}

// The cast keeps just the low eight bits, so callers must have checked FitsLatin1 first.
std::string ToLatin1(std::string_view text) {
  std::string out;
  for (char32_t code : DecodeUtf8(text)) out.push_back(static_cast<char>(code));
  return out;
}

std::string EncodeUtf8(const std::u32string& codes) {
  std::string out;
  for (char32_t c : codes) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// UTF-8 to code page 932, failing on the first character it lacks.
bool ToCp932(const std::string& utf8, std::string& out) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // Two output bytes per input byte is ample, as a code page 932 character takes at most two.
  out.assign(utf8.size() * 2 + 4, '\0');
  char* in = const_cast<char*>(utf8.data());
  size_t inLeft = utf8.size();
  char* to = out.data();
  size_t outLeft = out.size();
  const size_t result = iconv(cd, &in, &inLeft, &to, &outLeft);
  iconv_close(cd);
  // A positive result counts characters iconv replaced irreversibly, which is a loss here too. On
  // failure `out` still holds the oversized buffer and must not be used.
  if (result == static_cast<size_t>(-1) || result != 0) return false;
  out.resize(out.size() - outLeft);
  return true;
}

}  // namespace

std::string ToDoubleByteText(std::string_view utf8) {
  std::u32string codes = DecodeUtf8(utf8);
  for (char32_t& code : codes) {
    // The full-width forms lie at a fixed distance from ASCII: 'A', 0x41, plus 0xFEE0 gives
    // 0xFF21. The space is outside that range and needs its own mapping.
    if (code == 0x20) code = 0x3000;
    else if (code >= 0x21 && code <= 0x7E) code += 0xFF01 - 0x21;
  }
  std::string out;
  if (!ToCp932(EncodeUtf8(codes), out)) return {};
  return out;
}

CdTextLists BuildCdTextLists(std::string_view album, std::string_view performer, std::string_view composer,
                             const std::vector<std::string_view>& titles) {
  // A single character above 0xFF in one title moves the whole disc to the double-byte form.
  bool singleByte = FitsLatin1(album) && FitsLatin1(performer) && FitsLatin1(composer);
  for (std::string_view title : titles) singleByte = singleByte && FitsLatin1(title);
  CdTextLists lists;
  auto orSpace = [](std::string text) { return text.empty() ? std::string(" ") : text; };
  if (singleByte) {
    lists.titles = orSpace(ToLatin1(album)) + kLineBreak;
    for (std::string_view title : titles) lists.titles += ToLatin1(title) + kLineBreak;
    // The writer takes only lines that end in a break, so the disc's performer and composer get one.
    lists.performers = orSpace(ToLatin1(performer)) + kLineBreak;
    lists.composers = orSpace(ToLatin1(composer)) + kLineBreak;
    lists.jpTitles = "\x81\x40";
    return lists;
  }
  // The single-byte block can't hold these texts, so it gets a blank album line and numbered
  // titles: index 0 gives "Track01".
  lists.titles = std::string(" ") + kLineBreak;
  char number[32];
  for (size_t i = 0; i < titles.size(); ++i) {
    std::snprintf(number, sizeof number, "Track%02u", static_cast<unsigned>(i + 1));
    lists.titles += std::string(number) + kLineBreak;
  }
  lists.jpTitles = ToDoubleByteText(album) + kLineBreak;
  // A title that can't be converted still adds its line break, so later titles keep their track's
  // position.
  for (std::string_view title : titles) lists.jpTitles += ToDoubleByteText(title) + kLineBreak;
  lists.jpPerformers = ToDoubleByteText(performer) + kLineBreak;
  lists.jpComposers = ToDoubleByteText(composer) + kLineBreak;
  return lists;
}

}  // namespace cdburn
