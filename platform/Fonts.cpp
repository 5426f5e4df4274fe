#include "platform/Fonts.h"

#include <QtGlobal>

#ifndef Q_OS_WIN
#include <fontconfig/fontconfig.h>
#endif

namespace platform {

FontSetUp::FontSetUp() {
#ifndef Q_OS_WIN
    // fontconfig sets itself up once per process, safely from any thread: should Qt ask for it
    // before this thread is done, each reads the configuration and one copy is kept.
    thread_ = std::thread([] { FcInit(); });
#endif
}

FontSetUp::~FontSetUp() {
    Wait();
}

void FontSetUp::Wait() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

}  // namespace platform
