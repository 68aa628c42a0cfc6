# Text of the UI kit: styles, the stored fonts, layout, glyph runs and kerning.
# The fonts are linked in as read-only data (ft_embed needs the assembler in this directory).
if(NOT TARGET ft_dwrite)
  return()  # the text layer is not part of this build
endif()
enable_language(ASM)
ft_library(ft_text
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/text.cpp ${CMAKE_CURRENT_LIST_DIR}/glyph.cpp ${CMAKE_CURRENT_LIST_DIR}/kern.cpp
  LIBS ft_dwrite ft_plat)
ft_embed(ft_text ft_font_manrope ${PROJECT_SOURCE_DIR}/assets/fonts/Manrope-latin.woff2)
ft_embed(ft_text ft_font_manrope_ext ${PROJECT_SOURCE_DIR}/assets/fonts/Manrope-latin-ext.woff2)
ft_embed(ft_text ft_font_instrument_serif ${PROJECT_SOURCE_DIR}/assets/fonts/InstrumentSerif-Italic-latin.woff2)
