/* A host with no C++ of its own: loads the library, finds its exports and unloads it. The
   library's load hook prints through C++ streams that such a host never set up. */
#include <dlfcn.h>
#include <stdio.h>

int main(int argc, char** argv) {
    static const char* const exports[] = {"EApiAIGetDevice", "EApiAIDelDevice", "EApiAIDelDeviceByAddr",
                                          "EApiAIGetDevices"};
    void* library;
    size_t i;
    if (argc != 2) {
        fprintf(stderr, "usage: c_host LIBRARY\n");
        return 2;
    }
    library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    for (i = 0; i < sizeof exports / sizeof exports[0]; ++i) {
        if (!dlsym(library, exports[i])) {
            fprintf(stderr, "no %s\n", exports[i]);
            return 1;
        }
    }
    if (dlclose(library) != 0)
        return 1;
    puts("loaded and unloaded");
    return 0;
}
