// Start-up and shut-down: only the first start stores the window, and the count never goes negative.
#include <gtest/gtest.h>

#include "engine/core/engine_entry.h"

namespace {

TEST(EngineEntry, FirstStartStoresTheWindowAndTheCountIsClamped) {
  EXPECT_EQ(GetEngineHostWindow(), nullptr);
  EXPECT_EQ(EngineExecutionStateProc(), nullptr);
  EXPECT_EQ(EngineUninitialize(), S_OK);
  EXPECT_EQ(EngineInitCount(), 0);
  const HWND first = reinterpret_cast<HWND>(0x100);
  EXPECT_EQ(EngineInitialize(first), S_OK);
  EXPECT_EQ(GetEngineHostWindow(), first);
  EXPECT_NE(EngineExecutionStateProc(), nullptr);
  EXPECT_EQ(EngineInitialize(reinterpret_cast<HWND>(0x200)), S_OK);
  EXPECT_EQ(GetEngineHostWindow(), first);
  EXPECT_EQ(EngineInitCount(), 2);
  EngineKeepAwake();
  EXPECT_EQ(EngineUninitialize(), S_OK);
  EXPECT_EQ(EngineUninitialize(), S_OK);
  EXPECT_EQ(EngineUninitialize(), S_OK);
  EXPECT_EQ(EngineInitCount(), 0);
  // The window and the look-up stay after the last stop.
  EXPECT_EQ(GetEngineHostWindow(), first);
}

}  // namespace
