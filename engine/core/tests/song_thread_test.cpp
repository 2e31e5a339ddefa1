// The song model edited while playback reads it: automation written into a track's envelopes,
// the selection, the loop range and the loop mode changed while a playback source and a mixer
// read them. Every read sees one whole value, old or new.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "engine/core/tests/song_test_support.h"

namespace {

using namespace songtest;

constexpr int kEdits = 1500;

TEST(SongThreads, AutomationWrittenWhileTheMixReadsIt) {
  ComPtr<IMultiTrack> song;
  ASSERT_EQ(CreateMultiTrack(song.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<ITrack> track;
  ASSERT_EQ(song->CreateTrack(nullptr, 2, track.ReleaseAndGetAddressOf(), -1), S_OK);
  ASSERT_EQ(track->InsertStreamInstance(MakeRamp(kEdits + 10).Get(), 0, 0), S_OK);
  song->SetReadAutomation(1);
  song->SetWriteAutomation(1);
  ComPtr<ITrackMixSource> mix;
  ASSERT_EQ(track.As(&mix), S_OK);

  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::thread mixer([&] {
    int64_t position = 0;
    while (!done.load()) {
      MixParams params{};
      if (mix->GetMixParamsAuto(position, &params) != S_OK) ++wrong;
      // Points hold values in [0, 1]; lines between them stay inside.
      if (!(params.level >= 0.0f && params.level <= 1.0f) || params.leftRight != 0.0f) ++wrong;
      float value = -1;
      if (mix->GetParamAt(kParamVolume, position, &value) != S_OK || !(value >= 0.0f && value <= 1.0f)) ++wrong;
      position = (position + 13) % kEdits;
    }
  });
  for (int i = 0; i < kEdits; ++i) {
    ASSERT_EQ(mix->SetParamAt(kParamVolume, i, (i % 10) / 10.0f), S_OK);
    if (i % 100 == 0) track->SetVolume(0.5f);
  }
  done = true;
  mixer.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(SongThreads, SelectionLoopRangeAndModeChangedWhilePlaybackReads) {
  ComPtr<IMultiTrack> song;
  ASSERT_EQ(CreateMultiTrack(song.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<ITrack> track;
  ASSERT_EQ(song->CreateTrack(nullptr, 2, track.ReleaseAndGetAddressOf(), -1), S_OK);
  ASSERT_EQ(track->InsertStreamInstance(MakeRamp(4000).Get(), 0, 0), S_OK);
  ComPtr<IMultiTrackSelection> selection;
  ASSERT_EQ(song.As(&selection), S_OK);
  const int64_t loopStart = 1000, loopEnd = 2000;
  song->SetLoopRange(&loopStart, &loopEnd);
  ComPtr<ITrackSampleSource> source;
  ASSERT_EQ(track->GetSampleSource(source.ReleaseAndGetAddressOf(), kPlaybackSourceKind), S_OK);

  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread player([&] {
    std::vector<BYTE> block(256 * 4);
    while (!done.load()) {
      DWORD got = 0;
      if (source->Read(block.data(), static_cast<DWORD>(block.size()), &got) != S_OK) ++torn;
      if (got == 0) source->Rewind();
      int64_t start = 0, end = 0;
      selection->GetSelection(&start, &end);
      // Written as (i, i + 100) or (2i, 2i + 300): never half of one and half of the other.
      const int64_t length = end - start;
      if (length != 0 && length != 100 && length != 300) ++torn;
      int64_t ls = 0, le = 0;
      song->GetLoopRange(&ls, &le);
      if (le - ls != 1000) ++torn;
    }
  });
  for (int64_t i = 0; i < kEdits; ++i) {
    if (i % 2) {
      selection->SetSelection(i, i + 100);
    } else {
      selection->SetSelection(2 * i, 2 * i + 300);
    }
    const int64_t s = i * 7, e = i * 7 + 1000;
    song->SetLoopRange(&s, &e);
    song->SetLoopMode(i % 3 == 0);
  }
  done = true;
  player.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
