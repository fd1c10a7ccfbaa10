# The module-definition file of a DLL from the export list mingw's linker writes (--output-def),
# which lacks the DLL's name: a LIBRARY line first, then the exports.
#   cmake -DEXPORTS=<linker's .def> -DLIBRARY=<name.dll> -DOUTPUT=<.def> -P module_definition.cmake
file(READ ${EXPORTS} exports)
file(WRITE ${OUTPUT} "LIBRARY ${LIBRARY}\n${exports}")
