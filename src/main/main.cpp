/*
 * Entry point: passes the process arguments to app_main and returns its exit code.
 */
#include "shell/program.h"

int main(int argc, char** argv) { return corvessa::app_main(argc, argv); }
