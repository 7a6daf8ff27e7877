// The shop's command-line tool; everything it does lives in katalog_lib.
#include <iostream>

#include "katalog/cli.hpp"

int main(int argc, char** argv) {
    return katalog::runKatalog(argc, argv, std::cout, std::cerr);
}
