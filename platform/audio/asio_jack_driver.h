// The ASIO driver over a JACK server: the client's ports are the channels, the server's period is the
// only buffer size and its rate the only rate; samples are Float32LSB. A server that goes away
// becomes a reset request; a changed period or rate is passed on to the host.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include <jack/jack.h>

#include "audio/asio_driver_base.h"

class JackAsioDriver final : public AsioDriverObject<JackAsioDriver> {
 public:
  JackAsioDriver();
  ~JackAsioDriver() override;

  ASIOBool init(void* sysHandle) override;
  void getDriverName(char* name) override;
  LONG getDriverVersion() override { return 1; }
  void getErrorMessage(char* text) override;
  ASIOError start() override;
  ASIOError stop() override;
  ASIOError getChannels(LONG* inputs, LONG* outputs) override;
  ASIOError getLatencies(LONG* input, LONG* output) override;
  ASIOError getBufferSize(LONG* minimum, LONG* maximum, LONG* preferred, LONG* granularity) override;
  ASIOError canSampleRate(ASIOSampleRate rate) override;
  ASIOError getSampleRate(ASIOSampleRate* rate) override;
  ASIOError setSampleRate(ASIOSampleRate rate) override;
  ASIOError getClockSources(ASIOClockSource* clocks, LONG* count) override;
  ASIOError setClockSource(LONG reference) override;
  ASIOError getSamplePosition(ASIOSamples* position, ASIOTimeStamp* stamp) override;
  ASIOError getChannelInfo(ASIOChannelInfo* info) override;
  ASIOError createBuffers(ASIOBufferInfo* infos, LONG count, LONG size, ASIOCallbacks* callbacks) override;
  ASIOError disposeBuffers() override;
  ASIOError controlPanel() override { return ASE_NotPresent; }
  ASIOError future(LONG, void*) override { return ASE_InvalidParameter; }
  ASIOError outputReady() override { return ASE_NotPresent; }

  // The client's own name on the server (ports are "<name>:in_N" and "<name>:out_N").
  const char* ClientName() const;

 private:
  static int Process(jack_nframes_t frames, void* self);
  static void Shutdown(void* self);
  static int BufferSizeChanged(jack_nframes_t frames, void* self);
  static int RateChanged(jack_nframes_t rate, void* self);
  int RunPeriod(jack_nframes_t frames);
  void Close();

  struct Channel {
    jack_port_t* port = nullptr;
    float* halves[2] = {nullptr, nullptr};
  };

  jack_client_t* client_ = nullptr;
  std::vector<jack_port_t*> inputPorts_;
  std::vector<jack_port_t*> outputPorts_;
  std::vector<Channel> active_;  // inputs and outputs with buffers, in the host's order
  std::vector<bool> activeIsInput_;
  std::vector<float> storage_;
  std::mutex buffersLock_;  // the period only tries it: never blocks the server's thread
  std::atomic<ASIOCallbacks*> callbacks_{nullptr};
  std::atomic<bool> started_{false};
  std::atomic<bool> serverGone_{false};
  std::atomic<int64_t> position_{0};
  std::atomic<int64_t> stampNs_{0};
  // Written by the server's notification thread, read by the host's and the process thread.
  std::atomic<jack_nframes_t> bufferSize_{0};
  std::atomic<jack_nframes_t> rate_{0};
  LONG half_ = 0;
  char error_[124] = {};
};
