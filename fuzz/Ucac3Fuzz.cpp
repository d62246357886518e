// The UCAC3 reader on a hostile index and zone file, both in the second
// disc's folder UCAC3B as distributed: the file of zone 181 comes from the
// input, the field reads zones 180 to 182.
#include "UcacFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzzing::CatalogFuzzTree tree("ucac3");
    fuzzing::RunUcacFuzz(tree, data, size,
                         {catalog::CatalogUcac3, "u3/UCAC3B/u3index.unf", 345600, 360, "u3/UCAC3B/z%03d", 180, 182, 181,
                          182, "u3", &CProperties::m_strUcac3Folder1});
    return 0;
}
