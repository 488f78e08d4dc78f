/*
 * Hands the process arguments to the satchel command and returns its exit code.
 */
#include "corvane/satchel/satchel.hpp"

int main(int argc, char** argv) { return corvane::satchel::main(argc, argv); }
