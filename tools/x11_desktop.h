#pragma once
// The X display as a user meets it: find a program's window, read its pixels, open a plain
// window for a plug-in's editor as a host does, and move the pointer, press buttons and type
// through the X server's test extension, so programs receive real pointer and key events. The
// one way the tests and tools reach the display. Xlib stays inside the source file: its macros
// clash with other headers (the framework's among them).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace x11_desktop {

struct Rectangle {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Pixels as 0xAARRGGBB, rows top to bottom; alpha is always 0xff.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    uint32_t at(int x, int y) const { return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
    Image crop(const Rectangle& area) const;
    // A binary PPM (P6) file, which ImageMagick turns into PNG.
    bool writePpm(const std::string& path) const;
};

// X key symbols of the keys the tests press.
namespace keys {
constexpr unsigned long returnKey = 0xff0d;
constexpr unsigned long escape = 0xff1b;
constexpr unsigned long backSpace = 0xff08;
constexpr unsigned long control = 0xffe3;
constexpr unsigned long shift = 0xffe1;
} // namespace keys

// A display without a window manager lacks atoms (the window-manager protocols) that toolkits
// set on a new window; the request fails harmlessly, but Xlib's default error handler would end
// the process. Hosts and the framework's own applications ignore such errors; after this call
// every connection of the process does (the handler is Xlib's, one per process).
void ignoreProtocolErrors();

class Desktop {
public:
    // The display named by $DISPLAY. A display server that many programs connect to at once may
    // turn a connection away for a moment, so the connection is tried a few times.
    Desktop();
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    bool isOpen() const { return display != nullptr; }
    // Whether the server has the test extension that the pointer and key events go through.
    bool hasInputExtension() const;

    // Runs after every event sent, once the server has handled it: a program that reads its
    // own connection in this thread (a test's framework) handles what the event caused there.
    void setAfterEachEvent(std::function<void()> callback) { afterEachEvent = std::move(callback); }

    // The first mapped window, searched depth first below the root, whose name is `name`; its
    // bounds in screen coordinates.
    std::optional<Rectangle> findWindow(const std::string& name) const;
    Image capture(const Rectangle& area) const;

    // A plain mapped top-level window at `bounds` (nothing moves it on a display without a window
    // manager), as a host's window for a plug-in's editor; 0 when none could be made.
    unsigned long createWindow(const Rectangle& bounds);
    void destroyWindow(unsigned long window);

    void moveMouseTo(int x, int y);
    // 1 left, 3 right; 4 and 5 one wheel notch up and down.
    void button(unsigned number, bool down);
    // The left button pressed and released at (x, y).
    void click(int x, int y);
    // No window holds the keyboard: keys go to the window under the pointer, as when the server
    // starts or the window that had them closed.
    void dropKeyboardFocus();
    // The innermost mapped window at a point of the screen (a plug-in's editor inside a host's
    // window, say); 0 for none.
    unsigned long windowAt(int x, int y) const;
    // Whether the window that holds the keyboard is `window` or one inside it.
    bool keyboardFocusIsIn(unsigned long window) const;
    // A key by its X key symbol.
    void key(unsigned long symbol, bool down);
    // A key pressed and released; Shift is held for symbols on the shifted level of their key.
    void tap(unsigned long symbol);

private:
    void eventSent();

    void* display = nullptr;
    std::function<void()> afterEachEvent;
};

// A window of Desktop::createWindow for this object's lifetime.
class TopLevelWindow {
public:
    TopLevelWindow(Desktop& desktop, const Rectangle& bounds)
        : owner(desktop), id(desktop.createWindow(bounds))
    {
    }
    ~TopLevelWindow()
    {
        if (id != 0)
            owner.destroyWindow(id);
    }
    TopLevelWindow(const TopLevelWindow&) = delete;
    TopLevelWindow& operator=(const TopLevelWindow&) = delete;

    Desktop& owner;
    const unsigned long id;
};

// Where a window of exactly `width` x `height` pixels with a `background`-coloured margin of at
// least `margin` pixels at its top-left and bottom-right corners sits in `image`: the first
// such spot in reading order.
std::optional<Rectangle> findPanel(const Image& image, uint32_t background, int width, int height, int margin);

} // namespace x11_desktop
