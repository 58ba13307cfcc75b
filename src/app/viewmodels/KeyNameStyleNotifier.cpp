#include "KeyNameStyleNotifier.h"

namespace brindlewave {

KeyNameStyleNotifier* KeyNameStyleNotifier::instance() {
    // Never destroyed: view models may outlive any owner it could be given.
    static auto* const notifier = new KeyNameStyleNotifier;
    return notifier;
}

} // namespace brindlewave
