#include "corvane/bulwark/hook.hpp"

int main() { return corvane::bulwark::main(); }
