# debian_changelog(<CHANGELOG.md> <output> <maintainer>)
# Writes the release notes of CHANGELOG.md (Keep a Changelog) in the form a
# Debian package's changelog takes: per release a heading line, its changes
# indented, and a trailer with the maintainer and the release's date.
#   ## [1.1.0] - 2026-12-22   ->  imagetools (1.1.0) unstable; urgency=medium
#   ### Added                 ->    Added:
#   - item                    ->    * item
#     continued               ->      continued
# Text before the first release is left out. DEBIAN_CHANGELOG_SAME_DAY is
# set when the newest two releases have the same day, which Debian's tools
# take for a mistake.
function(debian_changelog markdown output maintainer)
  file(STRINGS ${markdown} lines)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${markdown})
  set(text "")
  set(trailer "")
  set(days "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^## \\[([^]]+)\\] - ([0-9]+)-([0-9]+)-([0-9]+)")
      string(APPEND text "${trailer}${PROJECT_NAME} (${CMAKE_MATCH_1}) unstable; urgency=medium\n")
      list(APPEND days "${CMAKE_MATCH_2}-${CMAKE_MATCH_3}-${CMAKE_MATCH_4}")
      _debian_date(date ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4})
      set(trailer "\n -- ${maintainer}  ${date}\n\n")
    elseif(trailer STREQUAL "")
      continue()
    elseif(line MATCHES "^### (.*)")
      string(APPEND text "\n  ${CMAKE_MATCH_1}:\n")
    elseif(line MATCHES "^- (.*)")
      string(APPEND text "  * ${CMAKE_MATCH_1}\n")
    elseif(line MATCHES "^  (.*)")
      string(APPEND text "    ${CMAKE_MATCH_1}\n")
    endif()
  endforeach()
  string(REGEX REPLACE "\n+$" "\n" trailer "${trailer}")
  file(WRITE ${output} "${text}${trailer}")
  list(LENGTH days releases)
  set(same_day FALSE)
  if(releases GREATER 1)
    list(GET days 0 newest)
    list(GET days 1 before)
    if(newest STREQUAL before)
      set(same_day TRUE)
    endif()
  endif()
  set(DEBIAN_CHANGELOG_SAME_DAY ${same_day} PARENT_SCOPE)
endfunction()

# var: the date <y>-<m>-<d> as Debian writes it, "Tue, 22 Dec 2026 00:00:00 +0000".
function(_debian_date var y m d)
  math(EXPR m "${m}")  # 08 is not octal here, but a leading zero is still dropped
  math(EXPR d "${d}")
  # The day of the week, Sunday 0 (Sakamoto's method).
  set(offsets 0 3 2 5 0 3 5 1 4 6 2 4)
  math(EXPR i "${m} - 1")
  list(GET offsets ${i} offset)
  set(yy ${y})
  if(m LESS 3)
    math(EXPR yy "${y} - 1")
  endif()
  math(EXPR weekday "(${yy} + ${yy} / 4 - ${yy} / 100 + ${yy} / 400 + ${offset} + ${d}) % 7")
  set(days Sun Mon Tue Wed Thu Fri Sat)
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET days ${weekday} day)
  list(GET months ${i} month)
  if(d LESS 10)
    set(d "0${d}")
  endif()
  set(${var} "${day}, ${d} ${month} ${y} 00:00:00 +0000" PARENT_SCOPE)
endfunction()
