#include "../viewmodels/FreshSettingsPerTest.h"
#include "QmlWarnings.h"

#include <QGuiApplication>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

// The views' module is a static library: its plugin is linked in and must be imported by hand.
Q_IMPORT_QML_PLUGIN(BrindlewavePlugin)
Q_IMPORT_QML_PLUGIN(BrindlewaveViewModelsPlugin)

int main(int argc, char** argv) {
    brindlewave::uitest::QmlWarnings::install();
    QGuiApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::UnitTest::GetInstance()->listeners().Append(
        new brindlewave::testing::FreshSettingsPerTest);
    return RUN_ALL_TESTS();
}
