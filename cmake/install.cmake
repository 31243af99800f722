# What an install puts in place beside the programs and their man pages, and
# the packages cpack makes of it:
#   <libdir>/cmake/imagetools/  the CMake package: imported programs, build rules
#   <datarootdir>/pkgconfig/    imagetools.pc: the programs' paths for pkg-config
#   <docdir>/                   LICENSE and CHANGELOG.md (component docs)
#   .deb                        Debian's forms of the same instead: copyright,
#                               changelog.gz (CHANGELOG.md in Debian's form),
#                               and lintian overrides (cmake/lintian/)
#                               (component debian, in no plain install)
#   .tar.gz, Windows .zip       the plain install
include(CMakePackageConfigHelpers)

# The CMake package names programs for the build machine and holds no
# library, so it does not follow CMAKE_INSTALL_LIBDIR: under a multiarch
# directory (lib/x86_64-linux-gnu) a project that enables no language, and
# so knows no architecture, would not find it.
set(IMAGETOOLS_INSTALL_CMAKEDIR lib/cmake/imagetools CACHE STRING
  "Where the CMake package is installed, below the prefix")
set(package_dir ${IMAGETOOLS_INSTALL_CMAKEDIR})
install(EXPORT imagetoolsTargets NAMESPACE imagetools:: DESTINATION ${package_dir})
configure_package_config_file(cmake/imagetoolsConfig.cmake.in imagetoolsConfig.cmake
  INSTALL_DESTINATION ${package_dir})
# The programs run on the build machine whatever a project compiles for.
write_basic_package_version_file(imagetoolsConfigVersion.cmake
  COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
install(FILES
  ${CMAKE_CURRENT_BINARY_DIR}/imagetoolsConfig.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/imagetoolsConfigVersion.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/imagetoolsRules.cmake
  DESTINATION ${package_dir})

# pkg-config's file, in the directory for files that name no library of an
# architecture (share/pkgconfig): the .deb is Multi-Arch: foreign, and a
# cross build asks for the build machine's tools. One variable per tool of
# the list; the prefix is the file's own directory's, so one file is right
# for every prefix an install lands in.
set(pc_dir ${CMAKE_INSTALL_DATAROOTDIR}/pkgconfig)
if(IS_ABSOLUTE "${pc_dir}")
  set(IMAGETOOLS_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH up "/prefix/${pc_dir}" /prefix)
  string(REGEX REPLACE "/$" "" up "${up}")
  set(IMAGETOOLS_PC_PREFIX "\${pcfiledir}/${up}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_BINDIR}")
  set(IMAGETOOLS_PC_BINDIR "${CMAKE_INSTALL_BINDIR}")
else()
  set(IMAGETOOLS_PC_BINDIR "\${exec_prefix}/${CMAKE_INSTALL_BINDIR}")
endif()
set(IMAGETOOLS_PC_TOOLS "")
foreach(tool IN LISTS IMAGETOOLS_TOOLS)
  string(APPEND IMAGETOOLS_PC_TOOLS "${tool}=\${bindir}/${tool}${CMAKE_EXECUTABLE_SUFFIX}\n")
endforeach()
set(IMAGETOOLS_PC_DESCRIPTION "Programs that prepare binary images: Pascal head units, RAM images, reversed files")
configure_file(cmake/imagetools.pc.in imagetools.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/imagetools.pc DESTINATION ${pc_dir})

set(IMAGETOOLS_MAINTAINER "imagetools maintainers <maintainers@users.noreply.c-seed-002a2490.example>"
  CACHE STRING "The packages' maintainer: name <address>")
set(IMAGETOOLS_COPYRIGHT "2026 the imagetools authors")

if(WIN32)
  install(FILES README.md LICENSE DESTINATION . COMPONENT docs)
else()
  install(FILES LICENSE CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT docs)

  # Debian's copyright file: the licence's text below its copyright line,
  # each line indented by one blank and an empty line written as " .".
  file(READ LICENSE licence)
  string(REGEX REPLACE "^.*\n\n(Permission )" "\\1" licence "${licence}")
  string(REGEX REPLACE "\n+$" "" licence "${licence}")
  string(REPLACE "\n\n" "\n.\n" licence "${licence}")
  string(REPLACE "\n" "\n " IMAGETOOLS_LICENSE_BODY " ${licence}")
  # musl linked in: its source package (for Built-Using) and its copyright,
  # noted in the header as the code the programs carry.
  set(IMAGETOOLS_MUSL_NOTE "")
  if(IMAGETOOLS_MUSL AND IMAGETOOLS_STATIC)
    execute_process(COMMAND dpkg-query -W "-f=\${source:Package} (= \${source:Version})" musl-dev
      OUTPUT_VARIABLE IMAGETOOLS_MUSL_SOURCE RESULT_VARIABLE failed ERROR_QUIET)
    set(musl_copyright /usr/share/doc/musl/copyright)
    if(failed OR NOT EXISTS ${musl_copyright})
      message(WARNING "musl's Debian package was not found: the .deb names no Built-Using and no musl copyright")
      set(IMAGETOOLS_MUSL_SOURCE "")
    else()
      # The holders of musl's own code: the Copyright field of its "Files: *".
      file(READ ${musl_copyright} text)
      string(REGEX MATCH "\nFiles: \\*\nCopyright: ([^\n]+(\n [^\n]+)*)" found "${text}")
      set(holders "${CMAKE_MATCH_1}")
      string(REGEX REPLACE "^musl \\(= (.*)\\)$" "\\1" version "${IMAGETOOLS_MUSL_SOURCE}")
      set(IMAGETOOLS_MUSL_NOTE "
Comment: The programs are linked statically against musl ${version}, the C
 library, and so carry its code, under the MIT licence (the Expat text
 below); the whole of musl's copyright is /usr/share/doc/musl/copyright in
 Debian's musl package.
 .
 Copyright ${holders}")
    endif()
  endif()
  configure_file(cmake/copyright.in debian/copyright @ONLY)
  include(cmake/debian-changelog.cmake)
  debian_changelog(${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog "${IMAGETOOLS_MAINTAINER}")
  add_custom_command(OUTPUT debian/changelog.gz
    COMMAND gzip -9nkf debian/changelog
    DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog
    VERBATIM)
  add_custom_target(debian_changelog ALL DEPENDS debian/changelog.gz)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/debian/copyright ${CMAKE_CURRENT_BINARY_DIR}/debian/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/imagetools COMPONENT debian EXCLUDE_FROM_ALL)
  # lintian's overrides, each with its reason, for the rules that do not fit.
  set(overrides "")
  if(IMAGETOOLS_STATIC)
    list(APPEND overrides cmake/lintian/static-linking)
  endif()
  if(DEBIAN_CHANGELOG_SAME_DAY)
    list(APPEND overrides cmake/lintian/same-day)
  endif()
  if(overrides)
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/debian/imagetools "")
    foreach(override IN LISTS overrides)
      file(READ ${override} text)
      file(APPEND ${CMAKE_CURRENT_BINARY_DIR}/debian/imagetools "${text}")
    endforeach()
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/debian/imagetools
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides COMPONENT debian EXCLUDE_FROM_ALL)
  endif()
