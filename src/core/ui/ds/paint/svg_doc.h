// The SVG document renderer behind the kit's artwork: three operations (the default options, parse
// a document text, render a document into premultiplied RGBA pixels under an affine transform),
// so that the painter depends on nothing else of the library that does the work.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "plat/d2d/types.h"
#include "plat/result.h"

namespace ft::ds::svg_doc {

// How documents are read. The kit draws only its own embedded documents, with the defaults.
struct Options {
    bool unlimited = false;  // lift the reader's limits on document size and nesting
};

Options default_options();

// A parsed document with its own size in user units (its width and height, else its view box).
class Document {
public:
    struct Handle;
    Document() = default;
    float width() const { return width_; }
    float height() const { return height_; }

private:
    friend Result<Document> parse(std::string_view text, const Options& options);
    friend std::vector<std::uint8_t> render(const Document& document, std::uint32_t w, std::uint32_t h,
                                            const d2d::Matrix3x2F& transform);
    std::shared_ptr<Handle> handle_;
    float width_ = 0, height_ = 0;
};

// Reads the document text; fails when it is not a well-formed SVG document.
Result<Document> parse(std::string_view text, const Options& options);

// Renders the document into a zeroed buffer of w × h pixels, four bytes each (red, green, blue,
// alpha, premultiplied), rows from the top. The transform maps the document's own size (its view
// box already mapped onto it) to pixels. An empty buffer when w or h is 0 or drawing failed.
std::vector<std::uint8_t> render(const Document& document, std::uint32_t w, std::uint32_t h,
                                 const d2d::Matrix3x2F& transform);

}  // namespace ft::ds::svg_doc
