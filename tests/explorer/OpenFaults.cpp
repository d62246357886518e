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

// Whether the text starts as the pattern says: its pieces between '*' in
// order, the first at the start.
bool StartsAs(std::string_view text, std::string_view pattern)
{
    std::size_t at = 0;
    for (bool first = true;; first = false) {
        const std::size_t star = pattern.find('*');
        const std::string_view piece = pattern.substr(0, star);
        const std::size_t found = first ? (text.starts_with(piece) ? 0 : std::string_view::npos) : text.find(piece, at);
        if (found == std::string_view::npos)
            return false;
        at = found + piece.size();
        if (star == std::string_view::npos)
            return true;
        pattern.remove_prefix(star + 1);
    }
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
    // A fault found and not yet mended goes here with the hands and
    // findings it shows with, so that the sample names it.
    static const std::vector<OpenFault> faults = {
    };
    return faults;
}

std::vector<const OpenFault*> OpenFaultsOf(const Outcome& outcome, const std::vector<OpenFault>& faults)
{
    std::vector<const OpenFault*> explaining;
    bool any = false;
    for (const std::string& finding : outcome.findings) {
        if (Reports(finding))
            continue;
        any = true;
        const auto fault = std::find_if(faults.begin(), faults.end(), [&](const OpenFault& fault) {
            return AmongHands(outcome.round.hand, fault.hands) &&
                   (fault.rounds.empty() || StartsAs(RoundText(outcome.round), fault.rounds)) &&
                   std::any_of(fault.findings.begin(), fault.findings.end(),
                               [&](std::string_view pattern) { return StartsAs(finding, pattern); });
        });
        if (fault == faults.end())
            return {};
        if (std::find(explaining.begin(), explaining.end(), &*fault) == explaining.end())
            explaining.push_back(&*fault);
    }
    return any ? explaining : std::vector<const OpenFault*>{};
}

} // namespace explorer
