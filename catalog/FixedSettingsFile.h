#pragma once
// The catalogue windows keep their remembered inputs through the shared
// fixed-size settings files.
#include "platform/FixedSettingsFile.h"

namespace catalog::detail {

using platform::LoadFixedSettingsFile;
using platform::SaveFixedSettingsFile;

} // namespace catalog::detail
