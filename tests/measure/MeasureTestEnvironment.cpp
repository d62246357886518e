// Gives every test of test_measure a DataFolder with const62.dt (see
// MeasureTestSupport.h).
#include "MeasureTestSupport.h"

#include <memory>

namespace {

class MeasureEnvironment : public ::testing::Environment {
public:
    void SetUp() override { m_folders = std::make_unique<measure_test::ScopedFolders>(); }
    void TearDown() override { m_folders.reset(); }

private:
    std::unique_ptr<measure_test::ScopedFolders> m_folders;
};

::testing::Environment* const g_environment = ::testing::AddGlobalTestEnvironment(new MeasureEnvironment);

} // namespace
