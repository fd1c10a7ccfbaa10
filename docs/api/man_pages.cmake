# The man pages Doxygen wrote (FROM) that the package installs (TO), compressed: the headers'
# pages, the class page, and a link to its header's page for every function, type and macro of
# the public interface. Pages for struct members (name.3, size.3, ...) are left out: such
# names belong to nobody in particular and would clash with other packages' pages.
file(MAKE_DIRECTORY ${TO})
file(GLOB pages RELATIVE ${FROM} ${FROM}/*.3)
foreach(page IN LISTS pages)
    if(NOT page MATCHES "^(tessaro|TESSARO_|EApi|EAPI_|_AI_VALRANGE_INFO_|AI_VALRANGE_INFO)")
        continue()
    endif()
    file(READ ${FROM}/${page} text)
    if(text MATCHES "^\\.so man3/([^\n]+)\n?$")
        # A link page: a symbolic link to the compressed page, as Debian prefers to ".so".
        file(CREATE_LINK ${CMAKE_MATCH_1}.gz ${TO}/${page}.gz SYMBOLIC)
    else()
        execute_process(COMMAND gzip -9nc ${FROM}/${page} OUTPUT_FILE ${TO}/${page}.gz COMMAND_ERROR_IS_FATAL ANY)
    endif()
endforeach()
