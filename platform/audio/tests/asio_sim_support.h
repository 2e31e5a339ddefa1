// Registers the simulated driver in the test's own hive and reaches its controls.
#pragma once

#include <string>

#include "kernel/modules.h"
#include "sim_asio_driver.h"
#include "testing/test_support.h"

namespace vs::audio::testing {

// Loads the simulated driver's library, has it register itself through DllRegisterServer and
// resolves its control functions into public pointers that tests call directly. If the load fails
// the constructor returns early and the pointers stay null, so a test checks Ready() before it
// calls through them or through Counters(). The destructor unloads the library, so the pointers
// must not be used after the object is gone, and a copy would free the same handle twice.
class SimAsio {
 public:
  SimAsio() {
    library_ = LoadLibrary(vs::testing::TestBinary(kSimAsioLibrary).c_str());
    if (!library_) return;
    auto reg = reinterpret_cast<HRESULT (*)()>(GetProcAddress(library_, "DllRegisterServer"));
    registered_ = reg && reg() == S_OK;
    configure = reinterpret_cast<SimAsioConfigureProc>(GetProcAddress(library_, "SimAsioConfigure"));
    runSwitch = reinterpret_cast<SimAsioSwitchProc>(GetProcAddress(library_, "SimAsioSwitch"));
    buffer = reinterpret_cast<SimAsioBufferProc>(GetProcAddress(library_, "SimAsioBuffer"));
    message = reinterpret_cast<SimAsioMessageProc>(GetProcAddress(library_, "SimAsioMessage"));
    changeRate = reinterpret_cast<SimAsioChangeRateProc>(GetProcAddress(library_, "SimAsioChangeRate"));
    counters = reinterpret_cast<SimAsioCountersProc>(GetProcAddress(library_, "SimAsioGetCounters"));
  }
  ~SimAsio() {
    if (library_) FreeLibrary(library_);
  }
  SimAsio(const SimAsio&) = delete;
  SimAsio& operator=(const SimAsio&) = delete;

  // Does not cover message and changeRate: a test that needs them checks those pointers itself.
  bool Ready() const { return library_ && registered_ && configure && runSwitch && buffer && counters; }
  SimAsioCounters Counters() const {
    SimAsioCounters c{};
    counters(&c);
    return c;
  }

  SimAsioConfigureProc configure = nullptr;
  SimAsioSwitchProc runSwitch = nullptr;
  SimAsioBufferProc buffer = nullptr;
  SimAsioMessageProc message = nullptr;
  SimAsioChangeRateProc changeRate = nullptr;
  SimAsioCountersProc counters = nullptr;

 private:
  HMODULE library_ = nullptr;
  bool registered_ = false;
};

}  // namespace vs::audio::testing
