#pragma once
// The synthetic-image commands' host as the view gives it: messages and the
// catalogue dialog go through the prompter in force, so that a script
// answers them.
#include "catalog/CatalogPrompts.h"
#include "ops/SyntheticImages.h"
#include "platform/Prompter.h"

#include <string>

class PromptedTestImagesHost : public ops::TestImagesHost {
public:
    void Tell(const std::string& text, platform::MessageIcon icon) override
    {
        platform::ShowMessage(text, platform::MessageButtons::Ok, icon);
    }
    void TellFileError(const platform::FileError& error) override { platform::ShowFileError(error); }
    bool AskCatalogQuery(catalog::CatalogQueryPrompt& prompt) override
    {
        return platform::CurrentPrompter().RunDialog(catalog::CatalogQueryPrompt::kDialogName, prompt);
    }
};
