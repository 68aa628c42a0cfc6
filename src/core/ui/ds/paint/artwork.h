// The kit's artwork: the embedded SVG documents of the mark, its logo forms, the lockups and the
// moorlet figure. The painter draws them at the device size of their rectangle through the bitmap
// cache (Painter::paint_svg, app_mark, logo, figure); this header names the documents.
#pragma once

#include <string>
#include <string_view>

#include "core/ui/ds/paint/painter.h"

namespace ft::ds::artwork {

// The form's document; empty for a value outside the nine forms.
std::string_view logo_document(LogoForm form);
// The mono mark, painted in "currentColor": the same document (and so the same cache entries) as
// logo_document(LogoForm::MonoMark).
std::string_view mono_mark();
// The two-line lockup in one colour ("currentColor"), for the popup window's bar.
std::string_view mono_lockup();
// The standing moorlet of Painter::figure, in its own colours.
std::string_view figure();

// The document text as it is parsed for the tint: every "currentColor" replaced by "#rrggbb" in
// lower-case hexadecimal (the tint's alpha is not used). The text itself when it has none;
// otherwise the result lives in `storage`.
std::string_view tinted(std::string_view text, Color tint, std::string& storage);

}  // namespace ft::ds::artwork
