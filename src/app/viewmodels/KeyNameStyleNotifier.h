#pragma once

#include <QObject>

namespace brindlewave {

// Tells every view model that the process's key-name style changed, so that each signals the
// texts it shows. One for the process, like the style; main thread only.
class KeyNameStyleNotifier : public QObject {
    Q_OBJECT

public:
    static KeyNameStyleNotifier* instance();

    void announce() { emit changed(); }

signals:
    void changed();

private:
    KeyNameStyleNotifier() = default;
};

} // namespace brindlewave
