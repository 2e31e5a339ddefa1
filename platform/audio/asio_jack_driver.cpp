/*
 * Presents a running JACK server as an ASIO driver. init opens a client, registers its ports and
 * activates it; createBuffers then gives each chosen channel two halves of sample memory, and
 * start lets the host take part. From activation on, JACK calls Process for each period, and
 * RunPeriod copies the inputs into the current half, calls the host, copies the outputs back and
 * turns to the other half. createBuffers, disposeBuffers and RunPeriod share the buffers under
 * buffersLock_. The exported functions at the end create and register the driver.
 */
#include "audio/asio_jack_driver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "com/class_factory.h"
#include "kernel/errors.h"

namespace {

constexpr LONG kMaxChannels = 32;
constexpr LONG kDefaultChannels = 2;

// Joins seconds and nanoseconds in one count: 5 s and 250 ns give 5000000250. Setting the wall
// clock does not make this clock jump.
int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The number of physical ports of one direction, for as many of our own; 2 when there are none.
LONG PhysicalPorts(jack_client_t* client, unsigned long flags) {
  const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsPhysical | flags);
  LONG count = 0;
  if (ports) {
    while (ports[count]) ++count;
    jack_free(ports);
  }
  // Finding 0 ports gives 2 channels, 6 give 6 and 40 give 32.
  if (count < 1) count = kDefaultChannels;
  return count > kMaxChannels ? kMaxChannels : count;
}

}  // namespace

JackAsioDriver::JackAsioDriver() : AsioDriverObject(CLSID_JackAsioDriver) {}

JackAsioDriver::~JackAsioDriver() { Close(); }

// Serves the destructor and a failed init. The client is closed before the buffers are cleared, so
// no process callback can still be using them.
void JackAsioDriver::Close() {
  started_ = false;
  if (client_) {
    if (!serverGone_) jack_deactivate(client_);
    jack_client_close(client_);
  }
  client_ = nullptr;
  inputPorts_.clear();
  outputPorts_.clear();
  std::lock_guard guard(buffersLock_);
  active_.clear();
  activeIsInput_.clear();
  storage_.clear();
  callbacks_ = nullptr;
}

