#pragma once
// The ephemeris engine as the catalogue query dialog's ephemeris service:
// the engine stays a plain class, this passes the dialog's questions on.
#include "catalog/EphemerisService.h"
#include "ephem/EphemerisEngine.h"

class EngineEphemerisService final : public catalog::EphemerisService {
public:
    explicit EngineEphemerisService(EphemerisEngine& engine) : m_engine(engine) {}
    void SetSettings(CProperties* settings) override { m_engine.SetSettings(settings); }
    void LoadAll() override { m_engine.LoadAll(); }
    int ComputeEphemeris(const std::string& designation, int year, int month, int day, double hours, double& ra,
                         double& dec, double& magnitude) override
    {
        return m_engine.ComputeEphemeris(designation, year, month, day, hours, ra, dec, magnitude);
    }

private:
    EphemerisEngine& m_engine;
};
