// orvela: the interactive workbench. The application object and its start-up
// come with the application shell; until then the program only says so.
#include <cstdio>

int main()
{
    std::fprintf(stderr, "orvela: the application shell is not built yet\n");
    return 1;
}
