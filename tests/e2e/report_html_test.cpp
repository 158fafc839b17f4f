// palimar --report=html FILE: the page opened in a real browser (Chromium headless, over
// the DevTools protocol). For a table of files its block list is the text report's and the
// JSON report's blocks, #block=N selects a block whose bytes the hex view shows, no script
// or markup from the file runs, nothing is fetched; a screenshot of each case goes to the
// build folder (page-screenshots/).
#include <gtest/gtest.h>
#include <png.h>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/browser.h"
#include "support/gif_builder.h"
#include "support/run_palimar.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using nlohmann::json;
using support::GifBuilder;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

support::PalimarResult report(const std::string& format, const std::string& name, const std::string& bytes,
                              const std::string& option = "--report") {
    support::PalimarRun run;
    run.headless = false;
    run.args = {option + format, name};
    run.files = {{name, bytes}};
    return run_palimar(run);
}

std::string screenshot_path(const std::string& name) {
    return (fs::path(PALIMAR_BINARY).parent_path() / "page-screenshots" / (name + ".png")).string();
}

// A file with a block of every kind: loop and XMP applications, a comment, plain text, an
// unknown extension, a graphic control, an interlaced image and one with a local table.
std::string every_kind() {
    GifBuilder b;
    b.header().screen({.width = 8, .height = 4, .global_table = true, .bits_per_pixel = 2});
    b.color_table(support::gray_table(2));
    b.netscape_loop(3);
    b.application({.identifier = "XMP Data", .authentication = "XMP", .sub_blocks = {"<x/>"}});
    b.comment({"first ", "second"});
    b.extension(0x01, {"\x01\x00\x02\x00\x30\x00\x08\x00\x06\x08\x02\x01"s, "hello"});
    b.extension(0x99, {"ab", "c"});
    b.graphic_control({.disposal = 2, .transparent = true, .delay = 25, .transparent_index = 1});
    b.image({.left = 2, .top = 1, .width = 4, .height = 3, .interlaced = true}, {0, 1, 2, 3, 3, 2, 1, 0, 0, 0, 1, 1});
    b.graphic_control({.delay = 7});
    b.image({.width = 2, .height = 1, .local_table = true, .bits_per_pixel = 1}, {1, 0});
    b.trailer();
    return b.str();
}

// Rejected after its first image: an introducer that is none.
std::string rejected() {
    GifBuilder b;
    b.header().screen({.width = 4, .height = 2, .global_table = true, .bits_per_pixel = 1});
    b.color_table(support::gray_table(1));
    b.image({.width = 4, .height = 2}, {0, 1, 0, 1, 1, 0, 1, 0});
    b.byte(0x99).raw("rest");
    return b.str();
}

// Texts made to run as markup or script if the page inserted them as HTML.
const std::string kScript = "<script>window.pwned = 1; alert(1)</script>";
const std::string kImg = "<img src=x onerror=\"window.pwned = 2; alert(2)\">";
const std::string kClose = "</script><script>window.pwned = 3</script><!--";
std::string hostile() {
    GifBuilder b;
    b.header().screen({.width = 2, .height = 1, .global_table = true, .bits_per_pixel = 1});
    b.color_table(support::gray_table(1));
    b.comment({kScript, kImg});
    b.comment({kClose});
    b.application({.identifier = "<b>x</b>", .authentication = "<i>", .sub_blocks = {kImg}});
    b.image({.width = 2, .height = 1}, {0, 1});
    b.trailer();
    return b.str();
}

// Three frames of noise and a comment of 200 KB of '<' and two- and three-byte UTF-8
// characters (whole in each sub-block, so that the text report's lines are valid UTF-8 as
// the page's JSON gives them; the lines' 64 KiB pieces fall inside characters), the file's
// length no multiple of 3: a page far longer than any piece it is written in.
std::string long_page() {
    GifBuilder b;
    b.header().screen({.width = 40, .height = 30, .global_table = true, .bits_per_pixel = 8});
    support::Bytes table(768), pixels(40 * 30);
    uint32_t state = 11;
    const auto next = [&] { return static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 16); };
    for (auto& byte : table) byte = next();
    b.color_table(table);
    std::string text;
    while (text.size() < 200 * 1024) text += "<\xC3\xA9\xE2\x82\xACx";
    std::vector<std::string> sub_blocks;
    for (size_t at = 0; at < text.size(); at += 36 * 7) sub_blocks.push_back(text.substr(at, 36 * 7));
    b.comment(sub_blocks);
    for (int frame = 0; frame < 3; ++frame) {
        for (auto& pixel : pixels) pixel = next();
        b.graphic_control({.delay = 5});
        b.image({.width = 40, .height = 30}, pixels);
    }
    if (b.str().size() % 3 == 0) b.comment({"."});
    b.trailer();
    return b.str();
}

