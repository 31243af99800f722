# add_tool(<name>): one tool of the list (cmake/tools.cmake), by concern.
# Its targets carry the project's prefix (imagetools_<name>, and
# imagetools::<name> as their alias), so that a parent project may have a
# target named as the program; the program's file keeps the tool's name.
#   tool_program  <name>/<name>.cc linked against the frame, reproducibly
#   tool_install  the program and its man page, when IMAGETOOLS_INSTALL is set
#   tool_page     man/<name>.1 with the pages' shared pieces put in, gzipped

# The text every page shares is written once, in man/common/: a page takes
# <piece>.man where it names @<PIECE>@, and a piece's @TOOL@ is the page's
# tool. Read here, once for all the pages.
file(GLOB _imagetools_pieces ${PROJECT_SOURCE_DIR}/man/common/*.man)
set(_imagetools_piece_names "")
foreach(piece IN LISTS _imagetools_pieces)
  cmake_path(GET piece STEM variable)
  string(TOUPPER ${variable} variable)
  file(READ ${piece} text)
  string(REGEX REPLACE "\n$" "" _imagetools_piece_${variable} "${text}")
  list(APPEND _imagetools_piece_names ${variable})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${piece})
endforeach()

# The program; on Windows with a version resource that carries the tool's
# description.
function(tool_program tool)
  set(name imagetools_${tool})
  add_executable(${name} ${tool}/${tool}.cc)
  # The file, and the name an install exports it under (imagetools::<tool>).
  set_target_properties(${name} PROPERTIES OUTPUT_NAME ${tool} EXPORT_NAME ${tool})
  if(WIN32)
    set(TOOL ${tool})
    set(TOOL_DESCRIPTION "${IMAGETOOLS_${tool}_DESCRIPTION}")
    configure_file(cmake/version.rc.in ${tool}.rc @ONLY)
    target_sources(${name} PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/${tool}.rc)
  endif()
  target_link_libraries(${name} PRIVATE imagetools_frame)
  target_compile_options(${name} PRIVATE -fno-exceptions -fno-rtti)
  # The same sources give the same program, in any directory and at any
  # time: no link time stamp in a Windows program (its checksum follows it),
  # and a build-id (a hash of the program's contents) in a Linux one, which
  # the musl toolchain's link line would otherwise leave out.
  if(WIN32)
    target_link_options(${name} PRIVATE -Wl,--no-insert-timestamp)
  else()
    target_link_options(${name} PRIVATE -Wl,--build-id=sha1)
  endif()
  if(IMAGETOOLS_STATIC)
    target_link_options(${name} PRIVATE -static)
    if(NOT WIN32)
      # One read-only and one writable segment instead of four, and no
      # segment made read-only after start: fewer pages to map and protect
      # for a program that has no dynamic linking to guard (about 8 us of
      # a 300 us run, measured side by side).
      target_link_options(${name} PRIVATE -Wl,-z,noseparate-code -Wl,-z,norelro)
    endif()
  endif()
  add_executable(imagetools::${tool} ALIAS ${name})
endfunction()

# The page's header carries the version; SEE ALSO names the other tools.
# Installed compressed, the same bytes on every build (no name or time stamp
# in the gzip header).
function(tool_page name)
  set(TOOL ${name})
  foreach(variable IN LISTS _imagetools_piece_names)
    string(CONFIGURE "${_imagetools_piece_${variable}}" ${variable} @ONLY)
  endforeach()
  set(others ${IMAGETOOLS_TOOLS})
  list(REMOVE_ITEM others ${name})
  list(TRANSFORM others PREPEND ".BR ")
  list(TRANSFORM others APPEND " (1)")
  list(JOIN others ",\n" SEE_ALSO)
  set(page ${CMAKE_CURRENT_BINARY_DIR}/man/${name}.1)
  configure_file(man/${name}.1 ${page} @ONLY)
  add_custom_command(OUTPUT ${page}.gz COMMAND gzip -9nkf ${page} DEPENDS ${page} VERBATIM)
  add_custom_target(imagetools_${name}_page ALL DEPENDS ${page}.gz)
  install(FILES ${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endfunction()

function(tool_install name)
  install(TARGETS imagetools_${name} EXPORT imagetoolsTargets RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(NOT WIN32)
    tool_page(${name})
  endif()
endfunction()

function(add_tool name)
  tool_program(${name})
  if(IMAGETOOLS_INSTALL)
    tool_install(${name})
  endif()
endfunction()
