/*
 * Passes the process's arguments to the launcher and returns its status.
 */
#include "corvane/kxc_launch/launch.hpp"

int main(int argc, char** argv) { return corvane::kxc_launch::main(argc, argv); }