struct Case {
    std::string name;
    std::string bytes;
    int status;  // of --report=html, as of --report
    int block;   // the block #block= selects
};

std::vector<Case> cases() {
    std::vector<Case> list;
    for (const auto& [sample, block] : {std::pair{"bounce", 3}, {"interlaced", 1}, {"large", 1}, {"transparent", 3}})
        list.push_back({sample, read_file(PALIMAR_SOURCE_DIR "/samples/"s + sample + ".gif"), 0, block});
    list.push_back({"every-kind", every_kind(), 0, 3});
    list.push_back({"rejected", rejected(), 1, 0});
    list.push_back({"hostile", hostile(), 0, 1});
    return list;
}

// The JSON embedded in a page; discarded when there is none.
json page_data(const std::string& html) {
    const std::string open = "<script type=\"application/json\" id=\"data\">";
    const size_t start = html.find(open);
    if (start == std::string::npos) return json::value_t::discarded;
    const size_t from = start + open.size();
    const size_t end = html.find("</script>", from);
    if (end == std::string::npos) return json::value_t::discarded;
    return json::parse(html.substr(from, end - from), nullptr, false);
}

// The RGBA pixels of a PNG, with its size in front; empty when it is none.
std::string png_pixels(const std::string& png) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (png.empty() || !png_image_begin_read_from_memory(&image, png.data(), png.size())) return "";
    image.format = PNG_FORMAT_RGBA;
    std::string pixels(PNG_IMAGE_SIZE(image), '\0');
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return "";
    return std::to_string(image.width) + "x" + std::to_string(image.height) + ":" + pixels;
}

// The bytes of a "data:image/png;base64,..." URL.
std::string from_data_url(const std::string& url) {
    const std::string head = "data:image/png;base64,";
    if (!url.starts_with(head)) return "";
    std::string bytes;
    int bits = 0;
    uint32_t value = 0;
    for (char c : url.substr(head.size())) {
        const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        const char* at = std::strchr(digits, c);
        if (c == '=' || at == nullptr) break;
        value = value << 6 | static_cast<uint32_t>(at - digits);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((value >> bits) & 0xFF);
        }
    }
    return bytes;
}

// The pictures palimar --frames writes for `bytes` under `policy`, in frame order.
std::vector<std::string> frames_written(const std::string& bytes, const std::string& policy) {
    support::TempDir dir("palimar-frames");
    support::PalimarRun run;
    run.headless = false;
    run.files = {{"a.gif", bytes}};
    run.args = {"--frames", dir.path + "/f", "--policy", policy, "a.gif"};
    run_palimar(run);
    std::vector<std::string> pictures;
    for (int i = 0;; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "/%03d.png", i);
        if (!fs::exists(dir.path + "/f" + name)) break;
        pictures.push_back(read_file(dir.path + "/f" + name));
    }
    return pictures;
}

