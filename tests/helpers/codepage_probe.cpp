// Writes the code pages it was given, "ANSI OEM" (such as "1252 437"), to the file named by its
// argument: shows which code page a program without a manifest of its own gets in a test's setting.
#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    FILE* file = std::fopen(argv[1], "w");
    if (file == nullptr)
        return 1;
    std::fprintf(file, "%u %u", ::GetACP(), ::GetOEMCP());
    std::fclose(file);
    return 0;
}
