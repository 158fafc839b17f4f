// Kitty's image protocol as the terminal display writes it: 24-bit pixels compressed with
// zlib (o=z), each image sent once under an id of its own and shown again by that id while
// the terminal keeps it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// The images this process has sent to the terminal, each with the picture it was made from
// (any bytes that say all of it: the indices and the DAC), newest last.
class KittyImages {
public:
    // Appends to `out` what shows the picture `key` as a w x h image at the cursor over
    // cols x rows cells, and takes down every image shown before: an image of the same
    // picture and size still kept is shown again by its id; else the pixels `make_rgb()`
    // gives (w x h, 3 bytes a pixel; called only then) are sent compressed. Images beyond
    // the budget are freed in the terminal.
    template <typename MakeRgb>
    void show(std::string& out, const std::vector<uint8_t>& key, int w, int h, int cols, int rows,
              MakeRgb make_rgb) {
        append_take_down(out);
        if (const uint32_t id = find(key, w, h)) {
            append_place(out, id, cols, rows);
            return;
        }
        const std::vector<uint8_t>& rgb = make_rgb();
        const uint32_t id = remember(key, w, h, out);
        append_send(out, id, rgb.data(), w, h, cols, rows);
    }
    // Appends what frees every image this process sent, and forgets them.
    void append_free_all(std::string& out);
    // Forgets them without a word to the terminal.
    void forget() { images_.clear(); }

    // The protocol's sequences.
    static void append_take_down(std::string& out);  // every placement, the images kept
    static void append_place(std::string& out, uint32_t id, int cols, int rows);
    static void append_free(std::string& out, uint32_t id);
    // a=T: the w x h pixels zlib-compressed, in base64 chunks of 4096 characters.
    static void append_send(std::string& out, uint32_t id, const uint8_t* rgb, int w, int h, int cols, int rows);

private:
    struct Image {
        uint32_t id = 0;
        uint64_t hash = 0;
        std::vector<uint8_t> key;
        int w = 0, h = 0;  // its pixels; the terminal holds 3 bytes of each
    };
    // The id of a kept w x h image of `key`, moved to the newest; 0 when there is none.
    uint32_t find(const std::vector<uint8_t>& key, int w, int h);
    // A new id for `key`, freeing the oldest images beyond the budget (appended to `out`).
    uint32_t remember(const std::vector<uint8_t>& key, int w, int h, std::string& out);

    std::vector<Image> images_;
    uint32_t next_id_ = 0;
};

}  // namespace platform
