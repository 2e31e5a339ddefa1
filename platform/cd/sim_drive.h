// A simulated MMC drive: a device whose SG_IO requests the simulator answers from its model and disc.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "cd/cd_simulation.h"
#include "cd/device.h"
#include "cd/sim_disc.h"
#include "kernel/byte_reader.h"

namespace vs::cd::sim {

struct DriveModel {
  std::string vendor = "VSIM";
  std::string product = "SIMULATED CD";
  std::string revision = "1.00";
  uint8_t type = 5;
  int target = -1;
  bool vendorRead = false;
  int writes = 0;  // 0 none, 1 CD-R, 2 CD-R and CD-RW
  uint16_t readSpeed = 7056;
  uint16_t writeSpeed = 0;
  bool bcdToc = false;
  DiscSpec disc;
  // Write speeds in KB/s by medium kind, slowest first; empty: the one write speed.
  std::vector<uint16_t> cdrSpeeds, cdrwSpeeds, dvdSpeeds;
  uint16_t bufferKb = 2048;
  bool burnProof = false;
  // Milliseconds a drive stays busy after an immediate flush, close or blank.
  uint32_t syncBusyMs = 0, closeBusyMs = 0, blankBusyMs = 0;
};

// Reads a description file; false with `error` set when it is cut, unreadable or holds a key that
// neither the simulator nor an extension knows. Extensions' keys are handed over once the drive has
// its id, through `extensionKeys`.
bool ReadDescription(const std::string& path, DriveModel& model,
                     std::vector<std::pair<std::string, std::string>>& extensionKeys, std::string& error);
// Builds the disc a spec names; null and `error` for none or a bad one (kind kNone gives null, no error).
std::unique_ptr<SimDisc> MakeDisc(const DiscSpec& spec, bool bcdToc, std::string& error);

// Offers a command no built-in answer knows to the registered extensions.
bool AnswerByExtensions(int drive, const uint8_t* cdb, uint8_t* data, uint32_t length, int direction, uint8_t* sense,
                        uint32_t* transferred, bool* checkCondition);

class SimDrive : public Device {
 public:
  SimDrive(int id, DriveModel model, std::unique_ptr<SimDisc> disc);
  ~SimDrive() override;

  int Id() const { return id_; }
  bool Simulated() const override { return true; }
  int Io(sg_io_hdr_t& request) override;
  void InterruptIo() override;
  bool HoldVolume() override;
  void ReleaseVolume() override;
  int Holds();

  // Medium changes; they return whether a disc was there before (eject) or is now (insert).
  void SetDisc(std::unique_ptr<SimDisc> disc, const DiscSpec& spec);
  void Vanish();
  bool Gone();

  struct Script {
    enum Kind { kSense, kIllegalMode, kHold, kKernelTimeout, kAnswer } kind = kSense;
    uint8_t opcode = 0;
    int times = -1;
    uint8_t key = 0, asc = 0, ascq = 0;
    int ms = -1;
    uint32_t information = 0;
    std::vector<uint8_t> answer;
  };
  void AddScript(Script script);
  void SetTooBig(uint32_t blocks);
  void SetReadErrors(std::vector<uint32_t> addresses, int times);
  void SetDisappear(int commands);
  void SetBecomingReady(int commands);
  void ClearScripts();
  std::vector<LoggedCommand> Log();
  void ClearLog();

 private:
  // One command in progress: the request and what the answer has put in it so far.
  struct Answer {
    sg_io_hdr_t& io;
    const uint8_t* cdb;
    uint8_t* data;
    uint32_t length;
    uint32_t transferred = 0;
    bool check = false;
    // The command block's fields, read within its length.
    kernel::ByteReader Command() const { return kernel::ByteReader({cdb, io.cmd_len}); }
  };
  void Dispatch(Answer& a);
  void Sense(Answer& a, uint8_t key, uint8_t asc, uint8_t ascq, uint32_t information = 0);
  bool NeedDisc(Answer& a);
  void Give(Answer& a, const std::vector<uint8_t>& bytes);
  void Inquiry(Answer& a);
  void ModeSense(Answer& a, bool ten);
  void ModeSelect(Answer& a, bool ten);
  std::vector<uint8_t> Page(uint8_t code);
  void ReadToc(Answer& a);
  void ReadSubChannel(Answer& a);
  void ReadDiscInformation(Answer& a);
  void ReadTrackInformation(Answer& a);
  void ReadBlocks(Answer& a, int32_t lba, uint32_t count);
  void ReadCd(Answer& a, int32_t lba, uint32_t count, uint8_t expected, uint8_t fields, uint8_t sub);
  void ReadVendor(Answer& a, int32_t lba, uint32_t count);
  bool ReadError(Answer& a, int32_t lba, uint32_t count);
  static uint32_t BlocksOf(const kernel::ByteReader& cdb);
  // Recording.
  bool Busy(Answer& a);
  void StartBusy(bool immediate, uint32_t ms);
  bool NeedRecorder(Answer& a);
  WriteMode Mode() const;
  const std::vector<uint16_t>& WriteSpeeds() const;
  uint16_t FastestWrite() const;
  void SetWriteSpeed(uint32_t asked);
  void Write(Answer& a, int32_t lba, uint32_t blocks);
  void SendCueSheet(Answer& a);
  void SynchronizeCache(Answer& a);
  void CloseTrackSession(Answer& a);
  void Blank(Answer& a);
  void GetPerformance(Answer& a);
  void SetStreaming(Answer& a);
  void RecordableDiscInformation(Answer& a);
  void RecordableTrackInformation(Answer& a);
  std::vector<uint8_t> WriteParametersPage() const;
  bool TakeWriteParametersPage(Answer& a, const uint8_t* page, size_t size);

 public:
  bool RecordedQ(int32_t lba, uint8_t* q16);
  bool Export(const std::string& cuePath, const std::string& packPath, std::string& error);

 private:

  const int id_;
  DriveModel model_;
  std::mutex lock_;
  std::condition_variable held_;
  bool interrupted_ = false;
  std::unique_ptr<SimDisc> disc_;
  std::unique_ptr<SimDisc> tray_;  // an ejected disc, that a load puts back
  DiscSpec traySpec_;
  bool unitAttention_ = false;
  int becomingReady_ = 0;
  bool gone_ = false;
  int disappearAfter_ = -1;
  bool prevent_ = false;
  int holds_ = 0;
  uint8_t density_ = 0;
  uint32_t blockLength_ = 2048;
  uint8_t speedCode_ = 0;
  uint16_t currentRead_ = 0;
  uint16_t currentWrite_ = 0;
  uint32_t streamingRead_ = 0, streamingWrite_ = 0;  // KB/s of the last SET STREAMING
  uint8_t writePage_[52] = {};
  bool busy_ = false;
  uint32_t busyUntil_ = 0;
  uint32_t tooBig_ = 0;
  std::set<uint32_t> readErrors_;
  int readErrorTimes_ = 0;
  std::vector<Script> scripts_;
  static constexpr size_t kLogLimit = 1000000;
  std::vector<LoggedCommand> log_;
};

}  // namespace vs::cd::sim
