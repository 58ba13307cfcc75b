#include "QmlHarness.h"
#include "shell/SingleInstance.h"

#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace brindlewave {
namespace {

using uitest::waitUntil;

// A second launch blocks while it talks to the first; the first answers from its event loop,
// which this thread turns meanwhile.
template <typename Work> auto whileServing(Work work) {
    decltype(work()) result{};
    std::unique_ptr<QThread> thread(QThread::create([&] { result = work(); }));
    thread->start();
    EXPECT_TRUE(waitUntil([&] { return thread->isFinished(); }));
    thread->wait();
    return result;
}

class SingleInstanceTest : public ::testing::Test {
protected:
    QString socketPath() const { return folder.filePath(QStringLiteral("instance.socket")); }
    QTemporaryDir folder;
};

TEST_F(SingleInstanceTest, ASecondLaunchReachesTheFirstWhichShowsItsWindow) {
    EXPECT_FALSE(SingleInstance::notifyRunningInstance(socketPath())) << "nobody listens yet";

    SingleInstance first(socketPath());
    ASSERT_EQ(first.listen(), SingleInstance::ListenResult::listening);
    QSignalSpy shown(&first, &SingleInstance::showRequested);

    EXPECT_TRUE(whileServing(
        [path = socketPath()] { return SingleInstance::notifyRunningInstance(path); }));
    EXPECT_TRUE(waitUntil([&] { return shown.count() == 1; }));

    // Only the user may connect.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(QFile::permissions(socketPath()) & others, QFile::Permissions());
}

TEST_F(SingleInstanceTest, AnInstanceThatFindsAnotherListeningDoesNotListen) {
    SingleInstance first(socketPath());
    ASSERT_EQ(first.listen(), SingleInstance::ListenResult::listening);
    QSignalSpy shown(&first, &SingleInstance::showRequested);

    EXPECT_EQ(whileServing([path = socketPath()] { return SingleInstance(path).listen(); }),
              SingleInstance::ListenResult::anotherInstance);
    EXPECT_TRUE(waitUntil([&] { return shown.count() == 1; }));
}

TEST_F(SingleInstanceTest, AnyOtherMessageIsIgnored) {
    SingleInstance first(socketPath());
    ASSERT_EQ(first.listen(), SingleInstance::ListenResult::listening);
    QSignalSpy shown(&first, &SingleInstance::showRequested);

    const QByteArray tooLong = "show " + QByteArray(257, 'x') + '\n';
    for (const QByteArray& message :
         {QByteArray("open\n"), QByteArray("show \n"), QByteArray("show a b\n"),
          QByteArray("show a\x01b\n"), QByteArray("show caf\xc3\xa9\n"), QByteArray("shows\n"),
          QByteArray(200, 's'), tooLong}) {
        const QByteArray answer = whileServing([path = socketPath(), message] {
            QLocalSocket socket;
            socket.connectToServer(path);
            if (!socket.waitForConnected(2000)) {
                return QByteArray("no connection");
            }
            socket.write(message);
            socket.waitForBytesWritten(2000);
            // The server drops the connection without a word.
            socket.waitForDisconnected(2000);
            return socket.readAll();
        });
        EXPECT_EQ(answer, QByteArray()) << message.toStdString();
    }
    QTest::qWait(50);
    EXPECT_EQ(shown.count(), 0);
}

TEST_F(SingleInstanceTest, TheLaunchersStartupIdTravelsWithTheMessage) {
    SingleInstance first(socketPath());
    ASSERT_EQ(first.listen(), SingleInstance::ListenResult::listening);
    QSignalSpy shown(&first, &SingleInstance::showRequested);
    const QString id = QStringLiteral("xfce4-panel-1234-host-brindlewave-0_TIME82910");
    EXPECT_TRUE(whileServing(
        [path = socketPath(), id] { return SingleInstance::notifyRunningInstance(path, id); }));
    ASSERT_TRUE(waitUntil([&] { return shown.count() == 1; }));
    EXPECT_EQ(shown.at(0).at(0).toString(), id);

    // An id that cannot travel is left behind; the window still opens.
    EXPECT_TRUE(whileServing([path = socketPath()] {
        return SingleInstance::notifyRunningInstance(path, QStringLiteral("two words"));
    }));
    ASSERT_TRUE(waitUntil([&] { return shown.count() == 2; }));
    EXPECT_EQ(shown.at(1).at(0).toString(), QString());
}

TEST_F(SingleInstanceTest, AStaleSocketIsReplaced) {
    // What an instance that was killed leaves behind: a socket file nobody listens on.
    const QByteArray path = QFile::encodeName(socketPath());
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(stale, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(static_cast<size_t>(path.size()), sizeof(address.sun_path));
    std::copy(path.begin(), path.end(), address.sun_path);
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(stale);
    ASSERT_TRUE(QFile::exists(socketPath()));
    EXPECT_FALSE(SingleInstance::notifyRunningInstance(socketPath()));

    SingleInstance instance(socketPath());
    ASSERT_EQ(instance.listen(), SingleInstance::ListenResult::listening);
    QSignalSpy shown(&instance, &SingleInstance::showRequested);
    EXPECT_TRUE(
        whileServing([p = socketPath()] { return SingleInstance::notifyRunningInstance(p); }));
    EXPECT_TRUE(waitUntil([&] { return shown.count() == 1; }));
}

TEST(SingleInstancePathTest, LivesInTheUsersRuntimeFolderUnderTheApplicationsName) {
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", "/run/user/4242");
    EXPECT_EQ(SingleInstance::defaultSocketPath(),
              QStringLiteral("/run/user/4242/org.brindlewave.Brindlewave.socket"));
    if (saved.isNull()) {
        qunsetenv("XDG_RUNTIME_DIR");
    } else {
        qputenv("XDG_RUNTIME_DIR", saved);
    }
}

} // namespace
} // namespace brindlewave
