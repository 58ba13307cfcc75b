/*
 * Checks that the names the application uses for symbols, the entries of SymbolNames.js and the
 * glyphs of the icon font agree. The used names come from two lists, one kept here and one in
 * symbol::all, merged and compared with the table's own list. Each name then goes through
 * Symbol.qml, whose text and font are read back to see that one code point comes out and that the
 * font contains it. Names outside the table must yield an empty, invisible item. Each test runs on
 * its own QML engine, and a QML warning left at its end fails it.
 */
#include "QmlWarnings.h"
#include "model/SymbolName.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExpression>
#include <gtest/gtest.h>
#include <memory>
#include <string_view>

namespace brindlewave::uitest {
namespace {

// Every symbol name the views draw of their own; the names the core and the view models hand
// them are symbol::all.
const char* const viewSymbolNames[] = {
    "add",  "arrow",   "check", "clear",      "close", "delete", "expand", "export",   "import",
    "list", "options", "pause", "permission", "play",  "power",  "search", "settings", "warning",
};

// Both lists, sorted.
QStringList usedSymbolNames() {
    QStringList names;
    for (const char* name : viewSymbolNames) {
        names.push_back(QString::fromLatin1(name));
    }
    for (const std::string_view name : symbol::all) {
        names.push_back(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    }
    // The test compares whole lists, so order and repeats count: a name listed in both sources
    // would appear twice here and no longer match a table that holds it once.
    names.sort();
    return names;
}

class SymbolTest : public ::testing::Test {
protected:
    SymbolTest() { engine.addImportPath(QStringLiteral("qrc:/")); }
    void TearDown() override {
        const QStringList warnings = QmlWarnings::take();
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
    }

    // A Symbol of the module drawing `name`.
    std::unique_ptr<QObject> symbol(const QString& name) {
        // The component is needed only to create the object and to report its errors; the object
        // stays valid after it, but has to go before the engine.
        QQmlComponent component(&engine,
                                QUrl(QStringLiteral("qrc:/Brindlewave/controls/Symbol.qml")));
        std::unique_ptr<QObject> made(
            component.createWithInitialProperties({{QStringLiteral("name"), name}}));
        EXPECT_TRUE(made) << component.errorString().toStdString();
        return made;
    }

    QQmlEngine engine;
};

TEST_F(SymbolTest, TheTableHoldsExactlyTheUsedNamesAndEachDrawsAGlyphTheFontHas) {
    QQmlComponent table(&engine);
    table.setData("import QtQuick\n"
                  "import \"qrc:/Brindlewave/controls/SymbolNames.js\" as SymbolNames\n"
                  "QtObject {\n"
                  "    function has(name) { return SymbolNames.has(name) }\n"
                  "    function names() { return SymbolNames.names() }\n"
                  "}\n",
                  QUrl(QStringLiteral("qrc:/tests/SymbolTable.qml")));
    std::unique_ptr<QObject> lookup(table.create());
    ASSERT_TRUE(lookup) << table.errorString().toStdString();

    // A name no one uses any more is stale; JavaScript sorts as QStringList does here.
    QVariant names;
    QMetaObject::invokeMethod(lookup.get(), "names", Q_RETURN_ARG(QVariant, names));
    EXPECT_EQ(names.toStringList(), usedSymbolNames());

    for (const QString& name : usedSymbolNames()) {
        SCOPED_TRACE(name.toStdString());
        QVariant has;
        QMetaObject::invokeMethod(lookup.get(), "has", Q_RETURN_ARG(QVariant, has),
                                  Q_ARG(QVariant, name));
        EXPECT_TRUE(has.toBool()) << "not in the table";

        const auto drawn = symbol(name);
        ASSERT_TRUE(drawn);
        const QString text = drawn->property("text").toString();
        ASSERT_FALSE(text.isEmpty());
        const QFont font = drawn->property("font").value<QFont>();
        // QFontInfo gives the family really in use, where QFont would only repeat the requested
        // one, so a font that failed to load shows up here as its substitute.
        EXPECT_EQ(QFontInfo(font).family(), QStringLiteral("Material Icons"));
        // Counted in code points, not in QChars: a glyph above U+FFFF takes two QChars but still
        // counts as one.
        const QList<uint> codes = text.toUcs4();
        ASSERT_EQ(codes.size(), 1);
        EXPECT_TRUE(QFontMetrics(font).inFontUcs4(codes[0]))
            << "draws U+" << QString::number(codes[0], 16).toStdString()
            << ", which the font lacks";
    }
}

TEST_F(SymbolTest, AnUnknownNameDrawsNothing) {
    // "toString" is inherited by ordinary JavaScript objects, so a table lookup that did not look
    // at own entries alone would take it for a known name.
    for (const char* name : {"", "no.such.symbol", "toString"}) {
        const auto drawn = symbol(QString::fromLatin1(name));
        ASSERT_TRUE(drawn);
        EXPECT_TRUE(drawn->property("text").toString().isEmpty()) << name;
        EXPECT_FALSE(drawn->property("visible").toBool()) << name;
    }
}

} // namespace
} // namespace brindlewave::uitest
