# Runs inside cpack on the staged /usr tree before the .deb is made: Debian
# keeps manual pages and changelogs compressed with gzip -9n.
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr/share")
if(NOT EXISTS "${root}/man/man1/porteye.1")
  message(FATAL_ERROR "porteye.1 is not in ${root}/man/man1")
endif()
file(COPY "${CPACK_PORTEYE_CHANGELOG}" DESTINATION "${root}/doc/porteye")
foreach(file "${root}/man/man1/porteye.1" "${root}/doc/porteye/changelog")
  execute_process(COMMAND gzip -9nf "${file}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip ${file} failed")
  endif()
endforeach()
