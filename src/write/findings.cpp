// The writers of --check's findings: compiler-style lines and JSON.
#include "write/findings.h"

#include <cstdio>
#include <nlohmann/json.hpp>

#include "gif/records.h"  // gif::utf8_text
#include "text/text.h"

namespace writer {

namespace {

using json = nlohmann::ordered_json;

// Lower-case digits without padding: 419 gives 0x1a3. The longest result, 0x and 16 digits, fits
// the buffer with its terminator.
std::string hex(uint64_t v) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(v));
    return text;
}

json finding_object(const Finding& f) {
    // The ordered json type keeps the fields in the order written here. Block 0 is a real block,
    // so only a negative index becomes null, while images count from 1 and 0 becomes null.
    json j = {{"rule", f.rule},
              {"severity", to_string(f.severity)},
              {"offset", f.offset},
              {"length", f.length},
              {"block", f.block >= 0 ? json(f.block) : json(nullptr)},
              {"block_kind", f.block_kind},
              {"image", f.image > 0 ? json(f.image) : json(nullptr)},
              {"message", gif::utf8_text(f.message)}};
    // Assigning by name means that a value named like an earlier field replaces that field's
    // content instead of adding a second one.
    for (const FindingValue& v : f.values) {
        if (const auto* n = std::get_if<int64_t>(&v.value)) {
            j[v.name] = *n;
        } else {
            // dump() throws on text that is not valid UTF-8, so free text is converted first;
            // rule, block_kind and value names go in as they are.
            j[v.name] = gif::utf8_text(std::get<std::string>(v.value));
        }
    }
    return j;
}

}  // namespace

const char* to_string(Severity s) {
    switch (s) {
    case Severity::Note: return "note";
    case Severity::Warning: return "warning";
    case Severity::Error: return "error";
    }
    return "error";
}

std::optional<Severity> severity_named(std::string_view name) {
    // Comparing with to_string keeps the spellings in one place; the match is exact, case
    // included.
    for (Severity s : {Severity::Note, Severity::Warning, Severity::Error}) {
        if (name == to_string(s)) return s;
    }
    return std::nullopt;
}

std::string finding_line(std::string_view file_name, const Finding& f) {
    return text::screen_safe(std::string(file_name)) + ":" + hex(f.offset) + ": " + to_string(f.severity) +
           ": " + f.rule + ": " + text::screen_safe(f.message);
}

std::string finding_json(const Finding& f) { return finding_object(f).dump(); }

std::string findings_json(const std::vector<Finding>& findings) {
    // An empty list gives [].
    std::string text = "[";
    for (size_t i = 0; i < findings.size(); ++i) {
        if (i > 0) text += ',';
        text += finding_json(findings[i]);
    }
    return text + "]";
}

std::string check_json_opening(std::string_view file_name, uint64_t file_length) {
    const json j = {{"format", 1}, {"file", gif::utf8_text(file_name)}, {"file_length", file_length}};
    std::string text = j.dump();
    // Takes off the closing brace, which check_json_closing puts back after the array's bracket.
    text.pop_back();  // the object goes on with its findings
    return text + ",\"findings\":[";
}

std::string check_json_closing() { return "]}"; }

std::string rules_text(std::span<const RuleInfo> rules) {
    std::string text;
    for (const RuleInfo& r : rules) {
        char head[64];
        // A name over 32 characters shifts its row's columns, and one over 53 gets the head cut at
        // 63 characters. The meaning is appended separately, so its length is free.
        std::snprintf(head, sizeof head, "%-32s %-8s ", r.name, to_string(r.severity));
        text += head;
        text += r.meaning;
        text += '\n';
    }
    return text;
}

}  // namespace writer
