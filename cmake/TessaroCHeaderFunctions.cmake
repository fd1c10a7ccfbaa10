# tessaro_c_header_functions(<header> <variable>): the functions the C interface's header
# declares (every TESSARO_C_API declaration), sorted. The export check, the C# declarations
# check and the man-page check all compare against this one list.
function(tessaro_c_header_functions header variable)
    file(READ ${header} text)
    tessaro_declared_functions("${text}" "TESSARO_C_API tessaro_status " names)
    set(${variable} ${names} PARENT_SCOPE)
endfunction()

# tessaro_declared_functions(<text> <before> <variable>): the tessaro_... names declared in text
# right after <before> (a regular expression), sorted.
function(tessaro_declared_functions text before variable)
    string(REGEX MATCHALL "${before}(tessaro_[a-z_]+)\\(" declarations "${text}")
    set(names)
    foreach(declaration IN LISTS declarations)
        string(REGEX REPLACE ".* (tessaro_[a-z_]+)\\($" "\\1" name "${declaration}")
        list(APPEND names ${name})
    endforeach()
    list(SORT names)
    set(${variable} ${names} PARENT_SCOPE)
endfunction()