// Without a browser: the page carries the JSON report whole, and the text report's lines
// part by part, for the table's files and for files rejected at every kind of fault.
TEST(ReportHtml, ThePageCarriesTheJsonReportAndTheTextReportsLines) {
    std::vector<Case> all = cases();
    const std::string header = "GIF89a\x02\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff"s;
    all.push_back({"bad signature", "GIF89b" + header.substr(6) + ";", 1, 0});
    all.push_back({"truncated in the header", header.substr(0, 9), 1, 0});
    all.push_back({"graphic control block size", header + "\x21\xf9\x05\x00\x00\x00\x00\x00;", 1, 0});
    all.push_back({"cut in the signature", "GIF", 1, 0});
    all.push_back({"code size 0 in the first image", header + "\x2c\x00\x00\x00\x00\x02\x00\x01\x00\x00\x00;"s, 1, 0});
    all.push_back({"long", long_page(), 0, 0});
    for (const Case& c : all) {
        SCOPED_TRACE(c.name);
        const support::PalimarResult page = report("=html", "a.gif", c.bytes);
        const support::PalimarResult text = report("", "a.gif", c.bytes);
        const support::PalimarResult js = report("=json", "a.gif", c.bytes);
        EXPECT_EQ(page.status, text.status) << page.err;
        EXPECT_EQ(page.err, text.err);
        json data = page_data(page.out);
        ASSERT_FALSE(data.is_discarded());
        EXPECT_EQ(page.out.find("</script", page.out.find("id=\"data\">") + 20), page.out.find("</script>\n<script type"))
            << "nothing in the data ends its element";
        // The file's bytes, whole, for the hex view.
        const std::string bytes_open = "<script type=\"application/octet-stream\" id=\"bytes\">";
        const size_t bytes_at = page.out.find(bytes_open) + bytes_open.size();
        const std::string digits = page.out.substr(bytes_at, page.out.find("</script>", bytes_at) - bytes_at);
        EXPECT_EQ(digits.substr(0, digits.find_last_not_of('=') + 1).find('='), std::string::npos)
            << "padding only at the end";
        EXPECT_EQ(from_data_url("data:image/png;base64," + digits), c.bytes);
        const json extras = data["page"];
        data.erase("page");
        // The byte budget is --stats's.
        const support::PalimarResult stats = report("=json", "a.gif", c.bytes, "--stats");
        EXPECT_EQ(data["stats"], json::parse(stats.out)) << stats.err;
        data.erase("stats");
        // The timeline is --timeline's, and each frame's pictures those --frames writes
        // under each policy.
        const support::PalimarResult timeline = report("=json", "a.gif", c.bytes, "--timeline");
        EXPECT_EQ(data["timeline"], json::parse(timeline.out)) << timeline.err;
        const size_t frames = data["timeline"]["frames"].size();
        for (const char* policy : {"browser", "palimar"}) {
            const json& pictures = data["frames"][policy];
            ASSERT_EQ(pictures.size(), frames) << policy;
            const std::vector<std::string> written = frames_written(c.bytes, policy);
            for (size_t i = 0; i < frames; ++i) {
                // A picture the same as an earlier one is that one's index.
                const json& p = pictures[i].is_number() ? pictures[pictures[i].get<size_t>()] : pictures[i];
                EXPECT_TRUE(!pictures[i].is_number() || pictures[i].get<size_t>() < i) << policy;
                const std::string url = p.is_string() ? p.get<std::string>() : "";
                EXPECT_EQ(png_pixels(from_data_url(url)), i < written.size() ? png_pixels(written[i]) : "")
                    << policy << " frame " << i;
            }
        }
        data.erase("timeline");
        data.erase("frames");
        EXPECT_EQ(data, json::parse(js.out));
        std::string lines;
        for (const json& part : extras["lines"]) lines += part.get<std::string>();
        EXPECT_EQ(lines + extras["closing"].get<std::string>(), text.out);
        // A fault after the header: its message follows the last block's lines, with the
        // closing lines.
        if (data["fault"].is_object()) {
            const std::string message = data["fault"]["message"];
            for (size_t i = 1; i < extras["lines"].size(); ++i)
                EXPECT_EQ(extras["lines"][i].get<std::string>().find(message), std::string::npos) << "block " << i - 1;
        }
        ASSERT_EQ(extras["lines"].size(), data["blocks"].size() + 1) << "the header, then each block";
        ASSERT_EQ(extras["fields"].size(), data["blocks"].size() + 1);
        for (size_t i = 0; i < data["blocks"].size(); ++i) {
            // A block's fields lie inside it, in order, without overlap.
            const json& b = data["blocks"][i];
            size_t at = b["offset"];
            for (const json& f : extras["fields"][i + 1]) {
                EXPECT_GE(f[1].get<size_t>(), at) << i << " " << f.dump();
                at = f[1].get<size_t>() + f[2].get<size_t>();
            }
            EXPECT_LE(at, b["offset"].get<size_t>() + b["length"].get<size_t>()) << i;
        }
        // The page's own markup, style and script, without the file's data.
        const size_t data_at = page.out.find("id=\"data\">");
        const std::string own = page.out.substr(0, data_at) + page.out.substr(page.out.find("</script>", data_at));
        for (const char* outside : {"http:", "https:", "src=", "href=\"/", "url("})
            EXPECT_EQ(own.find(outside), std::string::npos) << outside << ": nothing from outside the page";
    }
}

// A frame the same as an earlier one (a still picture held by a second image) gets no
// second picture on the page: its entry is the earlier frame's index.
TEST(ReportHtml, AFrameTheSameAsAnEarlierOneSharesItsPicture) {
    GifBuilder b;
    b.header().screen({.width = 2, .height = 1, .global_table = true, .bits_per_pixel = 1});
    b.color_table(support::gray_table(1));
    for (int i = 0; i < 3; ++i) b.image({.width = 2, .height = 1}, {0, 1});
    b.trailer();
    const json data = page_data(report("=html", "a.gif", b.str()).out);
    ASSERT_FALSE(data.is_discarded());
    for (const char* policy : {"browser", "palimar"}) {
        const json& pictures = data["frames"][policy];
        ASSERT_EQ(pictures.size(), 3u) << policy;
        EXPECT_TRUE(pictures[0].is_string()) << policy;
        EXPECT_EQ(pictures[1], 0) << policy;
        EXPECT_EQ(pictures[2], 0) << policy;
    }
}

