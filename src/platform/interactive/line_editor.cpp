// Typed lines through libedit: emacs keys, one history per prompt, file-name completion.
#include "platform/interactive/line_editor.h"

#include <dirent.h>
#include <histedit.h>
#include <langinfo.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <locale.h>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <map>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/interactive/signals.h"
#include "platform/signals.h"

namespace platform {

namespace {

constexpr int kHistorySize = 100;  // lines kept per prompt

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Characters of a UTF-8 text (continuation bytes do not count).
int characters(std::string_view text) {
    int n = 0;
    for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// Where the name under completion starts in the text before the cursor: after the last
// blank or comma outside double quotes, or after an opening double quote.
size_t word_start(std::string_view before) {
    size_t start = 0;
    bool quoted = false;
    for (size_t i = 0; i < before.size(); ++i) {
        const char c = before[i];
        if (c == '"') {
            quoted = !quoted;
            start = i + 1;
        } else if (!quoted && (c == ' ' || c == '\t' || c == ',')) {
            start = i + 1;
        }
    }
    return start;
}

// The candidates side by side in columns, as a shell lists them, each through the
// screen-safe filter: a name is outside text.
std::string candidate_columns(const std::vector<std::string>& candidates, int width) {
    std::vector<std::string> names;
    for (const std::string& c : candidates) names.push_back(screen_safe(c));
    size_t widest = 0;
    for (const std::string& n : names) widest = std::max(widest, static_cast<size_t>(characters(n)));
    const size_t column = widest + 2;
    const size_t per_row = std::max<size_t>(1, static_cast<size_t>(std::max(width, 1)) / column);
    const size_t rows = (names.size() + per_row - 1) / per_row;
    std::string out;
    for (size_t r = 0; r < rows; ++r) {
        std::string line;
        for (size_t i = r; i < names.size(); i += rows) {
            line += names[i];
            if (i + rows < names.size())
                line.append(column - static_cast<size_t>(characters(names[i])), ' ');
        }
        out += line + "\r\n";
    }
    return out;
}

}  // namespace

struct LineEditor::Impl {
    int in_fd = -1, out_fd = -1;
    std::FILE* in = nullptr;
    std::FILE* out = nullptr;
    std::FILE* errors = nullptr;  // libedit's complaints about the terminal go nowhere
    EditLine* el = nullptr;
    locale_t utf8 = nullptr;
    std::map<std::string, History*> histories;  // by prompt
    std::string home;
    // The line being read.
    std::string prompt;
    std::string pending;  // bytes typed but not yet given to libedit
    mbstate_t state{};
    termios shell_modes{};
    // The line and cursor as the last Tab left them: a second Tab lists the candidates.
    std::string tab_line;
    size_t tab_cursor = 0;
    bool tab_ambiguous = false;

    ~Impl() {
        if (el != nullptr) el_end(el);
        if (utf8 != nullptr) freelocale(utf8);
        for (auto& [name, h] : histories) history_end(h);
        for (std::FILE* f : {in, out, errors})
            if (f != nullptr) std::fclose(f);
    }

    History* history_for(const std::string& text) {
        auto found = histories.find(text);
        if (found != histories.end()) return found->second;
        History* h = history_init();
        if (h == nullptr) return nullptr;
        HistEvent ev;
        history(h, &ev, H_SETSIZE, kHistorySize);
        history(h, &ev, H_SETUNIQUE, 1);
        histories[text] = h;
        return h;
    }

    // Ctrl-Z while a line is edited: the shell's modes, stop, the editing modes again.
    void suspend() {
        termios editing{};
        const bool have = tcgetattr(in_fd, &editing) == 0;
        tcsetattr(in_fd, TCSANOW, &shell_modes);
        static const char kShowCursor[] = "\r\n\x1b[?25h";
        ssize_t ignored = ::write(out_fd, kShowCursor, sizeof kShowCursor - 1);
        (void)ignored;
        suspend_process();
        take_continued();
        if (have) tcsetattr(in_fd, TCSANOW, &editing);
        el_set(el, EL_REFRESH);
    }

