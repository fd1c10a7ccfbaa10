# The C# declarations (-DDECLARATIONS=<.cs>) name exactly the functions the C header
# (-DHEADER=<tessaro_c.h>) declares: a function added to the C interface needs its declaration.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/TessaroCHeaderFunctions.cmake)
tessaro_c_header_functions(${HEADER} functions)
file(READ ${DECLARATIONS} source)
tessaro_declared_functions("${source}" "static extern uint " declared)
if(NOT functions)
    message(FATAL_ERROR "no functions found in ${HEADER}")
endif()
if(NOT declared STREQUAL functions)
    message(FATAL_ERROR "C# declarations: ${declared}\nC header:        ${functions}")
endif()
message(STATUS "${DECLARATIONS}: all ${functions}")
