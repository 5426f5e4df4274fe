#pragma once

#include <thread>

namespace platform {

// The system's font configuration, read on a thread of its own while the program sets up its
// window system. On Linux, fontconfig reads its configuration files (about 2.5 ms, most of it
// XML) the first time any text is measured, and the main window cannot be made before that;
// started here, it runs beside QApplication's start. Wait() returns once it is done (at once
// where there is nothing to read: Windows). The object waits for it too when it goes.
class FontSetUp {
  public:
    FontSetUp();
    ~FontSetUp();
    FontSetUp(const FontSetUp&) = delete;
    FontSetUp& operator=(const FontSetUp&) = delete;
    void Wait();

  private:
    std::thread thread_;
};

}  // namespace platform
