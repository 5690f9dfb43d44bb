/*
 * Drives an X11 display for tests. Desktop opens a connection, retrying for a while, then finds
 * viewable windows by their exact name, captures screen areas into Image as 0xffRRGGBB pixels in
 * row order, and sends pointer and key events through the XTest extension. Each sent event passes
 * through eventSent, which waits for the server with XSync and then runs afterEachEvent when one
 * is set. Image can crop and write binary PPM, and findPanel searches an Image for an area of a
 * given size whose corners show a background colour. Desktop's methods do nothing, or return an
 * empty result, when no display could be opened.
 */
#include "x11_desktop.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <string>
#include <functional>

namespace x11_desktop {

namespace {

Display* asDisplay(void* d) { return static_cast<Display*>(d); }

bool isSquare(const Image& image, int x0, int y0, int side, uint32_t colour)
{
    // A square that reaches past the image is never a match, so callers can try any position
    // without checking bounds first.
    if (x0 < 0 || y0 < 0 || x0 + side > image.width || y0 + side > image.height)
        return false;
    for (int y = y0; y < y0 + side; ++y)
        for (int x = x0; x < x0 + side; ++x)
            if (image.at(x, y) != colour)
                return false;
    return true;
}

} // namespace

Image Image::crop(const Rectangle& area) const
{
    Image out;
    // An area not wholly inside the image gives an empty Image.
    if (area.x < 0 || area.y < 0 || area.width <= 0 || area.height <= 0 || area.x + area.width > width
        || area.y + area.height > height)
        return out;
    out.width = area.width;
    out.height = area.height;
    out.pixels.reserve(static_cast<size_t>(area.width) * static_cast<size_t>(area.height));
    for (int y = area.y; y < area.y + area.height; ++y)
        for (int x = area.x; x < area.x + area.width; ++x)
            out.pixels.push_back(at(x, y));
    return out;
}

bool Image::writePpm(const std::string& path) const
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    // Binary PPM: each pixel becomes its red, green and blue bytes from bits 16–23, 8–15 and 0–7,
    // and alpha is dropped.
    std::fprintf(file, "P6\n%d %d\n255\n", width, height);
    for (const uint32_t p : pixels) {
        const unsigned char rgb[3] = { static_cast<unsigned char>(p >> 16), static_cast<unsigned char>(p >> 8),
                                       static_cast<unsigned char>(p) };
        std::fwrite(rgb, 1, 3, file);
    }
    return std::fclose(file) == 0;
}

void ignoreProtocolErrors()
{
    // Replaces Xlib's default handler, which ends the process on a protocol error, so a request
    // such as querying a window that has just gone away only fails that call.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
}

Desktop::Desktop()
{
    // Seen with test programs running side by side on a loaded machine; a user's display does
    // not, so a few tries are enough.
    constexpr int attempts = 20;
    constexpr auto retryDelay = std::chrono::milliseconds(250);
    // Up to 20 tries 250 ms apart, about 4.75 s of waiting in all; display stays null if every try
    // fails.
    for (int attempt = 0; display == nullptr && attempt < attempts; ++attempt) {
        if (attempt > 0)
            std::this_thread::sleep_for(retryDelay);
        display = XOpenDisplay(nullptr);
    }
}

Desktop::~Desktop()
{
    if (display != nullptr)
        XCloseDisplay(asDisplay(display));
}

std::optional<Rectangle> Desktop::findWindow(const std::string& name) const
{
    if (display == nullptr)
        return std::nullopt;
    Display* d = asDisplay(display);
    std::optional<Rectangle> found;
    // Depth first from the root, children in the order XQueryTree returns them; once a match is
    // found, every later call returns at once.
    std::function<void(Window)> visit = [&](Window window) {
        if (found)
            return;
        XWindowAttributes attributes {};
        XTextProperty windowName {};
        // The name's raw bytes: toolkits set it as UTF-8 text, which XFetchName does not return.
        if (XGetWindowAttributes(d, window, &attributes) != 0 && attributes.map_state == IsViewable
            && XGetWMName(d, window, &windowName) != 0 && windowName.value != nullptr) {
            // The whole name must match byte for byte, with its length taken from nitems.
            const bool match = name == std::string(reinterpret_cast<const char*>(windowName.value), windowName.nitems);
            XFree(windowName.value);
            if (match) {
                int x = 0, y = 0;
                Window child = 0;
                // The window's position in root coordinates, because the attributes give it
                // relative to its parent.
                XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child);
                found = Rectangle { x, y, attributes.width, attributes.height };
                return;
            }
        }
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(d, window, &root, &parent, &children, &count) == 0)
            return;
        for (unsigned int i = 0; i < count; ++i)
            visit(children[i]);
        if (children != nullptr)
            XFree(children);
    };
    visit(DefaultRootWindow(d));
    return found;
}

Image Desktop::capture(const Rectangle& area) const
{
    Image image;
    if (display == nullptr || area.width <= 0 || area.height <= 0)
        return image;
    Display* d = asDisplay(display);
    XImage* shot = XGetImage(d, DefaultRootWindow(d), area.x, area.y, static_cast<unsigned>(area.width),
                             static_cast<unsigned>(area.height), AllPlanes, ZPixmap);
    // XGetImage fails, and the result stays empty, when the area does not lie on the screen.
    if (shot == nullptr)
        return image;
    image.width = area.width;
    image.height = area.height;
    image.pixels.resize(static_cast<size_t>(area.width) * static_cast<size_t>(area.height));
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x) {
            const unsigned long p = XGetPixel(shot, x, y);
            // Each channel is masked and shifted from bits 16–23, 8–15 and 0–7 of the pixel; for
            // example, 0x336699 under masks 0xff0000, 0xff00 and 0xff becomes 0xff336699.
            const uint32_t r = static_cast<uint32_t>((p & shot->red_mask) >> 16) & 0xffu;
            const uint32_t g = static_cast<uint32_t>((p & shot->green_mask) >> 8) & 0xffu;
            const uint32_t b = static_cast<uint32_t>(p & shot->blue_mask) & 0xffu;
            image.pixels[static_cast<size_t>(y) * static_cast<size_t>(area.width) + static_cast<size_t>(x)]
                = 0xff000000u | (r << 16) | (g << 8) | b;
        }
    XDestroyImage(shot);
    return image;
}

