# Installed as Linux software is: `cmake --install` puts the programs, the driver library (with
# the stand-in message module it needs, in a private library folder), the systemd unit of the
# bridge, its defaults and the documentation where the FHS wants them for the prefix (the native
# preset's is /usr, as a Debian package's); `cpack` makes zeloe_<version>_amd64.deb of the same.
include(GNUInstallDirs)

set(ZELOE_PRIVATE_LIBDIR ${CMAKE_INSTALL_LIBDIR}/zeloe)
file(RELATIVE_PATH zeloe_bin_to_lib /${CMAKE_INSTALL_BINDIR} /${ZELOE_PRIVATE_LIBDIR})
# The installed zeloe finds libtolmar.so and libzeloe.so in the private folder.
set_target_properties(zeloe_cli PROPERTIES INSTALL_RPATH "$ORIGIN/${zeloe_bin_to_lib}")
target_compile_definitions(zeloe_cli_core PRIVATE
    ZELOE_INSTALLED_LIBRARY_DIR="${zeloe_bin_to_lib}")
set_target_properties(zeloe tolmar PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS zeloe_cli zeloe-sim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS zeloe tolmar LIBRARY DESTINATION ${ZELOE_PRIVATE_LIBDIR})
configure_file(packaging/linux/zeloe-bridge.service.in
    ${CMAKE_CURRENT_BINARY_DIR}/packaging/zeloe-bridge.service @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/packaging/zeloe-bridge.service
    DESTINATION lib/systemd/system)
install(FILES packaging/linux/zeloe-bridge.default
    DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/default RENAME zeloe-bridge)
install(FILES README.md ARCHITECTURE.md LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR} FILES_MATCHING PATTERN "*.md")
install(FILES examples/gates.txt examples/plant.toml examples/zelOE01.int
    DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME zeloe)
set(CPACK_PACKAGE_VERSION ${ZELOE_FULL_VERSION})
set(CPACK_PACKAGE_CONTACT "zeloe maintainers <zeloe@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Opto 22 Ethernet controller driver for Linux: command-line host, simulator, MQTT bridge")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)  # zeloe_<version>_amd64.deb
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA
    ${PROJECT_SOURCE_DIR}/packaging/linux/conffiles)
set(CPACK_STRIP_FILES ON)  # the debug information stays in the build tree
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
