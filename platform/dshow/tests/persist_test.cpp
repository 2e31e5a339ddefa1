// Persistence of a filter's settings: the version header's exact bytes, the round trip and the
// dirty flag.
#include <gtest/gtest.h>

#include "com/com_ptr.h"
#include "com/memory_stream.h"
#include "dshow/persist_stream.h"

namespace {

using vs::com::ComPtr;

// Keeps one 32-bit setting, little-endian.
class Settings : public CPersistStream {
 public:
  Settings() : CPersistStream(nullptr, nullptr) {}
  // The objects live on the stack, so the reference methods count nothing and Release never
  // deletes.
  STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOTIMPL; }
  STDMETHODIMP_(ULONG) AddRef() override { return 1; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP GetClassID(CLSID* clsid) override {
    *clsid = GUID_NULL;
    return S_OK;
  }
  HRESULT WriteToStream(IStream* stream) override {
    // Low byte first, whatever the machine's order: 0xA1B2C3D4 is stored as D4 C3 B2 A1.
    const BYTE bytes[4] = {BYTE(value), BYTE(value >> 8), BYTE(value >> 16), BYTE(value >> 24)};
    return stream->Write(bytes, 4, nullptr);
  }
  HRESULT ReadFromStream(IStream* stream) override {
    BYTE bytes[4] = {};
    ULONG read = 0;
    const HRESULT hr = stream->Read(bytes, 4, &read);
    // A short read counts as failure and leaves `value` as it was.
    if (FAILED(hr) || read != 4) return E_FAIL;
    // The top byte is made unsigned before the shift, since a promoted int would overflow into its
    // sign bit for bytes from 0x80 up.
    value = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    return S_OK;
  }
  // Covers the setting alone; GetSizeMax adds the 24-byte header and reports 28.
  int SizeMax() override { return 4; }
  DWORD GetSoftwareVersion() override { return version; }
  DWORD FileVersion() const { return mPS_dwFileVersion; }

  uint32_t value = 0;
  DWORD version = 0;
};

// Narrows the first `chars` 16-bit characters, low byte first, and expects each high byte to be
// zero. `bytes` must hold at least twice `chars`.
std::string Ascii(const std::vector<BYTE>& bytes, size_t chars) {
  std::string text;
  for (size_t i = 0; i < chars; ++i) {
    EXPECT_EQ(bytes[2 * i + 1], 0) << i;
    text += static_cast<char>(bytes[2 * i]);
  }
  return text;
}

// Finds the length by seeking to the end, reads everything from the start and rewinds again, so
// that a Load can follow on the same stream.
std::vector<BYTE> Contents(IStream* stream) {
  LARGE_INTEGER zero{};
  ULARGE_INTEGER end{};
  stream->Seek(zero, STREAM_SEEK_END, &end);
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  std::vector<BYTE> bytes(static_cast<size_t>(end.QuadPart));
  ULONG read = 0;
  stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  return bytes;
}

TEST(PersistStream, HeaderRoundTripAndDirtyFlag) {
  struct Case {
    DWORD version;
    const char* header;
  };
  // The header is always twelve characters: a signed number padded with zeros to eleven, then a
  // space. The minus sign takes one of the eleven places.
  const Case cases[] = {{3, "00000000003 "}, {0, "00000000000 "}, {static_cast<DWORD>(-42), "-0000000042 "}};
  for (const Case& c : cases) {
    Settings saved;
    saved.version = c.version;
    saved.value = 0xA1B2C3D4;
    ComPtr<IStream> stream;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.ReleaseAndGetAddressOf()), S_OK);
    ULARGE_INTEGER size{};
    ASSERT_EQ(saved.GetSizeMax(&size), S_OK);
    EXPECT_EQ(size.QuadPart, 28u);
    ASSERT_EQ(saved.Save(stream.Get(), TRUE), S_OK);
    const std::vector<BYTE> bytes = Contents(stream.Get());
    ASSERT_EQ(bytes.size(), 28u);
    EXPECT_EQ(Ascii(bytes, 12), c.header);
    // The setting starts right after twelve 2-byte characters, with its low byte.
    EXPECT_EQ(bytes[24], 0xD4);

    Settings loaded;
    ASSERT_EQ(loaded.Load(stream.Get()), S_OK);
    EXPECT_EQ(loaded.value, 0xA1B2C3D4u);
    EXPECT_EQ(loaded.FileVersion(), c.version);
  }

  Settings s;
  EXPECT_EQ(s.IsDirty(), S_FALSE);
  ComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.ReleaseAndGetAddressOf()), S_OK);
  // Saving with FALSE leaves the object dirty, even though it was clean before.
  ASSERT_EQ(s.Save(stream.Get(), FALSE), S_OK);
  EXPECT_EQ(s.IsDirty(), S_OK);
  ASSERT_EQ(s.Save(stream.Get(), TRUE), S_OK);
  EXPECT_EQ(s.IsDirty(), S_FALSE);
  // A header that is not a number is refused.
  ComPtr<IStream> bad;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, bad.ReleaseAndGetAddressOf()), S_OK);
  // As long as a whole header, so the refusal comes from its text and not from a short read.
  const BYTE junk[24] = {'x', 0};
  bad->Write(junk, sizeof junk, nullptr);
  LARGE_INTEGER zero{};
  bad->Seek(zero, STREAM_SEEK_SET, nullptr);
  EXPECT_EQ(s.Load(bad.Get()), E_FAIL);
}

}  // namespace
