// A file a save replaces is freed when its last reference goes: its page cache is dropped and its
// blocks released, which on a file system that discards freed blocks at once waits on the disk.
// Holding a reference over the move and letting it go on a worker keeps that out of the save.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class ReplacedFileRelease {
 public:
  // A reference to the regular file at `path`, or none when there is no such file; the move
  // that replaces it is the caller's.
  explicit ReplacedFileRelease(const std::string& path);
  // Without Defer (the move failed, or nothing was replaced): the reference goes here.
  ~ReplacedFileRelease();
  ReplacedFileRelease(const ReplacedFileRelease&) = delete;
  ReplacedFileRelease& operator=(const ReplacedFileRelease&) = delete;

  // The file has been replaced: its reference goes on the worker.
  void Defer();
  // Waits until every deferred reference has gone.
  static void WaitIdle();

 private:
  // One worker for the process, started with the first deferred reference and joined at exit.
  class Worker {
   public:
    ~Worker();
    void Close(int descriptor);
    void WaitIdle();

   private:
    void Run();

    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::vector<int> pending_;
    bool busy_ = false;
    bool stopping_ = false;
    std::thread thread_;
  };
  static Worker& TheWorker();

  int descriptor_ = -1;
};
