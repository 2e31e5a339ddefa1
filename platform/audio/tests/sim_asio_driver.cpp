// The simulated driver: every sample type, both byte orders, several clock sources, and reset and
// rate-change requests on demand.
#include "sim_asio_driver.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "audio/asio_driver_base.h"
#include "kernel/errors.h"

namespace {

// The next init() copies gConfig into the driver's own config_, so a change made after that does
// not reach a driver already initialised. Both globals live outside the driver object, so the
// counts can still be read once it is destroyed.
SimAsioConfig gConfig;
SimAsioCounters gCounters{};

class SimAsioDriver;
// The driver constructed last, or null when there is none. The exported functions below reach the
// object through it, while the host holds it through COM.
SimAsioDriver* gDriver = nullptr;

const char* const kClockNames[10] = {"Internal", "Word clock", "S/PDIF", "ADAT", "Clock 5",
                                     "Clock 6",  "Clock 7",    "Clock 8", "Clock 9", "Clock 10"};

class SimAsioDriver final : public AsioDriverObject<SimAsioDriver> {
 public:
  SimAsioDriver() : AsioDriverObject(CLSID_SimAsioDriver) {
    gDriver = this;
    gCounters.loaded = 1;
  }
  ~SimAsioDriver() override {
    // A driver created after this one has already taken over gDriver, and the check keeps it
    // reachable.
    if (gDriver == this) gDriver = nullptr;
    gCounters.loaded = 0;
    gCounters.started = 0;
  }

