# cpack runs this after it has made each package, before it copies the
# package out of its staging directory:
# - the .deb gets the control fields cpack has no setting for
#   (IMAGETOOLS_DEB_FIELDS: "Name: value" lines, from cpack-generator.cmake);
# - a .tar.gz has its files owned by root, as the .deb has;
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
  elseif(package MATCHES "\\.tar\\.gz$")
    # cpack records each file's owner as the builder (nobody/nogroup for a
    # build as nobody): unpacked and packed again by GNU tar, in the same
    # order, with the same modes and dates, owned by root (0/0), so that
    # the package is the same whoever builds it.
    set(tree ${CPACK_TOPLEVEL_DIRECTORY}/root-owned)
    file(REMOVE_RECURSE ${tree})
    file(MAKE_DIRECTORY ${tree})
    execute_process(COMMAND tar -xpzf ${package} -C ${tree} COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND tar -tzf ${package} OUTPUT_FILE ${tree}.list COMMAND_ERROR_IS_FATAL ANY)
    execute_process(COMMAND tar -C ${tree} --format=gnu --no-recursion --verbatim-files-from -T ${tree}.list
        --owner=root:0 --group=root:0 -cf -
      COMMAND gzip -9n
      OUTPUT_FILE ${package}.root-owned COMMAND_ERROR_IS_FATAL ANY)
    file(RENAME ${package}.root-owned ${package})
    execute_process(COMMAND chmod -R u+w ${tree})  # a read-only source's folders too
    file(REMOVE_RECURSE ${tree} ${tree}.list)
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
