// The framework's string: UTF-8 text with formatting, loading from the string table and the
// searching and cutting the editor's code uses. In the kernel library, so that libraries without a
// user interface take and pass it by value.
#pragma once

#include <cstdarg>
#include <string>

#include "kernel/types.h"

class VS_PLATFORM_API CString {
 public:
  CString() = default;
  CString(const char* text) : text_(text ? text : "") {}
  CString(const std::string& text) : text_(text) {}
  CString(char ch, int repeat = 1) : text_(repeat > 0 ? repeat : 0, ch) {}

  int GetLength() const { return static_cast<int>(text_.size()); }
  bool IsEmpty() const { return text_.empty(); }
  void Empty() { text_.clear(); }
  char GetAt(int index) const { return text_.at(index); }
  void SetAt(int index, char ch) { text_.at(index) = ch; }
  char operator[](int index) const { return GetAt(index); }
  operator const char*() const { return text_.c_str(); }
  const char* GetString() const { return text_.c_str(); }
  const std::string& Str() const { return text_; }

  CString& operator=(const char* text) { text_ = text ? text : ""; return *this; }
  CString& operator+=(const char* text) { text_ += text ? text : ""; return *this; }
  CString& operator+=(const CString& text) { text_ += text.text_; return *this; }
  CString& operator+=(char ch) { text_ += ch; return *this; }
  friend CString operator+(const CString& a, const CString& b) { return CString(a.text_ + b.text_); }
  friend CString operator+(const CString& a, const char* b) { return CString(a.text_ + (b ? b : "")); }
  friend CString operator+(const char* a, const CString& b) { return CString((a ? a : "") + b.text_); }
  friend bool operator==(const CString& a, const CString& b) { return a.text_ == b.text_; }
  friend bool operator==(const CString& a, const char* b) { return a.text_ == (b ? b : ""); }
  friend bool operator!=(const CString& a, const char* b) { return !(a == b); }
  friend bool operator<(const CString& a, const CString& b) { return a.text_ < b.text_; }

  int Compare(const char* other) const;
  // Without case (ASCII letters).
  int CompareNoCase(const char* other) const;

  // printf formatting; the arguments may hold this string itself.
  void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void FormatV(const char* format, va_list args);
  void AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // The string-table entry of the program's modules; false (and the string unchanged) when missing.
  bool LoadString(UINT id);

  CString Left(int count) const;
  CString Right(int count) const;
  CString Mid(int first) const;
  CString Mid(int first, int count) const;
  // -1 when missing.
  int Find(char ch, int start = 0) const;
  int Find(const char* sub, int start = 0) const;
  int ReverseFind(char ch) const;
  int Replace(const char* from, const char* to);
  int Remove(char ch);
  int Insert(int index, const char* text);
  int Delete(int index, int count = 1);
  CString& MakeUpper();
  CString& MakeLower();
  CString& Trim();
  CString& TrimLeft();
  CString& TrimRight();
  CString& TrimRight(char ch);
  // A buffer of at least minLength bytes to write into; ReleaseBuffer takes the text up to its
  // terminator (or newLength bytes).
  char* GetBuffer(int minLength);
  void ReleaseBuffer(int newLength = -1);

 private:
  std::string text_;
};

// "%1".."%9" of the format replaced by the arguments (AfxFormatString1/2).
VS_PLATFORM_API void AfxFormatString1(CString& out, UINT formatId, const char* arg1);
VS_PLATFORM_API void AfxFormatString2(CString& out, UINT formatId, const char* arg1, const char* arg2);
VS_PLATFORM_API CString AfxFormatStrings(const char* format, const char* const* args, int count);
