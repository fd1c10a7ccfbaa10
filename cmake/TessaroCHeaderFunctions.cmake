# tessaro_c_header_functions(<header> <variable>): the functions the C interface's header
# declares (every TESSARO_C_API declaration), sorted. The export check, the C# declarations
# check and the man-page check all compare against this one list.
function(tessaro_c_header_functions header variable)
    file(READ ${header} text)
    string(REGEX MATCHALL "TESSARO_C_API tessaro_status (tessaro_[a-z_]+)\\(" declarations "${text}")
    set(names)
    foreach(declaration IN LISTS declarations)
        string(REGEX REPLACE ".* (tessaro_[a-z_]+)\\($" "\\1" name "${declaration}")
        list(APPEND names ${name})
    endforeach()
    list(SORT names)
    set(${variable} ${names} PARENT_SCOPE)
endfunction()