  // Takes a snapshot of gConfig. A refused init is still counted but leaves initialised_ false, so
  // start(), getChannels() and createBuffers() go on refusing.
  ASIOBool init(void*) override {
    ++gCounters.inits;
    if (gConfig.initFails) return 0;
    config_ = gConfig;
    gCounters.rate = config_.rate;
    initialised_ = true;
    return 1;
  }
  void getDriverName(char* name) override { std::strcpy(name, "Simulated"); }
  LONG getDriverVersion() override { return 1; }
  void getErrorMessage(char* text) override { std::strcpy(text, initialised_ ? "" : "init refused"); }
  ASIOError start() override {
    // storage_ is filled by createBuffers() alone, which fixes the order init, createBuffers,
    // start.
    if (!initialised_ || storage_.empty()) return ASE_InvalidMode;
    ++gCounters.starts;
    gCounters.started = 1;
    // Only the position goes back to 0. half_ keeps its value, so after an odd number of switches
    // the next run begins with half 1.
    position_ = 0;
    return ASE_OK;
  }
  ASIOError stop() override {
    ++gCounters.stops;
    gCounters.started = 0;
    return ASE_OK;
  }
  ASIOError getChannels(LONG* inputs, LONG* outputs) override {
    if (!initialised_) return ASE_NotPresent;
    *inputs = config_.inputs;
    *outputs = config_.outputs;
    return ASE_OK;
  }
  ASIOError getLatencies(LONG* input, LONG* output) override {
    *input = config_.inputLatency;
    *output = config_.outputLatency;
    return ASE_OK;
  }
  // A bufferSize of 64 is reported as 32 to 256 with 64 preferred. In ASIO a granularity of -1
  // means that sizes go in powers of two.
  ASIOError getBufferSize(LONG* minimum, LONG* maximum, LONG* preferred, LONG* granularity) override {
    if (!initialised_) return ASE_NotPresent;
    *minimum = config_.bufferSize / 2;
    *maximum = config_.bufferSize * 4;
    *preferred = config_.bufferSize;
    *granularity = -1;
    return ASE_OK;
  }
  ASIOError canSampleRate(ASIOSampleRate rate) override {
    for (double known : config_.rates) {
      // Unused entries of the array are 0, so a rate of 0 is never accepted; a list that fills the
      // array simply ends with it.
      if (known == 0) break;
      if (known == rate) return ASE_OK;
    }
    return ASE_NoClock;
  }
  ASIOError getSampleRate(ASIOSampleRate* rate) override {
    if (!initialised_) return ASE_NotPresent;
    *rate = config_.rate;
    return ASE_OK;
  }
  ASIOError setSampleRate(ASIOSampleRate rate) override {
    if (canSampleRate(rate) != ASE_OK) return ASE_NoClock;
    config_.rate = rate;
    gCounters.rate = rate;
    return ASE_OK;
  }
  ASIOError getClockSources(ASIOClockSource* clocks, LONG* count) override {
    // On entry *count is the room in the caller's array. With 3 clocks and room for 2, two entries
    // are written and 2 is returned in *count.
    const LONG n = config_.clockCount < *count ? config_.clockCount : *count;
    for (LONG i = 0; i < n; ++i) {
      std::memset(&clocks[i], 0, sizeof clocks[i]);
      clocks[i].index = i;
      clocks[i].associatedChannel = -1;
      clocks[i].associatedGroup = -1;
      clocks[i].isCurrentSource = i == clock_;
      std::strcpy(clocks[i].name, kClockNames[i]);
    }
    *count = n;
    return ASE_OK;
  }
  ASIOError setClockSource(LONG reference) override {
    if (reference < 0 || reference >= config_.clockCount) return ASE_InvalidParameter;
    ++gCounters.clockSets;
    gCounters.lastClock = reference;
    clock_ = reference;
    return ASE_OK;
  }
  ASIOError getSamplePosition(ASIOSamples* position, ASIOTimeStamp* stamp) override {
    // position_ moves only in Switch(), and the stamp is worked out from it instead of read from a
    // clock. After two switches of 64 frames the position is 128 and the stamp 128000, so tests
    // can expect exact values.
    if (!gCounters.started) return ASE_SPNotAdvancing;
    *position = AsioFromInt64(position_);
    *stamp = AsioFromInt64(position_ * 1000);
    return ASE_OK;
  }
  ASIOError getChannelInfo(ASIOChannelInfo* info) override {
    const LONG count = info->isInput ? config_.inputs : config_.outputs;
    if (info->channel < 0 || info->channel >= count) return ASE_InvalidParameter;
    info->isActive = 1;
    info->channelGroup = 0;
    info->type = config_.type;
    std::snprintf(info->name, sizeof info->name, "Sim %s %d", info->isInput ? "in" : "out",
                  static_cast<int>(info->channel));
    return ASE_OK;
  }
  ASIOError createBuffers(ASIOBufferInfo* infos, LONG count, LONG size, ASIOCallbacks* callbacks) override {
    if (!initialised_ || !storage_.empty()) return ASE_InvalidMode;
    // Bytes in one half of one channel. With 64 frames of 4 bytes that is 256, and four channels
    // with two halves each take 2048.
    const size_t half = static_cast<size_t>(size) * static_cast<size_t>(AsioSampleBytes(config_.type));
    storage_.assign(static_cast<size_t>(count) * 2 * half, 0xEE);  // not silence: the host clears
    infos_.assign(infos, infos + count);
    for (LONG i = 0; i < count; ++i) {
      for (int h = 0; h < 2; ++h) {
        // Channels follow each other with their two halves side by side: entry 1, half 1 starts at
        // (1 * 2 + 1) * 256 = 768. The pointers hold because storage_ keeps its size until
        // disposeBuffers().
        infos[i].buffers[h] = storage_.data() + (static_cast<size_t>(i) * 2 + static_cast<size_t>(h)) * half;
        // infos_ was copied before the pointers existed, so they are written into both; Buffer()
        // looks them up in infos_.
        infos_[static_cast<size_t>(i)].buffers[h] = infos[i].buffers[h];
      }
    }
    // Only the pointer is kept, so the host's callback table must stay in place until
    // disposeBuffers().
    callbacks_ = callbacks;
    size_ = size;
    ++gCounters.creates;
    return ASE_OK;
  }
  ASIOError disposeBuffers() override {
    // An empty storage_ is what lets createBuffers() succeed again, and the null callbacks_ makes
    // Switch() and Message() return -1.
    storage_.clear();
    infos_.clear();
    callbacks_ = nullptr;
    ++gCounters.disposes;
    return ASE_OK;
  }
  ASIOError controlPanel() override { return ASE_OK; }
  ASIOError future(LONG, void*) override { return ASE_InvalidParameter; }
  ASIOError outputReady() override {
    if (!config_.outputReady) return ASE_NotPresent;
    ++gCounters.outputReadies;
    return ASE_OK;
  }

