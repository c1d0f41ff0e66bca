# Writes one gzipped manual page: help2man reads the program's --help and --version (through
# help-text.sh) and adds the include files; the standard headings and the title line are then
# put in Portuguese, the program's language. Run by CMake in script mode:
#   cmake -DHELP2MAN=... -DPROGRAM=... -DINCLUDES=a.h2m|b.h2m -DSOURCE=...
#         -DOUTPUT=page.1.gz -P make-page.cmake
foreach(var HELP2MAN PROGRAM INCLUDES SOURCE OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "make-page.cmake: ${var} not given")
  endif()
endforeach()

set(page "${OUTPUT}")
string(REGEX REPLACE "\\.gz$" "" page "${page}")
set(args --no-info --locale=C.UTF-8 --section=1 "--source=${SOURCE}"
  "--output=${page}.raw")
string(REPLACE "|" ";" INCLUDES "${INCLUDES}")
foreach(include IN LISTS INCLUDES)
  list(APPEND args "--include=${include}")
endforeach()
get_filename_component(here "${CMAKE_SCRIPT_MODE_FILE}" DIRECTORY)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env "BREVAN_MAN_PROGRAM=${PROGRAM}" LC_ALL=C.UTF-8
          ${HELP2MAN} ${args} "${here}/help-text.sh"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed for ${PROGRAM}: ${status}")
endif()

file(READ "${page}.raw" text)
# The date of the page (SOURCE_DATE_EPOCH, when set, for a reproducible page).
string(TIMESTAMP date "%Y-%m-%d" UTC)
# The title line; no hyphenation (the formatter's patterns are English ones).
string(REGEX REPLACE "\n\\.TH ([^ ]+) \"1\" [^\n]*" "\n.TH \\1 1 \"${date}\" \"${SOURCE}\" \"Comandos do usuário\"\n.nh"
  text "${text}")
foreach(pair "NAME;NOME" "SYNOPSIS;SINOPSE" "DESCRIPTION;DESCRIÇÃO" "OPTIONS;OPÇÕES"
             "EXAMPLES;EXEMPLOS" "FILES;ARQUIVOS" "\"SEE ALSO\";\"VEJA TAMBÉM\"")
  list(GET pair 0 from)
  list(GET pair 1 to)
  string(REPLACE "\n.SH ${from}\n" "\n.SH ${to}\n" text "${text}")
endforeach()
# man reads the page as UTF-8 by this first line.
file(WRITE "${page}" "'\\\" -*- coding: UTF-8 -*-\n${text}")
file(REMOVE "${page}.raw")
execute_process(COMMAND gzip -9 -n -c "${page}" OUTPUT_FILE "${OUTPUT}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "gzip failed for ${page}")
endif()
