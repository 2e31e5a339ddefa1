/*
 * Converts text by way of code points: the input is decoded whole into a u32string, then encoded
 * one character at a time into the target form. CodePage is the interface for byte encodings, and
 * OpenCodePage picks UTF-8, a table or iconv behind it, while UTF-16 has its own pair of
 * functions. The helpers in the namespace replace bad input and carry on; the two global functions
 * check their arguments first, can be strict, and report failure as 0 with an error code. No
 * converter outlives the call that opened it.
 */
#include "kernel/text.h"

#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "kernel/errors.h"

namespace vs::kernel {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// One code page: bytes to code points and back.
class CodePage {
 public:
  virtual ~CodePage() = default;
  // Appends the code points of `in`; an invalid byte becomes U+FFFD, or fails when `strict`. An
  // incomplete character at the end is dropped when `dropTail`, else treated as invalid.
  virtual bool Decode(std::string_view in, std::u32string& out, bool strict, bool dropTail) = 0;
  // Appends the bytes of `c`; false when the code page has no such character.
  virtual bool Encode(char32_t c, std::string& out) = 0;
};

// Expects a code point up to 0x10FFFF that is no surrogate, and checks neither. U+20AC takes the
// three-byte branch: 0xE0 | 2, 0x80 | 0x02, 0x80 | 0x2C, giving E2 82 AC.
void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

class Utf8CodePage : public CodePage {
 public:
  bool Decode(std::string_view in, std::u32string& out, bool strict, bool dropTail) override {
    for (size_t i = 0; i < in.size();) {
      const auto b = static_cast<unsigned char>(in[i]);
      if (b < 0x80) {
        out += b;
        ++i;
        continue;
      }
      // Number of continuation bytes the lead byte calls for, 0 when it cannot start a character.
      // C0 and C1 could only begin overlong forms, and F5 and up would pass U+10FFFF.
      const size_t extra = b >= 0xC2 && b < 0xE0 ? 1 : b >= 0xE0 && b < 0xF0 ? 2 : b >= 0xF0 && b < 0xF5 ? 3 : 0;
      char32_t c = extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
      size_t k = 1;
      // Stops at the first byte that is no continuation or at the end of input; k then counts the
      // bytes that fit, lead byte included.
      for (; extra && k <= extra && i + k < in.size(); ++k) {
        const auto t = static_cast<unsigned char>(in[i + k]);
        if ((t & 0xC0) != 0x80) break;
        c = (c << 6) | (t & 0x3F);
      }
      const bool complete = extra && k == extra + 1;
      // Overlong forms, surrogates and values past U+10FFFF are refused although their bytes are
      // well formed: E0 80 80 yields 0, below 0x800. Two-byte forms need no check, since a lead of
      // at least C2 yields at least 0x80.
      const bool valid = complete && !(extra == 2 && (c < 0x800 || (c >= 0xD800 && c <= 0xDFFF))) &&
                         !(extra == 3 && (c < 0x10000 || c > 0x10FFFF));
      if (valid) {
        out += c;
        i += extra + 1;
        continue;
      }
      // Only a sequence that ran into the end of input counts as cut off: E2 82 at the end is
      // dropped, E2 82 41 is invalid. This comes before the strict check, so a dropped tail is no
      // failure.
      if (!complete && extra && i + k == in.size() && dropTail) return true;
      if (strict) return false;
      out += kReplacement;
      // Moves on by one byte, not by the whole broken sequence, so a good character right behind
      // it is kept: E2 82 41 gives two U+FFFD and then 'A'.
      ++i;
    }
    return true;
  }

  bool Encode(char32_t c, std::string& out) override {
    // A value UTF-8 cannot carry is written as U+FFFD, so this encoder has no failing case and
    // callers' fallback characters are not used with it.
    AppendUtf8(c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF) ? kReplacement : c, out);
    return true;
  }
};

