# The Windows release (cpack in build/win32): zeloe-<version>-win32.zip, one folder named with
# the version and build number, zeloe.dll at its top; and zeloe-<version>-win32-symbols.zip
# with the debug information of exactly that zeloe.dll. Texts are made for Windows at build
# time: CRLF line ends, a byte-order mark where they go beyond ASCII, the documentation as
# HTML. Works for a build of the driver alone (-DZELOE_TOOLS=OFF) too.
find_program(ZELOE_CMARK cmark-gfm)
set(release ${CMAKE_BINARY_DIR}/release)
set(release_outputs)

# zeloe_release_text(OUTPUT INPUT...): a text file of the release, for Notepad.
function(zeloe_release_text output)
    set(inputs)
    foreach(input ${ARGN})
        list(APPEND inputs ${PROJECT_SOURCE_DIR}/${input})
    endforeach()
    add_custom_command(OUTPUT ${release}/${output}
        COMMAND ${CMAKE_COMMAND} -DOUTPUT=${release}/${output} "-DINPUTS=${inputs}"
            -P ${PROJECT_SOURCE_DIR}/cmake/text_for_windows.cmake
        DEPENDS ${inputs} ${PROJECT_SOURCE_DIR}/cmake/text_for_windows.cmake VERBATIM)
    set(release_outputs ${release_outputs} ${release}/${output} PARENT_SCOPE)
endfunction()

zeloe_release_text(INSTALL-WINDOWS.txt docs/INSTALL-WINDOWS.txt)
zeloe_release_text(LICENSE.txt LICENSE)
zeloe_release_text(RELEASE-NOTES.txt packaging/RELEASE-NOTES.txt)
# The samples in a folder of their own: copying the package's files into a host's folder must
# never overwrite the plant's station file.
zeloe_release_text(samples/zelOE01.int examples/zelOE01.int)
zeloe_release_text(samples/gates.txt examples/gates.txt)
zeloe_release_text(samples/plant.toml examples/plant.toml)

# The licences of the others, as the Debian packages give them.
set(notice_packages libfast-float-dev libcli11-dev libtomlplusplus-dev libasio-dev
    nlohmann-json3-dev mingw-w64-common gcc-mingw-w64-base)
set(notice_files)
set(notice_titles)
foreach(package ${notice_packages})
    list(APPEND notice_files /usr/share/doc/${package}/copyright)
    list(APPEND notice_titles "${package} (Debian: /usr/share/doc/${package}/copyright)")
endforeach()
add_custom_command(OUTPUT ${release}/THIRD-PARTY-NOTICES.txt
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${release}/THIRD-PARTY-NOTICES.txt
        "-DINPUTS=${notice_files}" "-DTITLES=${notice_titles}"
        -DHEADER=${PROJECT_SOURCE_DIR}/packaging/THIRD-PARTY-NOTICES.header
        -P ${PROJECT_SOURCE_DIR}/cmake/text_for_windows.cmake
    DEPENDS ${notice_files} ${PROJECT_SOURCE_DIR}/packaging/THIRD-PARTY-NOTICES.header
        ${PROJECT_SOURCE_DIR}/cmake/text_for_windows.cmake VERBATIM)
list(APPEND release_outputs ${release}/THIRD-PARTY-NOTICES.txt)

# The documentation as HTML, tables included.
set(doc_pages install-windows station-file gate-addresses messages simulator report)
if(ZELOE_CMARK)
    foreach(page ${doc_pages})
        add_custom_command(OUTPUT ${release}/docs/${page}.html
            COMMAND ${CMAKE_COMMAND} -DCMARK=${ZELOE_CMARK}
                -DINPUT=${PROJECT_SOURCE_DIR}/docs/${page}.md
                -DOUTPUT=${release}/docs/${page}.html
                -P ${PROJECT_SOURCE_DIR}/cmake/markdown_html.cmake
            DEPENDS ${PROJECT_SOURCE_DIR}/docs/${page}.md
                ${PROJECT_SOURCE_DIR}/cmake/markdown_html.cmake VERBATIM)
        list(APPEND release_outputs ${release}/docs/${page}.html)
    endforeach()
else()
    message(WARNING "cmark-gfm not found (Debian: cmark-gfm): the release has no HTML documentation")
endif()
add_custom_target(release_files ALL DEPENDS ${release_outputs})

install(TARGETS zeloe RUNTIME DESTINATION . COMPONENT release LIBRARY DESTINATION .
    COMPONENT release)
install(FILES ${release}/INSTALL-WINDOWS.txt ${release}/LICENSE.txt ${release}/RELEASE-NOTES.txt
    ${release}/THIRD-PARTY-NOTICES.txt DESTINATION . COMPONENT release)
install(FILES ${release}/samples/zelOE01.int ${release}/samples/gates.txt
    ${release}/samples/plant.toml DESTINATION samples COMPONENT release)
foreach(page ${doc_pages})
    install(FILES ${release}/docs/${page}.html DESTINATION docs COMPONENT release OPTIONAL)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/docs/report-example.png DESTINATION docs COMPONENT release)
if(ZELOE_TOOLS)
    install(TARGETS zeloe_cli zeloe-sim tolmar RUNTIME DESTINATION tools COMPONENT release)
endif()
# Last: the tools stripped (zeloe.dll is stripped by its build), then a checksum of every file.
install(CODE "set(strip \"${CMAKE_STRIP}\")" COMPONENT release)
install(CODE [[
    set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
    foreach(tool tools/zeloe.exe tools/zeloe-sim.exe tools/TOLMAR.DLL)
        if(EXISTS "${root}/${tool}")
            execute_process(COMMAND ${strip} --strip-all "${root}/${tool}" RESULT_VARIABLE failed)
            if(failed)
                message(FATAL_ERROR "cannot strip ${tool}")
            endif()
        endif()
    endforeach()
    file(GLOB_RECURSE files RELATIVE "${root}" "${root}/*")
    list(REMOVE_ITEM files SHA256SUMS.txt)
    list(SORT files)
    set(sums "")
    foreach(file ${files})
        file(SHA256 "${root}/${file}" hash)
        # CRLF, for Notepad; sha256sum -c and PowerShell read it alike.
        string(APPEND sums "${hash}  ${file}\r\n")
    endforeach()
    file(WRITE "${root}/SHA256SUMS.txt" "${sums}")
]] COMPONENT release)

install(FILES $<TARGET_FILE:zeloe>.debug DESTINATION . COMPONENT symbols)

set(CPACK_GENERATOR ZIP)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL release symbols)
set(CPACK_PACKAGE_FILE_NAME zeloe-${ZELOE_FULL_VERSION}-win32)
set(CPACK_ARCHIVE_RELEASE_FILE_NAME zeloe-${ZELOE_FULL_VERSION}-win32)
set(CPACK_ARCHIVE_SYMBOLS_FILE_NAME zeloe-${ZELOE_FULL_VERSION}-win32-symbols)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)