ASIOBool JackAsioDriver::init(void*) {
  if (client_) return 1;
  const char* server = std::getenv(kJackServerVariable);
  jack_status_t status{};
  int options = JackNoStartServer;
  // JACK reads the server argument only when JackServerName is set, so an unset or empty variable
  // selects the default server.
  if (server && *server) options |= JackServerName;
  client_ = jack_client_open("VelnorSound", static_cast<jack_options_t>(options), &status, server);
  if (!client_) {
    std::snprintf(error_, sizeof error_, "No JACK server is running (status 0x%x)", static_cast<unsigned>(status));
    return 0;
  }
  bufferSize_ = jack_get_buffer_size(client_);
  rate_ = jack_get_sample_rate(client_);
  // The directions cross: a physical port that takes input is a playback port, so it calls for one
  // of our outputs, and a capture port for one of our inputs.
  const LONG outputs = PhysicalPorts(client_, JackPortIsInput);
  const LONG inputs = PhysicalPorts(client_, JackPortIsOutput);
  for (LONG i = 0; i < inputs; ++i) {
    const std::string name = "in_" + std::to_string(i + 1);
    jack_port_t* port = jack_port_register(client_, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    // A port that JACK refuses is left out, so getChannels counts the ports that exist, not those
    // asked for.
    if (port) inputPorts_.push_back(port);
  }
  for (LONG i = 0; i < outputs; ++i) {
    const std::string name = "out_" + std::to_string(i + 1);
    jack_port_t* port = jack_port_register(client_, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    if (port) outputPorts_.push_back(port);
  }
  // JACK wants its callbacks set before activation. Process may run right after it, before
  // createBuffers and start, and RunPeriod then sends silence.
  jack_set_process_callback(client_, &JackAsioDriver::Process, this);
  jack_on_shutdown(client_, &JackAsioDriver::Shutdown, this);
  jack_set_buffer_size_callback(client_, &JackAsioDriver::BufferSizeChanged, this);
  jack_set_sample_rate_callback(client_, &JackAsioDriver::RateChanged, this);
  if (jack_activate(client_) != 0) {
    std::snprintf(error_, sizeof error_, "The JACK client could not be activated");
    Close();
    return 0;
  }
  return 1;
}

const char* JackAsioDriver::ClientName() const { return client_ ? jack_get_client_name(client_) : ""; }

void JackAsioDriver::getDriverName(char* name) {
  std::strncpy(name, kJackAsioDriverName, 31);
  name[31] = '\0';
}

void JackAsioDriver::getErrorMessage(char* text) { std::memcpy(text, error_, sizeof error_); }

// Needs createBuffers first. started_ is set last, so the first running period finds the position
// and the stamp already reset.
ASIOError JackAsioDriver::start() {
  if (!client_ || serverGone_) return ASE_NotPresent;
  if (active_.empty()) return ASE_InvalidMode;
  position_ = 0;
  stampNs_ = MonotonicNs();
  started_ = true;
  return ASE_OK;
}

// Keeps the buffers, so start can follow without another createBuffers.
ASIOError JackAsioDriver::stop() {
  if (!client_) return ASE_NotPresent;
  started_ = false;
  return ASE_OK;
}

ASIOError JackAsioDriver::getChannels(LONG* inputs, LONG* outputs) {
  if (!client_) return ASE_NotPresent;
  if (inputs) *inputs = static_cast<LONG>(inputPorts_.size());
  if (outputs) *outputs = static_cast<LONG>(outputPorts_.size());
  return ASE_OK;
}

ASIOError JackAsioDriver::getLatencies(LONG* input, LONG* output) {
  if (!client_) return ASE_NotPresent;
  // The first port of each direction stands for all of them; without ports the ranges stay 0.
  jack_latency_range_t capture{0, 0}, playback{0, 0};
  if (!inputPorts_.empty()) jack_port_get_latency_range(inputPorts_[0], JackCaptureLatency, &capture);
  if (!outputPorts_.empty()) jack_port_get_latency_range(outputPorts_[0], JackPlaybackLatency, &playback);
  if (input) *input = static_cast<LONG>(capture.max);
  // The half being filled plays one period later.
  if (output) *output = static_cast<LONG>(playback.max + bufferSize_.load());
  return ASE_OK;
}

// The server sets the period, so a single size is offered and createBuffers refuses any other.
ASIOError JackAsioDriver::getBufferSize(LONG* minimum, LONG* maximum, LONG* preferred, LONG* granularity) {
  if (!client_) return ASE_NotPresent;
  const LONG size = static_cast<LONG>(bufferSize_);
  if (minimum) *minimum = size;
  if (maximum) *maximum = size;
  if (preferred) *preferred = size;
  if (granularity) *granularity = 0;
  return ASE_OK;
}

// The rate belongs to the server: only its current rate is accepted, and setSampleRate is this
// same test and changes nothing.
ASIOError JackAsioDriver::canSampleRate(ASIOSampleRate rate) {
  if (!client_) return ASE_NotPresent;
  return rate == static_cast<ASIOSampleRate>(rate_.load()) ? ASE_OK : ASE_NoClock;
}

ASIOError JackAsioDriver::getSampleRate(ASIOSampleRate* rate) {
  if (!client_) return ASE_NotPresent;
  if (rate) *rate = rate_.load();
  return ASE_OK;
}

ASIOError JackAsioDriver::setSampleRate(ASIOSampleRate rate) { return canSampleRate(rate); }

// The server is the one source. Its index is 0 from the memset, the value setClockSource accepts.
ASIOError JackAsioDriver::getClockSources(ASIOClockSource* clocks, LONG* count) {
  if (!clocks || !count || *count < 1) return ASE_InvalidParameter;
  std::memset(clocks, 0, sizeof *clocks);
  clocks[0].associatedChannel = -1;
  clocks[0].associatedGroup = -1;
  clocks[0].isCurrentSource = 1;
  std::strcpy(clocks[0].name, "JACK server");
  *count = 1;
  return ASE_OK;
}

ASIOError JackAsioDriver::setClockSource(LONG reference) { return reference == 0 ? ASE_OK : ASE_InvalidParameter; }

ASIOError JackAsioDriver::getSamplePosition(ASIOSamples* position, ASIOTimeStamp* stamp) {
  if (!client_ || !started_) return ASE_SPNotAdvancing;
  if (position) *position = AsioFromInt64(position_.load());
  if (stamp) *stamp = AsioFromInt64(stampNs_.load());
  return ASE_OK;
}

// The caller sets channel and isInput, and the rest is filled in here. Channels count from 0 but
// names from 1, so input channel 0 is named In 1.
ASIOError JackAsioDriver::getChannelInfo(ASIOChannelInfo* info) {
  if (!client_) return ASE_NotPresent;
  if (!info) return ASE_InvalidParameter;
  const auto& ports = info->isInput ? inputPorts_ : outputPorts_;
  if (info->channel < 0 || info->channel >= static_cast<LONG>(ports.size())) return ASE_InvalidParameter;
  info->isActive = 0;
  for (size_t i = 0; i < active_.size(); ++i) {
    if (active_[i].port == ports[static_cast<size_t>(info->channel)]) info->isActive = 1;
  }
  info->channelGroup = 0;
  info->type = ASIOSTFloat32LSB;
  std::snprintf(info->name, sizeof info->name, "%s %d", info->isInput ? "In" : "Out",
                static_cast<int>(info->channel + 1));
  return ASE_OK;
}

// A second call needs disposeBuffers in between. All channel numbers are checked before anything
// is stored, so a bad one changes nothing. callbacks is kept as a pointer, so the host's record
// has to stay alive until disposeBuffers.
ASIOError JackAsioDriver::createBuffers(ASIOBufferInfo* infos, LONG count, LONG size, ASIOCallbacks* callbacks) {
  if (!client_ || serverGone_) return ASE_NotPresent;
  if (!infos || count < 1 || !callbacks || size != static_cast<LONG>(bufferSize_.load())) return ASE_InvalidMode;
  std::lock_guard guard(buffersLock_);
  if (!active_.empty()) return ASE_InvalidMode;
  std::vector<Channel> channels(static_cast<size_t>(count));
  std::vector<bool> isInput(static_cast<size_t>(count));
  for (LONG i = 0; i < count; ++i) {
    const auto& ports = infos[i].isInput ? inputPorts_ : outputPorts_;
    if (infos[i].channelNum < 0 || infos[i].channelNum >= static_cast<LONG>(ports.size())) return ASE_InvalidParameter;
    channels[static_cast<size_t>(i)].port = ports[static_cast<size_t>(infos[i].channelNum)];
    isInput[static_cast<size_t>(i)] = infos[i].isInput != 0;
  }
  storage_.assign(static_cast<size_t>(count) * 2 * static_cast<size_t>(size), 0.0f);
  for (LONG i = 0; i < count; ++i) {
    for (int h = 0; h < 2; ++h) {
      // The two halves of a channel lie side by side. With 3 channels of 256 samples, storage_ has
      // 1536 floats and channel 1, half 1 starts at (1 * 2 + 1) * 256 = 768. The host keeps these
      // pointers, so storage_ must not be resized while they are in use.
      float* half = storage_.data() + (static_cast<size_t>(i) * 2 + static_cast<size_t>(h)) * static_cast<size_t>(size);
      channels[static_cast<size_t>(i)].halves[h] = half;
      infos[i].buffers[h] = half;
    }
  }
  active_ = std::move(channels);
  activeIsInput_ = std::move(isInput);
  callbacks_ = callbacks;
  half_ = 0;
  return ASE_OK;
}

ASIOError JackAsioDriver::disposeBuffers() {
  if (!client_) return ASE_NotPresent;
  started_ = false;
  // Waits for a period in progress, because RunPeriod holds the lock until it returns.
  std::lock_guard guard(buffersLock_);
  active_.clear();
  activeIsInput_.clear();
  storage_.clear();
  callbacks_ = nullptr;
  return ASE_OK;
}

int JackAsioDriver::Process(jack_nframes_t frames, void* self) {
  return static_cast<JackAsioDriver*>(self)->RunPeriod(frames);
}

int JackAsioDriver::RunPeriod(jack_nframes_t frames) {
  // JACK's process thread must not wait, so a period that finds the lock taken sends silence
  // instead.
  std::unique_lock guard(buffersLock_, std::try_to_lock);
  ASIOCallbacks* callbacks = callbacks_.load();
  const bool running = guard.owns_lock() && started_ && callbacks && frames == bufferSize_;
  if (!running) {
    for (jack_port_t* port : outputPorts_) {
      std::memset(jack_port_get_buffer(port, frames), 0, frames * sizeof(float));
    }
    return 0;
  }
  const size_t bytes = frames * sizeof(float);
  for (size_t i = 0; i < active_.size(); ++i) {
    if (activeIsInput_[i]) std::memcpy(active_[i].halves[half_], jack_port_get_buffer(active_[i].port, frames), bytes);
  }
  stampNs_ = MonotonicNs();
  // The callback with time information is preferred when the host set it. The position it gets is
  // that of the period's first sample.
  if (callbacks->bufferSwitchTimeInfo) {
    ASIOTime time{};
    time.timeInfo.samplePosition = AsioFromInt64(position_.load());
    time.timeInfo.systemTime = AsioFromInt64(stampNs_.load());
    time.timeInfo.sampleRate = rate_.load();
    time.timeInfo.flags = kSystemTimeValid | kSamplePositionValid | kSampleRateValid;
    callbacks->bufferSwitchTimeInfo(&time, half_, 1);
  } else if (callbacks->bufferSwitch) {
    callbacks->bufferSwitch(half_, 1);
  }
  // Every output is cleared first, since ports the host did not choose get no data from the loop
  // below.
  for (jack_port_t* port : outputPorts_) std::memset(jack_port_get_buffer(port, frames), 0, bytes);
  for (size_t i = 0; i < active_.size(); ++i) {
    if (!activeIsInput_[i]) std::memcpy(jack_port_get_buffer(active_[i].port, frames), active_[i].halves[half_], bytes);
  }
  // With 256 frames a period, the host sees positions 0, 256, 512 and halves 0, 1, 0.
  position_ += frames;
  half_ ^= 1;
  return 0;
}

// Called when the server goes away. client_ is kept so that Close still closes it, while
// serverGone_ makes start and createBuffers fail. The host is told only while it has buffers, as
// callbacks_ is null otherwise.
void JackAsioDriver::Shutdown(void* self) {
  auto* driver = static_cast<JackAsioDriver*>(self);
  driver->serverGone_ = true;
  driver->started_ = false;
  ASIOCallbacks* callbacks = driver->callbacks_;
  if (callbacks && callbacks->asioMessage) callbacks->asioMessage(kAsioResetRequest, 0, nullptr, nullptr);
}

// An unchanged size is ignored. A new one is what getBufferSize reports from now on, and the host
// is asked to reset.
int JackAsioDriver::BufferSizeChanged(jack_nframes_t frames, void* self) {
  auto* driver = static_cast<JackAsioDriver*>(self);
  if (frames == driver->bufferSize_) return 0;
  driver->bufferSize_ = frames;
  ASIOCallbacks* callbacks = driver->callbacks_;
  if (callbacks && callbacks->asioMessage) callbacks->asioMessage(kAsioResetRequest, 0, nullptr, nullptr);
  return 0;
}

// From here on canSampleRate accepts just the new rate; the host is told only when the rate really
// differs.
int JackAsioDriver::RateChanged(jack_nframes_t rate, void* self) {
  auto* driver = static_cast<JackAsioDriver*>(self);
  if (rate == driver->rate_) return 0;
  driver->rate_ = rate;
  ASIOCallbacks* callbacks = driver->callbacks_;
  if (callbacks && callbacks->sampleRateDidChange) callbacks->sampleRateDidChange(rate);
  return 0;
}

namespace {
// Handed out by DllGetClassObject; DllRegisterServer uses its address to find this library's path.
AsioDriverFactory<JackAsioDriver> gJackFactory(CLSID_JackAsioDriver);
}

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, LPVOID* object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (!IsEqualGUID(clsid, CLSID_JackAsioDriver)) return CLASS_E_CLASSNOTAVAILABLE;
  return gJackFactory.QueryInterface(riid, object);
}

// Live drivers are not counted for the library, so it never reports that it can go. UnloadLocked
// calls FreeLibrary without asking here.
STDAPI DllCanUnloadNow() { return S_FALSE; }

STDAPI DllRegisterServer() {
  return AsioRegisterDriver(kJackAsioDriverName, CLSID_JackAsioDriver, &gJackFactory,
                            "ASIO over the JACK server");
}

STDAPI DllUnregisterServer() { return AsioUnregisterDriver(kJackAsioDriverName, CLSID_JackAsioDriver); }
