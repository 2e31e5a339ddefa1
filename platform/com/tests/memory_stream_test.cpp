#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "com/com_ptr.h"
#include "com/memory_stream.h"
#include "com/persist.h"
#include "kernel/errors.h"

namespace {

using vs::com::ComPtr;

LARGE_INTEGER Move(LONGLONG v) {
  LARGE_INTEGER li;
  li.QuadPart = v;
  return li;
}
ULARGE_INTEGER Size(ULONGLONG v) {
  ULARGE_INTEGER li;
  li.QuadPart = v;
  return li;
}

ULONGLONG Position(IStream* s) {
  ULARGE_INTEGER pos{};
  EXPECT_EQ(s->Seek(Move(0), STREAM_SEEK_CUR, &pos), S_OK);
  return pos.QuadPart;
}

ULONGLONG StatSize(IStream* s) {
  STATSTG st;
  EXPECT_EQ(s->Stat(&st, STATFLAG_NONAME), S_OK);
  return st.cbSize.QuadPart;
}

void WriteText(IStream* s, const std::string& text) {
  ULONG written = 0;
  ASSERT_EQ(s->Write(text.data(), static_cast<ULONG>(text.size()), &written), S_OK);
  ASSERT_EQ(written, text.size());
}

// Everything from position 0 to the end, leaving the position at the end.
std::string ReadAll(IStream* s) {
  EXPECT_EQ(s->Seek(Move(0), STREAM_SEEK_SET, nullptr), S_OK);
  std::string out(static_cast<size_t>(StatSize(s)) + 16, '?');
  ULONG got = 0;
  EXPECT_EQ(s->Read(out.data(), static_cast<ULONG>(out.size()), &got), S_OK);
  out.resize(got);
  return out;
}

class MemoryStream : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.ReleaseAndGetAddressOf()), S_OK); }
  ComPtr<IStream> stream;
};

TEST_F(MemoryStream, SeekPastTheEndThenWriteZeroFills) {
  WriteText(stream.Get(), "abc");
  ULARGE_INTEGER pos{};
  ASSERT_EQ(stream->Seek(Move(10), STREAM_SEEK_SET, &pos), S_OK);
  EXPECT_EQ(pos.QuadPart, 10u);
  EXPECT_EQ(StatSize(stream.Get()), 3u);  // seeking alone does not grow the stream
  WriteText(stream.Get(), "xy");
  EXPECT_EQ(StatSize(stream.Get()), 12u);
  EXPECT_EQ(ReadAll(stream.Get()), std::string("abc\0\0\0\0\0\0\0xy", 12));

  HGLOBAL memory = nullptr;
  ASSERT_EQ(GetHGlobalFromStream(stream.Get(), &memory), S_OK);
  EXPECT_EQ(GlobalSize(memory), 12u);
}

TEST_F(MemoryStream, ReadsAtAndPastTheEndGiveNoBytes) {
  WriteText(stream.Get(), "hello");
  char buffer[16];
  ULONG got = 99;
  EXPECT_EQ(stream->Read(buffer, sizeof buffer, &got), S_OK);  // at the end
  EXPECT_EQ(got, 0u);
  ASSERT_EQ(stream->Seek(Move(-2), STREAM_SEEK_END, nullptr), S_OK);
  EXPECT_EQ(stream->Read(buffer, sizeof buffer, &got), S_OK);  // short read up to the end
  EXPECT_EQ(std::string(buffer, got), "lo");
  ASSERT_EQ(stream->Seek(Move(100), STREAM_SEEK_CUR, nullptr), S_OK);
  got = 99;
  EXPECT_EQ(stream->Read(buffer, sizeof buffer, &got), S_OK);  // past the end
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(Position(stream.Get()), 105u);
  EXPECT_EQ(stream->Read(nullptr, 4, &got), STG_E_INVALIDPOINTER);
  EXPECT_EQ(stream->Write(nullptr, 4, &got), STG_E_INVALIDPOINTER);
}

