// Loads each library named on its command line as a program does that has not narrowed its search
// (its own folder first), and ends with how many could not be loaded. The tests copy it under the
// program's name beside planted libraries: that it takes them shows the planting works, so that the
// program taking none of them means something.
#include <windows.h>

int main(int argc, char** argv) {
    int missing = 0;
    for (int i = 1; i < argc; ++i)
        missing += ::LoadLibraryA(argv[i]) == nullptr ? 1 : 0;
    return missing;
}
