/*
 * Runs posted ASPI requests for one device on a worker thread that the first post starts. Requests
 * wait in a queue under lock_; the worker takes them one at a time, issues each as an SG_IO call,
 * maps the outcome to ASPI status and then sets the request's event. Aborting or shutting down
 * completes queued requests directly, but merely flags the running one, whose final status the
 * worker writes. lock_ is released during the device call, so posting and aborting stay possible
 * meanwhile.
 */
#include "cd/device.h"

#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "kernel/sync.h"

namespace vs::cd {

namespace {

// Linux host and driver statuses (scsi/sg.h gives the codes only in comments).
constexpr unsigned kDidNoConnect = 0x01;
constexpr unsigned kDidTimeOut = 0x03;
constexpr unsigned kDidBadTarget = 0x04;
constexpr unsigned kDidAbort = 0x05;
constexpr unsigned kDriverTimeout = 0x06;

}  // namespace

Device::~Device() { Shut(); }

void Device::Post(SRB_ExecSCSICmd* request) {
  std::lock_guard guard(lock_);
  // After Shut no worker would pick the request up, so it is failed here and its event set;
  // otherwise the caller would wait forever.
  if (stopping_) {
    request->SRB_HaStat = HASTAT_SEL_TO;
    request->SRB_Status = SS_ERR;
    if (request->SRB_PostProc) SetEvent(request->SRB_PostProc);
    return;
  }
  if (!worker_.joinable()) worker_ = std::thread([this] { Run(); });
  queue_.push_back(request);
  wake_.notify_one();
}

bool Device::Abort(void* request) {
  SRB_ExecSCSICmd* queued = nullptr;
  {
    std::lock_guard guard(lock_);
    auto it = std::find(queue_.begin(), queue_.end(), static_cast<SRB_ExecSCSICmd*>(request));
    if (it != queue_.end()) {
      queued = *it;
      queue_.erase(it);
    } else if (running_ == request) {
      // Execute still writes its own status when the call returns, so Run applies SS_ABORTED
      // afterwards from this flag.
      runningAborted_ = true;
    } else {
      return false;
    }
  }
  if (queued) {
    queued->SRB_Status = SS_ABORTED;
    if (queued->SRB_PostProc) SetEvent(queued->SRB_PostProc);
  } else {
    // The base InterruptIo does nothing; such a device finishes the command first, and the abort
    // shows only then.
    InterruptIo();
  }
  return true;
}

void Device::Shut() {
  std::deque<SRB_ExecSCSICmd*> left;
  {
    std::lock_guard guard(lock_);
    stopping_ = true;
    // Emptying the queue under the lock is what lets Run leave its loop once the current request
    // ends.
    left.swap(queue_);
    if (running_) runningAborted_ = true;
    wake_.notify_all();
  }
  for (auto* request : left) {
    request->SRB_Status = SS_ABORTED;
    if (request->SRB_PostProc) SetEvent(request->SRB_PostProc);
  }
  InterruptIo();
  if (!worker_.joinable()) return;
  if (worker_.get_id() == std::this_thread::get_id()) {
    worker_.detach();
  } else {
    worker_.join();
  }
}

void Device::Run() {
  std::unique_lock guard(lock_);
  for (;;) {
    wake_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
    if (queue_.empty()) return;
    running_ = queue_.front();
    queue_.pop_front();
    // Reset under the same lock that publishes running_, so an abort of the previous request
    // cannot mark this one.
    runningAborted_ = false;
    guard.unlock();
    Execute(running_);
    guard.lock();
    SRB_ExecSCSICmd* done = running_;
    const bool aborted = runningAborted_;
    // From here Abort returns false for this request, which its owner may free after the event.
    running_ = nullptr;
    if (aborted) done->SRB_Status = SS_ABORTED;
    HANDLE event = done->SRB_PostProc;
    // The status is final once the event is set: the caller may free the request right after.
    guard.unlock();
    if (event) SetEvent(event);
    guard.lock();
  }
}

void Device::Execute(SRB_ExecSCSICmd* request) {
  sg_io_hdr_t io{};
  io.interface_id = 'S';
  io.cmd_len = std::min<uint8_t>(request->SRB_CDBLen, 16);
  io.cmdp = request->CDBByte;
  const bool in = request->SRB_Flags & SRB_DIR_IN;
  const bool out = request->SRB_Flags & SRB_DIR_OUT;
  // With data present, SRB_DIR_OUT alone means a write; both flags or neither mean a read.
  io.dxfer_direction = request->SRB_BufLen == 0 ? SG_DXFER_NONE : (out && !in ? SG_DXFER_TO_DEV : SG_DXFER_FROM_DEV);
  io.dxfer_len = request->SRB_BufLen;
  io.dxferp = request->SRB_BufPointer;
  uint8_t sense[SENSE_LEN + 2] = {};
  io.sbp = sense;
  io.mx_sb_len = static_cast<unsigned char>(std::min<int>(request->SRB_SenseLen, sizeof sense));
  // The ASPI request carries no time-out of its own: the worker's is the transport's, in Rsvd2.
  uint32_t timeout = 0;
  std::memcpy(&timeout, request->SRB_Rsvd2, sizeof timeout);
  // Milliseconds; zero in Rsvd2 selects two hours.
  io.timeout = timeout ? timeout : 7200000;
  int error = 0;
  // Refused before the device sees it; CompleteFromSgIo turns ENOMEM into SS_BUFFER_TO_BIG.
  if (request->SRB_BufLen > MaxTransfer()) {
    error = ENOMEM;
  } else {
    error = DeviceIoctl(*this, io);
  }
  CompleteFromSgIo(*request, io, error, MaxTransfer());
  std::memcpy(request->SenseArea, sense, std::min<size_t>(sizeof sense, sizeof request->SenseArea));
}

int DeviceIoctl(Device& device, sg_io_hdr_t& request) { return device.Io(request); }

void CompleteFromSgIo(SRB_ExecSCSICmd& request, const sg_io_hdr_t& io, int error, uint32_t) {
  request.SRB_HaStat = HASTAT_OK;
  request.SRB_TargStat = 0;
  if (error == ENOMEM || error == EINVAL) {
    // The transfer does not fit the device's queue.
    request.SRB_BufLen = 0;
    request.SRB_Status = SS_BUFFER_TO_BIG;
    return;
  }
  if (error == EOPNOTSUPP) {
    request.SRB_BufLen = 0;
    request.SRB_Status = SS_ILLEGAL_MODE;
    return;
  }
  if (error != 0) {
    // ENODEV, ENXIO, EIO: the device is gone or the bus failed.
    request.SRB_BufLen = 0;
    request.SRB_HaStat = HASTAT_SEL_TO;
    request.SRB_Status = SS_ERR;
    return;
  }
  // A length of 2048 with resid 48 gives 2000. A negative resid counts as 0 and an oversized one
  // yields 0, so the subtraction cannot wrap.
  const uint32_t transferred = io.dxfer_len - std::min<uint32_t>(io.dxfer_len, static_cast<uint32_t>(std::max(io.resid, 0)));
  if (io.host_status == kDidTimeOut || (io.driver_status & 0x0F) == kDriverTimeout) {
    request.SRB_BufLen = 0;
    request.SRB_HaStat = HASTAT_COMMAND_TIMEOUT;
    request.SRB_Status = SS_ERR;
    return;
  }
  if (io.host_status == kDidNoConnect || io.host_status == kDidBadTarget) {
    request.SRB_BufLen = 0;
    request.SRB_HaStat = HASTAT_SEL_TO;
    request.SRB_Status = SS_ERR;
    return;
  }
  if (io.host_status == kDidAbort) {
    request.SRB_BufLen = transferred;
    request.SRB_Status = SS_ABORTED;
    return;
  }
  request.SRB_BufLen = transferred;
  request.SRB_TargStat = io.status;
  // The mask ignores bits 0 and 7; CHECK CONDITION (2) survives it and gives SS_ERR, with the raw
  // status in SRB_TargStat.
  request.SRB_Status = (io.status & 0x7E) == 0 && io.host_status == 0 ? SS_COMP : SS_ERR;
  if (request.SRB_Status == SS_ERR && io.host_status != 0) request.SRB_HaStat = static_cast<BYTE>(io.host_status);
}

}  // namespace vs::cd