TEST_F(MemoryStream, SetSizeShrinksAndGrowsWithZeros) {
  WriteText(stream.Get(), "0123456789");
  ASSERT_EQ(stream->SetSize(Size(4)), S_OK);
  EXPECT_EQ(StatSize(stream.Get()), 4u);
  EXPECT_EQ(Position(stream.Get()), 10u);  // the position is not moved
  EXPECT_EQ(ReadAll(stream.Get()), "0123");
  // Growing again must not bring back the bytes cut off.
  ASSERT_EQ(stream->SetSize(Size(8)), S_OK);
  EXPECT_EQ(ReadAll(stream.Get()), std::string("0123\0\0\0\0", 8));
  ASSERT_EQ(stream->SetSize(Size(0)), S_OK);
  EXPECT_EQ(ReadAll(stream.Get()), "");
  WriteText(stream.Get(), "again");
  EXPECT_EQ(ReadAll(stream.Get()), "again");
}

TEST_F(MemoryStream, BadSeeksFailAndLeaveThePosition) {
  WriteText(stream.Get(), "abcdef");
  ASSERT_EQ(stream->Seek(Move(2), STREAM_SEEK_SET, nullptr), S_OK);
  struct Case {
    LONGLONG move;
    DWORD origin;
  };
  const Case cases[] = {{-1, STREAM_SEEK_SET}, {-3, STREAM_SEEK_CUR}, {-7, STREAM_SEEK_END},
                        {0, 3},  {INT64_MAX, STREAM_SEEK_END}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.move << " from " << c.origin);
    ULARGE_INTEGER pos = Size(12345);
    EXPECT_EQ(stream->Seek(Move(c.move), c.origin, &pos), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(Position(stream.Get()), 2u);
  }
  ULARGE_INTEGER pos{};
  ASSERT_EQ(stream->Seek(Move(-6), STREAM_SEEK_END, &pos), S_OK);  // exactly the start is fine
  EXPECT_EQ(pos.QuadPart, 0u);
}

