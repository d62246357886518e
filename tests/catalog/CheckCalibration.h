#pragma once
// The calibration of the identification's check: every trial a scale search
// makes that passes the plate's acceptance is recorded with the check's
// counts (the check set out of reach, so that the search goes on to its
// end); for any rule the search would have ended on the first trial that
// the rule accepts. A rule is a threshold on the odds and the number of
// hypotheses the chance is multiplied by. The synthetic set records in
// IdentificationCheckTest.cpp, the real frames in
// RealFrameIdentificationTest.cpp.
#include "catalog/FieldIdentifier.h"

#include "platform/ProgressTracker.h"
#include "settings/Properties.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace check_calibration {

using catalog::CFieldIdentifier;

struct Candidate {
    CFieldIdentifier::CheckedTrial t;
    bool right = false;
    double miss = 0;       // its frame centre from the true one ["]
    double scaleRatio = 0; // its scale over the true one
};

struct Search {
    std::string what;
    std::vector<Candidate> candidates;
};

enum class Hypotheses { AllRuns, ItsRun, Runs, One };
inline const char* Name(Hypotheses h)
{
    switch (h) {
    case Hypotheses::AllRuns:
        return "pairs of all runs";
    case Hypotheses::ItsRun:
        return "pairs of its run";
    case Hypotheses::Runs:
        return "runs so far";
    case Hypotheses::One:
        return "none";
    }
    return "";
}
inline double Count(Hypotheses h, const CFieldIdentifier::CheckedTrial& t)
{
    switch (h) {
    case Hypotheses::AllRuns:
        return t.hypotheses;
    case Hypotheses::ItsRun:
        return t.runHypotheses;
    case Hypotheses::Runs:
        return t.runs + 1.0;
    case Hypotheses::One:
        return 1.0;
    }
    return 1.0;
}

struct Tally {
    int searches = 0, rightThere = 0, right = 0, wrong = 0;
};

inline Tally Judge(const std::vector<Search>& searches, Hypotheses h, double odds)
{
    Tally tally;
    for (const Search& s : searches) {
        ++tally.searches;
        bool there = false;
        for (const Candidate& c : s.candidates)
            there = there || c.right;
        tally.rightThere += there;
        for (const Candidate& c : s.candidates)
            if (c.t.chance * Count(h, c.t) * odds <= 1.0) {
                (c.right ? tally.right : tally.wrong) += 1;
                break;
            }
    }
    return tally;
}

// The sky position [h], [deg] of pixel (x, y) by a trial's forward constants.
inline void SkyOf(const CFieldIdentifier::CheckedTrial& t, double x, double y, double& ra, double& dec)
{
    const double xi = t.a[0] + t.a[1] * x + t.a[2] * y, eta = t.b[0] + t.b[1] * x + t.b[2] * y;
    CFieldIdentifier::StandardToEquatorial(xi, eta, t.centreRa, t.centreDec, ra, dec);
}

// Runs the identification of id (image stars offered) from the settings'
// scale, quietly, with the check out of reach, and judges every trial the
// check saw.
inline std::vector<Candidate> RecordSearch(CFieldIdentifier& id, CProperties& settings,
                                           const std::function<Candidate(const CFieldIdentifier::CheckedTrial&)>& judge)
{
    std::vector<CFieldIdentifier::CheckedTrial> trials;
    id.m_pCheckedTrials = &trials;
    id.m_dMinimumOdds = std::numeric_limits<double>::infinity();
    platform::CProgressTracker tracker;
    EXPECT_EQ(id.IdentifyField(settings.m_dScaleX, settings.m_dScaleY, 5, true, &tracker, 1, 1, 1, 10, 0), 1);
    std::vector<Candidate> out;
    for (const auto& t : trials)
        out.push_back(judge(t));
    return out;
}

// One line per trial the check saw.
inline void PrintCandidates(const std::vector<Search>& searches)
{
    for (const Search& s : searches)
        for (const Candidate& c : s.candidates)
            std::printf("%s run %d: %d of %d, p %.3g, chance %.3g, its run's pairs %.3g, all runs' %.3g, miss %.0f\", "
                        "scale x%.4f %s\n",
                        s.what.c_str(), c.t.runs, c.t.matched, c.t.predicted, c.t.p, c.t.chance, c.t.runHypotheses,
                        c.t.hypotheses, c.miss, c.scaleRatio, c.right ? "right" : "WRONG");
}

// One line per rule: searches, those with a right trial, how many end right
// and how many wrong.
inline void PrintRules(const char* set, const std::vector<Search>& searches)
{
    for (Hypotheses h : {Hypotheses::AllRuns, Hypotheses::ItsRun, Hypotheses::Runs, Hypotheses::One})
        for (double odds : {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7}) {
            const Tally t = Judge(searches, h, odds);
            std::printf("%s | %-17s | odds %.0e | searches %d | right there %d | right %d | wrong %d\n", set, Name(h),
                        odds, t.searches, t.rightThere, t.right, t.wrong);
        }
}

} // namespace check_calibration
