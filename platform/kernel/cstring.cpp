/*
 * Carries out the string operations on one std::string, with lengths and indexes counted in bytes,
 * not characters. Cutting clamps its arguments to the text, while searching answers -1 for a start
 * out of range. Comparing, searching, replacing and inserting take null text as empty. Formatting
 * and placeholder filling build their result aside before storing it, so arguments may point into
 * the string being changed.
 */
#include "kernel/cstring.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "kernel/resources.h"

int CString::Compare(const char* other) const { return std::strcmp(text_.c_str(), other ? other : ""); }

int CString::CompareNoCase(const char* other) const { return strcasecmp(text_.c_str(), other ? other : ""); }

void CString::FormatV(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  // The first pass only measures. It uses up its argument list, hence the copy, which leaves args
  // fresh for the second pass.
  const int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (needed < 0) {
    text_.clear();
    return;
  }
  // One extra byte for the terminator, cut off again below: "%d" with 42 needs 2, gets 3 and ends
  // at length 2.
  std::string out(static_cast<size_t>(needed) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<size_t>(needed));
  text_ = std::move(out);
}

void CString::Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  FormatV(format, args);
  va_end(args);
}

void CString::AppendFormat(const char* format, ...) {
  CString more;
  va_list args;
  va_start(args, format);
  more.FormatV(format, args);
  va_end(args);
  text_ += more.text_;
}

bool CString::LoadString(UINT id) {
  std::vector<char> buffer(4096);
  // The :: picks the free function over this method. A result of zero counts as missing, so the
  // old text stays.
  const int n = ::LoadString(nullptr, id, buffer.data(), static_cast<int>(buffer.size()));
  if (n <= 0) return false;
  text_.assign(buffer.data(), static_cast<size_t>(n));
  return true;
}

CString CString::Left(int count) const { return text_.substr(0, static_cast<size_t>(std::max(count, 0))); }

CString CString::Right(int count) const {
  count = std::clamp(count, 0, GetLength());
  return text_.substr(text_.size() - static_cast<size_t>(count));
}

// The full length is too large a count unless first is 0; the other overload cuts it to what
// remains.
CString CString::Mid(int first) const { return Mid(first, GetLength()); }

CString CString::Mid(int first, int count) const {
  first = std::clamp(first, 0, GetLength());
  // Relies on first being clamped already, so the upper bound can't be negative. For "abcde",
  // Mid(3, 10) takes 2 bytes and gives "de".
  count = std::clamp(count, 0, GetLength() - first);
  return text_.substr(static_cast<size_t>(first), static_cast<size_t>(count));
}

int CString::Find(char ch, int start) const {
  if (start < 0 || start >= GetLength()) return -1;
  const auto at = text_.find(ch, static_cast<size_t>(start));
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::Find(const char* sub, int start) const {
  // Unlike the search for a char, a start equal to the length is allowed: an empty sub is found
  // there, so Find("", 3) on "abc" gives 3.
  if (start < 0 || start > GetLength()) return -1;
  const auto at = text_.find(sub ? sub : "", static_cast<size_t>(start));
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::ReverseFind(char ch) const {
  const auto at = text_.rfind(ch);
  return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::Replace(const char* from, const char* to) {
  // Copies, since from and to may point into the text being rewritten.
  const std::string f(from ? from : ""), t(to ? to : "");
  if (f.empty()) return 0;
  int count = 0;
  // Resumes after the inserted text, so a replacement containing from can't loop: "a" to "aa"
  // turns "aba" into "aabaa" and counts 2.
  for (size_t at = text_.find(f); at != std::string::npos; at = text_.find(f, at + t.size())) {
    text_.replace(at, f.size(), t);
    ++count;
  }
  return count;
}

int CString::Remove(char ch) {
  const auto before = text_.size();
  text_.erase(std::remove(text_.begin(), text_.end(), ch), text_.end());
  return static_cast<int>(before - text_.size());
}

int CString::Insert(int index, const char* text) {
  index = std::clamp(index, 0, GetLength());
  text_.insert(static_cast<size_t>(index), text ? text : "");
  return GetLength();
}

int CString::Delete(int index, int count) {
  // An index outside the text changes nothing; erase stops at the end if count is too large.
  if (index >= 0 && index < GetLength() && count > 0) text_.erase(static_cast<size_t>(index), static_cast<size_t>(count));
  return GetLength();
}

CString& CString::MakeUpper() {
  // toupper is undefined for negative values other than EOF, which bytes above 127 become where
  // char is signed.
  for (auto& c : text_) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return *this;
}

CString& CString::MakeLower() {
  for (auto& c : text_) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return *this;
}

CString& CString::TrimLeft() {
  const auto at = text_.find_first_not_of(" \t\r\n");
  // Text of nothing but whitespace finds no position and is erased whole.
  text_.erase(0, at == std::string::npos ? text_.size() : at);
  return *this;
}

CString& CString::TrimRight() {
  const auto at = text_.find_last_not_of(" \t\r\n");
  text_.erase(at == std::string::npos ? 0 : at + 1);
  return *this;
}

CString& CString::TrimRight(char ch) {
  while (!text_.empty() && text_.back() == ch) text_.pop_back();
  return *this;
}

CString& CString::Trim() { return TrimLeft().TrimRight(); }

char* CString::GetBuffer(int minLength) {
  // Until ReleaseBuffer is called, GetLength includes the zero bytes added here.
  if (minLength > GetLength()) text_.resize(static_cast<size_t>(minLength));
  return text_.data();
}

void CString::ReleaseBuffer(int newLength) {
  // With no length given, the text ends at the first zero byte. The length can only shrink here,
  // never pass the buffer's size.
  if (newLength < 0) newLength = static_cast<int>(std::strlen(text_.c_str()));
  text_.resize(static_cast<size_t>(std::min(newLength, GetLength())));
}

CString AfxFormatStrings(const char* format, const char* const* args, int count) {
  std::string out;
  for (const char* p = format ? format : ""; *p; ++p) {
    // Inserted text isn't scanned again, so a "%1" inside an argument stays as it is. One digit is
    // read: "%10" is argument 1 followed by "0". A marker without an argument vanishes.
    if (p[0] == '%' && p[1] >= '1' && p[1] <= '9') {
      const int index = p[1] - '1';
      if (index < count && args[index]) out += args[index];
      ++p;
    } else {
      out += *p;
    }
  }
  return CString(out);
}

void AfxFormatString1(CString& out, UINT formatId, const char* arg1) {
  CString format;
  // If loading fails, format stays empty and out becomes empty too.
  format.LoadString(formatId);
  out = AfxFormatStrings(format, &arg1, 1);
}

void AfxFormatString2(CString& out, UINT formatId, const char* arg1, const char* arg2) {
  CString format;
  format.LoadString(formatId);
  const char* args[] = {arg1, arg2};
  out = AfxFormatStrings(format, args, 2);
}
