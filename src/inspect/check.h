// The rules of --check: what a GIF file gets wrong, beside what the viewer shows. Each
// rule looks at the records of one walk (header, blocks, the fault that ended it) and at
// an image's LZW figures (the code loop's, no raster is needed); a finding is a value. The
// check keeps its own small state per file and hands its findings on in file order.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gif/records.h"
#include "platform/files.h"
#include "write/findings.h"

namespace decode {
struct LzwFigures;
}  // namespace decode

namespace inspect {

// The finding value and the catalogue's entries are what the writers are handed.
using writer::Finding;
using writer::FindingValue;
using writer::RuleInfo;
using writer::Severity;
using writer::severity_named;
using writer::to_string;

// Every rule, in the order of the manual page.
std::span<const RuleInfo> rules();

// How --check writes a file's findings, and from which severity its status is 1.
struct CheckOptions {
    bool json = false;  // one JSON object per file, else one compiler-style line per finding
    Severity fail_on = Severity::Warning;
    // Set: the findings are gathered here instead of written (a file's findings as values).
    std::vector<Finding>* gather = nullptr;
    // Else they are written here as the walk goes (stream_findings), held back in memory up
    // to held_in_memory bytes a part; with `plain`, all of them are kept to the end of the
    // walk and put in file order there (the plain way, against which the fuzz target
    // compares the other).
    std::FILE* out = nullptr;
    size_t held_in_memory = platform::kHeldInMemory;
    bool plain = false;
};

// Per file: the check's state between the records it is handed.
struct CheckState {
    uint64_t file_length = 0;
    gif::HeaderRecord header;
    bool header_seen = false;
    int blocks = 0;  // blocks seen
    int images = 0;  // images seen
    // Graphic control extensions since the last image, and the last one of them.
    int controls_since_image = 0;
    std::optional<gif::BlockRecord> last_control;
    int last_control_block = -1;
    int loop_extensions = 0;
    bool version_features_found = false;
    bool truncated_found = false;
    bool trailer_seen = false;
    uint64_t trailer_offset = 0;
    // The global table's entries some pixel takes, over the images that use it; known while
    // each of them came with its figures.
    std::array<bool, 256> global_taken{};
    int global_users = 0;
    bool global_taken_known = true;
    // An image's data after its end code was found from its figures (the viewer's fault
    // that follows says the same).
    bool after_end_code_found = false;
    // A short delay matters only when another image follows the image it delays: its
    // finding waits in `findings` for that image (or is dropped at the end). One may wait
    // for its own image to come, and one whose image came for the image after it.
    std::optional<size_t> delay_before_image;
    std::optional<size_t> delay_after_image;
    std::vector<Finding> findings;  // made and not yet taken, in file order
    size_t ready = 0;               // findings[0, ready) may be taken

    // Written as they come (stream_findings), else all kept here for take_findings. A
    // finding is written once no finding still to come can go before it; where one still
    // to come may go before some that are ready (the global table's unused-colors, known at
    // the end; a graphic control's, known at its image or the end; a short delay still to
    // be kept or dropped), those after its place are held back, in order, until it is known.
    bool streaming = false;
    bool json = false;
    std::string file_name;
    std::FILE* out = nullptr;  // null: everything held for write_held_findings
    size_t held_in_memory = platform::kHeldInMemory;
    bool written = false;      // a finding was written to `out`
    bool out_failed = false;
    std::string failure;  // why findings could not be held back (they are not whole then)
    std::optional<Severity> worst;  // of the findings written or held back
    // The global table's unused-colors may still come.
    bool global_place_open = false;
    // The offsets at which a finding still to come may go, ascending; held[i] holds the
    // findings ready before places[i] (and held.back() those after the last place).
    std::vector<uint64_t> places;
    std::vector<platform::HeldText> held;
    std::vector<Finding> final_findings;  // room for those being put
};

// A new file of `file_length` bytes: nothing seen yet.
void start_check(CheckState& c, uint64_t file_length);
// The header and screen descriptor with the global colour table (once, before the blocks).
void check_header(CheckState& c, const gif::HeaderRecord& h);
// One block as the walk kept it. For an image, `figures` are what its code loop found (null
// where the walk gave none: the rules on codes and colours are left out then). An
// extension's sub-blocks that its record does not keep are read again from `file` (without
// it, the rules that need them all are left out).
void check_block(CheckState& c, const gif::BlockRecord& block, const decode::LzwFigures* figures = nullptr,
                 gif::GifFile* file = nullptr);
// The walk is over: the fault that ended it, if any, and what the end of the file shows.
void check_end(CheckState& c, const std::optional<gif::FaultRecord>& fault);
// From now on the file's findings (as lines, or as JSON objects after check_json_opening)
// are written to `out` as they become final, in file order; with no `out` they are all held
// (in memory up to a few pieces, the rest in an unlinked file) for write_held_findings.
void stream_findings(CheckState& c, bool json, std::string_view file_name, std::FILE* out,
                     size_t held_in_memory = platform::kHeldInMemory);
// Of a file whose findings went nowhere (stream_findings without `out`), once check_end was
// called: the JSON objects, comma-separated, to `out`. 0, or -1 when `out` could not be
// written, kFindingsLost when findings could not be held back (c.failure says why).
int write_held_findings(CheckState& c, std::FILE* out);
constexpr int kFindingsLost = -2;
// "palimar: FILE: the findings cannot be put aside: why" on `err`.
void say_findings_lost(const CheckState& c, std::string_view file_name, std::FILE* err);
// The findings that are ready, taken out of the state in file order (not while streaming).
std::vector<Finding> take_findings(CheckState& c);
// The walk of the file is over: its findings written to `out` as `options` say (or
// gathered; while streaming, the rest of them and the JSON object's end). Returns 1 when
// one is at options.fail_on or worse, else 0; -1 when `out` could not be written,
// kFindingsLost when findings could not be held back.
int write_findings(CheckState& c, const CheckOptions& options, const gif::FileRecord& file, std::FILE* out);

// The worst severity among `findings`; nothing for none.
std::optional<Severity> worst(const std::vector<Finding>& findings);

}  // namespace inspect
