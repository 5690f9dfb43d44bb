#pragma once
// The X display as a user meets it: find a program's window, read its pixels, and move and click
// the mouse through the X server's test extension, so the program receives real pointer events.
// Used by the end-to-end tests and by the script that makes the README's screenshot. Xlib stays
// inside the source file: its macros clash with other headers.

#include <cstdint>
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

class Desktop {
public:
    Desktop();  // the display named by $DISPLAY
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;

    bool isOpen() const { return display != nullptr; }

    // The first mapped window, searched depth first below the root, whose name is `name`; its
    // bounds in screen coordinates.
    std::optional<Rectangle> findWindow(const std::string& name) const;
    Image capture(const Rectangle& area) const;

    void moveMouseTo(int x, int y);
    void click(int x, int y);

private:
    void* display = nullptr;
};

// Where a window of exactly `width` x `height` pixels with a `background`-coloured margin of at
// least `margin` pixels at its top-left and bottom-right corners sits in `image`: the first
// such spot in reading order.
std::optional<Rectangle> findPanel(const Image& image, uint32_t background, int width, int height, int margin);

} // namespace x11_desktop
