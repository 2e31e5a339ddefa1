// The edges every stream of the layer shares, run against each kind of stream.
#include <gtest/gtest.h>

#include <string>

#include "com/com_ptr.h"
#include "com/file_stream.h"
#include "com/memory_stream.h"
#include "stream_helpers.h"
#include "testing/test_support.h"

namespace {

using namespace vs::com::testing;
using vs::com::ComPtr;

// One row of the test parameters: a label and the function that makes a fresh, empty, writable
// stream of that kind.
struct StreamKind {
  const char* name;
  HRESULT (*create)(IStream** stream);
};

// googletest finds this by argument-dependent lookup and prints the label in failures instead of
// the struct's raw bytes.
void PrintTo(const StreamKind& kind, std::ostream* os) { *os << kind.name; }

HRESULT CreateMemory(IStream** stream) { return CreateStreamOnHGlobal(nullptr, TRUE, stream); }
HRESULT CreateFile(IStream** stream) {
  // The counter gives each call its own file name, stream1, stream2 and so on, so streams made in
  // one run do not share a file.
  static int n = 0;
  const std::string path = vs::testing::TestPath("stream" + std::to_string(++n));
  return vs::com::CreateStreamOnFile(path.c_str(), STGM_CREATE | STGM_READWRITE, stream);
}

class StreamSemantics : public ::testing::TestWithParam<StreamKind> {
 protected:
  // Runs before every test, so each starts on a new stream at position 0.
  void SetUp() override { ASSERT_EQ(GetParam().create(stream.ReleaseAndGetAddressOf()), S_OK); }
  ComPtr<IStream> stream;
};

TEST_P(StreamSemantics, SeekPastTheEndThenWriteZeroFills) {
  WriteText(stream.Get(), "abc");
  ULARGE_INTEGER pos{};
  ASSERT_EQ(stream->Seek(Move(10), STREAM_SEEK_SET, &pos), S_OK);
  EXPECT_EQ(pos.QuadPart, 10u);
  EXPECT_EQ(StatSize(stream.Get()), 3u);  // seeking alone does not grow the stream
  WriteText(stream.Get(), "xy");
  // The write starts at 10 and adds 2, giving 12; the gap at 3 to 9 is seven zero bytes.
  EXPECT_EQ(StatSize(stream.Get()), 12u);
  // The length is passed explicitly because the text contains zero bytes and would otherwise end
  // after abc.
  EXPECT_EQ(ReadAll(stream.Get()), std::string("abc\0\0\0\0\0\0\0xy", 12));
}

TEST_P(StreamSemantics, ReadsAtAndPastTheEndGiveNoBytes) {
  WriteText(stream.Get(), "hello");
  char buffer[16];
  ULONG got = 99;
  EXPECT_EQ(stream->Read(buffer, sizeof buffer, &got), S_OK);  // at the end
  EXPECT_EQ(got, 0u);
  // Two before the end of five bytes is position 3, so the read returns "lo" and stops at 5. The
  // seek of 100 from there gives the 105 checked below.
  ASSERT_EQ(stream->Seek(Move(-2), STREAM_SEEK_END, nullptr), S_OK);
  EXPECT_EQ(stream->Read(buffer, sizeof buffer, &got), S_OK);  // short read up to the end
  EXPECT_EQ(std::string(buffer, got), "lo");
  ASSERT_EQ(stream->Seek(Move(100), STREAM_SEEK_CUR, nullptr), S_OK);
  got = 99;
  EXPECT_EQ(stream->Read(buffer, sizeof buffer, &got), S_OK);  // past the end
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(Position(stream.Get()), 105u);
  EXPECT_EQ(StatSize(stream.Get()), 5u);
  EXPECT_EQ(stream->Read(nullptr, 4, &got), STG_E_INVALIDPOINTER);
  EXPECT_EQ(stream->Write(nullptr, 4, &got), STG_E_INVALIDPOINTER);
}

TEST_P(StreamSemantics, SetSizeShrinksAndGrowsWithZeros) {
  WriteText(stream.Get(), "0123456789");
  ASSERT_EQ(stream->SetSize(Size(4)), S_OK);
  EXPECT_EQ(StatSize(stream.Get()), 4u);
  // The position now lies past the new end of 4, which is allowed, as it is after a seek.
  EXPECT_EQ(Position(stream.Get()), 10u);  // the position is not moved
  EXPECT_EQ(ReadAll(stream.Get()), "0123");
  // Growing again must not bring back the bytes cut off.
  ASSERT_EQ(stream->SetSize(Size(8)), S_OK);
  EXPECT_EQ(ReadAll(stream.Get()), std::string("0123\0\0\0\0", 8));
  ASSERT_EQ(stream->SetSize(Size(0)), S_OK);
  EXPECT_EQ(ReadAll(stream.Get()), "");
  // Reading the empty stream left the position at 0, so this text starts at the beginning with no
  // zeros before it.
  WriteText(stream.Get(), "again");
  EXPECT_EQ(ReadAll(stream.Get()), "again");
}

TEST_P(StreamSemantics, BadSeeksFailAndLeaveThePosition) {
  WriteText(stream.Get(), "abcdef");
  ASSERT_EQ(stream->Seek(Move(2), STREAM_SEEK_SET, nullptr), S_OK);
  struct Case {
    LONGLONG move;
    DWORD origin;
  };
  // With 6 bytes and the position at 2, the first three all land on -1: 0-1, 2-3 and 6-7. Origin 3
  // is none of the three defined ones, and INT64_MAX added to the end at 6 overflows a signed
  // 64-bit position.
  const Case cases[] = {{-1, STREAM_SEEK_SET}, {-3, STREAM_SEEK_CUR}, {-7, STREAM_SEEK_END}, {0, 3},
                        {INT64_MAX, STREAM_SEEK_END}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.move << " from " << c.origin);
    ULARGE_INTEGER pos = Size(12345);
    EXPECT_EQ(stream->Seek(Move(c.move), c.origin, &pos), STG_E_INVALIDFUNCTION);
    EXPECT_EQ(Position(stream.Get()), 2u);
  }
  ULARGE_INTEGER pos{};
  ASSERT_EQ(stream->Seek(Move(-6), STREAM_SEEK_END, &pos), S_OK);  // exactly the start is fine
  EXPECT_EQ(pos.QuadPart, 0u);
}