// -o DIR: each file's page as DIR/NAME.html, the same page that standard output gets for
// one file; a second file of the same NAME is refused and the others are still written.
TEST(ReportHtml, PagesGoToTheirFolder) {
    support::TempDir dir("palimar-pages");
    const std::string a = every_kind(), b = rejected();
    support::PalimarRun run;
    run.headless = false;
    run.files = {{"a.gif", a}, {"sub/b.gif", b}, {"other/a.gif", a}};
    run.args = {"--report=html", "-o", dir.path + "/pages", "a.gif", "sub/b.gif", "other/a.gif"};
    const support::PalimarResult r = run_palimar(run);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "palimar: sub/b.gif: Bad block ID 153 encountered.\npalimar: other/a.gif: " + dir.path + "/pages/a.html holds the page of an earlier file of the same name\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(dir.path + "/pages/a.html"), report("=html", "a.gif", a).out);
    EXPECT_EQ(read_file(dir.path + "/pages/b.html"), report("=html", "sub/b.gif", b).out);
}

// -o naming a plain file or a folder that cannot be made: said once, status 2, no page.
TEST(ReportHtml, AFolderThatCannotBeMadeIsSaid) {
    support::TempDir dir("palimar-pages");
    ASSERT_TRUE(std::ofstream(dir.path + "/plain") << "x");
    const std::pair<std::string, std::string> cases[] = {
        {dir.path + "/plain", "Not a directory"},
        {dir.path + "/missing/pages", "No such file or directory"},
    };
    for (const auto& [folder, reason] : cases) {
        support::PalimarRun run;
        run.headless = false;
        run.files = {{"a.gif", every_kind()}};
        run.args = {"--report=html", "-o", folder, "a.gif"};
        const support::PalimarResult r = run_palimar(run);
        EXPECT_EQ(r.status, 2) << folder;
        EXPECT_EQ(r.err, "palimar: " + folder + ": " + reason + "\n");
        EXPECT_EQ(r.out, "") << folder;
    }
    EXPECT_EQ(read_file(dir.path + "/plain"), "x");
}

// A file too large for a page (sparse: it takes no room) gets a message and no page; the
// next file still gets its page.
TEST(ReportHtml, AFileTooLargeForAPageIsSaid) {
    support::TempDir dir("palimar-pages");
    const std::string large = dir.path + "/large.gif";
    {
        std::ofstream(large, std::ios::binary) << every_kind();
    }
    fs::resize_file(large, (uint64_t{256} << 20) + 1);
    support::PalimarRun run;
    run.headless = false;
    run.files = {{"a.gif", every_kind()}};
    run.args = {"--report=html", "-o", dir.path + "/pages", large, "a.gif"};
    const support::PalimarResult r = run_palimar(run);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "palimar: " + large + ": a page shows files of up to 256 MiB; this one has 268435457 bytes\n");
    EXPECT_FALSE(fs::exists(dir.path + "/pages/large.html"));
    EXPECT_TRUE(fs::exists(dir.path + "/pages/a.html"));
}

// What the page shows on load and after each block is chosen in turn, read from its DOM.
const char* kReadPage = R"js((() => {
  const rows = [...document.querySelectorAll('#blocks [role=option]')];
  const hexBytes = [...document.querySelectorAll('#hex-rows .row')].flatMap((row) =>
    [...row.querySelector('.hx').children].map((span, k) => [Number(row.dataset.offset) + k, span.className, span.textContent])
      .filter(([, c]) => c.split(' ').includes('b')).map(([at, , text]) => [at, text]));
  const shown = { selected: rows.findIndex((r) => r.getAttribute('aria-selected') === 'true'), hex: hexBytes,
    rows: rows.map((r) => [r.dataset.kind, Number(r.dataset.offset), Number(r.dataset.length)]),
    title: document.getElementById('title').textContent, pwned: window.pwned === undefined ? null : window.pwned,
    scripts: document.scripts.length, images: [...document.images].filter((i) => i.hasAttribute('src')).map((i) => i.src.slice(0, 5)),
    elements: document.querySelectorAll('#detail *, #blocks *, header *').length,
    budget: [...document.querySelectorAll('#budget .bar-row')].map((r) => [r.dataset.part, Number(r.dataset.bytes)]) };
  const delays = () => [...document.querySelectorAll('#strip figure')].map((f) => Number(f.dataset.delayMs));
  shown.browser_delays = delays();
  const palimar = document.getElementById('policy-palimar');
  if (palimar) { palimar.click(); }
  shown.palimar_delays = delays();
  shown.view = [...document.querySelectorAll('#frame-view img')].map((i) => i.src.slice(0, 22));
  shown.findings = [...document.querySelectorAll('#findings li[data-rule]')].map((li) =>
    [li.dataset.rule, li.querySelector('a').getAttribute('href')]);
  shown.lines = rows.map((r, i) => { document.getElementById('entry-' + i).click(); return document.getElementById('lines').textContent; });
  return shown;
})())js";

// Each file a test of its own, so that ctest runs them side by side, each in its own browser.
class ReportHtmlPage : public testing::TestWithParam<Case> {};

INSTANTIATE_TEST_SUITE_P(Files, ReportHtmlPage, testing::ValuesIn(cases()), [](const testing::TestParamInfo<Case>& p) {
    std::string name = p.param.name;
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
});

