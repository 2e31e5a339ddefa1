// A multitrack with tracks of the real song model, for the mixer and mixing-buffer tests.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "com/com_ptr.h"
#include "engine/core/track_interfaces.h"

namespace mixing_test {

// Builds a multitrack of a given sample width and rate, adds tracks with known mix values and
// holds a reference to each, so the raw pointers that Add returns stay valid while the Song lives.
// Calls that fail are recorded as test failures.
struct Song {
  vs::com::ComPtr<IMultiTrack> multitrack;
  std::vector<vs::com::ComPtr<ITrack>> tracks;

  explicit Song(WORD bits, DWORD rate = 44100) {
    EXPECT_EQ(CreateMultiTrack(multitrack.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(multitrack->SetFormat(bits, rate), S_OK);
  }

  ITrack* Add(WORD channels, MixParams params = {1.0f, 0.0f, 0.0f, 0.5f, 1.0f}) {
    vs::com::ComPtr<ITrack> track;
    EXPECT_EQ(multitrack->CreateTrack(nullptr, channels, track.ReleaseAndGetAddressOf(), -1), S_OK);
    SetParams(track.Get(), params);
    tracks.push_back(track);
    return track.Get();
  }

  static void SetParams(ITrack* track, const MixParams& params) {
    vs::com::ComPtr<ITrackMixSource> mix;
    // A failed ASSERT leaves this helper alone: Add still goes on, stores the track and returns
    // it.
    ASSERT_EQ(track->QueryInterface(IID_ITrackMixSource, mix.ReleaseAndGetVoidAddressOf()), S_OK);
    const float values[5] = {params.level, params.leftRight, params.frontRear, params.centre, params.lowFrequency};
    for (LONG i = 0; i < 5; ++i) ASSERT_EQ(mix->SetParam(i, values[i]), S_OK);
  }

  static LONG Id(ITrack* track) {
    LONG id = -1;
    EXPECT_EQ(track->GetTrackId(&id), S_OK);
    return id;
  }
};

}  // namespace mixing_test
