/* What the start-up object of Microsoft's C runtime gives a console program, for a program
 * linked by lld-link without that runtime (Debian has no Microsoft CRT): the entry point, which
 * gets the arguments from msvcrt.dll and ends through exit() so that buffered output is
 * written, and the symbol the compiler refers to when a program uses floating point. */
int main(int argc, char** argv);
int __getmainargs(int* argc, char*** argv, char*** environment, int expand, int* startInfo);
__declspec(noreturn) void exit(int status);

int _fltused = 0;

void mainCRTStartup(void) {
    int argc = 0;
    int startInfo = 0;
    char** argv = 0;
    char** environment = 0;
    __getmainargs(&argc, &argv, &environment, 0, &startInfo);
    exit(main(argc, argv));
}
