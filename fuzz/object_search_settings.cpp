// The moving-object search's remembered inputs dlgss.prp as the search
// dialog reads them when it opens.
#include "FuzzInput.h"

#include "ephem/MovingObjectSearchSettings.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzing::WriteInput(data, size, ephem::kObjectSearchFileName);
    ephem::ObjectSearchValues values;
    if (ephem::LoadObjectSearchValues(values) != (size >= ephem::kObjectSearchFileSize))
        __builtin_trap();
    return 0;
}
