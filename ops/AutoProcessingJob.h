#pragma once
// The state of one automatic-processing run, embedded in the view. Only the
// members that the identification command reads are here so far; the step
// machine, its dialog and the rest of the run's state join them with the
// automatic-processing command.
#include <cstdint>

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
    // Centre the identification of the later files on the lead object.
    std::int32_t m_bMarkLeadObject = 0;
    // Files that passed through identification in this run.
    std::int32_t m_nProcessed = 0;
};
