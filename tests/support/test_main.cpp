// Shared test main: GoogleTest inside a Qt application object.
#include <gtest/gtest.h>

#include <cstring>

#ifdef HBS_GUI_TEST
#include <QApplication>
using App = QApplication;
#else
#include <QCoreApplication>
using App = QCoreApplication;
#endif

namespace {

// The PostgreSQL runs of a test program are skipped when no cluster was given.
class NeedsCluster : public ::testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("HBS_TEST_PG"))
            GTEST_SKIP() << "no PostgreSQL cluster in HBS_TEST_PG: run under scripts/with-postgres";
    }
};

}  // namespace

// --hbs-store=sqlite or --hbs-store=postgresql (CTest gives one) chooses
// the store of the test databases; without it HBS_TEST_PG decides (see
// test_server.h).
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    bool needsCluster = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--hbs-store=sqlite") == 0)
            qunsetenv("HBS_TEST_PG");
        else if (std::strcmp(argv[i], "--hbs-store=postgresql") == 0)
            needsCluster = true;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    App app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    if (needsCluster) ::testing::AddGlobalTestEnvironment(new NeedsCluster);
    return RUN_ALL_TESTS();
}