TEST_P(ReportHtmlPage, InABrowserShowsTheReportsBlocksAndBytesAndRunsNothingFromTheFile) {
    const Case& c = GetParam();
    const std::string chromium = support::find_chromium();
    if (chromium.empty())
        GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh test installs it): the page is not "
                        "tried in a browser";
    const std::string name = c.name + ".gif";
    const support::PalimarResult page = report("=html", name, c.bytes);
    const support::PalimarResult text = report("", name, c.bytes);
    const support::PalimarResult js = report("=json", name, c.bytes);
    ASSERT_EQ(page.status, c.status) << page.err;
    ASSERT_EQ(text.status, c.status);
    const json j = json::parse(js.out);

    support::TempDir dir("palimar-page");
    const std::string path = dir.path + "/" + c.name + ".html";
    std::ofstream(path, std::ios::binary) << page.out;
    support::Browser browser;
    std::string error;
    ASSERT_TRUE(support::start_browser(browser, chromium, dir.path, error)) << error;
    const std::string url = "file://" + path;
    ASSERT_TRUE(support::open_page(browser, url + "#block=" + std::to_string(c.block),
                                   "document.body.dataset.ready === 'true'", error))
        << error;
    EXPECT_TRUE(support::screenshot(browser, screenshot_path(c.name), error)) << error;
    const json shown = support::evaluate(browser, kReadPage, error);
    ASSERT_TRUE(shown.is_object()) << error;

    // The list: the header, then the JSON report's blocks.
    json want_rows = json::array();
    const json& table = j["global_color_table"];
    want_rows.push_back({"header", 0, table.is_null() ? 13 : table["offset"].get<int>() + table["length"].get<int>()});
    for (const json& b : j["blocks"]) want_rows.push_back({b["kind"], b["offset"], b["length"]});
    EXPECT_EQ(shown["rows"], want_rows);
    EXPECT_EQ(shown["title"], name);

    // The block the address chose, and its bytes in the hex view from its first on.
    EXPECT_EQ(shown["selected"], c.block + 1);
    const json& block = j["blocks"][c.block];
    const size_t offset = block["offset"], length = block["length"];
    const json& hex = shown["hex"];
    ASSERT_GE(hex.size(), std::min<size_t>(length, 16 * 8)) << "the rows in sight";
    for (size_t k = 0; k < hex.size(); ++k) {
        char want[3];
        std::snprintf(want, sizeof want, "%02x", static_cast<uint8_t>(c.bytes[offset + k]));
        ASSERT_EQ(hex[k], json::array({offset + k, want})) << "byte " << k << " of block " << c.block;
    }

    // Each entry's lines, in order, are the text report up to its closing lines.
    std::string all;
    for (const json& lines : shown["lines"]) all += lines.get<std::string>();
    ASSERT_LE(all.size(), text.out.size());
    EXPECT_EQ(text.out.substr(0, all.size()), all);
    const std::string rest = text.out.substr(all.size());
    EXPECT_TRUE(rest.ends_with("\n - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - - -\n"))
        << rest;
    EXPECT_LE(rest.size(), 200u) << "only the fault's line and the closing lines follow the last block";

    // The frames: as many as --timeline's, each with its delay under each policy, the
    // chosen one at full size from its picture.
    const json timeline = json::parse(report("=json", name, c.bytes, "--timeline").out);
    json browser_delays = json::array(), palimar_delays = json::array();
    for (const json& f : timeline["frames"]) {
        browser_delays.push_back(f["browser"]["delay_ms"]);
        palimar_delays.push_back(f["here"]["delay_ms"]);
    }
    EXPECT_EQ(shown["browser_delays"], browser_delays);
    EXPECT_EQ(shown["palimar_delays"], palimar_delays);
    if (!timeline["frames"].empty()) {
        EXPECT_EQ(shown["view"], json::array({"data:image/png;base64,"}));
    }

    // The findings are --check's, each a link to its byte.
    const json check = json::parse(report("=json", name, c.bytes, "--check").out);
    json findings = json::array();
    for (const json& f : check["findings"]) {
        char href[40];
        std::snprintf(href, sizeof href, "#offset=0x%llx", f["offset"].get<unsigned long long>());
        findings.push_back({f["rule"], href});
    }
    EXPECT_EQ(shown["findings"], findings);
    EXPECT_TRUE(c.name != "rejected" || !findings.empty()) << "a rejected file has findings";

    // The budget's chart: a bar for each part of --stats that has bytes.
    const json stats = json::parse(report("=json", name, c.bytes, "--stats").out);
    json parts = json::array();
    for (const json& p : stats["budget"])
        if (p["bytes"] != 0) parts.push_back({p["part"], p["bytes"]});
    EXPECT_EQ(shown["budget"], parts);

    // Nothing from the file ran or was made markup; nothing was fetched but the page.
    EXPECT_EQ(shown["pwned"], nullptr);
    EXPECT_EQ(shown["scripts"], 3) << "the data, the bytes and the page's own script";
    for (const json& src : shown["images"]) EXPECT_EQ(src, "data:");
    EXPECT_TRUE(support::events_named(browser, "Page.javascriptDialogOpening").empty());
    for (const json& e : support::events_named(browser, "Runtime.exceptionThrown"))
        ADD_FAILURE() << "the page threw: " << e.dump();
    for (const json& e : support::events_named(browser, "Network.requestWillBeSent")) {
        const std::string requested = e["params"]["request"]["url"];
        EXPECT_TRUE(requested == url || requested.starts_with("data:")) << requested;
    }
    support::stop_browser(browser);
}

}  // namespace

