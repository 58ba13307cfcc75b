/*
 * Checks that one running instance owns a local socket and that later launches hand over to it
 * instead of starting again. The first instance listens on the test's thread, while the second
 * launch runs in a worker thread and blocks until it is answered, so the test's event loop must
 * keep turning in between. What arrives is observed through the showRequested signal. The path
 * tests need no second launch: they check which folder the socket goes to, who may own it, and
 * what happens when there is no usable place.
 */
#include "QmlHarness.h"
#include "shell/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace brindlewave {
namespace {

using uitest::waitUntil;

// A second launch blocks while it talks to the first; the first answers from its event loop,
// which this thread turns meanwhile.
template <typename Work> auto whileServing(Work work) {
    // The worker writes the result through a reference, so it has to outlive the thread. It starts
    // value-initialised, which means the work's return type needs a default value.
    decltype(work()) result{};
    std::unique_ptr<QThread> thread(QThread::create([&] { result = work(); }));
    thread->start();
    EXPECT_TRUE(waitUntil([&] { return thread->isFinished(); }));
    // Joins the worker even when the wait above timed out. Without it the function could return
    // while the work still writes to the result, and destroying a QThread that is still running
    // ends the program.
    thread->wait();
    return result;
}

// Each test gets a new temporary folder, so its socket cannot meet one left by another test or by
// an instance the user has running.
class SingleInstanceTest : public ::testing::Test {
protected:
    QString socketPath() const { return folder.filePath(QStringLiteral("instance.socket")); }
    QTemporaryDir folder;
};

TEST_F(SingleInstanceTest, ASecondLaunchReachesTheFirstWhichShowsItsWindow) {
    // This call can run on the test's own thread, since with no socket file there is nobody whose
    // answer it would wait for.
    EXPECT_FALSE(SingleInstance::notifyRunningInstance(socketPath())) << "nobody listens yet";

    SingleInstance first(socketPath());
    ASSERT_EQ(first.listen(), SingleInstance::ListenResult::listening);
    QSignalSpy shown(&first, &SingleInstance::showRequested);

    EXPECT_TRUE(whileServing(
        [path = socketPath()] { return SingleInstance::notifyRunningInstance(path); }));
    // The launch can have its answer before this thread has seen the signal, so the count is
    // waited for rather than read at once.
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

    // listen() itself passes the show request on when it finds another instance, so the caller
    // needs no separate notifyRunningInstance(). That is why the first one's signal is expected
    // here too.
    EXPECT_EQ(whileServing([path = socketPath()] { return SingleInstance(path).listen(); }),
              SingleInstance::ListenResult::anotherInstance);
    EXPECT_TRUE(waitUntil([&] { return shown.count() == 1; }));
}

TEST_F(SingleInstanceTest, AnyOtherMessageIsIgnored) {
    SingleInstance first(socketPath());
    ASSERT_EQ(first.listen(), SingleInstance::ListenResult::listening);
    QSignalSpy shown(&first, &SingleInstance::showRequested);

    const QByteArray tooLong = "show " + QByteArray(257, 'x') + '\n';
    // The accepted form is "show", or "show" with one space and an id, ended by a newline. These
    // break it one by one: another word, an empty id, a space in the id, a control character, a
    // byte outside ASCII, a longer word, no newline, and an id of 257 characters.
    for (const QByteArray& message :
         {QByteArray("open\n"), QByteArray("show \n"), QByteArray("show a b\n"),
          QByteArray("show a\x01b\n"), QByteArray("show caf\xc3\xa9\n"), QByteArray("shows\n"),
          QByteArray(200, 's'), tooLong}) {
        const QByteArray answer = whileServing([path = socketPath(), message] {
            QLocalSocket socket;
            socket.connectToServer(path);
            // A distinct answer keeps a failed connection from passing for a message that was
            // silently dropped.
            if (!socket.waitForConnected(2000)) {
                return QByteArray("no connection");
            }
            socket.write(message);
            socket.waitForBytesWritten(2000);
            // The server drops the connection without a word.
            socket.waitForDisconnected(2000);
            // Read only after the wait, so anything the server sent before it closed the
            // connection is caught.
            return socket.readAll();
        });
        EXPECT_EQ(answer, QByteArray()) << message.toStdString();
    }
    // There is no event to wait for when nothing should happen, so the loop turns a little longer
    // to let a late signal arrive before the count is read.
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
    // Sent as it is, this id would give "show two words", a form the server ignores. Dropping the
    // id on the sending side is what keeps the request itself alive.
    EXPECT_EQ(shown.at(1).at(0).toString(), QString());
}

TEST_F(SingleInstanceTest, AStaleSocketIsReplaced) {
    // What an instance that was killed leaves behind: a socket file nobody listens on.
    const QByteArray path = QFile::encodeName(socketPath());
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(stale, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Strictly less, because the path needs a terminating zero after it. The zeroed address
    // supplies that byte.
    ASSERT_LT(static_cast<size_t>(path.size()), sizeof(address.sun_path));
    std::copy(path.begin(), path.end(), address.sun_path);
    // bind() creates the socket file, and without listen() a connection to it is refused. Closing
    // the descriptor does not remove the file, which the check below relies on.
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

// Sets an environment variable for a scope and restores it afterwards.
class ScopedVariable {
public:
    // Only the pointer to the name is kept, so it must outlive the object; the callers pass
    // literals.
    ScopedVariable(const char* name, const QByteArray& value)
        : name_(name)
        , saved_(qgetenv(name)) {
        // Null and empty differ here: a null value removes the variable, while an empty one sets
        // it to an empty string. The saved value follows the same rule, so a variable that was
        // unset is unset again.
        if (value.isNull()) {
            qunsetenv(name);
        } else {
            qputenv(name, value);
        }
    }
    ~ScopedVariable() {
        if (saved_.isNull()) {
            qunsetenv(name_);
        } else {
            qputenv(name_, saved_);
        }
    }

private:
    const char* name_;
    QByteArray saved_;
};

// Looks at the path itself and does not follow a link. The mask drops the file type but keeps the
// set-id and sticky bits, so a comparison with 0700 also fails when one of those is set.
mode_t modeOf(const QString& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

// A folder of another user's: made and given away when running as root, else the root folder.
QString foreignFolder(const QTemporaryDir& scratch) {
    // An ordinary user cannot give a folder away, but the root folder already belongs to someone
    // else. For root it is the other way round.
    if (::geteuid() != 0) {
        return QStringLiteral("/");
    }
    const QString folder = scratch.filePath(QStringLiteral("others"));
    EXPECT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0700), 0);
    EXPECT_EQ(::chown(QFile::encodeName(folder).constData(), 65534, 65534), 0);
    return folder;
}

TEST(SingleInstancePathTest, TheSocketFolderIsTheUsersAloneOrNothingListens) {
    QTemporaryDir scratch;
    const QString own = scratch.filePath(QStringLiteral("own"));
    const QString open = scratch.filePath(QStringLiteral("open"));
    ASSERT_EQ(::mkdir(QFile::encodeName(open).constData(), 0777), 0);
    // The mode passed to mkdir() is cut down by the umask, so it is set again to be sure the
    // folder really starts out open.
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);
    const QString link = scratch.filePath(QStringLiteral("link"));
    // The target is private and ours, so it would pass by itself; only its being a link can make
    // it fail.
    ASSERT_TRUE(QFile::link(scratch.path(), link));
    const QString file = scratch.filePath(QStringLiteral("file"));
    ASSERT_TRUE(QFile(file).open(QIODevice::WriteOnly));

    // The rows run in order and the second needs the folder that the first one made. The last
    // shows that missing parents are not created.
    const struct {
        const char* label;
        QString folder;
        bool isPrivate;
    } cases[] = {
        {"missing: created", own, true},
        {"again", own, true},
        {"ours but open to others: closed", open, true},
        {"a link to a folder of ours", link, false},
        {"a file", file, false},
        {"another user's", foreignFolder(scratch), false},
        {"under a missing folder", scratch.filePath(QStringLiteral("none/deeper")), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(SingleInstance::makePrivateFolder(c.folder), c.isPrivate);
        // Accepted folders must end at exactly 0700, including the one that started at 0777.
        if (c.isPrivate) {
            EXPECT_EQ(modeOf(c.folder), 0700u);
        }
    }
}

TEST(SingleInstancePathTest, WithoutAPrivateRuntimeFolderTheSocketGoesToOneOfTheUsersOwn) {
    QTemporaryDir runtime;
    QTemporaryDir temporary;
    // Moves the fallback into a folder of the test's own, away from the system's shared temporary
    // folder.
    const ScopedVariable tmp("TMPDIR", QFile::encodeName(temporary.path()));
    const QString name = QStringLiteral("org.brindlewave.Brindlewave");
    const QString fallback = temporary.filePath(name + '-' + QString::number(::geteuid()));

    {
        // QTemporaryDir makes its folder with mode 0700, so at this point it qualifies and no
        // fallback is created.
        const ScopedVariable xdg("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        EXPECT_EQ(SingleInstance::defaultSocketPath(), runtime.filePath(name + ".socket"));
        EXPECT_FALSE(QFile::exists(fallback));
    }
    ASSERT_EQ(::chmod(QFile::encodeName(runtime.path()).constData(), 0755), 0);
    // In turn: unset, empty, a folder that others can read, a path that is not absolute, and one
    // that does not exist. The first round creates the fallback and the later ones must accept it
    // as it is.
    for (const QByteArray& value :
         {QByteArray(), QByteArray(""), QFile::encodeName(runtime.path()), QByteArray("relative"),
          QByteArray("/nonexistent-runtime-folder")}) {
        SCOPED_TRACE(value.toStdString());
        const ScopedVariable xdg("XDG_RUNTIME_DIR", value);
        EXPECT_EQ(SingleInstance::defaultSocketPath(), QDir(fallback).filePath(name + ".socket"));
        EXPECT_EQ(modeOf(fallback), 0700u);
    }
    EXPECT_EQ(modeOf(runtime.path()), 0755u) << "the session's folder is not ours to change";

    // A folder someone else made first is never used.
    ASSERT_TRUE(QDir(fallback).removeRecursively());
    // The name in the temporary folder can be foreseen, so another user could take it first. A
    // link in its place gives no path at all, and an instance with an empty path fails to listen,
    // as the next test shows.
    ASSERT_TRUE(QFile::link(runtime.path(), fallback));
    const ScopedVariable xdg("XDG_RUNTIME_DIR", QByteArray());
    EXPECT_EQ(SingleInstance::defaultSocketPath(), QString());
}

TEST(SingleInstancePathTest, AnInstanceThatCannotListenSaysWhyAndNeverCountsAsTheOne) {
    QTemporaryDir scratch;
    // The second path lies in a folder that does not exist, and listen() does not make it. Both
    // give failed, not anotherInstance, so a caller can tell a broken place from a running
    // instance.
    for (const QString& path :
         {QString(), scratch.filePath(QStringLiteral("missing/instance.socket"))}) {
        SCOPED_TRACE(path.toStdString());
        SingleInstance instance(path);
        EXPECT_EQ(instance.listen(), SingleInstance::ListenResult::failed);
        EXPECT_FALSE(instance.errorString().isEmpty());
    }
}

} // namespace
} // namespace brindlewave
