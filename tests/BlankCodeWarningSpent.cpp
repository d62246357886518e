// The report lines of the solutions in the suites that link this file carry
// no observatory code where the settings give none; the warning of that,
// once per run, is tested on its own (GlobalSolutionTest) and counts as given
// here, so that no test depends on the order the others run in.
#include "reduction/MpcReportLines.h"

#include <gtest/gtest.h>

namespace {

class BlankCodeWarningSpent : public ::testing::Environment {
public:
    void SetUp() override { reduction::SetObservatoryCodeWarned(true); }
};

const auto* const kSpent = ::testing::AddGlobalTestEnvironment(new BlankCodeWarningSpent);

} // namespace
