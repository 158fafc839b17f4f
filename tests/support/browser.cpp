// Chromium headless over the DevTools pipe.
#include "support/browser.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace support {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using Clock = std::chrono::steady_clock;

// An empty path is refused before access is asked, so an unset choice never counts as a binary.
bool executable(const std::string& path) { return !path.empty() && access(path.c_str(), X_OK) == 0; }

// Writes the whole message and its NUL.
bool put_message(Browser& b, const std::string& text) {
    // The NUL marks where a message ends, the same byte next_message splits on. JSON text escapes
    // control characters, so none can turn up inside it.
    std::string message = text;
    message += '\0';
    size_t at = 0;
    while (at < message.size()) {
        // A pipe may take only part of a long message, so `at` moves on by what was really
        // written.
        const ssize_t n = write(b.to_browser, message.data() + at, message.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += static_cast<size_t>(n);
    }
    return true;
}

// The next message, waiting until `deadline`; null when none came.
json next_message(Browser& b, Clock::time_point deadline, std::string& error) {
    for (;;) {
        // Messages already read are handed out before the deadline is looked at, so a buffered one
        // is returned even when time is up.
        const size_t end = b.pending.find('\0');
        if (end != std::string::npos) {
            // Exceptions are off here: malformed text comes back as a discarded value and is
            // skipped.
            json message = json::parse(b.pending.substr(0, end), nullptr, false);
            b.pending.erase(0, end + 1);
            if (!message.is_discarded()) return message;
            continue;
        }
        // Worked out anew on each round, so interrupted calls and partial messages do not lengthen
        // the wait.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            error = "the browser did not answer in time";
            return nullptr;
        }
        pollfd p{b.from_browser, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        // A poll that timed out goes round once more, and the check of `left` above then sets the
        // error.
        if (ready <= 0) continue;
        char buffer[65536];
        const ssize_t n = read(b.from_browser, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = "the browser closed its pipe";
            return nullptr;
        }
        // One read can end in the middle of a message or hold several. After {"id":1}, a NUL and
        // {"me, the first is returned and four characters stay pending.
        b.pending.append(buffer, static_cast<size_t>(n));
    }
}

Clock::time_point deadline_of(const Browser& b) { return Clock::now() + std::chrono::seconds(b.timeout_seconds); }

}  // namespace

std::string find_chromium() {
    // When the variable is set it decides alone: a path that cannot be executed gives an empty
    // result, with no search of PATH.
    if (const char* given = std::getenv("PALIMAR_CHROMIUM"); given != nullptr) return executable(given) ? given : "";
    const char* path = std::getenv("PATH");
    std::string dirs = path != nullptr ? path : "/usr/bin:/bin";
    for (size_t start = 0; start <= dirs.size();) {
        // The last folder has no colon after it, so npos is cut to the length. For "/a:/b", start
        // goes 0, 3, 6 and the loop ends after "/b".
        const size_t colon = std::min(dirs.find(':', start), dirs.size());
        const std::string dir = dirs.substr(start, colon - start);
        for (const char* name : {"chromium", "chromium-browser"}) {
            const std::string candidate = dir + "/" + name;
            if (!dir.empty() && executable(candidate)) return candidate;
        }
        start = colon + 1;
    }
    return "";
}

bool start_browser(Browser& b, const std::string& chromium, const std::string& dir, std::string& error) {
    int commands[2], answers[2];
    if (pipe2(commands, O_CLOEXEC) != 0 || pipe2(answers, O_CLOEXEC) != 0) {
        error = "no pipe";
        return false;
    }
    std::vector<std::string> args = {chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                                     "--disable-background-networking", "--disable-component-update",
                                     "--disable-sync", "--user-data-dir=" + dir + "/profile",
                                     "--remote-debugging-pipe", "--window-size=1280,1000", "about:blank"};
    // Goes in at position 1 because the first argument must stay the program's name.
    if (geteuid() == 0) args.insert(args.begin() + 1, "--no-sandbox");
    const std::string log = dir + "/browser.log";
    b.pid = fork();
    if (b.pid == 0) {
        // The browser reads fd 3 and writes fd 4.
        dup2(commands[0], 3);
        dup2(answers[1], 4);
        const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out >= 0) {
            dup2(out, 1);
            dup2(out, 2);
        }
        const int none = open("/dev/null", O_RDONLY);
        if (none >= 0) dup2(none, 0);
        // These pointers reach into the strings of `args`, which must stay unchanged until execv;
        // the null ends the list.
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(chromium.c_str(), argv.data());
        // _exit leaves the forked copy without running the test program's exit handlers or
        // flushing its buffers a second time.
        _exit(127);
    }
    // The parent drops the browser's ends. Were answers[1] kept open here, a browser that died
    // would never show as end of file in next_message.
    close(commands[0]);
    close(answers[1]);
    b.to_browser = commands[1];
    b.from_browser = answers[0];
    if (b.pid < 0) {
        error = "no process for the browser";
        return false;
    }
    // Sent to the browser itself, since no page session exists until the attach below.
    const json targets = send(b, "Target.getTargets", json::object(), error, false);
    if (targets.is_null()) return false;
    std::string target;
    for (const json& t : targets["targetInfos"])
        if (t["type"] == "page") target = t["targetId"];
    if (target.empty()) {
        const json created = send(b, "Target.createTarget", {{"url", "about:blank"}}, error, false);
        if (created.is_null()) return false;
        target = created["targetId"];
    }
    // With `flatten`, page commands travel on this same pipe, told apart by the sessionId that
    // send adds.
    const json attached = send(b, "Target.attachToTarget", {{"targetId", target}, {"flatten", true}}, error, false);
    if (attached.is_null()) return false;
    b.session = attached["sessionId"];
    // These need b.session. Page events must be on before open_page, which waits for one.
    for (const char* domain : {"Page.enable", "Network.enable", "Runtime.enable"})
        if (send(b, domain, json::object(), error).is_null()) return false;
    return true;
}

