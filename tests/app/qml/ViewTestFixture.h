#pragma once

#include "QmlHarness.h"
#include "QmlWarnings.h"

#include <QQmlEngine>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace brindlewave::uitest {

// A core, its view models and one QML engine per test; fails the test on any warning printed.
class ViewTest : public ::testing::Test {
protected:
    ViewTest() { engine.addImportPath(QStringLiteral("qrc:/")); }

    void TearDown() override {
        view.reset();
        const QStringList warnings = QmlWarnings::take();
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
    }

    void compose(CoreOptions options = {}) { core = std::make_unique<CoreHarness>(options); }

    // Adds rules through the store, as the main window would, and lets the views catch up.
    std::vector<Uuid> addRules(const std::vector<MappingRule>& rules) {
        std::vector<Uuid> ids;
        for (const MappingRule& rule : rules) {
            core->store().addRule(rule);
            ids.push_back(rule.id);
        }
        core->settle();
        return ids;
    }

    void show(const QString& file, const QVariantMap& properties, QSizeF size = {}) {
        view = std::make_unique<ShownView>(engine, file, properties, size);
    }

    QObject* find(const QString& name, QObject* from = nullptr) const {
        return findNamed(from != nullptr ? from : view->window()->contentItem(), name);
    }
    QQuickItem* item(const QString& name, QObject* from = nullptr) const {
        return qobject_cast<QQuickItem*>(find(name, from));
    }

    QPoint centreOf(QQuickItem* target) const {
        return target->mapToScene(QPointF(target->width() / 2, target->height() / 2)).toPoint();
    }
    void hover(QQuickItem* target) {
        QTest::mouseMove(view->window(), centreOf(target));
        core->settle();
    }
    // The pointer leaves the window, as when it moves to another one.
    void leaveWindow() {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(view->window(), &leave);
        core->settle();
    }
    // Moves there first, as a real pointer would, then clicks.
    void click(QQuickItem* target) {
        ASSERT_NE(target, nullptr);
        const QPoint at = centreOf(target);
        QTest::mouseMove(view->window(), at);
        QTest::mouseClick(view->window(), Qt::LeftButton, Qt::NoModifier, at);
        core->settle();
    }

    std::unique_ptr<CoreHarness> core;
    QQmlEngine engine;
    std::unique_ptr<ShownView> view;
};

inline QVariant objectValue(QObject* object) {
    return QVariant::fromValue(object);
}

} // namespace brindlewave::uitest
