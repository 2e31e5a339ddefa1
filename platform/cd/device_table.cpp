/*
 * Keeps the list of served devices and gives each its ASPI address and, for CD drives, a letter.
 * First use builds the list from the real devices, unless only simulated ones are wanted, and then
 * loads the drives described by the environment. Adding or removing a device runs Layout again
 * over the whole list, so addresses and letters can shift. Removed addresses stay in gone_ until
 * they are asked about, reused or cleared.
 */
#include "cd/device_table.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "cd/media_events.h"
#include "cd/real_device.h"

namespace vs::cd {

namespace sim {
// Adds the drives VS_CD_SIMULATED describes (simulation.cpp).
void LoadEnvironmentDrives();
}  // namespace sim

bool SimulatedOnly() {
  const char* mode = std::getenv("VS_CD");
  return mode && std::strcmp(mode, "simulated") == 0;
}

DeviceTable& DeviceTable::Instance() {
  static DeviceTable* table = new DeviceTable;
  static const LibraryLifetime<DeviceTable> lifetime{table};
  static std::once_flag once;
  // Adding the environment's drives comes back here on the loading thread: it takes the table as
  // it is, while other threads wait until the drives are in.
  static thread_local bool loading = false;
  // Entering call_once again from inside its own callback would deadlock, so the nested call skips
  // it.
  if (!loading) {
    std::call_once(once, [] {
      loading = true;
      sim::LoadEnvironmentDrives();
      loading = false;
    });
  }
  return *table;
}

DeviceTable::DeviceTable() {
  if (SimulatedOnly()) return;
  for (const auto& info : FindRealDevices()) {
    if (auto device = RealDevice::Open(info)) devices_.push_back(device);
  }
  Layout();
  StartMediaMonitor();
}

// Needs lock_ held, except in the constructor, where no other thread can reach the table yet.
// Distinct host numbers become consecutive adapters: hosts 2, 5 and 5 give adapters 0, 1 and 1,
// and simulated drives share adapter 2.
void DeviceTable::Layout() {
  std::vector<int> hosts;
  for (const auto& device : devices_) {
    if (auto* real = dynamic_cast<RealDevice*>(device.get())) hosts.push_back(real->Host());
  }
  std::sort(hosts.begin(), hosts.end());
  hosts.erase(std::unique(hosts.begin(), hosts.end()), hosts.end());
  realAdapters_ = static_cast<int>(hosts.size());
  for (const auto& device : devices_) {
    int adapter = realAdapters_;
    if (auto* real = dynamic_cast<RealDevice*>(device.get())) {
      adapter = static_cast<int>(std::lower_bound(hosts.begin(), hosts.end(), real->Host()) - hosts.begin());
    }
    // No letter yet: letters follow the sorted order, and the sort needs the adapters first.
    device->Place(adapter, 0);
  }
  std::stable_sort(devices_.begin(), devices_.end(), [](const auto& a, const auto& b) {
    return a->Adapter() != b->Adapter() ? a->Adapter() < b->Adapter() : a->Target() < b->Target();
  });
  char letter = 'D';
  for (const auto& device : devices_) {
    // Type 5 is a CD drive. Letters run from D to Y, so drives after the 22nd get none.
    const bool lettered = device->Type() == 5 && letter <= 'Y';
    device->Place(device->Adapter(), lettered ? letter : 0);
    if (lettered) ++letter;
  }
}

std::shared_ptr<Device> DeviceTable::Find(int adapter, int target) {
  std::lock_guard guard(lock_);
  for (const auto& device : devices_) {
    if (device->Adapter() == adapter && device->Target() == target) return device;
  }
  return nullptr;
}

bool DeviceTable::Vanished(int adapter, int target) {
  std::lock_guard guard(lock_);
  // Erasing makes this a one-time answer: a second query for the same address returns false.
  return gone_.erase({adapter, target}) != 0;
}

void DeviceTable::ForgetGone() {
  std::lock_guard guard(lock_);
  gone_.clear();
}

int DeviceTable::AdapterCount() {
  std::lock_guard guard(lock_);
  // The simulated adapter is counted even while it has no drives.
  return realAdapters_ + 1;
}

int DeviceTable::SimulatedAdapter() {
  std::lock_guard guard(lock_);
  return realAdapters_;
}

std::vector<std::shared_ptr<Device>> DeviceTable::Devices() {
  std::lock_guard guard(lock_);
  return devices_;
}

std::shared_ptr<Device> DeviceTable::ByLetter(char letter) {
  std::lock_guard guard(lock_);
  for (const auto& device : devices_) {
    // Letter 0 means unlettered, so a search for 0 matches nothing.
    if (device->Letter() && device->Letter() == letter) return device;
  }
  return nullptr;
}

void DeviceTable::AddSimulated(std::shared_ptr<Device> device) {
  std::lock_guard guard(lock_);
  // A new drive at a vanished address must not be reported as gone.
  gone_.erase({realAdapters_, device->Target()});
  devices_.push_back(std::move(device));
  Layout();
}

void DeviceTable::Remove(const std::shared_ptr<Device>& device) {
  {
    std::lock_guard guard(lock_);
    auto it = std::find(devices_.begin(), devices_.end(), device);
    if (it == devices_.end()) return;
    gone_.insert({device->Adapter(), device->Target()});
    devices_.erase(it);
    Layout();
  }
  // Shut can wait for a running command, so it is called after lock_ is released; otherwise table
  // lookups would stall.
  device->Shut();
}

void DeviceTable::RemoveAllSimulated() {
  std::vector<std::shared_ptr<Device>> removed;
  {
    std::lock_guard guard(lock_);
    for (auto it = devices_.begin(); it != devices_.end();) {
      if ((*it)->Simulated()) {
        removed.push_back(*it);
        it = devices_.erase(it);
      } else {
        ++it;
      }
    }
    // Besides dropping the drives, this restores the settings to their initial values and forgets
    // vanished real devices too.
    gone_.clear();
    maxTargets = 16;
    aspiReady = true;
    Layout();
  }
  for (const auto& device : removed) device->Shut();
}

int DeviceTable::FreeSimulatedTarget() {
  std::lock_guard guard(lock_);
  for (int target = 0; target < 16; ++target) {
    bool used = false;
    // Comparing targets is enough, since simulated drives all sit on one adapter.
    for (const auto& device : devices_) used |= device->Simulated() && device->Target() == target;
    if (!used) return target;
  }
  return -1;
}

}  // namespace vs::cd
