/*
 * Program entry point: passes argc and argv to nocteva_main and returns its exit status.
 */
#include "tools/nocteva/command.h"

int main(int argc, char** argv) {
    return nocteva_main(argc, argv);
}
