#pragma once
// The two earlier readings of the HTML page's table, kept as they stood to be
// measured beside the reading by the header: by number tokens at fixed
// places, and by columns placed by a layout learnt from the page. Each reads
// a whole page held in memory, as they did; the number of its star lines read
// and of those counted.
#include "bench/peers/PeerText.h"

#include <string_view>

namespace peer {
namespace tokens {
PeerTally ConvertAsciiAnswer(std::string_view answer, char code);
}
namespace columns {
PeerTally ConvertAsciiAnswer(std::string_view answer, char code);
}
} // namespace peer
