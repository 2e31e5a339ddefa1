// A JACK server of a test's own, on the dummy back end, under a name of its own.
#pragma once

#include <jack/jack.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace vs::audio::testing {

// A JACK server of this test's own, stopped by its process id.
class JackServer {
 public:
  // `playback` physical playback ports (the driver's outputs), the back end's two by default.
  explicit JackServer(const std::string& name, int period = 256, int playback = 2, int rate = 48000) : name_(name) {
    const std::string frames = std::to_string(period), outputs = std::to_string(playback), hz = std::to_string(rate);
    pid_ = fork();
    if (pid_ == 0) {
      execlp("jackd", "jackd", "-n", name.c_str(), "--no-realtime", "-d", "dummy", "-r", hz.c_str(), "-p", frames.c_str(),
             "-P", outputs.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~JackServer() { Stop(); }
  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  // A client of the test's own once the server answers.
  jack_client_t* Connect() {
    for (int attempt = 0; attempt < 200 && pid_ > 0; ++attempt) {
      jack_status_t status{};
      jack_client_t* client = jack_client_open(
          "asio_test", static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status, name_.c_str());
      if (client) return client;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return nullptr;
  }

 private:
  std::string name_;
  pid_t pid_ = -1;
};

}  // namespace vs::audio::testing
