#include "FreshSettingsPerTest.h"

#include <QCoreApplication>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

// The view models' QML module is a static library: its plugin is imported by hand.
Q_IMPORT_QML_PLUGIN(BrindlewaveViewModelsPlugin)

// The view models and the main queue need a Qt event loop on this thread.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication application(argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(
        new brindlewave::testing::FreshSettingsPerTest);
    return RUN_ALL_TESTS();
}
