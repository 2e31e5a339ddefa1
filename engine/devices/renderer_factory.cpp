#include "engine/devices/renderer_factory.h"

#include "engine/devices/device_lists.h"

void RefreshDeviceListsAtStart() {
  direct_sound_devices::Refresh();
  wave_out_devices::Refresh();
}
