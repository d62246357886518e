// The request file inq.ini of a remote identification, put into the data
// folder by another program.
#include "FuzzInput.h"

#include "catalog/RemoteRequest.h"
#include "frame/ImageFrame.h"
#include "settings/Properties.h"

#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzing::WriteInput(data, size, catalog::kRequestFileName);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const catalog::RemoteRequestText parsed = catalog::ParseRemoteRequest(text);
    // The whole read opens the image the request names: only a bare name
    // (read-only, in the working folder), never a device or a path elsewhere.
    if (parsed.imagePath.find_first_of("/\\:") != std::string::npos)
        return 0;
    CProperties settings;
    CImageFrame frame;
    catalog::RemoteRequest request;
    catalog::ReadRemoteRequest(frame, &settings, request);
    return 0;
}
