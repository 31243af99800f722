# Build rules that run the imagetools programs:
#   imagetools_add_unit(OUTPUT <name>.pas INPUT <file>)     headunit
#   imagetools_add_image(OUTPUT <image> INPUT <file>)       topfill
#   imagetools_add_reversed(OUTPUT <file> INPUT <file>)     flipbin
# Each adds the command that makes OUTPUT from INPUT; a target that has OUTPUT
# among its sources, or in add_custom_target's DEPENDS, gets it built. As with
# add_custom_command, a relative OUTPUT is in the current binary directory and
# a relative INPUT in the current source directory. OUTPUT is made again when
# INPUT or the program changes. The programs are imagetools::headunit,
# imagetools::topfill and imagetools::flipbin: imported from an installed
# imagetools, or built alongside when it is a subdirectory.

# input, output: the absolute paths of the rule <verb> called with ARGN.
macro(_imagetools_paths verb)
  cmake_parse_arguments(_imagetools "" "OUTPUT;INPUT" "" ${ARGN})
  if(_imagetools_UNPARSED_ARGUMENTS OR NOT _imagetools_OUTPUT OR NOT _imagetools_INPUT)
    message(FATAL_ERROR "imagetools_add_${verb}(OUTPUT <file> INPUT <file>), not: ${ARGN}")
  endif()
  cmake_path(ABSOLUTE_PATH _imagetools_INPUT BASE_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}"
    NORMALIZE OUTPUT_VARIABLE input)
  cmake_path(ABSOLUTE_PATH _imagetools_OUTPUT BASE_DIRECTORY "${CMAKE_CURRENT_BINARY_DIR}"
    NORMALIZE OUTPUT_VARIABLE output)
  cmake_path(GET output PARENT_PATH _imagetools_directory)
  file(MAKE_DIRECTORY "${_imagetools_directory}")
endmacro()

# The command that runs <tool> with the given arguments to make output.
function(_imagetools_command tool input output)
  add_custom_command(OUTPUT "${output}"
    COMMAND imagetools::${tool} ${ARGN}
    DEPENDS "${input}" "$<TARGET_FILE:imagetools::${tool}>"
    VERBATIM)
endfunction()

# headunit writes <name>.pas for the <name> it is given and names the unit
# after the part of <name> past its directory: rom.pas holds "unit rom;".
function(imagetools_add_unit)
  _imagetools_paths(unit ${ARGN})
  if(NOT output MATCHES "\\.pas$")
    message(FATAL_ERROR "imagetools_add_unit: OUTPUT must end in .pas, the name headunit writes: ${output}")
  endif()
  string(REGEX REPLACE "\\.pas$" "" name "${output}")
  _imagetools_command(headunit "${input}" "${output}" "${input}" "${name}")
endfunction()

function(imagetools_add_image)
  _imagetools_paths(image ${ARGN})
  _imagetools_command(topfill "${input}" "${output}" "${input}" "${output}")
endfunction()

function(imagetools_add_reversed)
  _imagetools_paths(reversed ${ARGN})
  _imagetools_command(flipbin "${input}" "${output}" "${input}" "${output}")
endfunction()
