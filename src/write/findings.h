// The outputs of --check: a file's findings as compiler-style lines or as one JSON object
// per file (JSON Lines), and the rule catalogue for --rules. Each writes the findings it is
// handed and decides nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace writer {

// ---- what the writers are handed: findings and the rules they come from --------------

// How bad a finding is, from the least: worth knowing; valid or tolerated, but decoders
// differ on it or it throws data away; not a valid GIF (decoders reject or cut it).
enum class Severity { Note = 0, Warning = 1, Error = 2 };
const char* to_string(Severity s);  // "note", "warning", "error"
// "error", "warning" or "note" as a severity; nothing for any other text.
std::optional<Severity> severity_named(std::string_view name);

// One rule of a catalogue: the name scripts count on, its severity (a finding may be
// milder where the meaning says so), its area, one line of meaning and an example line.
struct RuleInfo {
    const char* name;
    Severity severity;
    const char* area;
    const char* meaning;
    const char* example;
};

// A value a finding names, as a field of its JSON object: a number or a text.
struct FindingValue {
    std::string name;
    std::variant<int64_t, std::string> value;
};

// A finding is a value: rule, severity, where, what block and image, message, values.
struct Finding {
    const char* rule = "";  // a name of the catalogue
    Severity severity = Severity::Note;
    uint64_t offset = 0;  // the block, field or LZW code the finding is about
    uint64_t length = 0;  // bytes from offset (0 where no byte is there: the file's end)
    int block = -1;       // the block's index in file order (the JSON report's "blocks"), -1: the header
    const char* block_kind = "header";  // gif::to_string(BlockKind), "header" or "unknown"
    int image = 0;        // 1 for the file's first image, ...; 0: none
    std::string message;
    std::vector<FindingValue> values;
};

// ---- the writers ---------------------------------------------------------------------

// "FILE:0x1a3: warning: rule-name: message" (no line end); the file name and the message
// through the screen-safe filter, so that one finding is always one line.
std::string finding_line(std::string_view file_name, const Finding& f);
// One finding as a JSON object: rule, severity, offset, length, block, block_kind, image
// (null where there is none), message, then its values as fields.
std::string finding_json(const Finding& f);
// The findings as a JSON array.
std::string findings_json(const std::vector<Finding>& findings);
// The object of one file for --check=json in two parts around its findings, written as
// they come (each after the first preceded by a comma): {"format":1,"file":...,
// "file_length":N,"findings":[ ... ]}.
std::string check_json_opening(std::string_view file_name, uint64_t file_length);
std::string check_json_closing();
// The rule catalogue, one rule a line: name, severity and meaning in columns.
std::string rules_text(std::span<const RuleInfo> rules);

}  // namespace writer
