#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <cstdio>

namespace brindlewave::uitest {

// Every warning printed while the views run (binding errors, type errors, failed imports): a
// view that prints one is broken even when it looks right.
class QmlWarnings {
public:
    static void install() { qInstallMessageHandler(&QmlWarnings::handle); }

    static QStringList take() {
        QMutexLocker lock(&mutex());
        QStringList taken;
        taken.swap(list());
        return taken;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        const QByteArray local = qFormatLogMessage(type, context, text).toLocal8Bit();
        std::fprintf(stderr, "%s\n", local.constData());
        if (type == QtDebugMsg || type == QtInfoMsg || isEnvironmentNoise(text)) {
            return;
        }
        QMutexLocker lock(&mutex());
        list().append(text);
    }

    // Said by Qt about the machine, never about the views.
    static bool isEnvironmentNoise(const QString& text) {
        return text.startsWith(QStringLiteral("QStandardPaths: XDG_RUNTIME_DIR"));
    }

    static QMutex& mutex() {
        static QMutex instance;
        return instance;
    }
    static QStringList& list() {
        static QStringList instance;
        return instance;
    }
};

} // namespace brindlewave::uitest
