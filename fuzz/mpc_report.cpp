// "MpcReport.txt" as the automatic-processing dialog reads it for the lead
// object: 82-byte records, numbers read from fixed bytes.
#include "FuzzInput.h"

#include "ops/AutoProcessing.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string path = fuzzing::WriteInput(data, size, "MpcReport.txt");
    ops::LeadTrack track;
    if (ops::ReadLeadTrack(path, track)) {
        CAutoProcessingJob job;
        job.m_dLeadMjd1 = track.mjd1;
        job.m_dLeadMjd2 = track.mjd2;
        job.m_dLeadRa1 = track.ra1;
        job.m_dLeadRa2 = track.ra2;
        job.m_dLeadDec1 = track.dec1;
        job.m_dLeadDec2 = track.dec2;
        double ra = 0, dec = 0;
        identify::LeadPosition(job, (track.mjd1 + track.mjd2) / 2.0, ra, dec);
        (void)ops::LeadLabel(track.name);
    }
    return 0;
}