namespace {

// The page of `name` in a fresh browser, ready; the browser is left running.
struct OpenPage {
    support::TempDir dir{"palimar-page"};
    support::Browser browser;
    std::string url;
};

bool open_file_page(OpenPage& p, const std::string& chromium, const std::string& sample, const std::string& bytes,
                    const std::string& fragment, std::string& error) {
    const support::PalimarResult page = report("=html", sample + ".gif", bytes);
    const std::string path = p.dir.path + "/" + sample + ".html";
    std::ofstream(path, std::ios::binary) << page.out;
    p.url = "file://" + path;
    return support::start_browser(p.browser, chromium, p.dir.path, error) &&
           support::open_page(p.browser, p.url + fragment, "document.body.dataset.ready === 'true'", error);
}

bool open_sample(OpenPage& p, const std::string& chromium, const std::string& sample, const std::string& fragment,
                 std::string& error) {
    return open_file_page(p, chromium, sample, read_file(PALIMAR_SOURCE_DIR "/samples/" + sample + ".gif"), fragment,
                          error);
}

json key(support::Browser& b, const std::string& name, int code, std::string& error) {
    for (const char* type : {"keyDown", "keyUp"})
        if (support::send(b, "Input.dispatchKeyEvent",
                          {{"type", type}, {"key", name}, {"code", name}, {"windowsVirtualKeyCode", code}}, error)
                .is_null())
            return nullptr;
    return true;
}

const char* kSelected = "[document.querySelector('#blocks [aria-selected=true]').id, location.hash, "
                        "document.getElementById('detail-heading').textContent]";

}  // namespace

// Up and Down step through the blocks from the list, Left and Right through the frames, and
// Play plays them; pointing at the byte map names the block there, and a click chooses it.
TEST(ReportHtml, KeysAndTheByteMapChooseBlocks) {
    const std::string chromium = support::find_chromium();
    if (chromium.empty()) GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh test installs it)";
    OpenPage p;
    std::string error;
    ASSERT_TRUE(open_sample(p, chromium, "bounce", "#block=3", error)) << error;
    support::Browser& b = p.browser;
    ASSERT_EQ(support::evaluate(b, "document.getElementById('blocks').focus(), true", error), true) << error;
    ASSERT_TRUE(key(b, "ArrowDown", 40, error).is_boolean()) << error;
    EXPECT_EQ(support::evaluate(b, kSelected, error),
              json::array({"entry-5", "#block=4", "block 4: graphic control at 0x83e, 8 bytes"}))
        << error;
    ASSERT_TRUE(key(b, "ArrowUp", 38, error).is_boolean()) << error;
    ASSERT_TRUE(key(b, "ArrowUp", 38, error).is_boolean()) << error;
    EXPECT_EQ(support::evaluate(b, kSelected, error)[1], "#block=2") << error;
    ASSERT_TRUE(key(b, "Home", 36, error).is_boolean()) << error;
    EXPECT_EQ(support::evaluate(b, kSelected, error)[1], "#header") << error;

    // Right and Left step through the frames; Play moves on from the chosen one by itself.
    const char* frame = "document.querySelector('#strip [aria-selected=true]').dataset.frame";
    ASSERT_TRUE(key(b, "ArrowRight", 39, error).is_boolean()) << error;
    ASSERT_TRUE(key(b, "ArrowRight", 39, error).is_boolean()) << error;
    EXPECT_EQ(support::evaluate(b, frame, error), "2") << error;
    ASSERT_TRUE(key(b, "ArrowLeft", 37, error).is_boolean()) << error;
    EXPECT_EQ(support::evaluate(b, frame, error), "1") << error;
    EXPECT_EQ(support::evaluate(b,
                                std::string("new Promise((done) => { document.getElementById('play').click(); const t = Date.now();"
                                            " const look = () => ") + frame + " !== '1' ? done(true) : Date.now() - t > 5000 ? "
                                            "done(false) : setTimeout(look, 10); look(); })",
                                error),
              true)
        << error;
    ASSERT_EQ(support::evaluate(b, "document.getElementById('play').click(), document.getElementById('play').textContent",
                                error),
              "Play")
        << error;

    // An address of a byte (a finding's link) chooses its block and marks the byte.
    const json marked = support::evaluate(
        b, "new Promise((done) => { addEventListener('hashchange', () => done([location.hash,"
           " document.querySelector('#blocks [aria-selected=true]').id,"
           " [...document.querySelectorAll('#hex-rows .hx .here')].map((s) => s.textContent)]), { once: true });"
           " location.hash = '#offset=0x36b'; })",
        error);
    EXPECT_EQ(marked, json::array({"#offset=0x36b", "entry-3", json::array({"32"})})) << error;

    // The map's middle: the bytes at the file's half.
    const json box = support::evaluate(
        b, "(() => { const r = document.getElementById('map').getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; })()",
        error);
    ASSERT_TRUE(box.is_array()) << error;
    for (const char* type : {"mouseMoved", "mousePressed", "mouseReleased"})
        ASSERT_FALSE(support::send(b, "Input.dispatchMouseEvent",
                                   {{"type", type}, {"x", box[0]}, {"y", box[1]}, {"button", "left"}, {"clickCount", 1}},
                                   error)
                         .is_null())
            << error;
    const json j = json::parse(report("=json", "bounce.gif", read_file(PALIMAR_SOURCE_DIR "/samples/bounce.gif")).out);
    const size_t half = j["file_length"].get<size_t>() / 2;
    size_t at = 0;
    while (at + 1 < j["blocks"].size() && j["blocks"][at + 1]["offset"].get<size_t>() <= half) ++at;
    const json& block = j["blocks"][at];
    char info[160];
    std::snprintf(info, sizeof info, "block %zu: %s, offset 0x%zx, %zu bytes", at, "image",
                  block["offset"].get<size_t>(), block["length"].get<size_t>());
    ASSERT_EQ(block["kind"], "image");
    EXPECT_EQ(support::evaluate(b, "document.getElementById('map-info').textContent", error), info) << error;
    EXPECT_EQ(support::evaluate(b, kSelected, error)[1], "#block=" + std::to_string(at)) << error;
    support::stop_browser(b);
}

