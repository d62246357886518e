// The UCAC4 reader on a hostile index and zone file, in the distribution
// layout (zones in u4b, the index in u4i): the file of zone 451 comes from
// the input, the field reads zones 449 to 454.
#include "UcacFuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzzing::CatalogFuzzTree tree("ucac4");
    fuzzing::RunUcacFuzz(tree, data, size,
                         {catalog::CatalogUcac4, "u4i/u4index.unf", 5184000, 900, "u4b/z%03d", 449, 454, 451, 453, "u4b",
                          &CProperties::m_strUcac4Folder1});
    return 0;
}
