/*
 * Passes the command line unchanged to CliMain and adds nothing.
 */
#include "app/cli.h"

int main(int argc, char** argv) { zemlak::CliMain(argc, argv); }