// A code page of at most 256 characters, by its table of the bytes from 0x80 on.
class TableCodePage : public CodePage {
 public:
  // `high` maps 0x80 + i to a code point, 0 where the byte is undefined; `limit` is the first
  // byte the code page does not define at all (0x80 for ASCII).
  TableCodePage(const char32_t* high, unsigned limit) : high_(high), limit_(limit) {}

  // Each byte is a whole character, so there is no incomplete tail to drop and the last parameter
  // is ignored.
  bool Decode(std::string_view in, std::u32string& out, bool strict, bool) override {
    for (char ch : in) {
      const auto b = static_cast<unsigned char>(ch);
      // Without a table a byte stands for the code point of the same value. With k1252, byte 0x80
      // reads entry 0 and gives U+20AC; with a limit of 0x80, byte 0xE9 gives 0, undefined.
      char32_t c = b < 0x80 ? b : b >= limit_ ? 0 : high_ ? high_[b - 0x80] : b;
      // 0 marks an undefined byte, except for the byte 0 itself, which is a real character and
      // must pass.
      if (c == 0 && b != 0) {
        if (strict) return false;
        c = kReplacement;
      }
      out += c;
    }
    return true;
  }

  bool Encode(char32_t c, std::string& out) override {
    if (c < 0x80) {
      out += static_cast<char>(c);
      return true;
    }
    // Searches the upper half in reverse, from code point to byte. With a limit of 0x80 the loop
    // does not run, so ASCII refuses everything from U+0080 on. Nothing is appended on failure.
    for (unsigned b = 0x80; b < limit_; ++b) {
      if ((high_ ? high_[b - 0x80] : b) == c) {
        out += static_cast<char>(b);
        return true;
      }
    }
    return false;
  }

 private:
  // Not owned; the table must outlive the object, as the static k1252 does.
  const char32_t* high_;
  unsigned limit_;
};

// Windows-1252: its five unassigned bytes map to the C1 controls of the same value, both ways.
constexpr char32_t k1252[128] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160, 0x2039, 0x0152,
    0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, 0x02DC, 0x2122,
    0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178, 0xA0,   0xA1,   0xA2,   0xA3,   0xA4,   0xA5,   0xA6,
    0xA7,   0xA8,   0xA9,   0xAA,   0xAB,   0xAC,   0xAD,   0xAE,   0xAF,   0xB0,   0xB1,   0xB2,   0xB3,
    0xB4,   0xB5,   0xB6,   0xB7,   0xB8,   0xB9,   0xBA,   0xBB,   0xBC,   0xBD,   0xBE,   0xBF,   0xC0,
    0xC1,   0xC2,   0xC3,   0xC4,   0xC5,   0xC6,   0xC7,   0xC8,   0xC9,   0xCA,   0xCB,   0xCC,   0xCD,
    0xCE,   0xCF,   0xD0,   0xD1,   0xD2,   0xD3,   0xD4,   0xD5,   0xD6,   0xD7,   0xD8,   0xD9,   0xDA,
    0xDB,   0xDC,   0xDD,   0xDE,   0xDF,   0xE0,   0xE1,   0xE2,   0xE3,   0xE4,   0xE5,   0xE6,   0xE7,
    0xE8,   0xE9,   0xEA,   0xEB,   0xEC,   0xED,   0xEE,   0xEF,   0xF0,   0xF1,   0xF2,   0xF3,   0xF4,
    0xF5,   0xF6,   0xF7,   0xF8,   0xF9,   0xFA,   0xFB,   0xFC,   0xFD,   0xFE,   0xFF};

