// The devices the layer serves: the real CD devices (unless VS_CD=simulated) and the simulated
// drives, with their ASPI addresses and drive letters.
#pragma once

#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "cd/device.h"

namespace vs::cd {

class DeviceTable {
 public:
  static DeviceTable& Instance();

  std::shared_ptr<Device> Find(int adapter, int target);
  // Whether a device at that address vanished; the first command sent there after it learns so.
  bool Vanished(int adapter, int target);
  void ForgetGone();
  // Real adapters first, then the simulated one.
  int AdapterCount();
  int SimulatedAdapter();
  std::vector<std::shared_ptr<Device>> Devices();
  std::shared_ptr<Device> ByLetter(char letter);

  void AddSimulated(std::shared_ptr<Device> device);
  // Takes the device out; commands to its address then fail as to a vanished device.
  void Remove(const std::shared_ptr<Device>& device);
  void RemoveAllSimulated();
  // A target id on the simulated adapter that no drive uses, or -1.
  int FreeSimulatedTarget();

  int maxTargets = 16;
  bool aspiReady = true;

 private:
  DeviceTable();
  void Layout();

  std::mutex lock_;
  std::vector<std::shared_ptr<Device>> devices_;  // real ones first
  int realAdapters_ = 0;
  std::set<std::pair<int, int>> gone_;
};

// Whether VS_CD asks for simulated drives only.
bool SimulatedOnly();

}  // namespace vs::cd
