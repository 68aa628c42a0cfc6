# The engine's product parts: program runs and the app's processes, the service, the Start-menu
# shortcut and start-with-Windows value, the registry entries and the web page links, and the
# files an elevated run trusts or writes where a user may have been.
include_guard(GLOBAL)

# The product's web site, whose pages the Add/Remove Programs entry and the wizard link to.
set(FT_SITE_HOST "ferntracker.app" CACHE STRING "Host name of the product's web site")

ft_library(ft_setup_product SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/procs.cpp ${CMAKE_CURRENT_LIST_DIR}/service.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell_link.cpp ${CMAKE_CURRENT_LIST_DIR}/autostart.cpp
  ${CMAKE_CURRENT_LIST_DIR}/web.cpp ${CMAKE_CURRENT_LIST_DIR}/registry_entries.cpp
  ${CMAKE_CURRENT_LIST_DIR}/trusted_file.cpp
  LIBS ft_plat ft_config ft_i18n)
target_compile_definitions(ft_setup_product PRIVATE FT_SITE_HOST="${FT_SITE_HOST}")
