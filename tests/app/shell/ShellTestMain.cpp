#include "TrayTestSupport.h"

#include <QApplication>
#include <QtQml/qqmlextensionplugin.h>
#include <gtest/gtest.h>

// The views' module is a static library: its plugin is linked in and must be imported by hand.
Q_IMPORT_QML_PLUGIN(BrindlewavePlugin)
Q_IMPORT_QML_PLUGIN(BrindlewaveViewModelsPlugin)

int main(int argc, char** argv) {
    brindlewave::traytest::PrivateSessionBus bus;
    // The status icon needs the widgets' application object.
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