// Owns one iconv descriptor. Copying is deleted because two copies would close the same descriptor
// twice.
class IconvHandle {
 public:
  IconvHandle(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~IconvHandle() {
    if (Valid()) iconv_close(cd_);
  }
  IconvHandle(const IconvHandle&) = delete;
  IconvHandle& operator=(const IconvHandle&) = delete;
  // iconv_open reports failure as (iconv_t)-1, not as null.
  bool Valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t Get() const { return cd_; }

 private:
  iconv_t cd_;
};

class IconvCodePage : public CodePage {
 public:
  // Naming the byte order keeps iconv from adding a byte order mark, and lets four bytes be copied
  // straight to or from a char32_t on a little-endian machine. Each direction needs a descriptor
  // of its own.
  explicit IconvCodePage(const std::string& name) : decoder_("UTF-32LE", name.c_str()), encoder_(name.c_str(), "UTF-32LE") {}
  bool Valid() const { return decoder_.Valid() && encoder_.Valid(); }

  bool Decode(std::string_view in, std::u32string& out, bool strict, bool dropTail) override {
    // Puts the descriptor back in its initial state, so shift state left by an earlier call cannot
    // change how this input is read.
    iconv(decoder_.Get(), nullptr, nullptr, nullptr, nullptr);
    auto* src = const_cast<char*>(in.data());
    size_t left = in.size();
    std::vector<char> buffer(4 * 256);
    while (left > 0) {
      char* dst = buffer.data();
      size_t room = buffer.size();
      const size_t r = iconv(decoder_.Get(), &src, &left, &dst, &room);
      // errno is saved at once, before appending to `out` can allocate and alter it.
      const int err = r == static_cast<size_t>(-1) ? errno : 0;
      // Runs before the error is looked at: iconv may have converted characters ahead of the bad
      // one, and dst marks where they end.
      for (const char* p = buffer.data(); p + 4 <= dst; p += 4) {
        char32_t c;
        std::memcpy(&c, p, 4);
        out += c;
      }
      // E2BIG only means the 256-character buffer is full; src and left have advanced, so the next
      // round goes on from there.
      if (err == E2BIG || err == 0) continue;
      // EINVAL is iconv's report of an incomplete character at the end of the input.
      if (err == EINVAL && dropTail) return true;
      if (strict) return false;
      out += kReplacement;
      ++src;
      --left;
      // What remains is a single cut-off character, so it gets one U+FFFD however many bytes it
      // has left.
      if (err == EINVAL) left = 0;
    }
    return true;
  }

  bool Encode(char32_t c, std::string& out) override {
    iconv(encoder_.Get(), nullptr, nullptr, nullptr, nullptr);
    char in[4];
    std::memcpy(in, &c, 4);
    char bytes[16];
    char* src = in;
    char* dst = bytes;
    size_t left = 4, room = sizeof(bytes);
    // `out` is touched only after success; callers rely on that to add their own substitute in the
    // character's place.
    if (iconv(encoder_.Get(), &src, &left, &dst, &room) == static_cast<size_t>(-1)) return false;
    out.append(bytes, static_cast<size_t>(dst - bytes));
    return true;
  }

 private:
  IconvHandle decoder_;
  IconvHandle encoder_;
};

// SystemCodePage returns neither CP_ACP nor CP_THREAD_ACP, so the result is a real number and
// resolving it a second time changes nothing.
UINT ResolveCodePage(UINT codePage) { return codePage == CP_ACP || codePage == CP_THREAD_ACP ? SystemCodePage() : codePage; }

// Null for a code page the system cannot convert.
std::unique_ptr<CodePage> OpenCodePage(UINT codePage) {
  // The resolved number is stored back because the code after the switch builds the iconv name
  // from it.
  switch (codePage = ResolveCodePage(codePage)) {
    case CP_UTF8:
      return std::make_unique<Utf8CodePage>();
    case 1252:
      return std::make_unique<TableCodePage>(k1252, 0x100);
    case 28591:
      return std::make_unique<TableCodePage>(nullptr, 0x100);
    case 20127:
      return std::make_unique<TableCodePage>(nullptr, 0x80);
    default:
      break;
  }
  if (codePage == 0 || codePage > 65535) return nullptr;
  // 28592 becomes "ISO-8859-2" and 932 becomes "CP932"; 28591 was already handled above.
  std::string name = codePage > 28590 && codePage < 28606 ? "ISO-8859-" + std::to_string(codePage - 28590)
                                                           : "CP" + std::to_string(codePage);
  auto page = std::make_unique<IconvCodePage>(name);
  // Both directions must have opened, or the page counts as unsupported.
  return page->Valid() ? std::move(page) : nullptr;
}

void AppendUtf16(char32_t c, std::u16string& out) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    // The 20 bits left after this are split in half. U+1F600 leaves 0xF600: the upper ten bits are
    // 0x3D, giving D83D, and the lower ten 0x200, giving DE00.
    c -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (c >> 10));
    out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
  }
}

