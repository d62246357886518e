// The faults of the program that the strict judge finds and that are not
// mended yet, each named with the hands it shows with and what the judge
// finds of it. The CI sample prints a round that only they explain as open
// and fails on any other unsound round, so that a new fault, or an open one
// with another hand, still fails the tree.
#include "Explorer.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace explorer {
namespace {

// A finding's line that reports rather than finds: what was told, and what
// the user deleted as a message asked.
bool Reports(std::string_view finding)
{
    return finding.rfind("told: ", 0) == 0 || finding.rfind("the user deleted ", 0) == 0;
}

// Whether name is among the hands, each a name or a prefix ending with '*'.
bool AmongHands(const std::string& name, const std::vector<std::string_view>& hands)
{
    return std::any_of(hands.begin(), hands.end(), [&](std::string_view hand) {
        return hand.ends_with('*') ? std::string_view(name).starts_with(hand.substr(0, hand.size() - 1)) : name == hand;
    });
}

} // namespace

const std::vector<OpenFault>& OpenFaults()
{
    static const std::vector<OpenFault> faults = {
    };
    return faults;
}

const OpenFault* OpenFaultOf(const Outcome& outcome, const std::vector<OpenFault>& faults)
{
    for (const OpenFault& fault : faults) {
        if (!AmongHands(outcome.round.hand, fault.hands))
            continue;
        const bool all = std::all_of(outcome.findings.begin(), outcome.findings.end(), [&](const std::string& finding) {
            return Reports(finding) || std::any_of(fault.findings.begin(), fault.findings.end(), [&](std::string_view found) {
                       return std::string_view(finding).starts_with(found);
                   });
        });
        const bool any = std::any_of(outcome.findings.begin(), outcome.findings.end(),
                                     [](const std::string& finding) { return !Reports(finding); });
        if (all && any)
            return &fault;
    }
    return nullptr;
}

} // namespace explorer
