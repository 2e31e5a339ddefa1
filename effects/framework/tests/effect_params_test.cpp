// The parameter object: the notify list, posted notifications, the changed and dirty flags, and
// the record written to and read from a stream.
#include <gtest/gtest.h>

#include "com/memory_stream.h"
#include "dshow/results.h"
#include "effects/framework/effect_module.h"
#include "effects/framework/tests/effect_harness.h"
#include "effects/framework/tests/test_effects.h"
#include "user/windows.h"

namespace effect_tests {
namespace {

using effect_harness::NotifyCollector;
using vs::com::ComPtr;

// Made-up handles: RegisterNotify takes them without a live window behind them.
HWND W(uintptr_t n) { return reinterpret_cast<HWND>(n); }

TEST(EffectParams, RegisterNotifyKeepsOneEntryPerWindowAndTakesTheHighestFreeEntryFirst) {
  InPlaceParams params;
  using Entry = EffectParamsBase::NotifyEntry;
  auto entries = [&] {
    std::vector<std::pair<HWND, int>> v;
    for (const Entry& e : params.NotifyEntries()) v.emplace_back(e.window, e.id);
    return v;
  };
  using List = std::vector<std::pair<HWND, int>>;
  // The list has two entries, and the free one nearest the end is taken first. An id of 0
  // unregisters.
  ASSERT_EQ(params.RegisterNotify(W(0x10), 7), S_OK);
  EXPECT_EQ(entries(), (List{{nullptr, 0}, {W(0x10), 7}}));
  ASSERT_EQ(params.RegisterNotify(W(0x10), 8), S_OK);
  EXPECT_EQ(entries(), (List{{nullptr, 0}, {W(0x10), 8}}));
  ASSERT_EQ(params.RegisterNotify(W(0x20), 9), S_OK);
  EXPECT_EQ(entries(), (List{{W(0x20), 9}, {W(0x10), 8}}));
  // Full: a third window is refused and changes nothing; unregistering it is no failure.
  EXPECT_EQ(params.RegisterNotify(W(0x30), 1), E_OUTOFMEMORY);
  EXPECT_EQ(params.RegisterNotify(W(0x30), 0), S_OK);
  EXPECT_EQ(entries(), (List{{W(0x20), 9}, {W(0x10), 8}}));
  ASSERT_EQ(params.RegisterNotify(W(0x10), 0), S_OK);
  EXPECT_EQ(entries(), (List{{W(0x20), 9}, {nullptr, 0}}));
  EXPECT_EQ(params.RegisterNotify(W(0x40), 0), S_OK);
  EXPECT_EQ(entries(), (List{{W(0x20), 9}, {nullptr, 0}}));
}

TEST(EffectParams, NotifyPostsToLiveWindowsAndDropsDestroyedOnes) {
  InPlaceParams params;
  NotifyCollector live;
  auto gone = std::make_unique<NotifyCollector>();
  const HWND goneWindow = gone->Window();
  params.RegisterNotify(live.Window(), 32700);
  params.RegisterNotify(goneWindow, 5);
  // Destroys the window but leaves its entry in the list, for Notify to find.
  gone.reset();
  ASSERT_EQ(params.Notify(kNotifyOutputFormat), S_OK);
  ASSERT_TRUE(live.WaitFor(1));
  EXPECT_EQ(live.Commands()[0].id, 32700);
  EXPECT_EQ(live.Commands()[0].code, kNotifyOutputFormat);
  EXPECT_EQ(live.Commands()[0].lParam, 0);
  for (const auto& e : params.NotifyEntries()) EXPECT_NE(e.window, goneWindow);
  // Posted, not sent: nothing arrives before the queue is pumped.
  params.Notify(kNotifyInputFormat);
  EXPECT_EQ(live.Commands().size(), 1u);
  live.WaitFor(2);
  EXPECT_EQ(live.Commands().size(), 2u);
}

TEST(EffectParams, ChangedIsSetAtConstructionAndByEveryAcceptedChange) {
  InPlaceParams params;
  TestBlock block{};
  // A new object counts as changed, so its first reader gets the parameters; reading clears the
  // flag.
  EXPECT_TRUE(params.GetParamsIfChanged(&block));
  EXPECT_FALSE(params.GetParamsIfChanged(&block));
  EXPECT_FALSE(params.IsDirty());
  // SetParams sets the flags also when nothing differs, and limits each field.
  block.value = 5000;
  ASSERT_EQ(params.SetParams(&block), S_OK);
  EXPECT_TRUE(params.IsDirty());
  EXPECT_TRUE(params.GetParamsIfChanged(&block));
  // Reads back limited: 5000 went in, 1000 is the highest value kept.
  EXPECT_EQ(block.value, 1000);
  ASSERT_EQ(params.SetParams(&block), S_OK);
  EXPECT_TRUE(params.IsChanged());
  // A refused block changes nothing.
  params.GetParamsIfChanged(&block);
  // A negative `other` is refused rather than limited, and the call leaves the changed flag clear.
  const TestBlock refused{3, -1};
  EXPECT_EQ(params.SetParams(&refused), E_INVALIDARG);
  EXPECT_FALSE(params.IsChanged());
  EXPECT_EQ(params.SetParams(nullptr), E_POINTER);
}

TEST(EffectParams, TheMediaFormatIsUnknownUntilConnected) {
  InPlaceParams params;
  WAVEFORMATEX wf{};
  EXPECT_EQ(params.GetMediaFormat(0, &wf), VFW_E_NOT_CONNECTED);
  const WaveFormat format = effect_harness::Pcm16(6, 48000);
  params.SetInputFormat(&format);
  ASSERT_EQ(params.GetMediaFormat(0, &wf), S_OK);
  EXPECT_EQ(wf.nChannels, 6);
  EXPECT_EQ(wf.nSamplesPerSec, 48000u);
  EXPECT_EQ(wf.nBlockAlign, 12);
  // Setting the input format fills index 0 alone; 1 is still not connected, and 2 gives the same
  // error.
  EXPECT_EQ(params.GetMediaFormat(1, &wf), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(params.GetMediaFormat(2, &wf), VFW_E_NOT_CONNECTED);
}

// A memory stream holding `bytes`, positioned at its start.
ComPtr<IStream> StreamOf(const std::vector<BYTE>& bytes) {
  ComPtr<IStream> stream;
  // TRUE makes the stream free its memory with its last release.
  CreateStreamOnHGlobal(nullptr, TRUE, stream.ReleaseAndGetAddressOf());
  if (!bytes.empty()) stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), nullptr);
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  return stream;
}

std::vector<BYTE> ContentOf(IStream* stream) {
  LARGE_INTEGER zero{};
  ULARGE_INTEGER end{};
  // The seek to the end gives the size; the read needs the position back at 0 and leaves it at the
  // end.
  stream->Seek(zero, STREAM_SEEK_END, &end);
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  std::vector<BYTE> bytes(static_cast<size_t>(end.QuadPart));
  ULONG read = 0;
  stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
  return bytes;
}

ULONGLONG PositionOf(IStream* stream) {
  LARGE_INTEGER zero{};
  ULARGE_INTEGER at{};
  stream->Seek(zero, STREAM_SEEK_CUR, &at);
  return at.QuadPart;
}

TEST(EffectParams, SaveWritesTheRecordAndLeavesDirtyUnlessAskedToClearIt) {
  InPlaceParams params;
  const TestBlock block{1000, 0x01020304};
  params.SetParams(&block);
  auto stream = StreamOf({});
  ASSERT_EQ(params.Save(stream.Get(), TRUE), S_OK);
  EXPECT_FALSE(params.IsDirty());
  // 4 bytes of size, 16 of IID and 8 of parameters make 28. Numbers are stored low byte first:
  // 1000 is 0x03E8, so E8 03 00 00.
  const std::vector<BYTE> expected = {28, 0, 0, 0,  // total size
                                      0x04, 0x01, 0x5F, 0x7E, 0xA1, 0x31, 0x1E, 0x4C, 0x9A, 0x10, 0x22, 0x31, 0x00, 0x00, 0x01, 0x04,
                                      0xE8, 0x03, 0x00, 0x00, 0x04, 0x03, 0x02, 0x01};
  EXPECT_EQ(ContentOf(stream.Get()), expected);
  // Saving a clean object without clearing makes it dirty.
  auto again = StreamOf({});
  ASSERT_EQ(params.Save(again.Get(), FALSE), S_OK);
  EXPECT_TRUE(params.IsDirty());
}

TEST(EffectParams, LoadRestoresTheParametersAndTellsEveryRegisteredWindow) {
  InPlaceParams source;
  const TestBlock block{77, 3};
  source.SetParams(&block);
  auto stream = StreamOf({});
  source.Save(stream.Get(), TRUE);
  const std::vector<BYTE> record = ContentOf(stream.Get());

  InPlaceParams target;
  NotifyCollector first, second;
  target.RegisterNotify(first.Window(), 11);
  target.RegisterNotify(second.Window(), 12);
  TestBlock taken{};
  // Clears the changed flag of the new object, so that IsChanged below shows what Load did.
  target.GetParamsIfChanged(&taken);
  // The temporary stream lives until the end of the statement, so the raw pointer is good for the
  // whole call.
  ASSERT_EQ(target.Load(StreamOf(record).Get()), S_OK);
  TestBlock loaded{};
  target.GetParams(&loaded);
  EXPECT_EQ(loaded.value, 77);
  EXPECT_EQ(loaded.other, 3);
  EXPECT_TRUE(target.IsDirty());
  EXPECT_TRUE(target.IsChanged());
  ASSERT_TRUE(first.WaitFor(1));
  ASSERT_TRUE(second.WaitFor(1));
  EXPECT_EQ(first.Commands()[0].code, kNotifyLoaded);
  EXPECT_EQ(second.Commands()[0].id, 12);
}

TEST(EffectParams, LoadRefusesOtherRecordsAndShortStreamsWithNothingChanged) {
  InPlaceParams source;
  auto saved = StreamOf({});
  source.Save(saved.Get(), TRUE);
  const std::vector<BYTE> good = ContentOf(saved.Get());

  std::vector<BYTE> longer = good;  // a 36-byte record of the same interface
  // The size field is stored low byte first, so changing its first byte turns 28 into 36; the 8
  // added bytes make the stream as long as it claims.
  longer[0] = 36;
  longer.resize(36, 0xAB);
  std::vector<BYTE> otherIid = good;
  // Byte 4 is the first of the IID, right after the size.
  otherIid[4] ^= 0xFF;
  const std::vector<BYTE> headerOnly(good.begin(), good.begin() + 20);
  const std::vector<BYTE> halfBlock(good.begin(), good.begin() + 24);
  const std::vector<BYTE> halfHeader(good.begin(), good.begin() + 10);
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
    // Where the position must stand after the refusal. Size and IID are read first, 4 + 16 = 20
    // bytes; a wrong one stops the load there, with the block unread. Short streams are read to
    // their end: 24, 20, 10 or 0.
    ULONGLONG readUpTo;
  } cases[] = {
      {"36-byte record", longer, 20}, {"another IID", otherIid, 20},     {"header only", headerOnly, 20},
      {"half a block", halfBlock, 24}, {"half a header", halfHeader, 10}, {"empty", {}, 0},
  };
  for (const auto& c : cases) {
    InPlaceParams target;
    NotifyCollector window;
    target.RegisterNotify(window.Window(), 1);
    TestBlock before{};
    // Without this the flag of the new object would still be set and the check below would fail.
    target.GetParamsIfChanged(&before);
    auto stream = StreamOf(c.bytes);
    EXPECT_EQ(target.Load(stream.Get()), E_FAIL) << c.what;
    EXPECT_EQ(PositionOf(stream.Get()), c.readUpTo) << c.what;
    TestBlock after{};
    EXPECT_FALSE(target.GetParamsIfChanged(&after)) << c.what;
    EXPECT_EQ(after.value, before.value) << c.what;
    // Dispatches what Load may have posted, so an empty list means that it told nobody.
    window.Pump();
    EXPECT_TRUE(window.Commands().empty()) << c.what;
  }
}

