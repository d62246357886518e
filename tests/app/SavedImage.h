#pragma once
// Writes a drawing made by a test under the test-data folder's "png" folder
// (beside the dialogs that DialogTestSupport renders), to be looked at.
#include <QImage>
#include <QString>

#include <cstdlib>
#include <filesystem>
#include <string>

inline void SaveImagePng(const QImage& image, const std::string& name)
{
    const char* root = std::getenv("ORVELA_TESTDATA");
    const auto folder = std::filesystem::path(root ? root : ".") / "png";
    std::filesystem::create_directories(folder);
    image.save(QString::fromStdString((folder / (name + ".png")).string()));
}