  // Runs one buffer switch on the caller's thread and returns the half it handed over. The
  // position and the half advance after the callback, so the first switch with 64 frames reports
  // position 0 and half 0, the second 64 and half 1.
  LONG Switch(BOOL timeInfo) {
    if (!callbacks_) return -1;
    const LONG half = half_;
    // A host may leave the time info callback null; the plain one is then used even when time info
    // was asked for.
    if (timeInfo && callbacks_->bufferSwitchTimeInfo) {
      ASIOTime time{};
      time.timeInfo.samplePosition = AsioFromInt64(position_);
      time.timeInfo.flags = kSamplePositionValid;
      callbacks_->bufferSwitchTimeInfo(&time, half, 0);
    } else {
      callbacks_->bufferSwitch(half, 0);
    }
    position_ += size_;
    half_ ^= 1;
    return half;
  }
  void* Buffer(BOOL input, LONG channel, LONG half) {
    for (const ASIOBufferInfo& info : infos_) {
      // Both flags are reduced to true or false first, since different nonzero values mean the
      // same direction.
      if ((info.isInput != 0) == (input != 0) && info.channelNum == channel) return info.buffers[half & 1];
    }
    return nullptr;
  }
  LONG Message(LONG selector, LONG value) {
    return callbacks_ ? callbacks_->asioMessage(selector, value, nullptr, nullptr) : -1;
  }
  // A change from the driver's side: the rate is not checked against the accepted list, and the
  // host is told. The new rate is stored first, so a host that calls getSampleRate() from inside
  // the callback already sees it.
  void ChangeRate(double rate) {
    config_.rate = rate;
    gCounters.rate = rate;
    if (callbacks_) callbacks_->sampleRateDidChange(rate);
  }

 private:
  SimAsioConfig config_;
  bool initialised_ = false;
  std::vector<BYTE> storage_;
  std::vector<ASIOBufferInfo> infos_;
  ASIOCallbacks* callbacks_ = nullptr;
  LONG size_ = 0;
  LONG half_ = 0;
  LONG clock_ = 0;
  int64_t position_ = 0;
};

AsioDriverFactory<SimAsioDriver> gFactory(CLSID_SimAsioDriver);

}  // namespace

VS_EXPORT void SimAsioConfigure(const SimAsioConfig* config) {
  gConfig = config ? *config : SimAsioConfig{};
  gCounters = SimAsioCounters{};
  // Clearing the counters must not lose the fact that a driver is alive, so this one is worked out
  // again from gDriver.
  gCounters.loaded = gDriver != nullptr;
}
VS_EXPORT LONG SimAsioSwitch(BOOL timeInfo) { return gDriver ? gDriver->Switch(timeInfo) : -1; }
VS_EXPORT void* SimAsioBuffer(BOOL input, LONG channel, LONG half) {
  return gDriver ? gDriver->Buffer(input, channel, half) : nullptr;
}
VS_EXPORT LONG SimAsioMessage(LONG selector, LONG value) { return gDriver ? gDriver->Message(selector, value) : -1; }
VS_EXPORT void SimAsioChangeRate(double rate) {
  if (gDriver) gDriver->ChangeRate(rate);
}
VS_EXPORT void SimAsioGetCounters(SimAsioCounters* counters) { *counters = gCounters; }

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!IsEqualGUID(clsid, CLSID_SimAsioDriver)) return CLASS_E_CLASSNOTAVAILABLE;
  return gFactory.QueryInterface(riid, object);
}
// The library must stay mapped while a driver object exists, because the object's code is in it.
STDAPI DllCanUnloadNow() { return gDriver ? S_FALSE : S_OK; }
STDAPI DllRegisterServer() {
  return AsioRegisterDriver(kSimAsioDriverName, CLSID_SimAsioDriver, &gFactory,
                            "Simulated driver of the tests");
}
STDAPI DllUnregisterServer() { return AsioUnregisterDriver(kSimAsioDriverName, CLSID_SimAsioDriver); }
