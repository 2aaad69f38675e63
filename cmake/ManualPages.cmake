# qiv_install_gzipped(SOURCE DESTINATION [RENAME NAME]): installs SOURCE into DESTINATION gzip'd,
# as Debian keeps manual pages and changelogs (-9: lintian wants the best compression; -n: no name
# or time stamp inside, so the same file packs to the same bytes); plain where there is no gzip.
# qiv_install_manual_page(NAME.SECTION): doc/NAME.SECTION into its section's folder, so.
find_program(GZIP_PROGRAM gzip)

function(qiv_install_gzipped source destination)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "RENAME" "")
  get_filename_component(name ${source} NAME)
  if(arg_RENAME)
    set(name ${arg_RENAME})
  endif()
  if(NOT GZIP_PROGRAM)
    install(FILES ${source} DESTINATION ${destination} RENAME ${name})
    return()
  endif()
  string(MAKE_C_IDENTIFIER "${destination}/${name}" target)
  set(copy ${PROJECT_BINARY_DIR}/gzipped/${target}/${name})
  add_custom_command(OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
    COMMAND ${GZIP_PROGRAM} -9nf ${copy}
    DEPENDS ${source}
    COMMENT "Packing ${name}.gz"
    VERBATIM)
  add_custom_target(gzipped_${target} ALL DEPENDS ${copy}.gz)
  install(FILES ${copy}.gz DESTINATION ${destination})
endfunction()

function(qiv_install_manual_page page)
  string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${page})
  qiv_install_gzipped(${PROJECT_SOURCE_DIR}/doc/${page} ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()
