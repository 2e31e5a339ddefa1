// Test helpers of the disc-writing library: its objects made through the factory, over simulated
// recorders that the kit sees.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "cd/discwriter/writer_object.h"
#include "cd/tests/sim_command.h"

namespace discwriter::testing {

// A reference to an object of one version, released at the end.
template <typename Interface>
class Ref {
 public:
  explicit Ref(const IID& iid) { EXPECT_EQ(CreateDiscWriter(&iid, reinterpret_cast<void**>(&object_)), S_OK); }
  ~Ref() {
    if (object_) object_->Release();
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Interface* operator->() const { return object_; }
  Interface* get() const { return object_; }
  // Gives up the reference without releasing it (the test released it itself).
  void Forget() { object_ = nullptr; }

 private:
  Interface* object_ = nullptr;
};

class WriterTest : public vs::cd::testing::SimCommandTest {
 protected:
  // Polls a context's job until it no longer runs (a minute at most); its result and last counts.
  static int32_t Finish(IDiscWriter* writer, int32_t context, int32_t* done = nullptr, int32_t* total = nullptr,
                        uint32_t request = 0) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int32_t d = 0, t = 0, r = disc_writer::kRunning;
    while ((r = writer->GetProgress(context, request, &d, &t)) == disc_writer::kRunning &&
           std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (done) *done = d;
    if (total) *total = t;
    return r;
  }
  // A recorder of CD-R and CD-RW media, with `capabilities` as its kit medium bits.
  char Recorder(const std::string& name, const std::string& extra = "", const std::string& capabilities = "0x7") {
    const std::string folder = vs::testing::TestPath(name);
    Add("vendor = VSIM\nproduct = KIT " + name + "\nrevision = 2.00\nwrites = cdrw\ncdr speeds = 8x, 16x, 24x\n"
        "cdrw speeds = 4x, 10x\nkit capabilities = " + capabilities + "\nkit features = 0x200\n"
        "kit description = CD-R/RW recorder\nkit folder = " + folder + "\n" + extra);
    return vs::cd::sim::LetterOf(drive_);
  }
};

}  // namespace discwriter::testing