// False on an unpaired surrogate when `strict`; otherwise it becomes U+FFFD.
bool DecodeUtf16(std::u16string_view in, std::u32string& out, bool strict) {
  for (size_t i = 0; i < in.size(); ++i) {
    const char16_t u = in[i];
    // A pair needs a high surrogate directly followed by a low one. A high surrogate at the end or
    // before another unit falls to the next branch, and the unit after it is then read on its own.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
      out += 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (in[i + 1] - 0xDC00);
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      if (strict) return false;
      out += kReplacement;
    } else {
      out += u;
    }
  }
  return true;
}

}  // namespace

UINT SystemCodePage() {
  const char* value = std::getenv("VS_CODEPAGE");
  if (value && *value) {
    char* end = nullptr;
    const unsigned long number = std::strtoul(value, &end, 10);
    // The whole value must be a number, so "1252x" is ignored. 0 and CP_THREAD_ACP are refused
    // because they themselves stand for the system code page.
    if (*end == 0 && number > 0 && number < 65536 && number != CP_THREAD_ACP) return static_cast<UINT>(number);
  }
  return 1252;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u32string points;
  // Decoding that is not strict has no failing case, so the result is not checked.
  Utf8CodePage().Decode(utf8, points, false, false);
  std::u16string out;
  for (char32_t c : points) AppendUtf16(c, out);
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::u32string points;
  DecodeUtf16(utf16, points, false);
  std::string out;
  for (char32_t c : points) AppendUtf8(c, out);
  return out;
}

std::string Utf8ToCodePage(std::string_view utf8, size_t maxBytes, UINT codePage) {
  std::string out;
  auto page = OpenCodePage(codePage);
  // An unsupported code page gives an empty string, the same as empty input.
  if (!page) return out;
  std::u32string points;
  Utf8CodePage().Decode(utf8, points, false, false);
  std::string one;
  for (char32_t c : points) {
    one.clear();
    if (!page->Encode(c, one)) one = "?";
    // Stops instead of skipping, so no later, shorter character can follow a gap. With UTF-8 and a
    // limit of 3, 'a' and U+20AC would need 1 + 3 bytes, so only 'a' is returned.
    if (out.size() + one.size() > maxBytes) break;
    out += one;
  }
  return out;
}

std::string CodePageToUtf8(std::string_view bytes, UINT codePage) {
  std::string out;
  auto page = OpenCodePage(codePage);
  if (!page) return out;
  std::u32string points;
  page->Decode(bytes, points, false, true);
  for (char32_t c : points) AppendUtf8(c, out);
  return out;
}

}  // namespace vs::kernel