json send(Browser& b, const std::string& method, const json& params, std::string& error, bool to_page) {
    const int id = b.next_id++;
    json command = {{"id", id}, {"method", method}, {"params", params}};
    if (to_page) command["sessionId"] = b.session;
    if (!put_message(b, command.dump())) {
        error = "the browser does not take commands";
        return nullptr;
    }
    // One deadline covers the whole wait, so a steady stream of events cannot extend it.
    const auto deadline = deadline_of(b);
    for (;;) {
        json message = next_message(b, deadline, error);
        if (message.is_null()) return nullptr;
        if (message.contains("method")) {
            b.events.push_back(std::move(message));
            continue;
        }
        // An answer with another id belongs to an earlier command that was given up on. If 7 timed
        // out, its late answer is dropped while 8 is awaited.
        if (message.value("id", 0) != id) continue;
        if (message.contains("error")) {
            error = method + ": " + message["error"].dump();
            return nullptr;
        }
        return message["result"];
    }
}

bool open_page(Browser& b, const std::string& url, const std::string& ready, std::string& error) {
    // Marked before navigating, because send may itself store the load event; starting here also
    // keeps an earlier page's load from counting.
    const size_t seen = b.events.size();
    if (send(b, "Page.navigate", {{"url", url}}, error).is_null()) return false;
    const auto loaded = [&]() {
        for (size_t i = seen; i < b.events.size(); ++i)
            if (b.events[i]["method"] == "Page.loadEventFired") return true;
        return false;
    };
    const auto deadline = deadline_of(b);
    while (!loaded()) {
        json message = next_message(b, deadline, error);
        if (message.is_null()) return false;
        if (message.contains("method")) b.events.push_back(std::move(message));
    }
    // The script looks every 20 ms and yields false after 20000 ms, inside the default 60 second
    // answer limit. The parentheses keep `ready` whole whatever operators it holds.
    const json value = evaluate(b,
                                "new Promise((done) => { const t = Date.now(); const look = () => (" + ready +
                                    ") ? done(true) : Date.now() - t > 20000 ? done(false) : setTimeout(look, 20); look(); })",
                                error);
    if (value != true) {
        if (error.empty()) error = "the page never became ready: " + ready;
        return false;
    }
    return true;
}

json evaluate(Browser& b, const std::string& expression, std::string& error) {
    const json result = send(b, "Runtime.evaluate",
                             {{"expression", expression}, {"returnByValue", true}, {"awaitPromise", true}}, error);
    if (result.is_null()) return nullptr;
    if (result.contains("exceptionDetails")) {
        error = "the expression threw: " + result["exceptionDetails"].dump();
        return nullptr;
    }
    // An undefined result carries no value and gives null with `error` untouched, so null alone
    // does not prove a failure.
    return result["result"].value("value", json(nullptr));
}

bool screenshot(Browser& b, const std::string& path, std::string& error) {
    const json shot = send(b, "Page.captureScreenshot", {{"format", "png"}, {"captureBeyondViewport", true}}, error);
    if (shot.is_null()) return false;
    const std::string text = shot["data"];
    // base64 to bytes
    std::string bytes;
    // `value` gathers six bits per character and `bits` counts those not yet written. For "TW", 19
    // and 22 make 1238 with 12 bits; shifting off the lowest 4 gives 77, 'M'. Padding is skipped.
    int bits = 0, value = 0;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+') v = 62;
        else if (c == '/') v = 63;
        else continue;
        value = value << 6 | v;
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((value >> bits) & 0xFF);
        }
    }
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return true;
}

std::vector<json> events_named(const Browser& b, const std::string& method) {
    std::vector<json> found;
    for (const json& e : b.events)
        if (e["method"] == method) found.push_back(e);
    return found;
}

void stop_browser(Browser& b) {
    // Covers a browser never started, a failed fork and a second call.
    if (b.pid <= 0) return;
    std::string error;
    const int saved = b.timeout_seconds;
    // Closing gets a short limit, and its error is ignored because the browser may go before it
    // answers.
    b.timeout_seconds = 5;
    send(b, "Browser.close", json::object(), error, false);
    b.timeout_seconds = saved;
    close(b.to_browser);
    close(b.from_browser);
    // Up to 100 looks 50 ms apart, about 5 seconds, before the kill.
    for (int i = 0; i < 100; ++i) {
        if (waitpid(b.pid, nullptr, WNOHANG) == b.pid) {
            b.pid = -1;
            return;
        }
        usleep(50 * 1000);
    }
    kill(b.pid, SIGKILL);
    // Collects the killed process, so no zombie is left.
    waitpid(b.pid, nullptr, 0);
    b.pid = -1;
}

}  // namespace support
