#pragma once

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace brindlewave::traytest {

// A session bus of the test's own, so the tray item talks to the test's watcher and never to a
// desktop's. Made before the Qt application, which reads the address once.
class PrivateSessionBus {
public:
    PrivateSessionBus() {
        daemon_.setProgram(QStringLiteral("dbus-daemon"));
        daemon_.setArguments({QStringLiteral("--session"), QStringLiteral("--nofork"),
                              QStringLiteral("--print-address=1")});
        daemon_.start();
        if (!daemon_.waitForStarted() || !daemon_.waitForReadyRead(5000)) {
            std::fprintf(stderr, "dbus-daemon cannot start (scripts/install-deps installs it)\n");
            std::abort();
        }
        const QByteArray address = daemon_.readLine().trimmed();
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    }
    ~PrivateSessionBus() {
        daemon_.kill();
        daemon_.waitForFinished();
    }

private:
    QProcess daemon_;
};

// A StatusNotifierWatcher with one host, as a desktop's tray runs it; it records the items that
// register.
class FakeStatusNotifierWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ isHostRegistered)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)

public:
    static constexpr const char* service = "org.kde.StatusNotifierWatcher";

    // Runs on a connection of its own, as a separate process would.
    FakeStatusNotifierWatcher()
        : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                             QStringLiteral("watcher"))) {
        bus_.registerObject(QStringLiteral("/StatusNotifierWatcher"), this,
                            QDBusConnection::ExportScriptableContents |
                                QDBusConnection::ExportAllProperties);
        bus_.registerService(QString::fromLatin1(service));
    }
    ~FakeStatusNotifierWatcher() override {
        bus_.unregisterService(QString::fromLatin1(service));
        bus_.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
        QDBusConnection::disconnectFromBus(QStringLiteral("watcher"));
    }

    bool isHostRegistered() const { return true; }
    QStringList items() const { return items_; }
    int protocolVersion() const { return 0; }
    QDBusConnection bus() const { return bus_; }

    Q_SCRIPTABLE void RegisterStatusNotifierItem(const QString& service) {
        if (!items_.contains(service)) {
            items_.append(service);
        }
    }
    Q_SCRIPTABLE void RegisterStatusNotifierHost(const QString&) {}

private:
    QDBusConnection bus_;
    QStringList items_;
};

} // namespace brindlewave::traytest
