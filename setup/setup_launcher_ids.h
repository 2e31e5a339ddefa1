// Resource ids of the setup launchers.
#pragma once

#define IDS_LAUNCH_FAILED_CAPTION 1
