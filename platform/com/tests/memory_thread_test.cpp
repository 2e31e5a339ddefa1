#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "com/com_ptr.h"
#include "com/memory_stream.h"

namespace {

// Clones written from several threads at once: each thread's bytes land where its own position put
// them, and growth by one thread never loses another's bytes.
TEST(MemoryStreamThreads, ClonesWrittenConcurrently) {
  constexpr int kThreads = 4;
  constexpr int kBytes = 2000;
  vs::com::ComPtr<IStream> stream;
  ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, stream.ReleaseAndGetAddressOf()), S_OK);
  std::vector<vs::com::ComPtr<IStream>> clones(kThreads);
  for (auto& clone : clones) ASSERT_EQ(stream->Clone(clone.ReleaseAndGetAddressOf()), S_OK);

  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      IStream* s = clones[t].Get();
      LARGE_INTEGER at;
      // Interleaved from the far end first, so every thread grows the block at some point.
      at.QuadPart = static_cast<LONGLONG>(kThreads - 1 - t) * kBytes;
      s->Seek(at, STREAM_SEEK_SET, nullptr);
      const char c = static_cast<char>('a' + t);
      for (int i = 0; i < kBytes; ++i) s->Write(&c, 1, nullptr);
      // Global blocks of other users come and go meanwhile.
      HGLOBAL other = GlobalAlloc(GHND, 64);
      GlobalLock(other);
      GlobalUnlock(other);
      GlobalFree(other);
    });
  }
  for (auto& thread : threads) thread.join();

  std::string all(kThreads * kBytes, '?');
  LARGE_INTEGER zero{};
  ASSERT_EQ(stream->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
  ULONG got = 0;
  ASSERT_EQ(stream->Read(all.data(), static_cast<ULONG>(all.size()), &got), S_OK);
  ASSERT_EQ(got, all.size());
  for (int t = 0; t < kThreads; ++t) {
    const size_t start = static_cast<size_t>(kThreads - 1 - t) * kBytes;
    EXPECT_EQ(all.substr(start, kBytes), std::string(kBytes, static_cast<char>('a' + t))) << t;
  }
}

}  // namespace
