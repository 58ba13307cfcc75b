#include <QCoreApplication>
#include <gtest/gtest.h>

// The view models and the main queue need a Qt event loop on this thread.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
