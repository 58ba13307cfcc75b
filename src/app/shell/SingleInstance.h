#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace brindlewave {

// One running application per user. The first launch listens on a local socket in the user's
// runtime folder; a later launch sends it "show", followed by its launcher's startup id when it
// has one, and ends, and the running one opens its main window. Any other message is ignored.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    enum class ListenResult { listening, anotherInstance, failed };

    static constexpr const char* showMessage = "show";
    static constexpr int timeoutMilliseconds = 2000;

    // The bundle identifier + ".socket" in $XDG_RUNTIME_DIR when that is the user's private
    // folder, else in "<identifier>-<uid>", a private folder of the user's own in the temporary
    // folder. Empty when neither can be had: nothing listens there, so this launch does not run.
    static QString defaultSocketPath();

    // Creates `folder` (0700) when it is missing and takes from others any access to it. False
    // when it is not a folder owned by this user (another user's, a link, a file) or cannot be
    // made private: a socket there could be replaced or answered by someone else.
    static bool makePrivateFolder(const QString& folder);

    // The launcher's startup id of this launch (DESKTOP_STARTUP_ID, else XDG_ACTIVATION_TOKEN),
    // or empty; a value that could not travel in the message is dropped.
    static QString launchStartupId();
    // Whether `id` can travel in the message: printable ASCII without spaces, 256 at most.
    static bool isValidStartupId(const QString& id);

    // Tells an instance listening at `path` to show its main window, passing `startupId` so it
    // may take the focus the launcher granted. True when one was reached; its answer is awaited
    // for a while, but a slow one still counts as reached. Needs no application object, so a
    // second launch ends before it opens a display.
    static bool notifyRunningInstance(const QString& path, const QString& startupId = {});

    explicit SingleInstance(QString path, QObject* parent = nullptr);

    // Becomes the listening instance. A socket nobody answers on is left from an instance that
    // ended without removing it: it is replaced. When another instance answers, it has been told
    // to show its window. When listening fails, another instance may run unseen, so the caller
    // must not go on as the one instance.
    ListenResult listen();
    QString path() const { return path_; }
    // Why listening failed.
    QString errorString() const { return errorString_; }

signals:
    // `startupId` is the later launch's, or empty.
    void showRequested(const QString& startupId);

private:
    void accept();

    QString path_;
    QString errorString_;
    QLocalServer server_;
};

} // namespace brindlewave
