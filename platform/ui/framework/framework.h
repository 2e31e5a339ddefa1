// The application framework in one include.
#pragma once

#include "ui/framework/app.h"
#include "ui/framework/view.h"
#include "ui/framework/control_bars.h"
#include "ui/framework/dialog.h"
#include "ui/framework/property_sheet_wnd.h"
