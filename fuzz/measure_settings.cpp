// The remembered designations desd.prp and the double-star values
// dlgrhoth.bin as the dialogs and keys read them, and the same bytes typed
// as a designation to pack.
#include "FuzzInput.h"

#include "measure/Designation.h"
#include "measure/DoubleStarSettings.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzing::WriteInput(data, size, measure::kDesignationFileName);
    measure::DesignationFields fields;
    measure::LoadDesignationFields(fields);

    fuzzing::WriteInput(data, size, measure::kDoubleStarFileName);
    measure::DoubleStarValues values;
    measure::LoadDoubleStarValues(values);

    const measure::PackedDesignation packed =
        measure::PackDesignation(std::string(reinterpret_cast<const char*>(data), size));
    if (packed.numbered && packed.provisional)
        __builtin_trap();
    return 0;
}
