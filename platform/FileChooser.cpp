/*
 * Passes requests for files to one process-wide chooser and splits filter text into pairs.
 * ChooseFiles goes through the pointer that SetFileChooser swaps; it is not owned, so an installed
 * chooser must outlive its stay here.
 */
#include "platform/FileChooser.h"

namespace platform {

namespace {

FileChooser* g_chooser = nullptr;

// Keeps empty parts: "a||" gives "a", "", "", and an empty text gives one empty part.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : text) {
        if (c == separator) {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    parts.push_back(part);
    return parts;
}

} // namespace

FileChooser* InstalledFileChooser() { return g_chooser; }

FileChooser* SetFileChooser(FileChooser* chooser)
{
    FileChooser* old = g_chooser;
    g_chooser = chooser;
    return old;
}

bool ChooseFiles(const FileChoiceRequest& request, std::vector<std::string>& paths)
{
    paths.clear();
    if (!g_chooser)
        return false;
    const bool chosen = g_chooser->Choose(request, paths);
    // Drops whatever a cancelled chooser left in paths; a choice without paths counts as cancelled
    // too, so true means at least one path.
    if (!chosen)
        paths.clear();
    return chosen && !paths.empty();
}

std::vector<std::pair<std::string, std::vector<std::string>>> ParseFileFilter(const std::string& filter)
{
    std::vector<std::pair<std::string, std::vector<std::string>>> result;
    // "A|*.a||" gives "A", "*.a", "", "": the pair at 0 is taken, the empty description at 2 ends
    // the loop. A last field without a partner is ignored.
    const std::vector<std::string> fields = Split(filter, '|');
    // Pairs until the empty field that the double '|' leaves.
    for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
        if (fields[i].empty())
            break;
        std::vector<std::string> patterns;
        for (std::string& p : Split(fields[i + 1], ';')) {
            while (!p.empty() && p.front() == ' ')
                p.erase(p.begin());
            while (!p.empty() && p.back() == ' ')
                p.pop_back();
            if (!p.empty())
                patterns.push_back(p);
        }
        result.emplace_back(fields[i], patterns);
    }
    return result;
}

} // namespace platform
