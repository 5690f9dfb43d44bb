// Writes the plug-in's editor, as the Standalone application shows it on the X display, to a PPM
// file: waits for the application's window, finds the editor's 564 x 318 panel in it by its
// background and cuts it out. Used by scripts/screenshot for the README.

#include "x11_desktop.h"

#include <chrono>
#include <cstdio>
#include <thread>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: editor-screenshot OUT.ppm   (with the Standalone running on $DISPLAY)\n");
        return 2;
    }
    x11_desktop::Desktop desktop;
    if (!desktop.isOpen()) {
        std::fprintf(stderr, "editor-screenshot: cannot open the X display\n");
        return 1;
    }
    desktop.moveMouseTo(0, 0); // no control highlighted by the pointer
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < deadline) {
        if (const auto window = desktop.findWindow("QX_Tarnova")) {
            const auto shot = desktop.capture(*window);
            if (const auto editor = x11_desktop::findPanel(shot, 0xff101010, 564, 318, 12)) {
                // Once more after a moment, so every control has painted.
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                const auto settled = desktop.capture(*window).crop(*editor);
                if (!settled.writePpm(argv[1])) {
                    std::fprintf(stderr, "editor-screenshot: cannot write %s\n", argv[1]);
                    return 1;
                }
                return 0;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::fprintf(stderr, "editor-screenshot: no editor appeared within 90 s\n");
    return 1;
}