    // libedit's next character: typed-ahead bytes first, then the terminal, waiting in
    // poll() with the signals that matter let in only there. 1 with a character, 0 at the
    // end of input or for a termination signal, -1 on a read error.
    int next_char(wchar_t* c) {
        for (;;) {
            while (!pending.empty()) {
                wchar_t w = 0;
                const size_t n = std::mbrtowc(&w, pending.data(), pending.size(), &state);
                if (n == static_cast<size_t>(-2)) break;  // a character continues
                if (n == static_cast<size_t>(-1)) {       // not a character: dropped
                    state = mbstate_t{};
                    pending.erase(0, 1);
                    continue;
                }
                pending.erase(0, n == 0 ? 1 : n);
                *c = w;
                return 1;
            }
            const sigset_t before = block_wait_signals();
            if (termination_signal() != 0) {
                sigprocmask(SIG_SETMASK, &before, nullptr);
                return 0;
            }
            if (take_suspend_request()) {
                sigprocmask(SIG_SETMASK, &before, nullptr);
                suspend();
                continue;
            }
            pollfd p{in_fd, POLLIN, 0};
            const int ready = ::ppoll(&p, 1, nullptr, &before);
            sigprocmask(SIG_SETMASK, &before, nullptr);
            if (ready < 0) {
                if (errno == EINTR) continue;
                return -1;
            }
            char buffer[256];
            const ssize_t n = ::read(in_fd, buffer, sizeof buffer);
            if (n > 0) {
                pending.append(buffer, static_cast<size_t>(n));
            } else if (n == 0) {
                return 0;
            } else if (errno != EINTR && errno != EAGAIN) {
                return -1;
            }
        }
    }

