#include "QmlWarnings.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExpression>
#include <gtest/gtest.h>
#include <memory>

namespace brindlewave::uitest {
namespace {

// Every symbol name the views, the status item and the editor draw.
const char* const usedSymbolNames[] = {
    "app.badge",
    "app.fill",
    "arrow.right",
    "arrow.up.and.down",
    "bolt.fill",
    "bolt.horizontal.fill",
    "checkmark",
    "chevron.down",
    "command",
    "command.circle",
    "computermouse",
    "computermouse.fill",
    "exclamationmark.triangle.fill",
    "folder",
    "gearshape",
    "gearshape.fill",
    "hand.raised.fill",
    "keyboard",
    "list.bullet",
    "magnifyingglass",
    "pause.fill",
    "play.fill",
    "plus",
    "power",
    "safari",
    "slider.horizontal.3",
    "square.and.arrow.down",
    "square.and.arrow.up",
    "terminal",
    "text.cursor",
    "trash",
    "waveform",
    "xmark",
    "xmark.circle.fill",
};

class SymbolTest : public ::testing::Test {
protected:
    SymbolTest() { engine.addImportPath(QStringLiteral("qrc:/")); }
    void TearDown() override {
        const QStringList warnings = QmlWarnings::take();
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
    }

    // A Symbol of the module drawing `name`.
    std::unique_ptr<QObject> symbol(const char* name) {
        QQmlComponent component(&engine,
                                QUrl(QStringLiteral("qrc:/Brindlewave/controls/Symbol.qml")));
        std::unique_ptr<QObject> made(
            component.createWithInitialProperties({{QStringLiteral("name"), QString(name)}}));
        EXPECT_TRUE(made) << component.errorString().toStdString();
        return made;
    }

    QQmlEngine engine;
};

TEST_F(SymbolTest, EveryUsedNameIsInTheTableAndDrawsAGlyphTheFontHas) {
    QQmlComponent table(&engine);
    table.setData("import QtQuick\n"
                  "import \"qrc:/Brindlewave/controls/SymbolNames.js\" as SymbolNames\n"
                  "QtObject { function has(name) { return SymbolNames.has(name) } }\n",
                  QUrl(QStringLiteral("qrc:/tests/SymbolTable.qml")));
    std::unique_ptr<QObject> lookup(table.create());
    ASSERT_TRUE(lookup) << table.errorString().toStdString();

    for (const char* name : usedSymbolNames) {
        QVariant has;
        QMetaObject::invokeMethod(lookup.get(), "has", Q_RETURN_ARG(QVariant, has),
                                  Q_ARG(QVariant, QString(name)));
        EXPECT_TRUE(has.toBool()) << name << " is not in the table";

        const auto drawn = symbol(name);
        ASSERT_TRUE(drawn);
        const QString text = drawn->property("text").toString();
        ASSERT_FALSE(text.isEmpty()) << name;
        const QFont font = drawn->property("font").value<QFont>();
        EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("Material Icons")) << name;
        const QList<uint> codes = text.toUcs4();
        ASSERT_EQ(codes.size(), 1) << name;
        EXPECT_TRUE(QFontMetrics(font).inFontUcs4(codes[0]))
            << name << " draws U+" << QString::number(codes[0], 16).toStdString()
            << ", which the font lacks";
    }
}

TEST_F(SymbolTest, AnUnknownNameDrawsNothing) {
    for (const char* name : {"", "no.such.symbol", "toString"}) {
        const auto drawn = symbol(name);
        ASSERT_TRUE(drawn);
        EXPECT_TRUE(drawn->property("text").toString().isEmpty()) << name;
        EXPECT_FALSE(drawn->property("visible").toBool()) << name;
    }
}

} // namespace
} // namespace brindlewave::uitest