endif()

set(CPACK_PACKAGE_NAME imagetools)
set(CPACK_PACKAGE_VENDOR "the imagetools authors")
set(CPACK_PACKAGE_CONTACT "${IMAGETOOLS_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small tools that prepare binary images for small machines")
# The .deb's long description: prose kept with the docs, and a line per tool
# from the list (shown as it stands: two blanks before each).
set(IMAGETOOLS_TOOL_LINES "")
foreach(tool IN LISTS IMAGETOOLS_TOOLS)
  set(what "${IMAGETOOLS_${tool}_DESCRIPTION}")
  string(SUBSTRING "${what}" 0 1 first)
  string(SUBSTRING "${what}" 1 -1 rest)
  string(TOLOWER "${first}" first)
  string(APPEND IMAGETOOLS_TOOL_LINES " ${tool}: ${first}${rest}\n")
endforeach()
string(REGEX REPLACE "\n$" "" IMAGETOOLS_TOOL_LINES "${IMAGETOOLS_TOOL_LINES}")
file(READ cmake/package-description.txt CPACK_PACKAGE_DESCRIPTION)
string(CONFIGURE "${CPACK_PACKAGE_DESCRIPTION}" CPACK_PACKAGE_DESCRIPTION @ONLY)
string(REGEX REPLACE "\n$" "" CPACK_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR "DEB;TGZ")
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
if(NOT IMAGETOOLS_STATIC)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)  # a dynamic build depends on libc
endif()
set(CPACK_STRIP_FILES ON)
# Control fields cpack has no setting for, added by cpack-post-build.cmake.
# Multi-Arch: foreign: the programs serve any architecture's builds, so a
# cross build's dependency is met by the build machine's own package. A
# program that carries musl's code names the musl it was built with.
set(IMAGETOOLS_DEB_FIELDS "Multi-Arch: foreign\n")
if(IMAGETOOLS_MUSL_SOURCE)
  string(APPEND IMAGETOOLS_DEB_FIELDS "Built-Using: ${IMAGETOOLS_MUSL_SOURCE}\n")
endif()
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/cpack-post-build.cmake)
# The source package: one .tar.gz of the sources (see cpack-generator.cmake.in).
set(CPACK_SOURCE_GENERATOR TGZ)
set(CPACK_SOURCE_IGNORE_FILES [[/\\.git/]] [[/\\.git$]] [[\\.swp$]] [[/#]] [[\\.#]])
# Read by cpack once per generator: the .deb takes the debian component in
# place of docs.
configure_file(cmake/cpack-generator.cmake.in cpack-generator.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_BINARY_DIR}/cpack-generator.cmake)
include(CPack)
