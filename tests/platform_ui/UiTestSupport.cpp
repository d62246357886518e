/*
 * Gives the tests one shared application and two ways to look at an image: a PNG file and a text
 * picture. The application is made before the first test and destroyed after the last, through a
 * global test environment registered during static initialisation.
 */
#include "UiTestSupport.h"

#include "platform/ui/Application.h"

#include <gtest/gtest.h>

#include <QDir>

#include <cstdlib>
#include <memory>

namespace uitest {

namespace {

// One application for the whole program; the tests install the faces they
// want, so the real message boxes and wait dialog are removed at start.
class ApplicationEnvironment final : public ::testing::Environment {
public:
    void SetUp() override
    {
        // Static because Qt's application objects need argc and argv for as long as they live,
        // which is longer than this call.
        static int argc = 1;
        static char name[] = "test_platform_ui";
        static char* argv[] = {name, nullptr};
        m_app = std::make_unique<platform::ui::Application>(argc, argv);
        platform::SetPrompter(nullptr);
        platform::SetProgressFaceFactory({});
    }
    void TearDown() override { m_app.reset(); }

private:
    std::unique_ptr<platform::ui::Application> m_app;
};

// The variable exists for its initialiser; the test framework owns the environment and deletes it.
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

} // namespace

std::string SaveForInspection(const QImage& image, const std::string& name)
{
    const char* base = std::getenv("ORVELA_TESTDATA");
    QString folder = base ? QString::fromLocal8Bit(base) + QStringLiteral("/ui-images") : QDir::tempPath();
    QDir().mkpath(folder);
    const QString path = folder + QLatin1Char('/') + QString::fromStdString(name) + QStringLiteral(".png");
    image.save(path);
    return path.toStdString();
}

std::string Picture(const QImage& image, int x0, int y0, int width, int height,
                    const std::vector<std::pair<QRgb, char>>& legend)
{
    std::string out;
    for (int y = y0; y < y0 + height; ++y) {
        for (int x = x0; x < x0 + width; ++x) {
            // Alpha is forced to opaque here and in the legend, so only red, green and blue are
            // compared.
            const QRgb p = image.pixel(x, y) | 0xFF000000u;
            char c = '?';
            // There is no early exit: if a colour is listed twice, the later entry wins.
            for (const auto& [colour, ch] : legend)
                if ((colour | 0xFF000000u) == p)
                    c = ch;
            out += c;
        }
        out += '\n';
    }
    return out;
}

} // namespace uitest
