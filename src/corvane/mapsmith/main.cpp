/*
 * Hands the arguments to the command and returns its result as exit status.
 */
#include "corvane/mapsmith/command.hpp"

int main(int argc, char** argv) { return corvane::mapsmith::main(argc, argv); }
