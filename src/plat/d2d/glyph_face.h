// The font face a glyph run is drawn with. The DirectWrite-shaped text layer implements it over
// its own font files; the drawing layer only needs the FreeType face (already set to the wanted
// variation instance) to rasterise and an id to name the face in traces.
#pragma once

#include <cstdint>

typedef struct FT_FaceRec_* FT_Face;

namespace ft::d2d {

class GlyphFace {
public:
    virtual ~GlyphFace() = default;
    virtual FT_Face ft_face() const = 0;
    virtual std::uint64_t id() const = 0;
};

}  // namespace ft::d2d
