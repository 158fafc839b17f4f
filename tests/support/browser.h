// A real browser for the tests of the HTML page: Chromium headless, driven through the
// DevTools protocol over a pipe (JSON messages ended by a NUL byte on fds 3 and 4). Every
// request the page makes, every dialog it opens and every exception it throws is kept.
#pragma once

#include <sys/types.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace support {

struct Browser {
    pid_t pid = -1;
    int to_browser = -1;    // the browser reads commands here
    int from_browser = -1;  // and writes answers and events here
    std::string pending;    // bytes read that make no whole message yet
    int next_id = 1;
    std::string session;    // the page's session
    std::vector<nlohmann::json> events;  // every event, in order
    int timeout_seconds = 60;            // for one answer
};

// The Chromium binary: $PALIMAR_CHROMIUM, else chromium or chromium-browser on PATH; empty
// when there is none (the tests that need it skip, saying so).
std::string find_chromium();

// Starts the browser headless with a fresh profile in `dir` (no first-run, sync, component
// updates, background networking or QUIC; --no-sandbox only as root) and attaches to its
// page with the Page, Network and Runtime events on. False with the reason in `error`.
bool start_browser(Browser& b, const std::string& chromium, const std::string& dir, std::string& error);
// Sends a command to the page's session (`to_page`) or to the browser, and waits for its
// answer: the result, or null with the protocol's error in `error`.
nlohmann::json send(Browser& b, const std::string& method, const nlohmann::json& params, std::string& error,
                    bool to_page = true);
// Opens `url` and waits for its load event and then for `ready` (a script expression) to
// become true. False with the reason in `error`.
bool open_page(Browser& b, const std::string& url, const std::string& ready, std::string& error);
// The value of a script expression in the page (promises awaited), or null with `error`.
nlohmann::json evaluate(Browser& b, const std::string& expression, std::string& error);
// The page as a PNG file at `path`.
bool screenshot(Browser& b, const std::string& path, std::string& error);
// The events named `method` so far.
std::vector<nlohmann::json> events_named(const Browser& b, const std::string& method);
// Closes the browser and waits for it (killed when it does not go).
void stop_browser(Browser& b);

}  // namespace support
