// The committed samples/ are the files samples.h writes; PALIMAR_WRITE_SAMPLES=1 rewrites
// them after a change to the generator.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "display/samples.h"

namespace {

// Compares each generated GIF byte for byte with the file of its name in the source tree; in
// rewrite mode it saves the file first, so the same comparison then checks what was written. A
// file that cannot be opened reads as empty and is reported with 0 bytes.
support::Bytes read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return support::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Samples, CommittedFilesAreWhatTheGeneratorWrites) {
    // Only the variable's presence counts: an empty value or 0 rewrites too.
    const bool rewrite = std::getenv("PALIMAR_WRITE_SAMPLES") != nullptr;
    for (const auto& [name, bytes] : samples::all()) {
        const std::string path = std::string(PALIMAR_SOURCE_DIR) + "/samples/" + name;
        if (rewrite) {
            ASSERT_TRUE(support::save_file(path, bytes)) << "cannot write " << path;
        }
        support::Bytes have = read_file(path);
        EXPECT_TRUE(have == bytes) << name << ": have " << have.size() << " bytes, want "
                                   << bytes.size() << " bytes as the generator writes them"
                                   << " (PALIMAR_WRITE_SAMPLES=1 samples_test rewrites samples/)";
    }
}

}  // namespace
