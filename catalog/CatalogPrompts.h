#pragma once
// The values of the two dialogs of this subsystem as Qt-free callers open
// them through the prompter:
//     catalog::CatalogQueryPrompt data; ...preset...;
//     if (platform::CurrentPrompter().RunDialog(catalog::CatalogQueryPrompt::kDialogName, data)) ...
// The faces are registered by catalog::RegisterCatalogDialogs
// (catalog/dialogs/CatalogDialogs.h), which the application calls at start.
#include "catalog/CatalogExtractor.h"
#include "platform/Prompter.h"

#include <cstdint>
#include <string>

class CProperties;

namespace catalog {

class EphemerisService;

// The catalogue query dialog: in, the request that DoModalWithRequest takes;
// out after OK, the query that GetRequest gives.
struct CatalogQueryPrompt : platform::PromptData {
    static constexpr const char* kDialogName = "CCatalogQueryDialog";

    double fieldWidth = 0;             // arc seconds
    double fieldHeight = 0;            // arc seconds
    std::uint8_t hasImageCentre = 0;   // the centre below replaces the remembered one
    int raHours = 0;
    int raMinutes = 0;
    double raSeconds = 0;
    int decDegrees = 0;                // absolute
    int decMinutes = 0;                // absolute
    int decSeconds = 0;                // whole arc seconds, absolute
    std::uint8_t decNegative = 0;      // the centre is south
    std::string imagePath;             // may be empty
    int year = 0;
    int month = 0;
    int day = 0;
    double hours = 0;                  // UT of the image
    EphemerisService* ephemeris = nullptr;  // null: no object computation
    CProperties* settings = nullptr;

    // After OK: Code, RaCenter (minutes of time), DecCenter (arcminutes,
    // south negative), RaSize, DecSize, MagMin, MagMax, Folder (the CD drive,
    // may be empty) and Source (1 CD, 2 hard disc, 3 internet).
    ExtractionRequest request;
};

// The search-by-coordinates dialog: out after OK.
struct CoordSearchPrompt : platform::PromptData {
    static constexpr const char* kDialogName = "CCoordSearchDialog";

    double ra = 0;                      // hours
    double dec = 0;                     // degrees, south negative
    std::string number = "00000";       // 5 characters, "00000" for none
    std::string designation = "0000000"; // 7 characters, "0000000" for none
};

} // namespace catalog
