# The Windows release (cpack in build/win32): zeloe-<version>-win32.zip with zeloe.dll at the
# top of its folder, and zeloe-<version>-win32-symbols.zip with the debug information of
# exactly that zeloe.dll. Works for a build of the driver alone (-DZELOE_TOOLS=OFF) too.
install(TARGETS zeloe RUNTIME DESTINATION . COMPONENT release LIBRARY DESTINATION . COMPONENT release)
install(FILES $<TARGET_FILE:zeloe>.debug DESTINATION . COMPONENT symbols)
install(FILES examples/zelOE01.int docs/INSTALL-WINDOWS.txt examples/gates.txt DESTINATION .
    COMPONENT release)
install(FILES docs/install-windows.md docs/station-file.md docs/gate-addresses.md
    docs/messages.md DESTINATION docs COMPONENT release)
if(ZELOE_TOOLS)
    install(TARGETS zeloe_cli tolmar RUNTIME DESTINATION tools COMPONENT release)
    # The tools ship stripped; zeloe.dll is stripped by its build already.
    set(CPACK_STRIP_FILES tools/zeloe.exe tools/TOLMAR.DLL)
endif()

set(CPACK_GENERATOR ZIP)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL release symbols)
set(CPACK_PACKAGE_FILE_NAME zeloe-${ZELOE_FULL_VERSION}-win32)
set(CPACK_ARCHIVE_RELEASE_FILE_NAME zeloe-${ZELOE_FULL_VERSION}-win32)
set(CPACK_ARCHIVE_SYMBOLS_FILE_NAME zeloe-${ZELOE_FULL_VERSION}-win32-symbols)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
