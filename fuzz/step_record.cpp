// A step's record in the data folder's "steps/", as a program killed midway
// leaves it (or as a damaged disc returns it): the look that takes cut steps
// back reads it beside a results file whose bytes it may name.
#include "FuzzInput.h"

#include "platform/steps/ResultsStep.h"
#include "platform/steps/StepLook.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string& folder = fuzzing::Folder();
    std::filesystem::create_directories(folder + "steps");
    std::ofstream(folder + "orvela.log", std::ios::binary) << "  1  0 record 1\r\n  1  0 record 2\r\n";
    fuzzing::WriteInput(data, size, "steps/cut.step");
    platform::RecoverCutSteps();
    // What the look leaves (the record it could not read, a note of a cut
    // step) goes, so that every input starts from the same folder.
    std::error_code ignored;
    std::filesystem::remove_all(folder + "steps", ignored);
    return 0;
}