TEST(EffectModule, TheHelpPathReplacesTheFileNameAfterTheLastSeparator) {
  // Slash, backslash and colon all count as separators, and the last of any kind wins: a/b\c keeps
  // a/b\. Without one the whole name is replaced.
  struct Case {
    const char* module;
    int size;
    const char* expected;
  } cases[] = {
      {"/opt/vs/bin/VsFxGain.so", 260, "/opt/vs/bin/VSLEVEL.HLP"},
      {"C:\\Program\\VsFxGain.dll", 260, "C:\\Program\\VSLEVEL.HLP"},
      {"C:VsFxGain.dll", 260, "C:VSLEVEL.HLP"},
      {"a/b\\c", 260, "a/b\\VSLEVEL.HLP"},
      {"VsFxGain.so", 260, "VSLEVEL.HLP"},
      {"/opt/vs/bin/VsFxGain.so", 8, "/opt/vs"},
      {"/x/y", 1, ""},
  };
  for (const auto& c : cases) {
    char path[260];
    std::memset(path, 'Z', sizeof(path));
    // The size counts the terminating zero: 8 leaves room for the 7 characters of /opt/vs, and 1
    // for an empty string only. The result is the length after cutting.
    const int n = ReplaceFileName(c.module, "VSLEVEL.HLP", path, c.size);
    EXPECT_STREQ(path, c.expected) << c.module << " " << c.size;
    EXPECT_EQ(n, static_cast<int>(std::strlen(c.expected)));
    // The byte just past the size must still hold the fill: with size 8, path[8] is Z. Size 260
    // uses the whole array, so there is no such byte and path[259] is compared with itself.
    EXPECT_EQ(path[std::min(c.size, 259)], c.size < 259 ? 'Z' : path[259]);
  }
}

}  // namespace
}  // namespace effect_tests