TEST_F(MemoryStream, ClonesShareBytesAndKeepTheirOwnPositions) {
  WriteText(stream.Get(), "abcdef");
  ASSERT_EQ(stream->Seek(Move(2), STREAM_SEEK_SET, nullptr), S_OK);
  ComPtr<IStream> clone;
  ASSERT_EQ(stream->Clone(clone.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(Position(clone.Get()), 2u);  // starts where the original is

  WriteText(clone.Get(), "XY");  // through the clone at 2..3
  EXPECT_EQ(Position(clone.Get()), 4u);
  EXPECT_EQ(Position(stream.Get()), 2u);
  char two[2];
  ULONG got = 0;
  ASSERT_EQ(stream->Read(two, 2, &got), S_OK);
  EXPECT_EQ(std::string(two, got), "XY");

  ASSERT_EQ(clone->Seek(Move(0), STREAM_SEEK_END, nullptr), S_OK);
  WriteText(clone.Get(), "gh");  // growth through the clone is seen by the original
  EXPECT_EQ(StatSize(stream.Get()), 8u);
  EXPECT_EQ(Position(stream.Get()), 4u);

  HGLOBAL memory = nullptr;
  ASSERT_EQ(GetHGlobalFromStream(clone.Get(), &memory), S_OK);
  stream.Reset();  // the clone keeps the shared block alive
  EXPECT_EQ(ReadAll(clone.Get()), "abXYefgh");
  EXPECT_EQ(GlobalSize(memory), 8u);
  clone.Reset();  // the last one frees it
  SetLastError(0);
  EXPECT_EQ(GlobalSize(memory), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(MemoryStream, CopyToStopsAtTheEndAndWorksOntoItsOwnClone) {
  WriteText(stream.Get(), "0123456789");
  ComPtr<IStream> target;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, target.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(stream->Seek(Move(6), STREAM_SEEK_SET, nullptr), S_OK);
  ULARGE_INTEGER read{}, written{};
  ASSERT_EQ(stream->CopyTo(target.Get(), Size(100), &read, &written), S_OK);
  EXPECT_EQ(read.QuadPart, 4u);
  EXPECT_EQ(written.QuadPart, 4u);
  EXPECT_EQ(ReadAll(target.Get()), "6789");

  // Onto a clone of itself: the two share a lock, which must not deadlock.
  ComPtr<IStream> clone;
  ASSERT_EQ(stream->Clone(clone.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(stream->Seek(Move(0), STREAM_SEEK_SET, nullptr), S_OK);
  ASSERT_EQ(stream->CopyTo(clone.Get(), Size(3), &read, &written), S_OK);
  EXPECT_EQ(read.QuadPart, 3u);
  EXPECT_EQ(ReadAll(stream.Get()), "0123456789012");
  EXPECT_EQ(stream->CopyTo(nullptr, Size(1), nullptr, nullptr), STG_E_INVALIDPOINTER);
}

TEST(MemoryStreamOnBlock, StartsWithTheBlockAndLeavesItWhenAsked) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, 5);
  std::memcpy(GlobalLock(memory), "block", 5);
  GlobalUnlock(memory);
  {
    ComPtr<IStream> stream;
    ASSERT_EQ(CreateStreamOnHGlobal(memory, FALSE, stream.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(Position(stream.Get()), 0u);
    EXPECT_EQ(ReadAll(stream.Get()), "block");
    WriteText(stream.Get(), "!");
    HGLOBAL behind = nullptr;
    ASSERT_EQ(GetHGlobalFromStream(stream.Get(), &behind), S_OK);
    EXPECT_EQ(behind, memory);

    STATSTG st;
    std::memset(&st, 0xAB, sizeof st);
    ASSERT_EQ(stream->Stat(&st, STATFLAG_DEFAULT), S_OK);
    EXPECT_EQ(st.type, static_cast<DWORD>(STGTY_STREAM));
    EXPECT_EQ(st.pwcsName, nullptr);  // memory streams have no name
    EXPECT_EQ(st.cbSize.QuadPart, 6u);
    EXPECT_EQ(stream->Stat(nullptr, STATFLAG_DEFAULT), STG_E_INVALIDPOINTER);
    EXPECT_EQ(stream->LockRegion(Size(0), Size(1), LOCK_WRITE), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(stream->Commit(STGC_DEFAULT), S_OK);
  }
  ASSERT_EQ(GlobalSize(memory), 6u);  // not freed, and grown by the write
  EXPECT_EQ(std::memcmp(GlobalLock(memory), "block!", 6), 0);
  GlobalUnlock(memory);
  GlobalFree(memory);

  IStream* stream = reinterpret_cast<IStream*>(0x1);
  EXPECT_EQ(CreateStreamOnHGlobal(memory, TRUE, &stream), E_INVALIDARG);  // freed handle
  EXPECT_EQ(stream, nullptr);
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, nullptr), E_INVALIDARG);
}

// Stands in for any stream that is not one of ours.
class ForeignStream : public IStream {
 public:
  STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IUnknown || riid == IID_IStream) {
      *object = this;
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  STDMETHODIMP Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  STDMETHODIMP Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  STDMETHODIMP SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  STDMETHODIMP CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  STDMETHODIMP Commit(DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP Revert() override { return E_NOTIMPL; }
  STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  STDMETHODIMP Clone(IStream**) override { return E_NOTIMPL; }
};

TEST(MemoryStreamOnBlock, InterfacesAndForeignStreams) {
  ComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<ISequentialStream> sequential;
  EXPECT_EQ(stream.As(&sequential), S_OK);
  ComPtr<IUnknown> unknown;
  EXPECT_EQ(stream.As(&unknown), S_OK);
  EXPECT_EQ(unknown.Get(), static_cast<IUnknown*>(stream.Get()));
  ComPtr<IPersist> persist;
  EXPECT_EQ(stream.As(&persist), E_NOINTERFACE);

  ForeignStream foreign;
  HGLOBAL memory = nullptr;
  EXPECT_EQ(GetHGlobalFromStream(&foreign, &memory), E_INVALIDARG);
  EXPECT_EQ(GetHGlobalFromStream(nullptr, &memory), E_INVALIDARG);
  EXPECT_EQ(GetHGlobalFromStream(stream.Get(), nullptr), E_INVALIDARG);
}

}  // namespace
