// A private X server for the window tests: Xvfb on a display number of its own choosing
// (-displayfd), black root, 1280 x 1024 (or a size asked for) in 24-bit colour;
// screenshots and xdotool on it.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace xvfb {

constexpr int kWidth = 1280, kHeight = 1024;

inline bool have_program(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

struct Server {
    pid_t pid = -1;
    std::string display;  // ":N"

    ~Server() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }

    // False when Xvfb is missing or does not start. The screen is kWidth x kHeight
    // unless a smaller one is asked for.
    bool start(int width = kWidth, int height = kHeight) {
        if (!have_program("Xvfb")) return false;
        int fds[2];
        if (pipe(fds) != 0) return false;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            freopen("/dev/null", "w", stderr);  // it reports every display number it skips
            std::string fd = std::to_string(fds[1]);
            const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
                   "-nolisten", "tcp", "-br", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;  // Xvfb writes it when ready
        close(fds[0]);
        if (number.empty()) return false;
        display = ":" + number;
        return true;
    }

    // Output of a shell command run against this display.
    std::string run(const std::string& command) const {
        std::string out;
        FILE* p = popen(("DISPLAY=" + display + " " + command + " 2>/dev/null").c_str(), "r");
        if (p == nullptr) return out;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
        return out;
    }

    // The ids of the mapped windows named `name`, or `name` and " - " more (the file and
    // the mode); empty when none is shown.
    std::string visible_windows(const std::string& name) const {
        std::string ids = run("xdotool search --onlyvisible --name '^" + name + "( - .*)?$'");
        while (!ids.empty() && ids.back() == '\n') ids.pop_back();
        return ids;
    }

    // Asks the window to close, as a window manager's close button does (WM_DELETE_WINDOW).
    bool close_window(const std::string& id) const {
        if (!have_program("python3")) return false;
        std::string script =
            "import ctypes,sys\n"
            "x=ctypes.cdll.LoadLibrary('libX11.so.6')\n"
            "x.XOpenDisplay.restype=ctypes.c_void_p\n"
            "x.XInternAtom.restype=ctypes.c_ulong\n"
            "x.XInternAtom.argtypes=[ctypes.c_void_p,ctypes.c_char_p,ctypes.c_int]\n"
            "x.XSendEvent.argtypes=[ctypes.c_void_p,ctypes.c_ulong,ctypes.c_int,ctypes.c_long,ctypes.c_void_p]\n"
            "x.XFlush.argtypes=[ctypes.c_void_p]\n"
            "d=x.XOpenDisplay(None)\n"
            "w=int(sys.argv[1])\n"
            "class E(ctypes.Structure):\n"
            " _fields_=[('type',ctypes.c_int),('serial',ctypes.c_ulong),('send_event',ctypes.c_int),"
            "('display',ctypes.c_void_p),('window',ctypes.c_ulong),('message_type',ctypes.c_ulong),"
            "('format',ctypes.c_int),('l',ctypes.c_long*5),('pad',ctypes.c_long*24)]\n"
            "e=E()\n"
            "e.type=33\n"
            "e.window=w\n"
            "e.message_type=x.XInternAtom(d,b'WM_PROTOCOLS',0)\n"
            "e.format=32\n"
            "e.l[0]=x.XInternAtom(d,b'WM_DELETE_WINDOW',0)\n"
            "x.XSendEvent(d,w,0,0,ctypes.byref(e))\n"
            "x.XFlush(d)\n";
        const std::string path = "/tmp/palimar_close_" + std::to_string(getpid()) + ".py";
        FILE* f = std::fopen(path.c_str(), "w");
        if (f == nullptr) return false;
        std::fputs(script.c_str(), f);
        std::fclose(f);
        run("python3 " + path + " " + id);
        std::remove(path.c_str());
        return true;
    }

    // The root window as rows of 0xRRGGBB; empty when ImageMagick's import is missing.
    struct Image {
        int width = 0, height = 0;
        std::vector<uint32_t> pixels;
        uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    };
    Image screenshot() const {
        Image img;
        std::string ppm = run("import -window root -depth 8 ppm:-");
        int maxval = 0;
        int used = 0;
        if (std::sscanf(ppm.c_str(), "P6 %d %d %d%n", &img.width, &img.height, &maxval, &used) != 3 ||
            maxval != 255)
            return Image{};
        size_t at = size_t(used) + 1;
        if (ppm.size() < at + size_t(img.width) * size_t(img.height) * 3) return Image{};
        img.pixels.resize(size_t(img.width) * size_t(img.height));
        for (size_t i = 0; i < img.pixels.size(); ++i, at += 3) {
            img.pixels[i] = uint32_t(uint8_t(ppm[at])) << 16 | uint32_t(uint8_t(ppm[at + 1])) << 8 |
                            uint32_t(uint8_t(ppm[at + 2]));
        }
        return img;
    }
};

}  // namespace xvfb
