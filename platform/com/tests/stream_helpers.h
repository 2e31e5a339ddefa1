// Small helpers for driving an IStream in tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "com/stream.h"

namespace vs::com::testing {

inline LARGE_INTEGER Move(LONGLONG v) {
  LARGE_INTEGER li;
  li.QuadPart = v;
  return li;
}

inline ULARGE_INTEGER Size(ULONGLONG v) {
  ULARGE_INTEGER li;
  li.QuadPart = v;
  return li;
}

// Seeking by 0 from the current place reports the position without moving it.
inline ULONGLONG Position(IStream* s) {
  ULARGE_INTEGER pos{};
  EXPECT_EQ(s->Seek(Move(0), STREAM_SEEK_CUR, &pos), S_OK);
  return pos.QuadPart;
}

// Asks for no name, so there is no string to free.
inline ULONGLONG StatSize(IStream* s) {
  STATSTG st;
  EXPECT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
  return st.cbSize.QuadPart;
}

// A failed assertion here leaves only this helper; the calling test carries on.
inline void WriteText(IStream* s, const std::string& text) {
  ULONG written = 0;
  ASSERT_EQ(s->Write(text.data(), static_cast<ULONG>(text.size()), &written), S_OK);
  ASSERT_EQ(written, text.size());
}

// Everything from position 0 to the end, leaving the position at the end.
inline std::string ReadAll(IStream* s) {
  EXPECT_EQ(s->Seek(Move(0), STREAM_SEEK_SET, nullptr), S_OK);
  // The 16 spare bytes make the read ask for more than the size reported: a 5-byte stream is read
  // with room for 21, so surplus bytes would show.
  std::string out(static_cast<size_t>(StatSize(s)) + 16, '?');
  ULONG got = 0;
  EXPECT_EQ(s->Read(out.data(), static_cast<ULONG>(out.size()), &got), S_OK);
  out.resize(got);
  return out;
}

}  // namespace vs::com::testing
