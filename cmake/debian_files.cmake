# What the Debian package holds beside the programs, in the forms Debian policy
# asks for: manual pages and the changelog compressed with gzip -9n, the
# licence as a machine-readable copyright file, the bash completions. Every
# program must be built and have its manual page: a missing one stops the configure.
find_program(KT7_GZIP gzip REQUIRED)
set(kt7_doc_dir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${CPACK_PACKAGE_NAME})
set(kt7_generated ${CMAKE_BINARY_DIR}/package)
set(kt7_compressed "")

# gz_file(SOURCE NAME): ${kt7_generated}/NAME.gz, made at build time.
function(gz_file source name)
  add_custom_command(OUTPUT ${kt7_generated}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${kt7_generated}
    COMMAND ${KT7_GZIP} -9nc ${source} > ${kt7_generated}/${name}.gz
    DEPENDS ${source}
    VERBATIM)
  set(kt7_compressed ${kt7_compressed} ${kt7_generated}/${name}.gz PARENT_SCOPE)
endfunction()

foreach(program ${KT7_PROGRAMS})
  if(NOT EXISTS ${CMAKE_SOURCE_DIR}/man/${program}.1)
    message(FATAL_ERROR "man/${program}.1 is missing: every packaged program has its manual page")
  endif()
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  gz_file(${CMAKE_SOURCE_DIR}/man/${program}.1 ${program}.1)
  install(FILES ${kt7_generated}/${program}.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${CMAKE_SOURCE_DIR}/scripts/completion/kt7-service-tools.bash
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions
          RENAME ${program})
endforeach()

# The binaries keep no compiler notes: strip leaves .comment, Debian drops it.
find_program(KT7_OBJCOPY NAMES objcopy ${CMAKE_OBJCOPY})
if(KT7_OBJCOPY)
  foreach(program ${KT7_PROGRAMS})
    install(CODE "execute_process(COMMAND \"${KT7_OBJCOPY}\" --remove-section=.comment --remove-section=.note
                  \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}\")")
  endforeach()
endif()

set(kt7_changelog ${kt7_generated}/changelog)
add_custom_command(OUTPUT ${kt7_changelog}
  COMMAND ${CMAKE_COMMAND} -DIN=${CMAKE_SOURCE_DIR}/CHANGELOG.md -DOUT=${kt7_changelog}
          -DPACKAGE=${CPACK_PACKAGE_NAME} -DMAINTAINER=${CPACK_PACKAGE_CONTACT}
          -P ${CMAKE_SOURCE_DIR}/cmake/debian_changelog.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/CHANGELOG.md ${CMAKE_SOURCE_DIR}/cmake/debian_changelog.cmake
  VERBATIM)
gz_file(${kt7_changelog} changelog)
add_custom_target(package_files ALL DEPENDS ${kt7_compressed})
install(FILES ${kt7_generated}/changelog.gz DESTINATION ${kt7_doc_dir})

# The licence in the copyright format: its text indented, empty lines as " .".
string(REGEX REPLACE "\n$" "" kt7_license_body "${kt7_license}")
string(REGEX REPLACE "^MIT License\n\n" "" kt7_license_body "${kt7_license_body}")
string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)" kt7_holder_line "${kt7_license_body}")
set(kt7_holder "${CMAKE_MATCH_1}")
string(REGEX REPLACE "^Copyright \\(c\\) [^\n]+\n\n" "" kt7_license_body "${kt7_license_body}")
string(REPLACE "\n\n" "\n.\n" kt7_license_body "${kt7_license_body}")
string(REPLACE "\n" "\n " kt7_license_body "${kt7_license_body}")
file(WRITE ${kt7_generated}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${CPACK_PACKAGE_NAME}
Upstream-Contact: ${CPACK_PACKAGE_CONTACT}

Files: *
Copyright: ${kt7_holder}
License: Expat

License: Expat
 ${kt7_license_body}
")
install(FILES ${kt7_generated}/copyright DESTINATION ${kt7_doc_dir})

set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# CPack puts the summary above it and indents every line for the control file.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "nvservice reads, writes and verifies the 64 settings in the controller's
parameter memory over a serial line, saves and loads them as a parameter
file and writes a German or English report of the settings.
nvservice-dos is the full-screen variant of the same tool, kt7 the
scriptable command for the same jobs (read, verify, write, set, report)
with its bench page in the browser, and kt7-sim simulates a controller on
a pseudo-terminal for training and tests.")
find_program(KT7_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(KT7_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  # Without dpkg-shlibdeps the libraries the programs link are named by hand.
  string(JOIN ", " CPACK_DEBIAN_PACKAGE_DEPENDS
      "libc6 (>= 2.34)" "libgcc-s1 (>= 3.0)" "libstdc++6 (>= 12)" "libncursesw6 (>= 6)" "libtinfo6 (>= 6)"
      "libcpp-httplib0.11")
endif()