bool Desktop::hasInputExtension() const
{
    int event = 0, error = 0, major = 0, minor = 0;
    return display != nullptr && XTestQueryExtension(asDisplay(display), &event, &error, &major, &minor) != 0;
}

unsigned long Desktop::createWindow(const Rectangle& bounds)
{
    if (display == nullptr || bounds.width <= 0 || bounds.height <= 0)
        return 0;
    Display* d = asDisplay(display);
    // Border width 0, and border and background pixel values 0.
    const Window window = XCreateSimpleWindow(d, DefaultRootWindow(d), bounds.x, bounds.y,
                                              static_cast<unsigned>(bounds.width),
                                              static_cast<unsigned>(bounds.height), 0, 0, 0);
    XMapWindow(d, window);
    // Waits until the server has handled the create and map requests before returning the id.
    XSync(d, False);
    return window;
}

void Desktop::destroyWindow(unsigned long window)
{
    if (display == nullptr)
        return;
    XDestroyWindow(asDisplay(display), window);
    XSync(asDisplay(display), False);
}

void Desktop::eventSent()
{
    // Waits until the server has handled the injected event, so that the next step sees its
    // effect; callers check display first.
    XSync(asDisplay(display), False);
    if (afterEachEvent)
        afterEachEvent();
}

void Desktop::moveMouseTo(int x, int y)
{
    if (display == nullptr)
        return;
    XTestFakeMotionEvent(asDisplay(display), -1, x, y, CurrentTime);
    eventSent();
}

void Desktop::button(unsigned number, bool down)
{
    if (display == nullptr)
        return;
    XTestFakeButtonEvent(asDisplay(display), number, down ? True : False, CurrentTime);
    eventSent();
}

void Desktop::click(int x, int y)
{
    moveMouseTo(x, y);
    // Button 1 pressed and released at the point, each as its own synced event.
    button(1, true);
    button(1, false);
}

void Desktop::dropKeyboardFocus()
{
    if (display == nullptr)
        return;
    // With PointerRoot, the keyboard follows whatever window is under the pointer, so no window
    // keeps the focus.
    XSetInputFocus(asDisplay(display), PointerRoot, RevertToPointerRoot, CurrentTime);
    eventSent();
}

unsigned long Desktop::windowAt(int x, int y) const
{
    if (display == nullptr)
        return 0;
    Display* d = asDisplay(display);
    Window window = DefaultRootWindow(d);
    Window inner = 0;
    int innerX = 0, innerY = 0;
    // Each step descends into the child at the point, until a window has none there.
    while (XTranslateCoordinates(d, DefaultRootWindow(d), window, x, y, &innerX, &innerY, &inner) != 0 && inner != 0)
        window = inner;
    // 0 when the point lies over no child of the root.
    return window == DefaultRootWindow(d) ? 0 : window;
}

bool Desktop::keyboardFocusIsIn(unsigned long window) const
{
    if (display == nullptr || window == 0)
        return false;
    Display* d = asDisplay(display);
    Window focused = 0;
    int revert = 0;
    XGetInputFocus(d, &focused, &revert);
    // None and the pointer's root are no window.
    while (focused != None && focused != PointerRoot) {
        if (focused == window)
            return true;
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree(d, focused, &root, &parent, &children, &count) == 0)
            return false;
        if (children != nullptr)
            XFree(children);
        if (parent == root)
            return false;
        focused = parent;
    }
    return false;
}

void Desktop::key(unsigned long symbol, bool down)
{
    if (display == nullptr)
        return;
    XTestFakeKeyEvent(asDisplay(display), XKeysymToKeycode(asDisplay(display), symbol), down ? True : False,
                      CurrentTime);
    eventSent();
}

void Desktop::tap(unsigned long symbol)
{
    if (display == nullptr)
        return;
    const KeyCode code = XKeysymToKeycode(asDisplay(display), symbol);
    // The symbol needs Shift when the key's unshifted symbol differs from it, for example an
    // upper-case letter on the key of its lower-case one; Shift is then held around the press and
    // release.
    const bool shifted = XkbKeycodeToKeysym(asDisplay(display), code, 0, 0) != symbol;
    if (shifted)
        key(keys::shift, true);
    key(symbol, true);
    key(symbol, false);
    if (shifted)
        key(keys::shift, false);
}

std::optional<Rectangle> findPanel(const Image& image, uint32_t background, int width, int height, int margin)
{
    // Rows top to bottom, each left to right; the first position wins where the margin-sized
    // squares at the top-left and bottom-right corners are both background. For example, width
    // 100, height 50 and margin 4 at (x, y) check squares at (x, y) and (x + 96, y + 46).
    for (int y = 0; y + height <= image.height; ++y)
        for (int x = 0; x + width <= image.width; ++x)
            if (isSquare(image, x, y, margin, background)
                && isSquare(image, x + width - margin, y + height - margin, margin, background))
                return Rectangle { x, y, width, height };
    return std::nullopt;
}

} // namespace x11_desktop