    // Tab: the longest unambiguous name; at a second Tab in the same place, the list.
    unsigned char complete() {
        const LineInfo* li = el_line(el);
        const std::string before(li->buffer, static_cast<size_t>(li->cursor - li->buffer));
        const std::string word = before.substr(word_start(before));
        const Completion c = complete_file_name(word, home);
        const std::string line(li->buffer, static_cast<size_t>(li->lastchar - li->buffer));
        const bool again = tab_ambiguous && line == tab_line && before.size() == tab_cursor;
        tab_ambiguous = false;
        if (c.candidates.empty()) return CC_REFRESH_BEEP;
        if (c.replacement != word) {
            el_deletestr(el, characters(word));
            el_insertstr(el, c.replacement.c_str());
        }
        if (c.candidates.size() == 1) return CC_REFRESH;
        const LineInfo* now = el_line(el);
        tab_line.assign(now->buffer, static_cast<size_t>(now->lastchar - now->buffer));
        tab_cursor = static_cast<size_t>(now->cursor - now->buffer);
        tab_ambiguous = true;
        if (c.replacement != word) return CC_REFRESH;
        if (!again) return CC_REFRESH_BEEP;
        winsize ws{};
        const int width = ioctl(out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 ? ws.ws_col : 80;
        std::fputs(("\r\n" + candidate_columns(c.candidates, width)).c_str(), out);
        std::fflush(out);
        return CC_REDISPLAY;
    }
};

namespace {

LineEditor::Impl* impl_of(EditLine* el) {
    void* data = nullptr;
    el_get(el, EL_CLIENTDATA, &data);
    return static_cast<LineEditor::Impl*>(data);
}

char* prompt_text(EditLine* el) { return impl_of(el)->prompt.data(); }
int get_char(EditLine* el, wchar_t* c) { return impl_of(el)->next_char(c); }
unsigned char complete_key(EditLine* el, int) { return impl_of(el)->complete(); }

// Editing keys beyond libedit's emacs defaults: those of readline, and the sequences
// terminals send for Home, End and Delete.
const char* const kBindings[][2] = {
    {"^I", "palimar-complete"},
    {"^U", "vi-kill-line-prev"},     // to the start of the line
    {"^W", "ed-delete-prev-word"},
    {"\\e[A", "ed-prev-history"}, {"\\eOA", "ed-prev-history"},
    {"\\e[B", "ed-next-history"}, {"\\eOB", "ed-next-history"},
    {"\\e[C", "ed-next-char"},    {"\\eOC", "ed-next-char"},
    {"\\e[D", "ed-prev-char"},    {"\\eOD", "ed-prev-char"},
    {"\\e[H", "ed-move-to-beg"},  {"\\eOH", "ed-move-to-beg"},
    {"\\e[1~", "ed-move-to-beg"}, {"\\e[7~", "ed-move-to-beg"},
    {"\\e[F", "ed-move-to-end"},  {"\\eOF", "ed-move-to-end"},
    {"\\e[4~", "ed-move-to-end"}, {"\\e[8~", "ed-move-to-end"},
    {"\\e[3~", "ed-delete-next-char"},
};

// Characters in UTF-8 (the environment's, else C.UTF-8), so that names outside ASCII are
// edited as characters; null when the system has no such locale.
locale_t utf8_characters() {
    locale_t own = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    if (own != nullptr && std::strcmp(nl_langinfo_l(CODESET, own), "UTF-8") == 0) return own;
    if (own != nullptr) freelocale(own);
    return newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
}

// The locale of characters for libedit's calls only: the rest of the program (and the
// window's libraries) keep the process's own.
class CharacterLocale {
public:
    explicit CharacterLocale(locale_t l) : before_(l != nullptr ? uselocale(l) : nullptr) {}
    ~CharacterLocale() {
        if (before_ != nullptr) uselocale(before_);
    }
    CharacterLocale(const CharacterLocale&) = delete;
    CharacterLocale& operator=(const CharacterLocale&) = delete;

private:
    locale_t before_;
};

}  // namespace

LineEditor::LineEditor(int in_fd, int out_fd) : impl_(std::make_unique<Impl>()) {
    Impl& s = *impl_;
    s.in_fd = in_fd;
    s.out_fd = out_fd;
    s.home = home_directory();
    s.utf8 = utf8_characters();
    const CharacterLocale in_utf8(s.utf8);
    const int in_copy = ::dup(in_fd), out_copy = ::dup(out_fd);
    s.in = in_copy >= 0 ? ::fdopen(in_copy, "r") : nullptr;
    s.out = out_copy >= 0 ? ::fdopen(out_copy, "w") : nullptr;
    s.errors = std::fopen("/dev/null", "w");
    if (s.in == nullptr || s.out == nullptr || s.errors == nullptr) return;
    s.el = el_init("palimar", s.in, s.out, s.errors);
    if (s.el == nullptr) return;
    el_set(s.el, EL_CLIENTDATA, &s);
    el_set(s.el, EL_EDITOR, "emacs");
    el_set(s.el, EL_SIGNAL, 0);
    el_set(s.el, EL_PROMPT, prompt_text);
    el_set(s.el, EL_GETCFN, get_char);
    // Wide names stay ours: the narrow form would leave libedit with copies it never frees.
    el_wset(s.el, EL_ADDFN, L"palimar-complete", L"complete a file name", complete_key);
    for (const auto& b : kBindings) el_set(s.el, EL_BIND, b[0], b[1], nullptr);
    el_source(s.el, nullptr);  // the user's ~/.editrc, as libedit programs do
}

LineEditor::~LineEditor() = default;

bool LineEditor::ready() const { return impl_->el != nullptr; }

LineRead LineEditor::read(const std::string& prompt, std::string& typed,
                          const termios& shell_modes, std::string& line) {
    Impl& s = *impl_;
    line.clear();
    s.prompt = prompt;
    s.pending = typed;
    s.state = mbstate_t{};
    s.shell_modes = shell_modes;
    s.tab_ambiguous = false;
    History* h = s.history_for(prompt);
    if (h != nullptr) el_set(s.el, EL_HIST, history, h);
    el_resize(s.el);
    // The editor draws the prompt itself, from the start of the row.
    static const char kRowStart[] = "\r";
    ssize_t ignored = ::write(s.out_fd, kRowStart, 1);
    (void)ignored;
    const CharacterLocale in_utf8(s.utf8);
    int count = 0;
    const char* got = el_gets(s.el, &count);
    typed.swap(s.pending);
    s.pending.clear();
    if (termination_signal() != 0) return LineRead::Stopped;
    if (got == nullptr || count <= 0) return LineRead::Ended;
    for (const char* c = got; c < got + count; ++c) {
        const unsigned char b = static_cast<unsigned char>(*c);
        if (b >= 0x20 && b != 0x7F) line += *c;
    }
    if (h != nullptr && line.find_first_not_of(" \t") != std::string::npos) {
        HistEvent ev;
        history(h, &ev, H_ENTER, line.c_str());
    }
    line = expand_home(line, s.home);
    return LineRead::Line;
}

Completion complete_file_name(std::string_view word, const std::string& home) {
    Completion c;
    c.replacement = std::string(word);
    size_t cut = word.size();
    while (cut > 0 && !is_separator(word[cut - 1])) --cut;
    const std::string typed_dir(word.substr(0, cut));  // as typed, with its separator
    const std::string base(word.substr(cut));
    std::string dir = typed_dir;
    if (dir.rfind("~/", 0) == 0 || dir.rfind("~\\", 0) == 0) {
        if (home.empty()) return c;
        dir = home + dir.substr(1);
    }
    while (dir.size() > 1 && is_separator(dir.back())) dir.pop_back();
    const std::string host_dir = dir.empty() ? "." : dir == "/" || dir == "\\" ? "/" : host_path(dir);
    DIR* d = opendir(host_dir.c_str());
    if (d == nullptr) return c;
    while (const dirent* entry = readdir(d)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (name[0] == '.' && (base.empty() || base[0] != '.')) continue;
        if (name.size() < base.size() || strncasecmp(name.c_str(), base.c_str(), base.size()) != 0)
            continue;
        struct stat st;
        if (stat((host_dir + "/" + name).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) c.candidates.push_back(name + "/");
        else if (S_ISREG(st.st_mode)) c.candidates.push_back(name);
    }
    closedir(d);
    if (c.candidates.empty()) return c;
    std::sort(c.candidates.begin(), c.candidates.end());
    if (c.candidates.size() == 1) {
        c.replacement = typed_dir + c.candidates[0];
        return c;
    }
    // As far as all agree without regard to case, never inside a character.
    const std::string& first = c.candidates.front();
    size_t agree = first.size();
    for (const std::string& other : c.candidates) {
        size_t i = 0;
        while (i < agree && i < other.size() &&
               (first[i] == other[i] ||
                ((first[i] & 0x80) == 0 && std::tolower(static_cast<unsigned char>(first[i])) ==
                                               std::tolower(static_cast<unsigned char>(other[i])))))
            ++i;
        agree = i;
    }
    while (agree > 0 && agree < first.size() && (static_cast<unsigned char>(first[agree]) & 0xC0) == 0x80)
        --agree;
    if (agree <= base.size()) return c;
    // The candidates' own spelling where they all agree on it, else the typed one extended.
    const bool same = std::all_of(c.candidates.begin(), c.candidates.end(),
                                  [&](const std::string& o) { return o.compare(0, agree, first, 0, agree) == 0; });
    c.replacement = typed_dir + (same ? first.substr(0, agree) : base + first.substr(base.size(), agree - base.size()));
    return c;
}

std::string expand_home(std::string_view line, const std::string& home) {
    std::string out(line);
    if (home.empty()) return out;
    size_t at = out.find_first_not_of(" \t");
    if (at == std::string::npos) return out;
    if (out[at] == '"') ++at;
    if (out.compare(at, 2, "~/") == 0 || out.compare(at, 2, "~\\") == 0) out.replace(at, 1, home);
    return out;
}

std::string home_directory() {
    const std::string home = environment("HOME");
    if (!home.empty()) return home;
    const passwd* pw = getpwuid(getuid());
    return pw != nullptr && pw->pw_dir != nullptr ? pw->pw_dir : "";
}

}  // namespace platform
