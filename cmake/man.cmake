# Writes the man page of the tessel command from its own help texts:
# `tessel --help` for the description and `tessel help COMMAND` for each
# command named in it. Usage: cmake -DTESSEL=... -DOUT=... -DVERSION=... -P man.cmake
execute_process(COMMAND ${TESSEL} --help OUTPUT_VARIABLE overview RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "tessel --help failed: ${rc}")
endif()

# roff: a backslash is written \e, a leading dot or quote is protected by \&.
function(roff_escape text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

string(REGEX MATCH "commands:\n(.*)\n\n" block "${overview}")
string(REGEX MATCHALL "\n  [a-z]+" names "\n${CMAKE_MATCH_1}")
roff_escape("${overview}" text)
set(page ".TH TESSEL 1 \"\" \"tessel ${VERSION}\" \"User Commands\"\n")
string(APPEND page ".SH NAME\ntessel \\- look inside ASN.1 encodings, convert them between encoding rules, and time them\n")
string(APPEND page ".SH SYNOPSIS\n.B tessel\n.I COMMAND\n[\\fIARGS\\fR]\n")
string(APPEND page ".SH DESCRIPTION\n.nf\n${text}.fi\n.SH COMMANDS\n")
foreach(n IN LISTS names)
  string(STRIP "${n}" n)
  execute_process(COMMAND ${TESSEL} help ${n} OUTPUT_VARIABLE usage RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "tessel help ${n} failed: ${rc}")
  endif()
  roff_escape("${usage}" usage)
  string(APPEND page ".SS ${n}\n.nf\n${usage}.fi\n")
endforeach()
string(APPEND page ".SH SEE ALSO\nThe README of the tessel sources, and \\fBpkg-config --variable=plugin tessel\\fR for the plug-in's path.\n")
file(WRITE ${OUT} "${page}")
