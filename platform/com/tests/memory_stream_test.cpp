/*
 * Covers streams kept in a global memory block, reached through CreateStreamOnHGlobal and
 * GetHGlobalFromStream. The fixture tests start from an empty stream that owns its block and look
 * at what clones share, what happens when growth is impossible, and copying onto a clone. The
 * other tests supply a block of their own to check who frees it, and pass in a stream of a
 * different implementation. Handles are also probed after release, to prove that a block was
 * really freed or really kept.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "com/com_ptr.h"
#include "com/memory_stream.h"
#include "com/persist.h"
#include "kernel/errors.h"
#include "stream_helpers.h"

namespace {

using vs::com::ComPtr;

using namespace vs::com::testing;

class MemoryStream : public testing::Test {
 protected:
  // A null handle makes the stream allocate its own block, and TRUE has that block freed with the
  // last stream using it.
  void SetUp() override { ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.ReleaseAndGetAddressOf()), S_OK); }
  ComPtr<IStream> stream;
};

TEST_F(MemoryStream, ClonesShareBytesAndKeepTheirOwnPositions) {
  WriteText(stream.Get(), "abcdef");
  ASSERT_EQ(stream->Seek(Move(2), STREAM_SEEK_SET, nullptr), S_OK);
  ComPtr<IStream> clone;
  ASSERT_EQ(stream->Clone(clone.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(Position(clone.Get()), 2u);  // starts where the original is

  WriteText(clone.Get(), "XY");  // through the clone at 2..3
  // Two bytes written at 2 move the clone to 4, while the original stays at 2 and so reads those
  // same bytes next.
  EXPECT_EQ(Position(clone.Get()), 4u);
  EXPECT_EQ(Position(stream.Get()), 2u);
  char two[2];
  ULONG got = 0;
  ASSERT_EQ(stream->Read(two, 2, &got), S_OK);
  EXPECT_EQ(std::string(two, got), "XY");

  ASSERT_EQ(clone->Seek(Move(0), STREAM_SEEK_END, nullptr), S_OK);
  WriteText(clone.Get(), "gh");  // growth through the clone is seen by the original
  EXPECT_EQ(StatSize(stream.Get()), 8u);
  // The two bytes read earlier took the original from 2 to 4; the clone's writes at the end did
  // not move it.
  EXPECT_EQ(Position(stream.Get()), 4u);

  HGLOBAL memory = nullptr;
  // The handle is fetched while a stream is alive, so that its size can be asked for again after
  // the last release.
  ASSERT_EQ(GetHGlobalFromStream(clone.Get(), &memory), S_OK);
  stream.Reset();  // the clone keeps the shared block alive
  EXPECT_EQ(ReadAll(clone.Get()), "abXYefgh");
  EXPECT_EQ(GlobalSize(memory), 8u);
  clone.Reset();  // the last one frees it
  // A size of 0 alone could mean an empty block. Clearing the last error first makes sure the
  // invalid handle error comes from the call below.
  SetLastError(0);
  EXPECT_EQ(GlobalSize(memory), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

TEST_F(MemoryStream, GrowthThatCannotBeHadLeavesTheStreamAlone) {
  WriteText(stream.Get(), "kept");
  EXPECT_EQ(stream->SetSize(Size(1ull << 62)), STG_E_MEDIUMFULL);
  // Seeking this far succeeds because a seek allocates nothing; only the write that follows needs
  // the memory and fails.
  ASSERT_EQ(stream->Seek(Move(1ll << 62), STREAM_SEEK_SET, nullptr), S_OK);
  // A value the call could not produce, so the zero below must have been stored by the failing
  // Write.
  ULONG written = 99;
  EXPECT_EQ(stream->Write("x", 1, &written), STG_E_MEDIUMFULL);
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(ReadAll(stream.Get()), "kept");
}

TEST_F(MemoryStream, CopyToWorksOntoItsOwnClone) {
  WriteText(stream.Get(), "0123456789");
  ULARGE_INTEGER read{}, written{};
  // Onto a clone of itself: the two share a lock, which must not deadlock.
  ComPtr<IStream> clone;
  // The clone takes over the original's position, which is 10 after the write. The copy therefore
  // reads 3 bytes from the start and appends them at the end: ten digits followed by 012.
  ASSERT_EQ(stream->Clone(clone.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(stream->Seek(Move(0), STREAM_SEEK_SET, nullptr), S_OK);
  ASSERT_EQ(stream->CopyTo(clone.Get(), Size(3), &read, &written), S_OK);
  EXPECT_EQ(read.QuadPart, 3u);
  EXPECT_EQ(written.QuadPart, 3u);
  EXPECT_EQ(ReadAll(stream.Get()), "0123456789012");
}

TEST(MemoryStreamOnBlock, StartsWithTheBlockAndLeavesItWhenAsked) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, 5);
  std::memcpy(GlobalLock(memory), "block", 5);
  GlobalUnlock(memory);
  {
    ComPtr<IStream> stream;
    // FALSE leaves the block with the caller, who frees it further down.
    ASSERT_EQ(CreateStreamOnHGlobal(memory, FALSE, stream.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(Position(stream.Get()), 0u);
    // Reading everything leaves the position at 5, the end, so the next write appends and the
    // block grows to 6 bytes.
    EXPECT_EQ(ReadAll(stream.Get()), "block");
    WriteText(stream.Get(), "!");
    HGLOBAL behind = nullptr;
    ASSERT_EQ(GetHGlobalFromStream(stream.Get(), &behind), S_OK);
    EXPECT_EQ(behind, memory);

    STATSTG st;
    // Filled with junk so that the fields checked below, the null name included, must have been
    // set by Stat.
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
  // The old handle value is used on purpose after GlobalFree: creation must recognise it as dead
  // and clear the output pointer.
  EXPECT_EQ(CreateStreamOnHGlobal(memory, TRUE, &stream), E_INVALIDARG);  // freed handle
  EXPECT_EQ(stream, nullptr);
  EXPECT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, nullptr), E_INVALIDARG);
}

// Stands in for any stream that is not one of ours.
class ForeignStream : public IStream {
 public:
  // Claims to be an IStream like any other, so GetHGlobalFromStream cannot tell it apart by asking
  // for that interface.
  STDMETHODIMP QueryInterface(REFIID riid, void** object) override {
    if (riid == IID_IUnknown || riid == IID_IStream) {
      *object = this;
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The counts are constants because the object lives on the test's stack and must never delete
  // itself. For the same reason QueryInterface takes no reference.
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
  // COM identifies an object by its IUnknown pointer, so the query must keep giving the same one;
  // here it is also the stream's own.
  EXPECT_EQ(unknown.Get(), static_cast<IUnknown*>(stream.Get()));
  ComPtr<IPersist> persist;
  EXPECT_EQ(stream.As(&persist), E_NOINTERFACE);

  ForeignStream foreign;
  HGLOBAL memory = nullptr;
  // Must be refused without trusting the pointer to be a memory stream, since there is no block
  // behind it.
  EXPECT_EQ(GetHGlobalFromStream(&foreign, &memory), E_INVALIDARG);
  EXPECT_EQ(GetHGlobalFromStream(nullptr, &memory), E_INVALIDARG);
  EXPECT_EQ(GetHGlobalFromStream(stream.Get(), nullptr), E_INVALIDARG);
}

}  // namespace
