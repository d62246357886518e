#pragma once
// The state of one automatic-processing run, embedded in the view: the step
// machine (ops/AutoProcessing.h) and the identification command read and set
// it. The data stay after a run ends; the next command overwrites them.
#include "platform/FileFinder.h"

#include <cstdint>
#include <string>

class CAutoProcessingJob {
public:
    virtual ~CAutoProcessingJob() = default;

    // 0 idle; 1 open the next file; 2 identify and mark; 3 measure; 4 plate
    // solution.
    std::int32_t m_nStep = 0;
    // The lead object's track: modified Julian dates of its two points (the
    // earlier first), RA [h] and Dec [deg] at them.
    double m_dLeadMjd1 = 0, m_dLeadMjd2 = 0;
    double m_dLeadRa1 = 0, m_dLeadRa2 = 0;
    double m_dLeadDec1 = 0, m_dLeadDec2 = 0;
    // Folder of the frames (no trailing separator) and the file mask.
    std::string m_strFolder;
    std::string m_strMask;
    // The lead object's designation as columns 1-12 of an MPC line: five
    // characters of packed number, seven of provisional designation.
    std::string m_strLeadName;
    // Limiting magnitude of the known-object search.
    double m_dLimitMagnitude = 18.0;
    // Centre the identification of the later files on the lead object and
    // mark it on every identified frame.
    std::int32_t m_bMarkLeadObject = 0;
    // Search and mark the known minor planets.
    std::int32_t m_bKnownObjects = 0;
    // Over m_strFolder + "/" + m_strMask.
    platform::FileFinder m_fileFinder;
    // The iterator has entries left.
    std::int32_t m_bMoreFiles = 0;
    // Files that passed through identification in this run.
    std::int32_t m_nProcessed = 0;
    // Mid-exposure MJD of the frame of the last known-object search.
    double m_dSearchMjd = 0;
    // RA minimum, RA maximum [h], Dec minimum, Dec maximum [deg] of the
    // widened field of the last search.
    double m_searchBox[4] = {0, 0, 0, 0};
    // A known-object search was made in this run.
    std::uint8_t m_bSearchDone = 0;

    // Step 2 waits for the identification of the catalogue extract that an
    // outside program is fetching for its file; the wait counted as ended
    // once the host's count of finished waits passes m_nSeenCatalogWaits.
    std::uint8_t m_bHeldForCatalog = 0;
    std::uint64_t m_nSeenCatalogWaits = 0;
};

namespace identify {

// The lead object's position at mjd on the job's straight track: RA [minutes
// of time] and Dec [arcmin]. The RA motion is the shorter way round the sky
// (RA2 - RA1 taken into (-12, 12] h) and the RA comes back into [0, 24) h,
// so a track across 0 h stays on the object. A track whose two dates
// coincide gives its first point.
void LeadPosition(const CAutoProcessingJob& job, double mjd, double& raMinutes, double& decArcmin);

} // namespace identify
