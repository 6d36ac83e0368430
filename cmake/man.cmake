# Writes the man page of the tessel command: its synopsis and the COMMANDS
# section from the command's own help (`tessel --help` names the commands,
# `tessel help COMMAND` gives each one's usage, description and options), the
# other sections from the text below. Run at install time by the built command.
# Usage: cmake -DTESSEL=... -DOUT=... -DVERSION=... -P man.cmake
cmake_minimum_required(VERSION 3.20)
execute_process(COMMAND ${TESSEL} --help OUTPUT_VARIABLE overview RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "tessel --help failed: ${rc}")
endif()

# roff: a backslash is written \e, a hyphen \-, a leading dot or quote is
# protected by \&.
function(roff_escape text out)
  string(REPLACE "\\" "\\e" text "${text}")
  string(REPLACE "-" "\\-" text "${text}")
  string(REGEX REPLACE "(^|\n)([.'])" "\\1\\\\&\\2" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# A command's help, "usage: tessel NAME ARGS" (continued on indented lines),
# a blank line, its description and its options ("  --name  text", continued
# on lines indented further), as roff: the synopsis line, and the COMMANDS
# entry with the options in a list.
function(command_page name synopsis_out entry_out)
  execute_process(COMMAND ${TESSEL} help ${name} OUTPUT_VARIABLE help RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "tessel help ${name} failed: ${rc}")
  endif()
  string(REPLACE ";" "\\;" help "${help}")
  string(REPLACE "\n" ";" lines "${help}")
  set(usage "")
  set(description "")
  set(options "")
  set(part usage)
  foreach(line IN LISTS lines)
    if(part STREQUAL "usage")
      if(line STREQUAL "")
        set(part description)
      else()
        string(REGEX REPLACE "^usage: tessel " "" line "${line}")
        string(STRIP "${line}" line)
        string(APPEND usage " ${line}")
      endif()
    elseif(line MATCHES "^  (-[^ ]*( [A-Z]+)?)  +(.*)$")
      set(part options)
      roff_escape("${CMAKE_MATCH_1}" flag)
      roff_escape("${CMAKE_MATCH_3}" text)
      string(APPEND options ".TP\n.B ${flag}\n${text}\n")
    elseif(part STREQUAL "options")
      string(STRIP "${line}" line)
      roff_escape("${line}" line)
      string(APPEND options "${line}\n")
    elseif(NOT line STREQUAL "")
      roff_escape("${line}" line)
      string(APPEND description "${line}\n")
    endif()
  endforeach()
  string(STRIP "${usage}" usage)
  roff_escape("${usage}" usage)
  set(${synopsis_out} ".B tessel\n${usage}\n.br\n" PARENT_SCOPE)
  set(entry ".TP\n.B tessel ${usage}\n${description}")
  if(options)
    string(APPEND entry ".RS\n${options}.RE\n")
  endif()
  set(${entry_out} "${entry}" PARENT_SCOPE)
endfunction()

string(REGEX MATCH "commands:\n(.*)\n\n" block "${overview}")
string(REGEX MATCHALL "\n  [a-z]+" names "\n${CMAKE_MATCH_1}")
set(synopsis "")
set(commands "")
foreach(n IN LISTS names)
  string(STRIP "${n}" n)
  command_page(${n} s e)
  string(APPEND synopsis "${s}")
  string(APPEND commands "${e}")
endforeach()

set(page ".TH TESSEL 1 \"\" \"tessel ${VERSION}\" \"User Commands\"
.SH NAME
tessel \\- look inside ASN.1 encodings, convert them between encoding rules, and time them
.SH SYNOPSIS
${synopsis}.B tessel \\-\\-help
.br
.B tessel \\-\\-version
.SH DESCRIPTION
.B tessel
encodes and decodes ASN.1 values under BER, CER, DER, unaligned and aligned PER, OER,
XER, JER and ASN.1 value notation, with the types of a project that
.B tessel compile
makes from ASN.1 modules.
It converts values between the encoding rules, shows annotated dumps of encodings
(every field with its bits or octets), lists a project's types and stored values,
and times encoding and decoding.
It is a host of the plug-in
.BR libtessel.so ,
which it loads at run time.
.PP
.I META
is a project metadata file; without it the built-in example project is used (the
personnel record of the ASN.1 standards and a few other types: see
.BR \"tessel info\" ).
.I TYPE
is a type's id or name,
.I RULES
one of ber, cer, der, uper, aper, oer, xer, jer and avn.
Binary encodings are read and written as they are, or as hex or base64 text;
the text rules (xer, jer, avn) as the text they are.
BER, CER and DER are also read from PEM text.
.SH COMMANDS
${commands}.SH OPTIONS
Each command takes the options listed with it above, and these:
.TP
.BI \\-\\-plugin \" PATH\"
load the plug-in from PATH (by default libtessel.so beside the command, or in the
lib folder of its prefix)
.TP
.BI \\-\\-meta \" META\"
the project, instead of the first argument
.TP
.BR \\-h \", \" \\-\\-help
the command's help
.PP
Options that take a value also take it as
.IR \\-\\-option=value .
.B \\-i
and
.B \\-o
(also
.B \\-\\-input
and
.BR \\-\\-output )
name the input and output files; standard input and output by default, also for
.BR \\- .
.SH EXIT STATUS
.TP
.B 0
success
.TP
.B 1
bad input or an encoding error (with \\-\\-each: any value that failed)
.TP
.B 2
a usage error: an unknown command, option, type or encoding rule, or a missing argument
.SH EXAMPLES
The types and values of the built-in example project, and one type's structure:
.PP
.RS
.nf
tessel info
tessel info PersonnelRecord
.fi
.RE
.PP
A stored value in BER, converted to unaligned PER and shown as hex text:
.PP
.RS
.nf
tessel value johnSmith \\-\\-to ber \\-o record.ber
tessel convert PersonnelRecord \\-\\-from ber \\-\\-to uper \\-i record.ber \\-\\-out\\-hex
.fi
.RE
.PP
A value written as JSON, encoded, and the annotated dump of its encoding:
.PP
.RS
.nf
echo '{\"id\": 7, \"destination\": \"NZ\"}' |
  tessel convert Order \\-\\-from jer \\-\\-to uper | tessel dump Order \\-\\-rules uper
.fi
.RE
.PP
ASN.1 modules compiled, and every certificate of a PEM bundle converted to JSON, one a line:
.PP
.RS
.nf
tessel compile rfc5280.asn \\-o pkix.meta
tessel convert pkix.meta Certificate \\-\\-from der \\-\\-to jer \\-\\-each \\-i /etc/ssl/certs/ca\\-certificates.crt
.fi
.RE
.SH SEE ALSO
The README of the tessel sources;
.B pkg\\-config \\-\\-variable=plugin tessel
for the plug-in's path; the example host in the package's documentation folder.
")
file(WRITE ${OUT} "${page}")
