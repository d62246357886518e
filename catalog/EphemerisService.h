#pragma once
// What the catalogue query dialog asks of the ephemeris engine: the apparent
// place of a planet, the Moon, a minor planet or a comet at the image time.
// The engine of the ephemeris subsystem implements it; the query dialog holds
// a pointer to it (null: the program has no engine, and the object button
// does nothing).
#include <string>

class CProperties;

namespace catalog {

class EphemerisService {
public:
    virtual ~EphemerisService() = default;

    // The settings block from which the engine reads the observatory, the
    // clock correction and its limits; set before each use.
    virtual void SetSettings(CProperties* settings) = 0;
    // Loads the observatory codes, DE405, the orbit catalogues and TAI-UTC on
    // the first call; later calls return at once.
    virtual void LoadAll() = 0;
    // The apparent place of designation (a negative body number read with
    // atoi, -1 Mercury .. -10 Moon, -11 Sun; a minor-planet number; a packed
    // or plain designation; a comet; a name) at year, month, day and hours UT.
    // Returns 0 with ra (radians, 0 to 2 pi), dec (radians) and magnitude set;
    // 2 when the object is unknown or its body number refused; 3 when the year
    // lies outside 1950 to 2050. The outputs are written only with 0.
    virtual int ComputeEphemeris(const std::string& designation, int year, int month, int day, double hours,
                                 double& ra, double& dec, double& magnitude) = 0;
};

} // namespace catalog
