#include "SingleInstance.h"

#include "viewmodels/QtText.h"

#ifndef Q_MOC_RUN
#include "support/AppIdentity.h"
#include "support/Files.h"
#endif

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QtGlobal>
#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace brindlewave {
namespace {

constexpr qsizetype maximumStartupIdLength = 256;
// Enough for the one message, a startup id and the line end; a longer line is not ours.
constexpr qint64 maximumMessageLength = 64 + maximumStartupIdLength;

QByteArray messageLine(const QString& startupId) {
    QByteArray line(SingleInstance::showMessage);
    if (!startupId.isEmpty()) {
        line += ' ' + startupId.toLatin1();
    }
    return line + '\n';
}

} // namespace

QString SingleInstance::defaultSocketPath() {
    const QString name = qString(bundleIdentifier);
    QString folder = qEnvironmentVariable("XDG_RUNTIME_DIR");
    struct stat info {};
    // The session's folder is used only when it is what it claims to be; it is not ours to fix.
    const bool isPrivate = !folder.isEmpty() && QDir::isAbsolutePath(folder) &&
                           ::stat(QFile::encodeName(folder).constData(), &info) == 0 &&
                           S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
                           (info.st_mode & 077) == 0;
    if (!isPrivate) {
        folder =
            QDir(QDir::tempPath()).filePath(name + QLatin1Char('-') + QString::number(::geteuid()));
        if (!makePrivateFolder(folder)) {
            return {};
        }
    }
    return QDir(folder).filePath(name + QStringLiteral(".socket"));
}

bool SingleInstance::makePrivateFolder(const QString& folder) {
    return !files::makePrivateFolder(QFile::encodeName(folder).toStdString());
}

bool SingleInstance::isValidStartupId(const QString& id) {
    if (id.size() > maximumStartupIdLength) {
        return false;
    }
    return std::all_of(id.begin(), id.end(),
                       [](QChar c) { return c.unicode() > 0x20 && c.unicode() < 0x7f; });
}

QString SingleInstance::launchStartupId() {
    for (const char* name : {"DESKTOP_STARTUP_ID", "XDG_ACTIVATION_TOKEN"}) {
        const QString id = qEnvironmentVariable(name);
        if (!id.isEmpty() && isValidStartupId(id)) {
            return id;
        }
    }
    return {};
}

bool SingleInstance::notifyRunningInstance(const QString& path, const QString& startupId) {
    QLocalSocket socket;
    socket.connectToServer(path);
    if (!socket.waitForConnected(timeoutMilliseconds)) {
        return false;
    }
    socket.write(messageLine(isValidStartupId(startupId) ? startupId : QString()));
    socket.waitForBytesWritten(timeoutMilliseconds);
    // The answer only tells that the message was read; the window opens either way.
    socket.waitForReadyRead(timeoutMilliseconds);
    socket.disconnectFromServer();
    return true;
}

SingleInstance::SingleInstance(QString path, QObject* parent)
    : QObject(parent)
    , path_(std::move(path)) {
    // No socket options: with them Qt binds elsewhere and renames the socket over the path,
    // which would take it from a running instance instead of failing.
    connect(&server_, &QLocalServer::newConnection, this, &SingleInstance::accept);
}

SingleInstance::ListenResult SingleInstance::listen() {
    errorString_.clear();
    if (path_.isEmpty()) {
        errorString_ = QStringLiteral("No private folder for the instance socket could be made.");
        return ListenResult::failed;
    }
    if (!server_.listen(path_)) {
        if (server_.serverError() != QAbstractSocket::AddressInUseError) {
            errorString_ = server_.errorString();
            return ListenResult::failed;
        }
        if (notifyRunningInstance(path_, launchStartupId())) {
            return ListenResult::anotherInstance;
        }
        QLocalServer::removeServer(path_);
        if (!server_.listen(path_)) {
            errorString_ = server_.errorString();
            return ListenResult::failed;
        }
    }
    // Only the user may connect (the runtime folder is the user's alone as well).
    QFile::setPermissions(path_, QFile::ReadOwner | QFile::WriteOwner);
    return ListenResult::listening;
}

void SingleInstance::accept() {
    while (QLocalSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A client that never finishes its line is dropped.
        QTimer::singleShot(timeoutMilliseconds, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > maximumMessageLength) {
                    socket->abort();
                }
                return;
            }
            const QByteArray line = socket->readLine(maximumMessageLength + 1);
            const QByteArray bare = messageLine({});
            const QByteArray prefix = QByteArray(showMessage) + ' ';
            QString startupId;
            if (line != bare) {
                if (line.startsWith(prefix) && line.endsWith('\n')) {
                    startupId = QString::fromLatin1(
                        line.sliced(prefix.size(), line.size() - prefix.size() - 1));
                }
                if (startupId.isEmpty() || !isValidStartupId(startupId)) {
                    socket->abort();
                    return;
                }
            }
            socket->write("ok\n");
            socket->flush();
            socket->disconnectFromServer();
            emit showRequested(startupId);
        });
    }
}

} // namespace brindlewave
