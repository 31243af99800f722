# The tools, one line each:
#   imagetools_tool(<name> <rule> "<what it does>" [OUTPUT_SUFFIX <suffix>])
# <name> is the program, built from <name>/<name>.cc, with its man page
# man/<name>.1. <rule> names the build rule that runs it for other projects,
# imagetools_add_<rule>(OUTPUT <file> INPUT <file>), which runs
# "<name> <input> <output>"; with OUTPUT_SUFFIX the tool adds the suffix to
# the name it is given, so the rule's OUTPUT ends in it and the tool is given
# OUTPUT without it. The description is the Windows version resource's.
#
# Everything that names the tools comes from here: the programs and their
# install, their man pages' SEE ALSO, the fault builds (<name>_faulty) and
# the tests that run them, the fuzzers' table of tools, the build rules
# (cmake/imagetoolsRules.cmake.in), the package's summary and description,
# and the list that the package check (.ci/check-package) and the bench
# (bench/run) read from a configured build (<build>/tools.list).
#
# Sets IMAGETOOLS_TOOLS (the names, in this order) and, for each name,
# IMAGETOOLS_<name>_RULE, _DESCRIPTION and _OUTPUT_SUFFIX.
macro(imagetools_tool name rule description)
  cmake_parse_arguments(_imagetools_tool "" "OUTPUT_SUFFIX" "" ${ARGN})
  list(APPEND IMAGETOOLS_TOOLS ${name})
  set(IMAGETOOLS_${name}_RULE ${rule})
  set(IMAGETOOLS_${name}_DESCRIPTION "${description}")
  set(IMAGETOOLS_${name}_OUTPUT_SUFFIX "${_imagetools_tool_OUTPUT_SUFFIX}")
endmacro()
set(IMAGETOOLS_TOOLS "")

imagetools_tool(headunit unit "Writes the head of a binary file as a Pascal unit" OUTPUT_SUFFIX .pas)
imagetools_tool(topfill image "Builds a 32768-byte RAM image with a file at its top")
imagetools_tool(flipbin reversed "Writes a file's bytes in reverse order")
