# The product's seven payload files, in container order, and where the build puts them. The setup
# program's build packs them:
#   include(${PROJECT_SOURCE_DIR}/src/product/payload_files.cmake)
#   ft_payload_container(OUTPUT payload.ftpk INPUTS ${FT_PRODUCT_PAYLOAD_FILES}
#                        NAMES ${FT_PRODUCT_PAYLOAD_NAMES} EMBED ferntracker_setup)
#   add_dependencies(ferntracker_setup ${FT_PRODUCT_TARGETS})
# "uninstall.exe" is the setup program built without a payload, with its output put at
# ${FT_PRODUCT_PAYLOAD_DIR}/uninstall.exe (the setup program's build makes that target).

set(FT_PRODUCT_PAYLOAD_DIR ${PROJECT_BINARY_DIR}/product-payload)
set(FT_PRODUCT_PAYLOAD_NAMES
  FerntrackerDaemon.exe FerntrackerMessages.dll Ferntracker.exe FerntrackerUI.exe FerntrackerShell.dll
  THIRD-PARTY-NOTICES.txt uninstall.exe)
set(FT_PRODUCT_PAYLOAD_FILES)
foreach(name ${FT_PRODUCT_PAYLOAD_NAMES})
  list(APPEND FT_PRODUCT_PAYLOAD_FILES ${FT_PRODUCT_PAYLOAD_DIR}/${name})
endforeach()
# The targets that make the first six files.
set(FT_PRODUCT_TARGETS ft_product_daemon ft_product_messages ft_product_menu ft_product_ui ft_product_shell
    ft_product_notices)
