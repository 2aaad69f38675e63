# qiv_install_manual_page(NAME.SECTION): installs doc/NAME.SECTION into its section's folder,
# gzip'd as Debian keeps manual pages (-n: no name or time stamp inside, so the same page packs to
# the same bytes); plain where there is no gzip.
find_program(GZIP_PROGRAM gzip)

function(qiv_install_manual_page page)
  set(source ${PROJECT_SOURCE_DIR}/doc/${page})
  string(REGEX REPLACE ".*\\.([0-9])$" "\\1" section ${page})
  if(NOT GZIP_PROGRAM)
    install(FILES ${source} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
    return()
  endif()
  set(copy ${PROJECT_BINARY_DIR}/man/${page})
  add_custom_command(OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
    COMMAND ${GZIP_PROGRAM} -9nf ${copy}
    DEPENDS ${source}
    COMMENT "Packing the manual page ${page}"
    VERBATIM)
  add_custom_target(manual_page_${page} ALL DEPENDS ${copy}.gz)
  install(FILES ${copy}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()
