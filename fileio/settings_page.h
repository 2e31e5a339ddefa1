// A writer's own settings page (IWriterSettingsPage::CreatePage) as a COM property page.
#pragma once

#include "common/stream/stream_writer.h"
#include "ui/property_page.h"

namespace fileio {

HRESULT CreateSettingsPage(IStreamWriter* writer, IPropertyPage** out);

}  // namespace fileio
