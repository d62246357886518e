/*
 * Keeps one program-wide table of dialog callbacks, filled and run by name; an empty callback
 * counts as none.
 */
#include "platform/ui/DialogFaces.h"

#include <map>

namespace platform::ui {

namespace {

// Created on first use, so a registration made during static initialisation already finds the
// table.
std::map<std::string, DialogFace>& Faces()
{
    static std::map<std::string, DialogFace> faces;
    return faces;
}

} // namespace

void RegisterDialogFace(const std::string& name, DialogFace face) { Faces()[name] = std::move(face); }

bool HasDialogFace(const std::string& name)
{
    auto it = Faces().find(name);
    return it != Faces().end() && it->second;
}

bool RunDialogFace(const std::string& name, platform::PromptData& data)
{
    auto it = Faces().find(name);
    if (it == Faces().end() || !it->second)
        return false;
    // A copy: the face may register faces itself.
    DialogFace face = it->second;
    return face(data);
}

} // namespace platform::ui
