# The sources of the command's session, project description and dumps (text,
# JSON, web page), which see only the public headers: the command, the Python
# module and the fuzz target of verbose decoding build them.
set(TESSEL_TOOL_CORE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/session.cpp ${CMAKE_CURRENT_LIST_DIR}/dump.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dump_html.cpp ${CMAKE_CURRENT_LIST_DIR}/metadata.cpp
  ${CMAKE_CURRENT_LIST_DIR}/names.cpp ${CMAKE_CURRENT_LIST_DIR}/octets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/structure.cpp)
