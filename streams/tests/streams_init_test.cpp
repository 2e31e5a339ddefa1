#include <gtest/gtest.h>

#include "streams/streams_library.h"

namespace {

// A library whose manager can't be had until it is allowed.
class StarvedLibrary final : public StreamsLibrary {
 public:
  bool allowManager = false;

 protected:
  std::unique_ptr<StreamManager> CreateManager(HINSTANCE application, IStreamProfile* profile, DWORD flags) override {
    return allowManager ? StreamsLibrary::CreateManager(application, profile, flags) : nullptr;
  }
};

TEST(StreamsInitTest, AFailedFirstInitialisationIsNotCounted) {
  StarvedLibrary library;
  EXPECT_EQ(library.Initialize(nullptr, nullptr, 0, 0, nullptr), E_FAIL);
  EXPECT_EQ(library.InitCount(), 0);
  EXPECT_EQ(library.Manager(), nullptr);
  EXPECT_EQ(library.Genres(), nullptr);
  // The next call tries again instead of reporting success without a manager.
  EXPECT_EQ(library.Initialize(nullptr, nullptr, 0, 0, nullptr), E_FAIL);
  library.allowManager = true;
  ASSERT_EQ(library.Initialize(nullptr, nullptr, 0, 0, nullptr), S_OK);
  EXPECT_EQ(library.InitCount(), 1);
  EXPECT_NE(library.Manager(), nullptr);
  EXPECT_EQ(library.Uninitialize(), S_OK);
  EXPECT_EQ(library.InitCount(), 0);
  EXPECT_EQ(library.Uninitialize(), E_FAIL);
  EXPECT_EQ(library.InitCount(), 0);
}

}  // namespace
