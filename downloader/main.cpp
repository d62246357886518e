// rubifex: the catalogue downloader. Its request states and dialog come with
// the downloader's own work; until then the program only says so.
#include <cstdio>

int main()
{
    std::fprintf(stderr, "rubifex: the catalogue downloader is not built yet\n");
    return 1;
}
