// bagcheck FOLDER: the tests' BagIt validator as a command, for the box of disks a batch in the
// floppy VM fills (batch_box.sh): what is wrong with the bag, one line each; 0 when it is valid.
#include "fixtures/bag_validator.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: bagcheck FOLDER\n");
        return 2;
    }
    const auto problems = qivtest::BagProblems(argv[1]);
    for (const auto& problem : problems) {
        printf("%s\n", problem.c_str());
    }
    return problems.empty() ? 0 : 1;
}
