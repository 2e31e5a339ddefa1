/*
 * Converts between six separate texts and one string of language blocks, where an RS byte ends
 * each field and a NUL ends each block. Building runs AppendBlock once per language; parsing cuts
 * the text at its NULs and hands each piece to ParseBlock, which takes fields off the front
 * through NextField. NextLine walks CR LF lists in the same manner, shrinking the caller's view as
 * it goes. Nothing is kept between calls.
 */
#include "cd/discwriter/cdtext.h"

#include <algorithm>

namespace discwriter {

namespace {

constexpr char kRs = 0x1E;
constexpr size_t kLineBytes = 255;

// Writes eight RS-ended fields, the code first. Unused fields still get their RS, because
// ParseBlock tells fields apart by position alone.
void AppendBlock(std::string& out, const char* code, const std::string* texts, const std::string& empty) {
  const auto field = [&](const std::string& t) { return t.empty() ? empty : t; };
  out += code;
  out += kRs;
  out += field(texts[0]);
  out += kRs;
  out += field(texts[1]);
  out += kRs;
  out += kRs;  // songwriter
  out += field(texts[2]);
  out += kRs;
  out += kRs;  // arranger
  out += kRs;  // genre
  out += kRs;  // UPC/ISRC
  out += '\0';
}

// The next RS-ended field of a block; false when its RS is missing (the block ends first).
bool NextField(std::string_view& block, std::string_view* field) {
  const size_t rs = block.find(kRs);
  if (rs == std::string_view::npos) return false;
  *field = block.substr(0, rs);
  block.remove_prefix(rs + 1);
  return true;
}

void ParseBlock(std::string_view block, std::string* lists) {
  std::string_view field;
  if (!NextField(block, &field)) return;  // the language code
  // The loop stops after the arranger, so genre and UPC/ISRC are not looked at. If a field is
  // missing, those already appended stay in their lists.
  for (int i = 0; i < 6; ++i) {
    if (!NextField(block, &field)) return;
    // Title, performer, songwriter (skipped), composer, arranger (skipped).
    const int list = i == 0 ? 0 : i == 1 ? 1 : i == 3 ? 2 : -1;
    if (list >= 0) lists[list].append(field).append("\r\n");
    if (i == 4) return;
  }
}

}  // namespace

bool BuildCdTextString(const CdTextFields& f, std::string* out) {
  if (std::all_of(std::begin(f.text), std::end(f.text), [](const std::string& t) { return t.empty(); })) return false;
  out->clear();
  AppendBlock(*out, "009", &f.text[0], " ");
  if (!f.text[3].empty() || !f.text[4].empty() || !f.text[5].empty()) AppendBlock(*out, "105", &f.text[3], "\x81\x40");
  *out += '\0';
  return true;
}

void ParseCdTextString(std::string_view text, std::string* lists, bool six) {
  const size_t end = text.find('\0');
  // Without a NUL, `end` is npos and the whole text is taken as the first block.
  ParseBlock(text.substr(0, end), lists);
  if (!six || end == std::string_view::npos) return;
  std::string_view rest = text.substr(end + 1);
  ParseBlock(rest.substr(0, rest.find('\0')), lists + 3);
}

bool NextLine(std::string_view& list, std::string* line) {
  const size_t end = list.find("\r\n");
  if (end == std::string_view::npos) return false;
  *line = std::string(list.substr(0, std::min(end, kLineBytes)));
  // The list moves past the whole line, even when the copy above was cut to 255 bytes.
  list.remove_prefix(end + 2);
  return true;
}

}  // namespace discwriter
