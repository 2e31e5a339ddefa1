// One SCSI device the layer serves (a real one through SG_IO, or a simulated drive), with the worker
// that runs its posted requests.
#pragma once

#include <scsi/sg.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "cd/aspi.h"

namespace vs::cd {

class Device : public std::enable_shared_from_this<Device> {
 public:
  Device(int target, uint8_t type) : target_(target), type_(type) {}
  virtual ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  int Adapter() const { return adapter_; }
  int Target() const { return target_; }
  uint8_t Type() const { return type_; }
  char Letter() const { return letter_; }
  void Place(int adapter, char letter) {
    adapter_ = adapter;
    letter_ = letter;
  }
  virtual bool Simulated() const = 0;
  // The transfer limit of the device's queue, in bytes.
  virtual uint32_t MaxTransfer() const { return 64 * 1024 * 1024; }

  // Runs one SG_IO request: 0, or the errno the ioctl failed with. Called only through DeviceIoctl.
  virtual int Io(sg_io_hdr_t& request) = 0;
  // Ends a command that Io is running, as far as the device can (a held simulated command).
  virtual void InterruptIo() {}
  // The exclusive volume hold: true when taken. Released by ReleaseVolume.
  virtual bool HoldVolume() = 0;
  virtual void ReleaseVolume() = 0;

  // Queues a request for the worker (status SS_PENDING until it ends).
  void Post(SRB_ExecSCSICmd* request);
  // Ends a queued or running request as aborted; false when the device does not have it.
  bool Abort(void* request);
  // Stops the worker after the requests it has, each ending as aborted.
  void Shut();

 private:
  void Run();
  void Execute(SRB_ExecSCSICmd* request);

  int adapter_ = 0;
  int target_;
  uint8_t type_;
  char letter_ = 0;
  std::mutex lock_;
  std::condition_variable wake_;
  std::deque<SRB_ExecSCSICmd*> queue_;
  SRB_ExecSCSICmd* running_ = nullptr;
  bool runningAborted_ = false;
  bool stopping_ = false;
  std::thread worker_;
};

// The one function every SG_IO ioctl of the layer goes through: a simulated drive answers in place of
// the kernel, so that the same code runs against both.
int DeviceIoctl(Device& device, sg_io_hdr_t& request);

// Fills a request's status from what SG_IO gave: the layer's mapping of Linux outcomes to ASPI.
void CompleteFromSgIo(SRB_ExecSCSICmd& request, const sg_io_hdr_t& io, int error, uint32_t maxTransfer);

}  // namespace vs::cd
