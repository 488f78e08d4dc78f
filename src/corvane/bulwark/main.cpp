/*
 * Hands the process's arguments to the bulwark program, returning its status.
 */
#include "corvane/bulwark/program.hpp"

int main(int argc, char** argv) { return corvane::bulwark::main(argc, argv); }
