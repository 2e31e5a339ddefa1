/*
 * Turns udev events of CD drives into device-change broadcasts. StartMediaMonitor sets up the
 * monitor once and hands it, with its context, to a detached thread that then owns both. That
 * thread waits in Listen, finds the drive letter of each event's node, lets TranslateMediaEvent
 * decide what the event means and broadcasts the result. The translation touches no udev object,
 * so it can be called with plain values.
 */
#include "cd/media_events.h"

#include <dlfcn.h>
#include <libudev.h>
#include <poll.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include "cd/device_table.h"
#include "cd/real_device.h"
#include "kernel/debug.h"
#include "user/device_change.h"

namespace vs::cd {

namespace {

bool IsOne(const char* value) { return value && std::strcmp(value, "1") == 0; }

// Simulated devices fail the cast and are passed over; 0 means that no real device has this node.
char LetterOfNode(const char* node) {
  if (!node) return 0;
  for (const auto& device : DeviceTable::Instance().Devices()) {
    auto* real = dynamic_cast<RealDevice*>(device.get());
    if (real && real->Path() == node) return device->Letter();
  }
  return 0;
}

void Listen(udev* context, udev_monitor* monitor) {
  const int fd = udev_monitor_get_fd(monitor);
  for (;;) {
    pollfd waiting{fd, POLLIN, 0};
    const int ready = poll(&waiting, 1, -1);
    // A signal merely interrupts the wait, so it must not end the listener.
    if (ready < 0 && errno == EINTR) continue;
    // A monitor that can no longer be waited on tells nothing more.
    if (ready < 0 || (waiting.revents & (POLLERR | POLLHUP | POLLNVAL))) break;
    if (ready == 0) continue;
    udev_device* device = udev_monitor_receive_device(monitor);
    if (!device) continue;
    const char* name = udev_device_get_sysname(device);
    // The kernel names optical drives sr0, sr1 and so on; other disks pass the monitor's filter
    // too and are dropped here.
    if (name && std::strncmp(name, "sr", 2) == 0) {
      const char* action = udev_device_get_action(device);
      const MediaChange change = TranslateMediaEvent(
          action ? action : "", udev_device_get_property_value(device, "DISK_MEDIA_CHANGE"),
          udev_device_get_property_value(device, "ID_CDROM_MEDIA"), LetterOfNode(udev_device_get_devnode(device)));
      if (change.event == DBT_DEVNODES_CHANGED) vs::user::BroadcastDeviceChange(change.event, nullptr);
      else if (change.event) vs::user::BroadcastVolumeChange(change.event, change.letter, DBTF_MEDIA);
    }
    udev_device_unref(device);
  }
  udev_monitor_unref(monitor);
  udev_unref(context);
}

}  // namespace

MediaChange TranslateMediaEvent(const std::string& action, const char* mediaChange, const char* cdromMedia,
                                char letter) {
  if (action == "add" || action == "remove") return {DBT_DEVNODES_CHANGED, 0};
  // A missing ID_CDROM_MEDIA counts as no disc: a "change" of drive D with just
  // DISK_MEDIA_CHANGE=1 is a removal for D.
  if (action != "change" || !IsOne(mediaChange) || !letter) return {};
  return {IsOne(cdromMedia) ? DBT_DEVICEARRIVAL : DBT_DEVICEREMOVECOMPLETE, letter};
}

namespace {
std::atomic<bool> listening{false};
}  // namespace

bool MediaMonitorListening() { return listening.load(); }

void StartMediaMonitor() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Returning here still uses up the once flag, so later calls do not try again.
    if (SimulatedOnly()) return;
    udev* context = udev_new();
    // The "udev" source delivers events after the rules have run, when properties such as
    // ID_CDROM_MEDIA have been filled in.
    udev_monitor* monitor = context ? udev_monitor_new_from_netlink(context, "udev") : nullptr;
    if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor, "block", "disk") < 0 ||
        udev_monitor_enable_receiving(monitor) < 0) {
      OutputDebugStringA("CD media events: udev cannot be listened to; none are told\n");
      if (monitor) udev_monitor_unref(monitor);
      if (context) udev_unref(context);
      return;
    }
    // The listener runs to the end of the process: the library must stay loaded under it.
    Dl_info self{};
    if (dladdr(reinterpret_cast<void*>(&StartMediaMonitor), &self) && self.dli_fname)
      dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    // Set before the thread starts, so LibraryLifetime already keeps its objects when the listener
    // first reaches for the device table.
    listening.store(true);
    std::thread(Listen, context, monitor).detach();
  });
}

}  // namespace vs::cd
