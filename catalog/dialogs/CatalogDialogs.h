#pragma once
// Registers the faces of this subsystem's dialogs with the user-interface
// layer, so that callers without Qt open them through the prompter
// (catalog/CatalogPrompts.h). The application calls it once at start.
namespace catalog {

void RegisterCatalogDialogs();

} // namespace catalog
