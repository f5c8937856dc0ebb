// Test main: a Qt application object, and a fresh data folder (BRINDLE_HOME) for every test.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

#ifdef BRINDLE_TEST_WIDGETS
#include <QApplication>
using TestApplication = QApplication;
#else
using TestApplication = QCoreApplication;
#endif

namespace {
// Each test gets its own temporary folder as BRINDLE_HOME, set before the test body runs and
// removed after it ends, so tests never see each other's data.
class FreshHome : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo&) override
    {
        m_home = std::make_unique<QTemporaryDir>();
        qputenv("BRINDLE_HOME", m_home->path().toLocal8Bit());
    }
    void OnTestEnd(const testing::TestInfo&) override
    {
        qunsetenv("BRINDLE_HOME");
        m_home.reset();
    }
    std::unique_ptr<QTemporaryDir> m_home;
};
} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // InitGoogleTest runs first and strips its own flags from argc and argv, so the application
    // object sees only the rest.
    TestApplication app(argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new FreshHome);
    return RUN_ALL_TESTS();
}
