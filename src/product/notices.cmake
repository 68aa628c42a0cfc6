# Writes THIRD-PARTY-NOTICES.txt: the licence texts of the libraries the product's programs and
# the setup program use, as this system's packages ship them, and of the two fonts.
#   cmake -DOUTPUT=<file> -DFONTS=<assets/fonts folder> -P notices.cmake
set(libraries
  "toml++|libtomlplusplus-dev"
  "JSON for Modern C++ (nlohmann-json)|nlohmann-json3-dev"
  "zlib|zlib1g"
  "libdeflate|libdeflate0"
  "ICU|libicu72"
  "Cairo|libcairo2"
  "FreeType|libfreetype6"
  "HarfBuzz|libharfbuzz0b"
  "WOFF2|libwoff1"
  "Brotli|libbrotli1"
  "librsvg|librsvg2-2"
  "libcurl|libcurl4"
  "OpenSSL|libssl3"
  "libX11|libx11-6"
  "Fontconfig|libfontconfig1")
set(fonts
  "Manrope|OFL-Manrope.txt"
  "Instrument Serif|OFL-InstrumentSerif.txt")

set(text "Ferntracker uses the following third-party software. Their notices and licences follow.\n")
foreach(entry ${libraries})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 title)
  list(GET parts 1 package)
  set(file /usr/share/doc/${package}/copyright)
  if(NOT EXISTS ${file})
    message(FATAL_ERROR "THIRD-PARTY-NOTICES: ${file} is missing; install ${package}")
  endif()
  file(READ ${file} body)
  string(APPEND text "\n==============================================================================\n"
                     "${title}\n"
                     "==============================================================================\n\n${body}")
endforeach()
foreach(entry ${fonts})
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 title)
  list(GET parts 1 name)
  file(READ ${FONTS}/${name} body)
  string(APPEND text "\n==============================================================================\n"
                     "${title} font (SIL Open Font License 1.1)\n"
                     "==============================================================================\n\n${body}")
endforeach()
file(WRITE ${OUTPUT} "${text}")
