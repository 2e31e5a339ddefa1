// The writer's thread: blocks are written whole and in order, a lent block is not touched once it
// is taken, and the first failure (answered or raised) ends the writing and is reported.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "common/stream/stream_exception.h"
#include "fileio/block_writer.h"

namespace {

TEST(BlockWriter, WritesEveryBlockInOrderWhileTheCallerFillsTheNext) {
  std::vector<BYTE> written;
  fileio::BlockWriter writer([&](const BYTE* data, DWORD length) {
    written.insert(written.end(), data, data + length);
    return S_OK;
  });
  // Three buffers in turn, as the conversion lends its packets.
  std::vector<BYTE> buffers[3] = {std::vector<BYTE>(64), std::vector<BYTE>(64), std::vector<BYTE>(64)};
  std::vector<BYTE> expected;
  for (int turn = 0; turn < 200; ++turn) {
    std::vector<BYTE>& buffer = buffers[turn % 3];
    writer.WaitUntilPending(2);
    for (size_t i = 0; i < buffer.size(); ++i) buffer[i] = static_cast<BYTE>(turn * 7 + i);
    expected.insert(expected.end(), buffer.begin(), buffer.end());
    ASSERT_EQ(writer.Hand(buffer.data(), static_cast<DWORD>(buffer.size())), S_OK);
  }
  EXPECT_EQ(writer.Finish(), S_OK);
  EXPECT_EQ(written, expected);
}

TEST(BlockWriter, TheFirstFailureEndsTheWritingAndIsReported) {
  for (bool raised : {false, true}) {
    SCOPED_TRACE(raised ? "raised" : "answered");
    std::atomic<int> calls{0};
    const HRESULT failure = raised ? E_ACCESSDENIED : E_FAIL;
    fileio::BlockWriter writer([&](const BYTE*, DWORD) -> HRESULT {
      if (++calls < 3) return S_OK;
      if (raised) throw CVsSSException(failure);
      return failure;
    });
    const BYTE block[4] = {};
    HRESULT handed = S_OK;
    for (int turn = 0; turn < 50 && SUCCEEDED(handed); ++turn) {
      writer.WaitUntilPending(0);
      handed = writer.Hand(block, sizeof(block));
    }
    EXPECT_EQ(handed, failure);
    EXPECT_EQ(writer.Finish(), failure);
    EXPECT_EQ(calls.load(), 3);
  }
}

}  // namespace
