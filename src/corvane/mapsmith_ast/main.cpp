/*
 * Passes the command line on and returns the result as exit status.
 */
#include "corvane/mapsmith_ast/command.hpp"

int main(int argc, char** argv) { return corvane::mapsmith_ast::main(argc, argv); }
