# Builds the NSIS installer from the install components the ZIP is made of, so both ship the
# same files: stages the components windows and windows-dev, writes for each the NSIS lines
# that install its files and those that remove exactly them again, and runs makensis.
#   cmake -DBUILD_DIR=... -DSTAGE=<folder> -DSCRIPT=installer.nsi -DMAKENSIS=... -DOUTPUT=<setup.exe>
#         -DVERSION=... -DRANGE_FILE=<C:\...> -DCOMPANY=... -DCOPYRIGHT=... -DICON=... -P make_installer.cmake
file(REMOVE_RECURSE ${STAGE})
foreach(component windows windows-dev)
    set(root ${STAGE}/${component})
    execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --component ${component} --prefix ${root}
        RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(failed)
        message(FATAL_ERROR "installing ${component} into ${root} failed:\n${output}")
    endif()
    file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${root} ${root}/*)
    list(SORT files)
    set(install_lines "")
    set(remove_lines "")
    set(folders "")
    set(current_folder "-")
    foreach(file IN LISTS files)
        get_filename_component(folder "${file}" DIRECTORY)
        string(REPLACE "/" "\\" windows_file "${file}")
        string(REPLACE "/" "\\" windows_folder "${folder}")
        if(NOT folder STREQUAL current_folder)
            if(folder STREQUAL "")
                string(APPEND install_lines "SetOutPath \"$INSTDIR\"\n")
            else()
                string(APPEND install_lines "SetOutPath \"$INSTDIR\\${windows_folder}\"\n")
            endif()
            set(current_folder "${folder}")
        endif()
        string(APPEND install_lines "File \"${root}/${file}\"\n")
        string(APPEND remove_lines "Delete \"$INSTDIR\\${windows_file}\"\n")
        # Every folder on the way, to be removed deepest first once empty.
        while(NOT folder STREQUAL "")
            list(APPEND folders "${folder}")
            get_filename_component(folder "${folder}" DIRECTORY)
        endwhile()
    endforeach()
    list(REMOVE_DUPLICATES folders)
    list(SORT folders ORDER DESCENDING) # a folder sorts after its parent: descending is deepest first
    foreach(folder IN LISTS folders)
        string(REPLACE "/" "\\" windows_folder "${folder}")
        string(APPEND remove_lines "RMDir \"$INSTDIR\\${windows_folder}\"\n")
    endforeach()
    file(WRITE ${STAGE}/${component}-install.nsh "${install_lines}")
    file(WRITE ${STAGE}/${component}-remove.nsh "${remove_lines}")
endforeach()

string(REGEX REPLACE "\\\\[^\\\\]+$" "" range_dir "${RANGE_FILE}")
execute_process(COMMAND ${MAKENSIS} -V2 -NOCD
        -DVERSION=${VERSION} -DOUTPUT=${OUTPUT} -DSTAGE=${STAGE} -DRANGE_FILE=${RANGE_FILE} -DRANGE_DIR=${range_dir}
        -DCOMPANY=${COMPANY} -DCOPYRIGHT=${COPYRIGHT} -DICON=${ICON} ${SCRIPT}
    RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(failed)
    message(FATAL_ERROR "makensis failed:\n${output}")
endif()
