# cpack runs this after it has made each package, before it copies the
# package out of its staging directory:
# - the .deb gets the control fields cpack has no setting for
#   (IMAGETOOLS_DEB_FIELDS: "Name: value" lines, from cpack-generator.cmake);
# - SHA256SUMS beside the packages gets a line for each, in the form
#   sha256sum -c reads, replacing the line of an older package of that name.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.deb$" AND IMAGETOOLS_DEB_FIELDS)
    # Unpacked and packed again by dpkg-deb, which keeps every file's bytes
    # and mode, owns them by root and, with SOURCE_DATE_EPOCH, dates them so.
    set(tree ${CPACK_TOPLEVEL_DIRECTORY}/deb-fields)
    file(REMOVE_RECURSE ${tree})
    execute_process(COMMAND dpkg-deb --raw-extract ${package} ${tree} COMMAND_ERROR_IS_FATAL ANY)
    file(READ ${tree}/DEBIAN/control control)
    string(REPLACE "\nDescription:" "\n${IMAGETOOLS_DEB_FIELDS}Description:" control "${control}")
    file(WRITE ${tree}/DEBIAN/control "${control}")
    execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip --build ${tree} ${package}
      OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    file(REMOVE_RECURSE ${tree})
  endif()
endforeach()

set(sums ${IMAGETOOLS_PACKAGE_DIRECTORY}/SHA256SUMS)
set(kept "")
if(EXISTS ${sums})
  file(STRINGS ${sums} kept)
endif()
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  cmake_path(GET package FILENAME name)
  file(SHA256 ${package} hash)
  set(lines "")
  foreach(line IN LISTS kept)
    if(NOT line MATCHES "^[0-9a-f]+  (.*)$" OR NOT CMAKE_MATCH_1 STREQUAL name)
      list(APPEND lines "${line}")
    endif()
  endforeach()
  list(APPEND lines "${hash}  ${name}")
  set(kept ${lines})
endforeach()
list(JOIN kept "\n" text)
file(WRITE ${sums} "${text}\n")
