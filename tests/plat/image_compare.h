// Comparing a drawn image with a reviewed one: channels further apart than 2 of 255 in more than
// one pixel in a thousand, or by more than 24 anywhere (text edges may round differently), fail.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <string>

#include "plat/screen.h"

namespace ft::testing {

// Empty when the images match; otherwise what differs.
inline std::string image_differences(const screen::Image& a, const screen::Image& b) {
    if (a.width != b.width || a.height != b.height)
        return "size " + std::to_string(a.width) + "x" + std::to_string(a.height) + " against " +
            std::to_string(b.width) + "x" + std::to_string(b.height);
    long off = 0;
    int worst = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i) {
        int most = 0;
        for (int shift : {0, 8, 16, 24})
            most = std::max(most,
                            std::abs(static_cast<int>((a.pixels[i] >> shift) & 0xFF) -
                                     static_cast<int>((b.pixels[i] >> shift) & 0xFF)));
        if (most > 2) ++off;
        worst = std::max(worst, most);
    }
    if (worst > 24 || off * 1000 > static_cast<long>(a.pixels.size()))
        return std::to_string(off) + " pixels differ, by up to " + std::to_string(worst);
    return "";
}

}  // namespace ft::testing
