# What `make install` puts where (GNUInstallDirs under CMAKE_INSTALL_PREFIX, staged
# under DESTDIR when set): the program, the manual pages in English and German, the
# message catalogs, the bash completion and the demo tables. Every installed file
# comes from these rules; InstallRecord.cmake keeps a record of the files and of the
# directories the install made, from which `uninstall` removes exactly those.

# The manual pages carry the project's version.
foreach(page man1/zemlak.1 de/man1/zemlak.1)
  configure_file(${PROJECT_SOURCE_DIR}/man/${page}.in ${PROJECT_BINARY_DIR}/man/${page} @ONLY)
endforeach()

set(ZEMLAK_COMPLETIONS_DIR ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
set(ZEMLAK_EXAMPLES_DIR ${CMAKE_INSTALL_DATADIR}/zemlak/examples)
set(install_dirs ${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_MANDIR}/man1
    ${CMAKE_INSTALL_MANDIR}/de/man1 ${ZEMLAK_COMPLETIONS_DIR} ${ZEMLAK_EXAMPLES_DIR})
foreach(language ${ZEMLAK_LANGUAGES})
  list(APPEND install_dirs ${CMAKE_INSTALL_LOCALEDIR}/${language}/LC_MESSAGES)
endforeach()

install(CODE "set(zemlak_install_dirs \"${install_dirs}\")
set(zemlak_install_records \"${PROJECT_BINARY_DIR}/install-records\")")
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/InstallRecord.cmake)

install(TARGETS zemlak RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_BINARY_DIR}/man/man1/zemlak.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_BINARY_DIR}/man/de/man1/zemlak.1
        DESTINATION ${CMAKE_INSTALL_MANDIR}/de/man1)
foreach(language ${ZEMLAK_LANGUAGES})
  install(FILES ${PROJECT_BINARY_DIR}/locale/${language}/LC_MESSAGES/zemlak.mo
          DESTINATION ${CMAKE_INSTALL_LOCALEDIR}/${language}/LC_MESSAGES)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/completion/zemlak DESTINATION ${ZEMLAK_COMPLETIONS_DIR})
file(GLOB demo_tables ${PROJECT_SOURCE_DIR}/examples/*.DBF ${PROJECT_SOURCE_DIR}/examples/*.DBT)
install(FILES ${demo_tables} DESTINATION ${ZEMLAK_EXAMPLES_DIR})

install(CODE "zemlak_write_install_record()")

add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DZEMLAK_INSTALL_RECORDS=${PROJECT_BINARY_DIR}/install-records
          -DZEMLAK_PREFIX=${CMAKE_INSTALL_PREFIX} -P ${PROJECT_SOURCE_DIR}/cmake/Uninstall.cmake
  COMMENT "Removing what was installed" VERBATIM)