using namespace vs::kernel;

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int length, LPWSTR out, int outLength) {
  // `out` may be null only when `outLength` is 0, the size query.
  if (!text || length == 0 || length < -1 || outLength < 0 || (!out && outLength > 0))
    return Fail(ERROR_INVALID_PARAMETER, 0);
  // Resolved before the flags are checked, so UTF-8's stricter flag rule also holds when it is
  // reached through CP_ACP.
  const UINT resolved = ResolveCodePage(codePage);
  if ((resolved == CP_UTF8 && (flags & ~static_cast<DWORD>(MB_ERR_INVALID_CHARS))) || (flags & ~0xFu))
    return Fail(ERROR_INVALID_FLAGS, 0);
  auto page = OpenCodePage(resolved);
  if (!page) return Fail(ERROR_INVALID_PARAMETER, 0);
  // With -1 the terminator is converted like any character and counted in the result; with an
  // explicit length none is added.
  const size_t n = length == -1 ? std::strlen(text) + 1 : static_cast<size_t>(length);
  std::u32string points;
  // Unlike in CodePageToUtf8, an incomplete character at the end is not dropped: it becomes
  // U+FFFD, or fails under MB_ERR_INVALID_CHARS, the one flag that changes the conversion.
  if (!page->Decode(std::string_view(text, n), points, flags & MB_ERR_INVALID_CHARS, false))
    return Fail(ERROR_NO_UNICODE_TRANSLATION, 0);
  std::u16string wide;
  for (char32_t c : points) AppendUtf16(c, wide);
  // Counted in UTF-16 units, so a character above U+FFFF counts as two.
  if (outLength == 0) return static_cast<int>(wide.size());
  if (wide.size() > static_cast<size_t>(outLength)) return Fail(ERROR_INSUFFICIENT_BUFFER, 0);
  std::memcpy(out, wide.data(), wide.size() * sizeof(WCHAR));
  return static_cast<int>(wide.size());
}

int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR text, int length, LPSTR out, int outLength,
                        LPCSTR defaultChar, LPBOOL usedDefault) {
  if (!text || length == 0 || length < -1 || outLength < 0 || (!out && outLength > 0))
    return Fail(ERROR_INVALID_PARAMETER, 0);
  const UINT resolved = ResolveCodePage(codePage);
  const bool utf8 = resolved == CP_UTF8;
  if (utf8 && (defaultChar || usedDefault)) return Fail(ERROR_INVALID_PARAMETER, 0);
  // 0x670 does not contain WC_ERR_INVALID_CHARS, so strict decoding below is possible for UTF-8
  // only. With other code pages an unpaired surrogate becomes U+FFFD and is then encoded or
  // defaulted like any character.
  const DWORD allowed = utf8 ? WC_ERR_INVALID_CHARS : 0x670u;
  if (flags & ~allowed) return Fail(ERROR_INVALID_FLAGS, 0);
  auto page = OpenCodePage(resolved);
  if (!page) return Fail(ERROR_INVALID_PARAMETER, 0);
  size_t n = static_cast<size_t>(length);
  if (length == -1) {
    n = 0;
    while (text[n]) ++n;
    ++n;
  }
  std::u32string points;
  if (!DecodeUtf16(std::u16string_view(text, n), points, flags & WC_ERR_INVALID_CHARS))
    return Fail(ERROR_NO_UNICODE_TRANSLATION, 0);
  // At most two bytes of the default are used, enough for one double-byte character; an empty
  // string counts as none given.
  const std::string fallback = defaultChar && *defaultChar ? std::string(defaultChar).substr(0, 2) : std::string("?");
  std::string bytes;
  bool defaulted = false;
  for (char32_t c : points) {
    // Encodes straight into `bytes`, which works because a failed Encode appends nothing.
    if (!page->Encode(c, bytes)) {
      bytes += fallback;
      defaulted = true;
    }
  }
  // Set before the size checks, so the caller also learns it from a size query or when the buffer
  // is too small.
  if (usedDefault) *usedDefault = defaulted ? TRUE : FALSE;
  if (outLength == 0) return static_cast<int>(bytes.size());
  if (bytes.size() > static_cast<size_t>(outLength)) return Fail(ERROR_INSUFFICIENT_BUFFER, 0);
  std::memcpy(out, bytes.data(), bytes.size());
  return static_cast<int>(bytes.size());
}