TEST_P(StreamSemantics, CopyToStopsAtTheEnd) {
  WriteText(stream.Get(), "0123456789");
  ComPtr<IStream> target;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, target.ReleaseAndGetAddressOf()), S_OK);
  ASSERT_EQ(stream->Seek(Move(6), STREAM_SEEK_SET, nullptr), S_OK);
  ULARGE_INTEGER read{}, written{};
  // Asks for 100 bytes with only 10-6=4 left. Running out early is still S_OK, so a caller has to
  // look at the counts to see how much was copied.
  ASSERT_EQ(stream->CopyTo(target.Get(), Size(100), &read, &written), S_OK);
  EXPECT_EQ(read.QuadPart, 4u);
  EXPECT_EQ(written.QuadPart, 4u);
  EXPECT_EQ(Position(stream.Get()), 10u);
  EXPECT_EQ(ReadAll(target.Get()), "6789");
  EXPECT_EQ(stream->CopyTo(nullptr, Size(1), nullptr, nullptr), STG_E_INVALIDPOINTER);
}

// Runs every test above once for each kind. The lambda turns the label into the test name's
// suffix, so labels must be unique and made of characters googletest accepts in names.
INSTANTIATE_TEST_SUITE_P(Streams, StreamSemantics,
                         ::testing::Values(StreamKind{"Memory", CreateMemory}, StreamKind{"File", CreateFile}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