// At 200% zoom (a 1280-pixel window shows 640 CSS pixels) nothing reaches past the
// window's width; where the system asks for a dark scheme the page is dark, light text on
// a dark ground, and light otherwise.
TEST(ReportHtml, ReadableAtTwiceTheSizeAndDarkWhereTheSystemAsks) {
    const std::string chromium = support::find_chromium();
    if (chromium.empty()) GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh test installs it)";
    OpenPage p;
    std::string error;
    ASSERT_TRUE(open_sample(p, chromium, "bounce", "#block=1", error)) << error;
    support::Browser& b = p.browser;
    const char* luminance =
        "(() => { const l = (c) => { const [r, g, b] = c.match(/\\d+/g).map(Number); return (0.2126 * r + 0.7152 * g + 0.0722 * b) / 255; };"
        " const s = getComputedStyle(document.documentElement); return [l(s.backgroundColor), l(s.color)]; })()";
    struct Scheme {
        const char* name;
        bool dark;
    };
    for (const Scheme& s : {Scheme{"light", false}, Scheme{"dark", true}}) {
        ASSERT_FALSE(support::send(b, "Emulation.setEmulatedMedia",
                                   {{"features", json::array({{{"name", "prefers-color-scheme"}, {"value", s.name}}})}},
                                   error)
                         .is_null())
            << error;
        const json l = support::evaluate(b, luminance, error);
        ASSERT_TRUE(l.is_array()) << error;
        EXPECT_EQ(l[0].get<double>() < 0.2, s.dark) << s.name << " ground " << l[0];
        EXPECT_EQ(l[1].get<double>() > 0.7, s.dark) << s.name << " text " << l[1];
        EXPECT_TRUE(support::screenshot(b, screenshot_path(std::string("bounce-") + s.name), error)) << error;
    }
    ASSERT_FALSE(support::send(b, "Emulation.setDeviceMetricsOverride",
                               {{"width", 640}, {"height", 900}, {"deviceScaleFactor", 2}, {"mobile", false}}, error)
                     .is_null())
        << error;
    const json widths = support::evaluate(
        b, "new Promise((done) => requestAnimationFrame(() => done([document.documentElement.scrollWidth, innerWidth,"
           " document.getElementById('hex-rows').children.length, document.getElementById('hex').scrollWidth,"
           " document.getElementById('hex').clientWidth])))",
        error);
    ASSERT_TRUE(widths.is_array()) << error;
    EXPECT_LE(widths[0], widths[1]) << "the page reaches past the window";
    EXPECT_GT(widths[2], 0) << "the hex view drew its rows";
    EXPECT_LE(widths[3], widths[4]) << "the hex view's rows reach past its box";
    EXPECT_TRUE(support::screenshot(b, screenshot_path("bounce-200-percent"), error)) << error;
    support::stop_browser(b);
}

