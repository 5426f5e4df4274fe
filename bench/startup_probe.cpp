// Start-up as the user sees it: the time from starting a program to its first top-level window
// showing painted pixels on the X display. Usage (DISPLAY set, an Xvfb started with -br so that
// an unpainted window reads black):
//   calvanta_startup_probe X Y PROGRAM [ARGS...]
// starts PROGRAM, notes when its window is mapped and when the pixel at (X, Y) of that window
// first reads other than black, then ends the program (SIGTERM) and prints
// "map_ms=M paint_ms=P". Every wait is bounded: a program that shows nothing within 20 s ends
// the probe with status 1.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The pixel at (x, y) of `window`, or 0 while it cannot be read (not yet viewable).
uint32_t PixelAt(xcb_connection_t* c, xcb_window_t window, int16_t x, int16_t y) {
    const xcb_get_image_cookie_t cookie =
        xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, x, y, 1, 1, 0x00ffffff);
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(
        xcb_get_image_reply(c, cookie, nullptr), &std::free);
    if (!reply || xcb_get_image_data_length(reply.get()) < 3) {
        return 0;
    }
    const uint8_t* data = xcb_get_image_data(reply.get());
    return static_cast<uint32_t>(data[0] | data[1] << 8 | data[2] << 16);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s X Y PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    const auto x = static_cast<int16_t>(std::atoi(argv[1]));
    const auto y = static_cast<int16_t>(std::atoi(argv[2]));
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "no X display\n");
        return 2;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);

    const Clock::time_point start = Clock::now();
    pid_t child = 0;
    if (posix_spawn(&child, argv[3], nullptr, nullptr, argv + 3, environ) != 0) {
        std::fprintf(stderr, "cannot start %s\n", argv[3]);
        return 2;
    }
    xcb_window_t window = XCB_NONE;
    double mapMs = -1;
    double paintMs = -1;
    while (paintMs < 0 && MsSince(start) < 20000) {
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY && window == XCB_NONE) {
                const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                if (!map->override_redirect) {
                    window = map->window;
                    mapMs = MsSince(start);
                }
            }
            std::free(event);
        }
        if (window != XCB_NONE && PixelAt(c, window, x, y) != 0) {
            paintMs = MsSince(start);
        } else {
            usleep(200);
        }
    }
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    xcb_disconnect(c);
    if (paintMs < 0) {
        std::fprintf(stderr, "no painted window within 20 s\n");
        return 1;
    }
    std::printf("map_ms=%.2f paint_ms=%.2f\n", mapMs, paintMs);
    return 0;
}
