// TrackPlayerList: the track players of a renderer whose worker thread alone changes the list.
// The worker swaps a whole list in or out under the lock and mixes from its own view without it;
// calls from other threads walk a copy, which holds every player alive, so a player may wait on
// its pipe without the lock held.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "com/com_ptr.h"
#include "engine/devices/device_interfaces.h"

class TrackPlayerList {
 public:
  using Players = std::vector<vs::com::ComPtr<ITrackIo>>;

  Players Snapshot() {
    std::lock_guard<std::mutex> guard(lock_);
    return players_;
  }
  void Swap(Players& other) {
    std::lock_guard<std::mutex> guard(lock_);
    players_.swap(other);
  }
  // The worker's own view: valid only on the thread that swaps the list.
  const Players& Owned() const { return players_; }

  template <typename Each>
  LONG Fold(LONG none, Each each) {
    const auto players = Snapshot();
    LONG result = none;
    for (auto& player : players) result = each(player.Get(), result);
    return result;
  }

  // The last player's answer, or 1 with no players.
  LONG ReadAhead() {
    return Fold(1, [](ITrackIo* player, LONG) { return static_cast<LONG>(player->ReadAhead()); });
  }
  LONG FillAhead() {
    return Fold(1, [](ITrackIo* player, LONG) { return static_cast<LONG>(player->FillAhead()); });
  }
  LONG AllHaveRoom() {
    return Fold(1, [](ITrackIo* player, LONG all) { return all * player->HasRoom(); });
  }
  LONG AllDrained() {
    return Fold(1, [](ITrackIo* player, LONG all) { return all * player->Drained(); });
  }
  LONG AllReachedEnd() {
    return Fold(1, [](ITrackIo* player, LONG all) { return all * player->ReachedEnd(); });
  }
  void SetPlayRange(const int64_t* start, const int64_t* end) {
    Fold(0, [&](ITrackIo* player, LONG) {
      player->SetPlayRange(start, end);
      return 0L;
    });
  }

 private:
  std::mutex lock_;  // guards the list only
  Players players_;
};
