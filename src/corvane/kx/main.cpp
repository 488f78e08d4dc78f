/*
 * Hands the process's arguments to corvane::kx::main, whose result becomes the exit status.
 */
#include "corvane/kx/command.hpp"

int main(int argc, char** argv) { return corvane::kx::main(argc, argv); }
