/*
 * Program entry: passes the arguments on and exits with audit::main's result.
 */
#include "corvane/audit/command.hpp"

int main(int argc, char** argv) { return corvane::audit::main(argc, argv); }
