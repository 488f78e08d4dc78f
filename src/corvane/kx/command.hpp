// The kx command line: scan, retrieve, prime, action log and stats.
#pragma once

#include "corvane/common/cli.hpp"

namespace corvane::kx {

int cmd_scan(const cli::Args& args);
int cmd_retrieve(const cli::Args& args);
int cmd_prime(const cli::Args& args);
int cmd_action_log(const cli::Args& args);
int cmd_stats(const cli::Args& args);

int main(int argc, char** argv);

}  // namespace corvane::kx