// A list of thousands of blocks draws only the rows in sight: the block an address chooses
// is among them, chosen, and End goes to the last; of a thousand frames the strip draws
// those in sight.
TEST(ReportHtml, ALongBlockListDrawsTheRowsInSight) {
    const std::string chromium = support::find_chromium();
    if (chromium.empty()) GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh test installs it)";
    GifBuilder b;
    b.header().screen({.width = 1, .height = 1});
    for (int i = 0; i < 3000; ++i) b.comment({"comment " + std::to_string(i)});
    for (int i = 0; i < 1000; ++i) b.image({.width = 1, .height = 1}, {static_cast<uint8_t>(i % 2)});
    b.trailer();
    OpenPage p;
    std::string error;
    ASSERT_TRUE(open_file_page(p, chromium, "long", b.str(), "#block=2500", error)) << error;
    const char* rows = "[document.querySelectorAll('#blocks [role=option]').length, "
                       "document.querySelector('#blocks [aria-selected=true]').textContent, "
                       "document.querySelectorAll('#strip figure').length]";
    const json shown = support::evaluate(p.browser, rows, error);
    ASSERT_TRUE(shown.is_array()) << error;
    EXPECT_LT(shown[0], 300) << "rows drawn";
    EXPECT_TRUE(shown[1].get<std::string>().starts_with("block 2500: comment ")) << shown[1];
    EXPECT_TRUE(shown[1].get<std::string>().ends_with("comment 2500")) << shown[1];
    EXPECT_GT(shown[2], 0) << "frames drawn";
    EXPECT_LT(shown[2], 200) << "frames drawn";
    ASSERT_EQ(support::evaluate(p.browser, "document.getElementById('blocks').focus(), true", error), true) << error;
    ASSERT_TRUE(key(p.browser, "End", 35, error).is_boolean()) << error;
    EXPECT_EQ(support::evaluate(p.browser, kSelected, error)[1], "#block=4000") << error;
    support::stop_browser(p.browser);
}

// A screen larger than the frames may be composited on gets no pictures, and the page says
// so under the timeline: the note, and in the list of differences that the pictures were
// not compared (beside the differences known without them), never that the policies
// agree. A screen of no pixels and a small one still agree. The page's status and
// standard error are those of --report, as for every file.
TEST(ReportHtml, AScreenTooLargeToCompositeIsNotSaidToAgree) {
    const std::string chromium = support::find_chromium();
    if (chromium.empty()) GTEST_SKIP() << "chromium is not installed (scripts/install-deps.sh test installs it)";
    const auto file = [](uint16_t width, uint16_t height, std::vector<uint16_t> delays) {
        GifBuilder b;
        b.header().screen({.width = width, .height = height, .global_table = true, .bits_per_pixel = 1});
        b.color_table(support::gray_table(1));
        for (uint16_t delay : delays) {
            b.graphic_control({.delay = delay});
            b.image({.width = 1, .height = 1}, {1});
        }
        b.trailer();
        return b.str();
    };
    const std::string refused = "the logical screen is 8193 x 4096 (33,558,528 pixels), more than --max-pixels "
                                "allows (33,554,432): not composited";
    struct Screen {
        const char* name;
        std::string bytes;
        json note;
        json differences;
    };
    const Screen screens[] = {
        {"too-large", file(8193, 4096, {5}), refused, {"The pictures were not compared."}},
        {"too-large-delays", file(8193, 4096, {1, 5}), refused,
         {"The pictures were not compared.", "frame 0: delay 1 plays 10 ms here, 100 ms in a browser"}},
        {"no-pixels", file(0, 0, {5}), "the logical screen has no pixels: not composited", {"The policies agree."}},
        {"small", file(1, 1, {5}), nullptr, {"The policies agree."}},
    };
    const char* shown = "[document.querySelector('#timeline .note')?.textContent ?? null,"
                        " [...document.querySelectorAll('#differences li')].map((li) => li.textContent)]";
    for (const Screen& s : screens) {
        SCOPED_TRACE(s.name);
        const support::PalimarResult page = report("=html", "a.gif", s.bytes);
        const support::PalimarResult text = report("", "a.gif", s.bytes);
        EXPECT_EQ(page.status, 0) << page.err;
        EXPECT_EQ(page.status, text.status);
        EXPECT_EQ(page.err, text.err);
        OpenPage p;
        std::string error;
        ASSERT_TRUE(open_file_page(p, chromium, s.name, s.bytes, "", error)) << error;
        EXPECT_EQ(support::evaluate(p.browser, shown, error), json::array({s.note, s.differences})) << error;
        for (const json& e : support::events_named(p.browser, "Runtime.exceptionThrown"))
            ADD_FAILURE() << "the page threw: " << e.dump();
        EXPECT_TRUE(support::screenshot(p.browser, screenshot_path(std::string("screen-") + s.name), error)) << error;
        support::stop_browser(p.browser);
    }
}
