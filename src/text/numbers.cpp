// Numbers in report and console lines: number text, picture text, hex text.
#include <cmath>

#include "text/text.h"

namespace text {

std::string number_text(long v) {
    return (v < 0 ? "" : " ") + std::to_string(v);
}

std::string picture_text(std::string_view picture, double v) {
    const size_t point = picture.find('.');
    const int decimals = point == std::string_view::npos ? 0 : static_cast<int>(picture.size() - point - 1);
    double scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    // Half up; the small allowance keeps decimal halves such as 1.005 from falling short of
    // .5 through their binary representation.
    const double scaled = std::floor(std::fabs(v) * scale + 0.5 + 1e-7);
    const auto units = static_cast<long long>(scaled);
    const auto whole = static_cast<long long>(units / static_cast<long long>(scale));
    std::string text = (v < 0 && units != 0 ? "-" : "") + std::to_string(whole);
    if (decimals > 0) {
        std::string fraction = std::to_string(units % static_cast<long long>(scale));
        text += "." + std::string(static_cast<size_t>(decimals) - fraction.size(), '0') + fraction;
    }
    if (text.size() < picture.size()) text.insert(0, picture.size() - text.size(), ' ');
    return text;
}

std::string hex_text(unsigned v) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string s;
    do {
        s.insert(s.begin(), kDigits[v % 16]);
        v /= 16;
    } while (v != 0);
    return s;
}

}  // namespace text
